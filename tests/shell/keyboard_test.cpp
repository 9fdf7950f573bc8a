// The window's keyboard: the tab order, the arrows, Enter, Space, Esc and the close keys; the
// edit boxes' selection on focus; the focus after the copy button is disabled.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTestEventList>
#include <functional>

#include "suites.h"
#include "support.h"

namespace {

using FocusStep = std::function<void(TFormMain&)>;

// Gives the focus to the named control, or to the window itself for "".
void FocusOn(TFormMain& form, const QString& name) {
  // An empty name has to be caught first, because findChild given an empty name matches a child of
  // any name. Any other name must belong to a widget inside the form, since the result is used
  // without a check.
  QWidget* target = name.isEmpty() ? &form : form.findChild<QWidget*>(name);
  target->setFocus(Qt::OtherFocusReason);
}

// Each pair becomes a press and a release, played back in the order given here.
QTestEventList Keys(std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys) {
  QTestEventList events;
  for (const auto& [key, modifiers] : keys) events.addKeyClick(key, modifiers);
  return events;
}

QTestEventList Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  return Keys({{key, modifiers}});
}

}  // namespace

// QTest stores column values as QVariant, so a std::function needs this declaration before
// addColumn or QFETCH can take it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(FocusStep)

class KeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row gives the starting control, the keys, the control focused afterwards, the clicks
  // counted on BtnCopy and whether the window closes. For a closing row keys() never compares the
  // focus, so its "" is a filler.
  void keys_data() {
    QTest::addColumn<QString>("start");  // "": the window itself has the focus
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("copyClicks");
    QTest::addColumn<bool>("closes");

    // Left empty on purpose: FocusOn takes the empty name for the form, and the same value is
    // expected back when the focus has not moved to a control.
    const QString window;
    QTestEventList eightTabs;
    // Eight Tabs must end where they began, so adding or removing a tab stop means revisiting this
    // count.
    for (int i = 0; i < 8; ++i) eightTabs.addKeyClick(Qt::Key_Tab);

    QTest::newRow("Tab") << "EditFrom" << Key(Qt::Key_Tab) << "EditTo" << 0 << false;
    QTest::newRow("Tab round the order") << "EditFrom" << eightTabs << "EditFrom" << 0 << false;
    QTest::newRow("Tab into the results")
        << "BitBtn2" << Key(Qt::Key_Tab) << "EditResult" << 0 << false;
    QTest::newRow("Tab to the size box")
        << "EditSpeed" << Key(Qt::Key_Tab) << "EditSize" << 0 << false;
    QTest::newRow("Tab wraps") << "EditSpeedBit" << Key(Qt::Key_Tab) << "EditFrom" << 0 << false;
    // Shift+Tab can arrive as Key_Tab with Shift or as Key_Backtab. This row sends the first form,
    // the next one the second.
    QTest::newRow("Shift+Tab wraps")
        << "EditFrom" << Key(Qt::Key_Tab, Qt::ShiftModifier) << "EditSpeedBit" << 0 << false;
    QTest::newRow("Shift+Tab back")
        << "EditSize" << Key(Qt::Key_Backtab, Qt::ShiftModifier) << "EditSpeed" << 0 << false;
    QTest::newRow("Tab from no focus") << window << Key(Qt::Key_Tab) << "EditFrom" << 0 << false;
    QTest::newRow("Shift+Tab from no focus")
        << window << Key(Qt::Key_Tab, Qt::ShiftModifier) << "EditSpeedBit" << 0 << false;

    // On a button, Right and Down step forward in the order and Left and Up step back. In an edit
    // box the same arrows must leave the focus alone.
    QTest::newRow("Right on a button")
        << "BtnCopy" << Key(Qt::Key_Right) << "BitBtn2" << 0 << false;
    QTest::newRow("Down on a button") << "BtnCopy" << Key(Qt::Key_Down) << "BitBtn2" << 0 << false;
    QTest::newRow("Left on a button") << "BtnCopy" << Key(Qt::Key_Left) << "EditTo" << 0 << false;
    QTest::newRow("Up on a button") << "BtnCopy" << Key(Qt::Key_Up) << "EditTo" << 0 << false;
    QTest::newRow("Right from the last button")
        << "BitBtn2" << Key(Qt::Key_Right) << "EditResult" << 0 << false;
    QTest::newRow("Right in a box") << "EditFrom" << Key(Qt::Key_Right) << "EditFrom" << 0 << false;
    QTest::newRow("Down in a box") << "EditTo" << Key(Qt::Key_Down) << "EditTo" << 0 << false;

    QTest::newRow("Enter on the button")
        << "BtnCopy" << Key(Qt::Key_Return) << "BtnCopy" << 1 << false;
    // Qt gives the keypad's Enter a key code of its own, so handling Key_Return alone would miss
    // it.
    QTest::newRow("keypad Enter on the button")
        << "BtnCopy" << Key(Qt::Key_Enter, Qt::KeypadModifier) << "BtnCopy" << 1 << false;
    QTest::newRow("Space on the button")
        << "BtnCopy" << Key(Qt::Key_Space) << "BtnCopy" << 1 << false;
    QTest::newRow("Enter in a box")
        << "EditFrom" << Key(Qt::Key_Return) << "EditFrom" << 0 << false;
    QTest::newRow("Enter with no focus") << window << Key(Qt::Key_Return) << window << 0 << false;
    QTest::newRow("Esc on the button")
        << "BtnCopy" << Key(Qt::Key_Escape) << "BtnCopy" << 0 << false;
    QTest::newRow("Esc in a box") << "EditTo" << Key(Qt::Key_Escape) << "EditTo" << 0 << false;

    // With Alt, C closes the window wherever the focus is. Without Alt it closes only outside the
    // edit boxes, where the letter has to remain typeable.
    QTest::newRow("Alt+C in a box")
        << "EditFrom" << Key(Qt::Key_C, Qt::AltModifier) << "" << 0 << true;
    QTest::newRow("Alt+C on the button")
        << "BtnCopy" << Key(Qt::Key_C, Qt::AltModifier) << "" << 0 << true;
    QTest::newRow("C in a box types") << "EditFrom" << Key(Qt::Key_C) << "EditFrom" << 0 << false;
    QTest::newRow("Shift+C in a box types")
        << "EditTo" << Key(Qt::Key_C, Qt::ShiftModifier) << "EditTo" << 0 << false;
    QTest::newRow("C on the button") << "BtnCopy" << Key(Qt::Key_C) << "" << 0 << true;
    QTest::newRow("Shift+C on the button")
        << "BtnCopy" << Key(Qt::Key_C, Qt::ShiftModifier) << "" << 0 << true;
    QTest::newRow("C with no focus") << window << Key(Qt::Key_C) << "" << 0 << true;
    QTest::newRow("Enter on close") << "BitBtn2" << Key(Qt::Key_Return) << "" << 0 << true;
    QTest::newRow("Space on close") << "BitBtn2" << Key(Qt::Key_Space) << "" << 0 << true;
  }

  void keys() {
    QFETCH(QString, start);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, focus);
    QFETCH(int, copyClicks);
    QFETCH(bool, closes);
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    // Only the key handling is under test here, not the copy run.
    form->BtnCopy->disconnect(form.get());
    // The disconnect cut the button's links to the form alone; the button still emits clicked, and
    // the spy counts it.
    QSignalSpy clicks(form->BtnCopy, &QAbstractButton::clicked);
    FocusOn(*form, start);

    // With no widget named, QTest sends each key to whatever has the focus at that moment, so a
    // run of Tabs moves on from control to control.
    keys.simulate(nullptr);

    if (closes) {
      // Polled, because the window may close a little after the key has been handled.
      QTRY_VERIFY(!form->isVisible());
    } else {
      QVERIFY(NoClickUnderWay(*form));
      QVERIFY(form->isVisible());
      QCOMPARE(FocusedName(*form), focus);
    }
    // Checked for closing rows too, which shows that the key closed the window without also
    // clicking BtnCopy.
    QCOMPARE(clicks.count(), copyClicks);
  }

  // The first column is a function that brings the focus to the box by one particular route; the
  // last says whether the box's whole text must then be selected.
  void selectionOnFocus_data() {
    QTest::addColumn<FocusStep>("focus");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("selectsAll");

    // Does nothing, so the row tests the state ShowMainWindow leaves behind.
    QTest::newRow("first focus of the window")
        << FocusStep([](TFormMain&) {}) << "EditFrom" << true;
    QTest::newRow("Tab") << FocusStep([](TFormMain& form) {
      form.EditFrom->setFocus();
      QTest::keyClick(form.EditFrom, Qt::Key_Tab);
    }) << "EditTo" << true;
    QTest::newRow("Shift+Tab") << FocusStep([](TFormMain& form) {
      form.EditFrom->setFocus();
      QTest::keyClick(form.EditFrom, Qt::Key_Tab, Qt::ShiftModifier);
    }) << "EditSpeedBit" << true;
    QTest::newRow("arrow from a button") << FocusStep([](TFormMain& form) {
      form.BitBtn2->setFocus();
      QTest::keyClick(form.BitBtn2, Qt::Key_Right);
    }) << "EditResult" << true;
    // A left click places the caret, so it must not select the text. The right button in the next
    // row does select it all.
    QTest::newRow("left click") << FocusStep([](TFormMain& form) {
      QTest::mouseClick(form.EditTo, Qt::LeftButton, {}, QPoint(4, 10));
    }) << "EditTo" << false;
    QTest::newRow("right press") << FocusStep([](TFormMain& form) {
      QTest::mousePress(form.EditTo, Qt::RightButton, {}, QPoint(4, 10));
      QTest::mouseRelease(form.EditTo, Qt::RightButton, {}, QPoint(4, 10));
    }) << "EditTo" << true;
  }

  void selectionOnFocus() {
    QFETCH(FocusStep, focus);
    QFETCH(QString, box);
    QFETCH(bool, selectsAll);
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);

    focus(*form);

    QCOMPARE(FocusedName(*form), box);
    const auto* edit = form->findChild<QLineEdit*>(box);
    // selectedText is empty when nothing is selected, so one comparison serves both outcomes.
    QCOMPARE(edit->selectedText(), selectsAll ? edit->text() : QString());
  }

  void selectionSurvivesTheWindowComingBack() {
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    form->EditTo->setFocus();
    // Selects the characters at 2, 3 and 4, so the box must start with at least five. A select-all
    // on the window's return would show up as a start of 0.
    form->EditTo->setSelection(2, 3);

    QWidget other;
    other.show();
    other.activateWindow();
    // Waits until the form has really lost the activation; otherwise it might never leave and
    // return, and the test would prove nothing.
    QVERIFY(QTest::qWaitForWindowActive(&other));
    other.hide();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));

    QCOMPARE(FocusedName(*form), QStringLiteral("EditTo"));
    QCOMPARE(form->EditTo->selectionStart(), 2);
    QCOMPARE(form->EditTo->selectionLength(), 3);
  }

  void disablingTheCopyButton_data() {
    QTest::addColumn<QString>("focusBefore");
    QTest::addColumn<QString>("focusAfter");
    // Disabling the focused button must leave no control focused, rather than pass the focus to
    // the next one.
    QTest::newRow("while it has the focus") << "BtnCopy"
                                            << "";
    QTest::newRow("while a box has the focus") << "EditTo"
                                               << "EditTo";
  }

  void disablingTheCopyButton() {
    QFETCH(QString, focusBefore);
    QFETCH(QString, focusAfter);
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    FocusOn(*form, focusBefore);

    form->BtnCopy->SetEnabled(false);
    QVERIFY(!form->BtnCopy->isEnabled());
    QCOMPARE(FocusedName(*form), focusAfter);
    // The application's focus widget and the one the window remembers must agree, or the window
    // would hold on to a control that gets no keys.
    QCOMPARE(QApplication::focusWidget(), form->focusWidget());

    // Enabling the button again must not pull the focus back to it.
    form->BtnCopy->SetEnabled(true);
    QVERIFY(form->BtnCopy->isEnabled());
    QCOMPARE(FocusedName(*form), focusAfter);
  }
};

// qExec's result is nonzero when a test fails; main adds it to its total.
int RunKeyboardTest(int argc, char** argv) {
  KeyboardTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "keyboard_test.moc"
