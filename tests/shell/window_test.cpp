// The main window as built: its controls, font, pictures, place and size.
#include <fontconfig/fontconfig.h>
#include <QAbstractButton>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSet>
#include <QTest>

#include "shell/texts.h"
#include "shell/vcl/form.h"
#include "shell/vcl/texts.h"
#include "suites.h"
#include "support.h"

namespace {

QString TextOf(const QWidget* control) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  return QString();
}

// The controls that Tab visits, in the order it visits them from the window.
QList<QWidget*> TabChain(QWidget& window) {
  QList<QWidget*> chain;
  for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) chain.append(w);
  }
  return chain;
}

QString FamilyFontconfigChooses(const char* family) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  QString chosen;
  FcChar8* name = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
    chosen = QString::fromUtf8(reinterpret_cast<const char*>(name));
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return chosen;
}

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

    auto* control = form->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control != nullptr);
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QCOMPARE(TextOf(control), text);
    if (geometry.width() == 0) {
      const QFontMetrics metrics(control->font());
      geometry.setSize({metrics.horizontalAdvance(text), metrics.height()});
    }
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(TabChain(*form).indexOf(control), tabOrder);
    if (tabOrder < 0) QCOMPARE(control->focusPolicy(), Qt::NoFocus);
    QVERIFY(control->isEnabled());
  }

  void window() {
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QString::fromUtf8(texts::kFormMainCaption));
    // The offscreen platform has no frames: the outer size is the client size.
    QCOMPARE(form->frameGeometry().size(), QSize(362, 261));
    QVERIFY(form->minimumSize() != form->maximumSize());
    QCOMPARE(form->backgroundRole(), QPalette::Button);
    QVERIFY(form->autoFillBackground());
    QVERIFY(!form->windowIcon().isNull());
    QCOMPARE(FocusedName(*form), QStringLiteral("EditFrom"));

    // Boxes and push buttons stack above the frame, which was created after
    // the labels and picture buttons.
    const QObjectList stack = form->children();
    const qsizetype frame = stack.indexOf(form->Bevel1);
    const QList<QWidget*> above = {form->EditFrom, form->EditSpeedBit, form->BtnCopy,
                                   form->BitBtn2};
    for (const QWidget* control : above) QVERIFY(stack.indexOf(control) > frame);
    QVERIFY(stack.indexOf(form->Label10) < frame);
    QVERIFY(stack.indexOf(form->SpeedButton1) < stack.indexOf(form->Label1));
  }

  void font_data() {
    QTest::addColumn<QByteArray>("family");
    QTest::newRow("Japanese spelling") << QByteArray("ＭＳ Ｐゴシック");
    QTest::newRow("Latin spelling") << QByteArray("MS PGothic");
  }

  void font() {
    QFETCH(QByteArray, family);
    QCOMPARE(FamilyFontconfigChooses(family.constData()), QStringLiteral("IPAPGothic"));

    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    for (const QWidget* control : form->findChildren<QWidget*>()) {
      const QFontInfo font(control->font());
      QCOMPARE(font.family(), QStringLiteral("IPAPGothic"));
      QCOMPARE(font.pixelSize(), 12);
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
    const QImage greyed = icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage();
    QCOMPARE(normal.size(), QSize(16, 16));
    QCOMPARE(greyed.size(), QSize(16, 16));
    // The strip's olive is see-through in both images.
    QCOMPARE(qAlpha(normal.pixel(0, 15)), 0);
    QCOMPARE(qAlpha(greyed.pixel(0, 15)), 0);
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

  void programIcon() {
    const QImage icon(QStringLiteral(":/MAINICON"));
    QCOMPARE(icon.size(), QSize(32, 32));
    const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
    for (const QPoint corner : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)}) {
      QCOMPARE(qAlpha(argb.pixel(corner)), 0);
    }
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
    QTest::newRow("1024x768") << QSize(1024, 768) << QPoint(331, 253);
    QTest::newRow("odd sizes truncate") << QSize(1025, 769) << QPoint(331, 254);
    QTest::newRow("two monitors side by side") << QSize(3840, 1080) << QPoint(1739, 409);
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
    const QSize desktop = QGuiApplication::primaryScreen()->virtualSize();
    QCOMPARE(form->pos(), vcl::DesktopCentre(desktop, QSize(362, 261)));
    form->hide();
    form->move(10, 20);
    form->show();
    QCOMPARE(form->pos(), QPoint(10, 20));
  }

  void controlsStayWhenResized() {
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    QList<QRect> before;
    const QList<QWidget*> controls = form->findChildren<QWidget*>();
    for (const QWidget* control : controls) before.append(control->geometry());
    form->resize(700, 500);
    QCOMPARE(form->size(), QSize(700, 500));
    for (qsizetype i = 0; i < controls.size(); ++i) QCOMPARE(controls[i]->geometry(), before[i]);
    form->showMaximized();
    for (qsizetype i = 0; i < controls.size(); ++i) QCOMPARE(controls[i]->geometry(), before[i]);
  }
};

int RunWindowTest(int argc, char** argv) {
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
