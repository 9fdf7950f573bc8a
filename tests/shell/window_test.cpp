// The main window as built: its controls, frame, font, pictures, place and size, and how its
// boxes are written and its picture buttons pressed.
#include <fontconfig/fontconfig.h>
#include <QAbstractButton>
#include <QFileDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "shell/texts.h"
#include "shell/vcl/control_texts.h"
#include "shell/vcl/error_box.h"
#include "shell/vcl/form.h"
#include "shell/vcl/label.h"
#include "shell/vcl/picture.h"
#include "shell/vcl/placement.h"
#include "suites.h"
#include "support.h"

namespace {

// Compares the built window with tables of expected values: QTest calls the slot ending in _data
// first, then runs the test of that name once per row. Tests that need the main window build their
// own with ShowMainWindow and stop if it did not become active, so no widget state passes from one
// row to the next. Places, texts and focus are read from the live widgets, while colours and
// button looks are read from grabbed pixels. The fixed outer size presupposes a platform without
// frames, and the font checks presuppose a fontconfig setup that answers with IPAPGothic.
QString TextOf(const QWidget* control) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  return QString();
}

// The controls that Tab visits, in the order it visits them from the window.
QList<QWidget*> TabChain(QWidget& window) {
  // The focus chain is a ring through the window, so the walk starts after the window and ends on
  // coming back to it. It also passes widgets that Tab skips, which the policy test drops.
  QList<QWidget*> chain;
  for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) chain.append(w);
  }
  return chain;
}

// Asks fontconfig directly, without Qt, which face it picks for a family name given in UTF-8. The
// result is empty when nothing matches.
QString FamilyFontconfigChooses(const char* family) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  // Fontconfig needs both substitutions before a match: the first applies the configured aliases,
  // the second fills in defaults.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  QString chosen;
  FcChar8* name = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
    // The name points into the matched pattern, so it is copied before that pattern is destroyed.
    chosen = QString::fromUtf8(reinterpret_cast<const char*>(name));
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return chosen;
}

// Grey means equal red, green and blue, which takes in black and white. Alpha is not looked at, so
// callers leave out see-through pixels themselves.
bool IsGrey(QRgb colour) {
  return qRed(colour) == qGreen(colour) && qGreen(colour) == qBlue(colour);
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void controls_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");  // a label's width and height of 0: those of its text
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tabOrder");  // -1: never takes the focus

    // The row's name is the control's object name, by which the test later finds it.
    const auto row = [](const char* name, const char* kind, QRect geometry, const char* text,
                        int tabOrder) {
      QTest::newRow(name) << QString::fromLatin1(kind) << geometry << QString::fromUtf8(text)
                          << tabOrder;
    };
    row("SpeedButton1", "vcl::TSpeedButton", {320, 16, 23, 22}, "", -1);
    row("SpeedButton2", "vcl::TSpeedButton", {320, 48, 23, 22}, "", -1);
    row("Label1", "vcl::TLabel", {8, 16, 0, 0}, texts::kLabel1, -1);
    row("Label2", "vcl::TLabel", {8, 48, 0, 0}, texts::kLabel2, -1);
    row("Label3", "vcl::TLabel", {8, 104, 0, 0}, texts::kLabel3, -1);
    row("Label4", "vcl::TLabel", {216, 112, 0, 0}, texts::kLabel4, -1);
    row("Label5", "vcl::TLabel", {8, 128, 0, 0}, texts::kLabel5, -1);
    row("Label6", "vcl::TLabel", {216, 136, 0, 0}, texts::kLabel6, -1);
    row("Label7", "vcl::TLabel", {216, 88, 0, 0}, texts::kLabel7, -1);
    row("Label8", "vcl::TLabel", {8, 80, 0, 0}, texts::kLabel8, -1);
    row("Label9", "vcl::TLabel", {8, 152, 0, 0}, texts::kLabel9, -1);
    row("Label10", "vcl::TLabel", {216, 160, 0, 0}, texts::kLabel10, -1);
    row("Bevel1", "vcl::TBevel", {0, 72, 345, 113}, "", -1);
    // Tab order does not follow the layout from top to bottom: EditSize at y 80 is visited after
    // EditResult at y 104 and EditSpeed at y 128.
    row("EditFrom", "vcl::TEdit", {72, 16, 241, 20}, texts::kEditFromHint, 0);
    row("EditTo", "vcl::TEdit", {72, 48, 241, 20}, texts::kEditToHint, 1);
    row("BtnCopy", "vcl::TBitBtn", {64, 192, 75, 25}, texts::kBtnCopyCaption, 2);
    row("BitBtn2", "vcl::TBitBtn", {208, 192, 75, 25}, vcl::texts::kCloseCaption, 3);
    row("EditResult", "vcl::TEdit", {72, 104, 137, 20}, texts::kEditResultHint, 4);
    row("EditSpeed", "vcl::TEdit", {72, 128, 137, 20}, texts::kEditSpeedHint, 5);
    row("EditSize", "vcl::TEdit", {72, 80, 137, 20}, texts::kEditSizeHint, 6);
    row("EditSpeedBit", "vcl::TEdit", {72, 152, 137, 20}, texts::kEditSpeedBitHint, 7);
  }

  void controls() {
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(int, tabOrder);
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);

    // The current row's tag doubles as the object name to look for.
    auto* control = form->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control != nullptr);
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QCOMPARE(TextOf(control), text);
    // Labels are sized from their text in their own font, so the table gives 0 and the expected
    // size is worked out here.
    if (geometry.width() == 0) {
      geometry.setSize(vcl::TextSize(control->font(), text));
    }
    QCOMPARE(control->geometry(), geometry);
    // indexOf gives -1 for a control outside the chain, which is the value the table uses for one
    // that takes no focus.
    QCOMPARE(TabChain(*form).indexOf(control), tabOrder);
    // Being left out of the Tab chain would still allow focus by a click, so the policy itself is
    // checked as well.
    if (tabOrder < 0) QCOMPARE(control->focusPolicy(), Qt::NoFocus);
    QVERIFY(control->isEnabled());
  }

  void window() {
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QString::fromUtf8(texts::kFormMainCaption));
    // The offscreen platform has no frames: the outer size is the client size.
    QCOMPARE(form->frameGeometry().size(), QSize(362, 261));
    // Equal limits would fix the size; differing ones leave the window resizable.
    QVERIFY(form->minimumSize() != form->maximumSize());
    const Qt::WindowFlags features = Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                     Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                     Qt::WindowCloseButtonHint;
    QCOMPARE(form->windowType(), Qt::Window);
    // The mask includes the frameless flag but the expected value does not, so all five features
    // must be set and that flag must be clear. Other flags are ignored.
    QCOMPARE(form->windowFlags() & (features | Qt::FramelessWindowHint), features);
    QCOMPARE(form->backgroundRole(), QPalette::Button);
    QVERIFY(form->autoFillBackground());
    QVERIFY(!form->windowIcon().isNull());
    QCOMPARE(FocusedName(*form), QStringLiteral("EditFrom"));

    // Boxes and push buttons stack above the frame, which was created after
    // the labels and picture buttons.
    const QObjectList stack = form->children();
    // Qt keeps child widgets in stacking order from bottom to top, so a higher index means closer
    // to the viewer.
    const qsizetype frame = stack.indexOf(form->Bevel1);
    const QList<QWidget*> above = {form->EditFrom, form->EditSpeedBit, form->BtnCopy,
                                   form->BitBtn2};
    for (const QWidget* control : above) QVERIFY(stack.indexOf(control) > frame);
    QVERIFY(stack.indexOf(form->Label10) < frame);
    QVERIFY(stack.indexOf(form->SpeedButton1) < stack.indexOf(form->Label1));
  }

  // The frame is drawn in the 3-D colours: shadow on the top and left edges,
  // highlight on the bottom and right ones, which also take the two corners
  // where they meet the others; inside it shows the window's background.
  void loweredFrame_data() {
    QTest::addColumn<QPoint>("pixel");  // in Bevel1, which spans 345 x 113
    QTest::addColumn<int>("role");
    QTest::newRow("top edge") << QPoint(100, 0) << int(QPalette::Dark);
    QTest::newRow("left edge") << QPoint(0, 50) << int(QPalette::Dark);
    QTest::newRow("top-left corner") << QPoint(0, 0) << int(QPalette::Dark);
    QTest::newRow("bottom edge") << QPoint(100, 112) << int(QPalette::Light);
    QTest::newRow("right edge") << QPoint(344, 50) << int(QPalette::Light);
    QTest::newRow("top-right corner") << QPoint(344, 0) << int(QPalette::Light);
    QTest::newRow("bottom-left corner") << QPoint(0, 112) << int(QPalette::Light);
    // Four pixels in from both edges is clear of the frame line.
    QTest::newRow("inside") << QPoint(4, 4) << int(QPalette::Button);
  }

  void loweredFrame() {
    QFETCH(QPoint, pixel);
    QFETCH(int, role);
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    // The window is grabbed, cut to the frame's rectangle, so pixels inside show the background
    // that the window paints. The picture's origin is the frame's corner, which is why the rows
    // can use the frame's own coordinates.
    const QImage drawn = form->grab(form->Bevel1->geometry()).toImage();
    const QColor expected = form->palette().color(static_cast<QPalette::ColorRole>(role));
    QCOMPARE(QColor(drawn.pixel(pixel)).name(), expected.name());
    // With equal shadow and highlight colours, the edge rows could not tell a lowered frame from a
    // raised one.
    QVERIFY(form->palette().color(QPalette::Dark) != form->palette().color(QPalette::Light));
  }

  void mnemonics() {
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    // The copy button must answer to no Alt key, neither through its own shortcut nor through a
    // QShortcut placed under it.
    QCOMPARE(form->BtnCopy->shortcut(), QKeySequence());
    QVERIFY(form->BtnCopy->findChildren<QShortcut*>().isEmpty());
    QVERIFY(form->BtnCopy->icon().isNull());
    // The close button does take its mnemonic, Alt+C.
    QCOMPARE(form->BitBtn2->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
  }

  void speedButtonsRaisedAndPressedWhileHeld_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QPoint>("release");  // where the left button comes up
    QTest::addColumn<int>("clicks");
    QTest::newRow("open, released over it") << "SpeedButton1" << QPoint(11, 11) << 1;
    // The button is 23 x 22 pixels, so x -30 lies left of it and y 40 in the last row lies below
    // it, while (20, 3) is still inside near a corner.
    QTest::newRow("open, released outside") << "SpeedButton1" << QPoint(-30, 11) << 0;
    QTest::newRow("save, released over it") << "SpeedButton2" << QPoint(20, 3) << 1;
    QTest::newRow("save, released outside") << "SpeedButton2" << QPoint(11, 40) << 0;
  }

  void speedButtonsRaisedAndPressedWhileHeld() {
    QFETCH(QString, button);
    QFETCH(QPoint, release);
    QFETCH(int, clicks);
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    auto* speed = form->findChild<QToolButton*>(button);
    // Only the button is under test here, not the picker it opens.
    speed->disconnect(form.get());
    QSignalSpy clicked(speed, &QAbstractButton::clicked);
    QVERIFY(!speed->autoRaise());
    // This picture of the button at rest is the reference for both the pressed look and the return
    // to normal.
    const QImage up = speed->grab().toImage();
    // Raised: the button's own edge stands out from the window around it.
    QVERIFY(QColor(up.pixel(0, up.height() / 2)) != form->palette().color(QPalette::Button) ||
            QColor(up.pixel(up.width() - 1, up.height() / 2)) !=
                form->palette().color(QPalette::Button));

    // The press is the same in all rows; they differ in where the button is let go.
    QTest::mousePress(speed, Qt::LeftButton, {}, QPoint(11, 11));
    QVERIFY(speed->isDown());
    QVERIFY(speed->grab().toImage() != up);
    // Pressing alone must not click; that is decided at the release.
    QCOMPARE(clicked.count(), 0);
    QTest::mouseRelease(speed, Qt::LeftButton, {}, release);

    QVERIFY(!speed->isDown());
    QCOMPARE(clicked.count(), clicks);
    // The raised look has to come back pixel for pixel, also after a release outside that clicked
    // nothing.
    QCOMPARE(speed->grab().toImage(), up);
  }

  // Writing a box replaces its text and shows it from the first character;
  // writing the text it holds leaves the caret and the selection alone.
  void writingABox_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("changes");
    QTest::newRow("another text")
        << "/a/path/much/longer/than/the/box/can/show/at/once/so/that/it/scrolls.bin" << 0 << -1
        << 1;
    QTest::newRow("an empty text") << "" << 0 << -1 << 1;
    // Selecting 3 characters from position 1 leaves the caret at 1 + 3 = 4. Writing the same text
    // must keep caret 4 and selection start 1 and send no change signal.
    QTest::newRow("the text it holds") << "held text" << 4 << 1 << 0;
  }

  void writingABox() {
    QFETCH(QString, written);
    QFETCH(int, cursor);
    QFETCH(int, selectionStart);
    QFETCH(int, changes);
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    vcl::TEdit* box = form->EditTo;
    box->SetText(QStringLiteral("held text"));
    box->setSelection(1, 3);
    // The spy is attached after the box got its first text, so it counts just the write under
    // test.
    QSignalSpy changed(box, &QLineEdit::textChanged);

    box->SetText(written);

    QCOMPARE(box->text(), written);
    QCOMPARE(box->cursorPosition(), cursor);
    QCOMPARE(box->selectionStart(), selectionStart);
    QCOMPARE(changed.count(), changes);
  }

  void font_data() {
    QTest::addColumn<QByteArray>("family");
    QTest::newRow("Japanese spelling") << QByteArray("ＭＳ Ｐゴシック");
    QTest::newRow("Latin spelling") << QByteArray("MS PGothic");
  }

  void font() {
    QFETCH(QByteArray, family);
    // The system's font mapping is checked before the window's fonts, so a failure here points to
    // the font setup and not to the window.
    QCOMPARE(FamilyFontconfigChooses(family.constData()), QStringLiteral("IPAPGothic"));

    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    for (const QWidget* control : form->findChildren<QWidget*>()) {
      // QFont holds the face that was asked for, while QFontInfo tells the one in use after
      // matching, which is what counts here.
      const QFontInfo font(control->font());
      QCOMPARE(font.family(), QStringLiteral("IPAPGothic"));
      QCOMPARE(font.pixelSize(), 12);
    }
  }

  // Qt's own boxes and dialogs draw in the window's face, not the desktop's default one.
  void dialogsDrawInTheWindowFace() {
    vcl::ErrorBox box(QStringLiteral("luminaka"), QStringLiteral("ファイル a は開けません."),
                      nullptr, nullptr);
    QFileDialog dialog;
    // A native dialog has no Qt widgets to inspect, so Qt's own one is requested.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    for (QWidget* top : std::initializer_list<QWidget*>{&box, &dialog}) {
      // Neither box is shown, so polishing is asked for explicitly; otherwise style and fonts
      // might not be settled yet.
      top->ensurePolished();
      QList<QWidget*> widgets = top->findChildren<QWidget*>();
      // findChildren leaves out the widget it is called on, so the box or dialog itself is added.
      widgets.append(top);
      for (const QWidget* widget : widgets) {
        const QFontInfo font(widget->font());
        QVERIFY2(
            font.family() == QStringLiteral("IPAPGothic"),
            qPrintable(widget->metaObject()->className() + QStringLiteral(": ") + font.family()));
        // The face must be the proportional one, whose glyphs differ in width.
        QVERIFY(!font.fixedPitch());
      }
    }
  }

  void pictures_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("open") << QStringLiteral("SpeedButton1");
    QTest::newRow("save") << QStringLiteral("SpeedButton2");
    QTest::newRow("close") << QStringLiteral("BitBtn2");
  }

  void pictures() {
    QFETCH(QString, button);
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    const QIcon icon = form->findChild<QAbstractButton*>(button)->icon();
    QCOMPARE(form->findChild<QAbstractButton*>(button)->iconSize(), QSize(16, 16));

    const QImage normal = icon.pixmap(QSize(16, 16), QIcon::Normal).toImage();
    // Asking for the disabled mode fetches the picture that a greyed button would show.
    const QImage greyed = icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage();
    QCOMPARE(normal.size(), QSize(16, 16));
    QCOMPARE(greyed.size(), QSize(16, 16));
    // The strip's olive is see-through in both images.
    QCOMPARE(qAlpha(normal.pixel(0, 15)), 0);
    QCOMPARE(qAlpha(greyed.pixel(0, 15)), 0);
    // The two flags start on opposite sides: one coloured pixel is enough for the normal picture,
    // while one coloured pixel spoils the greyed one. Fully transparent pixels count for neither,
    // since their colour is not seen.
    bool colourful = false;
    bool greyedIsGrey = true;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const QRgb a = normal.pixel(x, y);
        const QRgb b = greyed.pixel(x, y);
        if (qAlpha(a) != 0 && !IsGrey(a)) colourful = true;
        if (qAlpha(b) != 0 && !IsGrey(b)) greyedIsGrey = false;
      }
    }
    QVERIFY(colourful);
    QVERIFY(greyedIsGrey);
  }

  void pictureResources_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("program icon") << QStringLiteral(":/MAINICON");
    QTest::newRow("close") << QStringLiteral(":/BBCLOSE");
    QTest::newRow("open") << QStringLiteral(":/open.xpm");
    QTest::newRow("save") << QStringLiteral(":/save.xpm");
  }

  // Our reader of the resource XPMs sees the pictures exactly as Qt's image reader does.
  void pictureResources() {
    QFETCH(QString, path);
    const QImage ours = vcl::XpmResource(path);
    // Two null images compare equal, so a picture that neither reader could load would pass the
    // comparison below without this check.
    QVERIFY(!ours.isNull());
    // Both sides are brought to one format, so that a different pixel layout or colour table does
    // not count as a different picture.
    QCOMPARE(ours.convertToFormat(QImage::Format_ARGB32),
             QImage(path).convertToFormat(QImage::Format_ARGB32));
  }

  // An unknown resource path must give a null image that callers can test for.
  void missingPictureIsNull() { QVERIFY(vcl::XpmResource(QStringLiteral(":/none.xpm")).isNull()); }

  void programIcon() {
    const QImage icon(QStringLiteral(":/MAINICON"));
    QCOMPARE(icon.size(), QSize(32, 32));
    const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
    // See-through corners show that the icon's mask was applied.
    for (const QPoint corner : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)}) {
      QCOMPARE(qAlpha(argb.pixel(corner)), 0);
    }
    // The set keeps one entry per distinct colour, and transparent pixels are left out because the
    // limit of 16 is meant for visible ones.
    QSet<QRgb> colours;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        if (qAlpha(argb.pixel(x, y)) != 0) colours.insert(argb.pixel(x, y));
      }
    }
    QVERIFY(colours.size() <= 16);
  }

  void desktopCentre_data() {
    QTest::addColumn<QSize>("desktop");
    QTest::addColumn<QPoint>("corner");
    // Half of what the window leaves free: (1024 - 362) / 2 = 331 and (768 - 261) / 2 = 253.5, cut
    // to 253.
    QTest::newRow("1024x768") << QSize(1024, 768) << QPoint(331, 253);
    QTest::newRow("odd sizes truncate") << QSize(1025, 769) << QPoint(331, 254);
    // The window is centred on the whole desktop, not on one monitor. From x 1739 it reaches to
    // 2101, so with two screens 1920 wide it lies across the border between them.
    QTest::newRow("two monitors side by side") << QSize(3840, 1080) << QPoint(1739, 409);
    // 300 - 362 is negative, so x stops at 0 and the left edge stays on the desktop, while y is
    // still centred: (800 - 261) / 2 gives 269.
    QTest::newRow("narrower than the window") << QSize(300, 800) << QPoint(0, 269);
    QTest::newRow("lower than the window") << QSize(800, 200) << QPoint(219, 0);
  }

  void desktopCentre() {
    QFETCH(QSize, desktop);
    QFETCH(QPoint, corner);
    QCOMPARE(vcl::DesktopCentre(desktop, QSize(362, 261)), corner);
  }

  void placedAtFirstShowOnly() {
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    // The virtual size spans all screens of the desktop, matching the rows above that centre over
    // two monitors.
    const QSize desktop = QGuiApplication::primaryScreen()->virtualSize();
    QCOMPARE(form->pos(), vcl::DesktopCentre(desktop, QSize(362, 261)));
    form->hide();
    // The window is moved while hidden, so a second centring on show would be seen as a lost
    // position.
    form->move(10, 20);
    form->show();
    QCOMPARE(form->pos(), QPoint(10, 20));
  }

  void controlsStayWhenResized() {
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    QList<QRect> before;
    // The list is fetched once and kept, so that index i means the same control in both lists.
    const QList<QWidget*> controls = form->findChildren<QWidget*>();
    for (const QWidget* control : controls) before.append(control->geometry());
    form->resize(700, 500);
    // Without proof that the window really grew, controls that stayed in place would show nothing.
    QCOMPARE(form->size(), QSize(700, 500));
    for (qsizetype i = 0; i < controls.size(); ++i) QCOMPARE(controls[i]->geometry(), before[i]);
    // Maximizing is tried after the plain resize, against the same rectangles taken at the start.
    form->showMaximized();
    for (qsizetype i = 0; i < controls.size(); ++i) QCOMPARE(controls[i]->geometry(), before[i]);
  }
};

// The test object lives on the stack for the whole run, and the number of failures is passed back
// to the caller.
int RunWindowTest(int argc, char** argv) {
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
