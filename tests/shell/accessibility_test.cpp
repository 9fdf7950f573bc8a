// What screen readers learn of the window through Qt's accessibility interfaces: roles, names,
// descriptions, and which label names which box, in both directions.
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QSet>
#include <QTest>

#include "suites.h"
#include "support.h"

namespace {

// Checks the main window against what Qt's accessibility layer reports for it, with no screen
// reader running. Each test builds a fresh window through ShowMainWindow, stops if none came back,
// and reads roles and texts from the interface this helper fetches. The table-driven test finds
// its widget by the row's tag, so renaming an object in the form breaks its row. Label relations
// are followed through Related, first from box to label and then back.
QAccessibleInterface* Accessible(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

// The objects on the other side of the control's relations of one kind.
QObjectList Related(QObject* control, QAccessible::Relation kind) {
  QObjectList related;
  for (const auto& [other, relation] : Accessible(control)->relations(kind)) {
    // The relation is a set of flags, so an entry that carries further kinds besides the wanted
    // one still counts.
    if (relation & kind) related.append(other->object());
  }
  return related;
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void window() {
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    QAccessibleInterface* window = Accessible(form.get());
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("ルミナカ"));
    // The search goes through the whole tree, while childCount covers direct children, so a widget
    // nested in a container breaks the match.
    QCOMPARE(window->childCount(), form->findChildren<QWidget*>().size());
  }

  void controls_data() {
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("labelledBy");  // the label that names the box, "" for none

    // The object name doubles as the row's tag, which controls() reads back to find the widget.
    const auto row = [](const char* control, QAccessible::Role role, const char* name,
                        const char* description, const char* labelledBy) {
      QTest::newRow(control) << role << QString::fromUtf8(name) << QString::fromUtf8(description)
                             << QString::fromLatin1(labelledBy);
    };
    row("EditFrom", QAccessible::EditableText, "コピー元", "", "Label1");
    row("EditTo", QAccessible::EditableText, "コピー先", "", "Label2");
    row("EditSize", QAccessible::EditableText, "サイズ (バイト)", "バイト", "Label8");
    // The name writes the time pattern with ASCII colons and no space, the description with
    // full-width colons and a space after the stop, so one string cannot serve for both.
    row("EditResult", QAccessible::EditableText, "コピー時間 (時間:分:秒.ミリセカンド)",
        "時間：分：秒. ミリセカンド", "Label3");
    row("EditSpeed", QAccessible::EditableText, "転送速度 (MegByte/sec)", "MegByte/sec", "Label5");
    row("EditSpeedBit", QAccessible::EditableText, "転送速度 (MegBit/sec)", "MegBit/sec", "Label9");
    row("SpeedButton1", QAccessible::Button, "コピー元のファイルを選ぶ", "", "");
    row("SpeedButton2", QAccessible::Button, "コピー先のファイルを選ぶ", "", "");
    row("BtnCopy", QAccessible::Button, "コピー開始", "", "");
    row("BitBtn2", QAccessible::Button, "閉じる", "", "");
    row("Label4", QAccessible::StaticText, "時間：分：秒. ミリセカンド", "", "");
    row("Label7", QAccessible::StaticText, "バイト", "", "");
  }

  void controls() {
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, labelledBy);
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    auto* control = form->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control != nullptr);

    QAccessibleInterface* accessible = Accessible(control);
    QCOMPARE(accessible->role(), role);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(accessible->text(QAccessible::Description), description);
    const QObjectList labels = Related(control, QAccessible::Label);
    if (labelledBy.isEmpty()) {
      QVERIFY(labels.isEmpty());
      return;
    }
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->objectName(), labelledBy);
    // The way back must lead to this control alone; a label tied to two boxes fails here.
    QCOMPARE(Related(labels.first(), QAccessible::Labelled), QObjectList{control});
  }

  // The two speed rows share their caption; nothing a screen reader names may be spoken alike.
  void namesTellTheBoxesApart() {
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    QStringList names;
    for (QWidget* control : form->findChildren<QWidget*>()) {
      // Buttons count even if they refuse keyboard focus; captions are neither focusable nor
      // buttons and drop out.
      if (control->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton*>(control)) {
        names.append(Accessible(control)->text(QAccessible::Name));
      }
    }
    // Six edit boxes and four buttons, the same ones that controls_data lists.
    QCOMPARE(names.size(), 10);
    // The set drops duplicates, so equal sizes mean no two names match. A single empty name would
    // still pass, hence the next check.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
    QVERIFY(!names.contains(QString()));
  }
};

int RunAccessibilityTest(int argc, char** argv) {
  AccessibilityTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "accessibility_test.moc"
