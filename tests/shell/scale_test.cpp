// The window on a scaled screen (QT_SCALE_FACTOR as the test run sets it): every size grows by the
// factor, no text is cut off, and the button pictures keep their pixels: a whole factor makes each
// of them a square of whole pixels of its own colour, any factor adds no colour of its own.
#include <QAbstractButton>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QTest>
#include <cmath>

#include "measure/file_system.h"
#include "measure/messages.h"
#include "shell/program_resources.h"
#include "shell/progress_strip.h"
#include "shell/rate_curve_window.h"
#include "shell/vcl/application.h"
#include "support.h"

namespace {

qreal Factor() { return qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble(); }

bool IsWhole(qreal factor) { return factor == std::floor(factor); }

QSet<QRgb> Colours(const QImage& image, const QRect& area) {
  QSet<QRgb> colours;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) colours.insert(image.pixel(x, y));
  }
  return colours;
}

// The first 16 x 16 picture of a button's strip, its bottom-left colour see-through.
QImage Picture(const QString& resource) {
  QImage picture = QImage(resource).copy(0, 0, 16, 16).convertToFormat(QImage::Format_ARGB32);
  const QRgb transparent = picture.pixel(0, 15);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      if (picture.pixel(x, y) == transparent) picture.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
  }
  return picture;
}

// Whether every opaque pixel of the picture shows as a block of its colour with its top-left
// corner at the offset.
bool ShowsInBlocks(const QImage& shown, const QImage& picture, QPoint offset, int block) {
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb source = picture.pixel(x, y);
      if (qAlpha(source) == 0) continue;
      const QRect square(offset.x() + x * block, offset.y() + y * block, block, block);
      if (!shown.rect().contains(square) || Colours(shown, square) != QSet<QRgb>{source}) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

class ScaleTest : public QObject {
  Q_OBJECT

 private slots:
  // The curve's window opens within the screen's free area, buttons and all, with no text over
  // another: at a factor of 2 the screen is 640 x 400 of the window's pixels.
  void curveWindowFitsTheScreen() {
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    form->ShowCurve();
    RateCurveWindow* window = form->CurveWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect free = window->screen()->availableGeometry();
    QVERIFY2(free.contains(window->frameGeometry()),
             qPrintable(QStringLiteral("%1 x %2 at %3, %4 on a screen of %5 x %6")
                            .arg(window->frameGeometry().width())
                            .arg(window->frameGeometry().height())
                            .arg(window->frameGeometry().x())
                            .arg(window->frameGeometry().y())
                            .arg(free.width())
                            .arg(free.height())));
    const QStringList overlaps = CurveWindowOverlaps(*window);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QStringLiteral("; "))));
  }

  void geometryScales() {
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    const qreal factor = Factor();
    QCOMPARE(form->devicePixelRatioF(), factor);
    // Positions and sizes stay those of the window's description, in pixels of the desktop's
    // scale; on the screen they are the factor larger.
    QCOMPARE(form->EditFrom->geometry(), QRect(72, 16, 241, 20));
    QCOMPARE(form->BitBtn2->geometry(), QRect(208, 192, 75, 25));
    const QImage shown = form->grab().toImage();
    QCOMPARE(shown.size(), form->size() * factor);
    const QImage box = form->EditFrom->grab().toImage();
    QCOMPARE(box.size(), QSize(qRound(241 * factor), qRound(20 * factor)));
  }

  // The longest rate and time left a running copy shows, and the note on the rate, stand with the
  // bar below the buttons and within the least client area the window keeps under any frame.
  void progressStripFitsTheClientArea() {
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    const auto began = std::chrono::steady_clock::now();
    constexpr double kRate = 1'234'900'000;
    const measure::RunningCopy copy{
        [began] {
          const auto now = std::chrono::steady_clock::now();
          return measure::CountReading{
              static_cast<std::int64_t>(kRate * std::chrono::duration<double>(now - began).count()),
              now};
        },
        static_cast<std::int64_t>(kRate * 359'000), [began] { return std::optional(began); }, [] {},
        [] {}};
    measure::RateCurve curve;
    const ProgressStrip strip(*form, copy, curve);
    const auto* rate = form->findChild<QLabel*>(QStringLiteral("ProgressRate"));
    QTRY_VERIFY_WITH_TIMEOUT(rate != nullptr || (rate = form->findChild<QLabel*>(
                                                     QStringLiteral("ProgressRate"))) != nullptr,
                             3000);
    QTRY_VERIFY_WITH_TIMEOUT(rate->text().contains(u"99 時間"), 3000);
    const QRect client(QPoint(0, 0), TFormMain::kLeastClient);
    const auto* bar = form->findChild<QWidget*>(QStringLiteral("ProgressBar"));
    QVERIFY(client.contains(bar->geometry()));
    QVERIFY(form->BtnCopy->geometry().bottom() < bar->geometry().top());
    // The longest notes: the one on a source, and the line of what both ends were, their names
    // as long as it shows them, in the widest letters they may have.
    const measure::EndStorage wide{measure::EndStorage::Internal, "WWWWWWWWWWWWWWWW", "ext4"};
    for (const std::string& note :
         {std::string(measure::kUnallocatedSourceNote), measure::StorageLine(wide, wide)}) {
      form->Note().Show(QString::fromStdString(note), {});
      for (const QLabel* line :
           {rate, form->findChild<const QLabel*>(QStringLiteral("ResultNote"))}) {
        const QRectF ink = QFontMetricsF(line->font()).boundingRect(line->text());
        QVERIFY2(
            client.contains(line->geometry()) && ink.width() <= line->width(),
            qPrintable(
                QStringLiteral("%1 at %2+%3").arg(line->text()).arg(line->x()).arg(line->width())));
        QVERIFY(form->BtnCopy->geometry().bottom() < line->geometry().top());
      }
    }
  }

  // A label holds its text measured exactly, in fractions of a pixel, with every glyph's ink; a
  // caption with its picture fits its button, a line of text its box.
  void textIsNeverCut() {
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    for (const vcl::TLabel* label : form->findChildren<vcl::TLabel*>()) {
      const QFontMetricsF metrics(label->font());
      QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(),
               qPrintable(label->objectName()));
      const QRectF ink = metrics.tightBoundingRect(label->text());
      QVERIFY2(ink.left() >= 0 && ink.right() <= label->width(), qPrintable(label->objectName()));
      QVERIFY2(metrics.height() <= label->height() + 1, qPrintable(label->objectName()));
      QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->objectName()));
    }
    for (const QAbstractButton* button : {static_cast<QAbstractButton*>(form->BtnCopy),
                                          static_cast<QAbstractButton*>(form->BitBtn2)}) {
      const QString caption = QString(button->text()).remove(u'&');
      const qreal picture = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
      const qreal needed = QFontMetricsF(button->font()).horizontalAdvance(caption) + picture;
      // Inside the button's two-pixel frame on either side.
      QVERIFY2(needed <= button->width() - 4, qPrintable(button->objectName()));
    }
    const QFontMetricsF box(form->EditFrom->font());
    QVERIFY(box.height() + 4 <= form->EditFrom->height());
  }

  void pictures_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("resource");
    QTest::newRow("open") << "SpeedButton1"
                          << ":/open.xpm";
    QTest::newRow("save") << "SpeedButton2"
                          << ":/save.xpm";
  }

  // The button as the screen shows it: where the picture is opaque, the screen has its colour.
  void pictures() {
    QFETCH(QString, button);
    QFETCH(QString, resource);
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    auto* control = form->findChild<QAbstractButton*>(button);
    const qreal factor = Factor();
    const QImage shown = control->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage picture = Picture(resource);

    const QRect logical =
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(16, 16), control->rect());
    const QRect area(std::floor(logical.x() * factor), std::floor(logical.y() * factor),
                     qRound(16 * factor), qRound(16 * factor));
    // Where the picture is see-through the button's face shows: colours found outside the picture.
    QSet<QRgb> allowed = Colours(picture, picture.rect());
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        if (!area.contains(x, y)) allowed.insert(shown.pixel(x, y));
      }
    }
    const QSet<QRgb> inside = Colours(shown, area);
    for (const QRgb colour : inside) {
      QVERIFY2(allowed.contains(colour), qPrintable(QString::number(colour, 16)));
    }

    if (!IsWhole(factor)) return;
    // The style may shift the picture by a pixel or two (a pressed look, its frame).
    const int block = static_cast<int>(factor);
    bool inBlocks = false;
    for (int dy = -2 * block; dy <= 2 * block && !inBlocks; ++dy) {
      for (int dx = -2 * block; dx <= 2 * block && !inBlocks; ++dx) {
        inBlocks = ShowsInBlocks(shown, picture, area.topLeft() + QPoint(dx, dy), block);
      }
    }
    QVERIFY(inBlocks);
  }

  // Icons asked for at the screen's size come back at it, each pixel repeated, never blended.
  void iconsAtTheScreensSize() {
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    const qreal factor = Factor();
    const QImage picture = Picture(QStringLiteral(":/BBCLOSE"));
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
      const QPixmap pixmap = form->BitBtn2->icon().pixmap(QSize(16, 16), factor, mode);
      QCOMPARE(pixmap.size(), QSize(qRound(16 * factor), qRound(16 * factor)));
      QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(16, 16));
      if (mode != QIcon::Normal) continue;
      const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
      QVERIFY(Colours(image, image.rect()).subtract(Colours(picture, picture.rect())).isEmpty());
    }
  }
};

int main(int argc, char** argv) {
  LoadProgramResources();
  vcl::TApplication application(argc, argv);
  ScaleTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "scale_test.moc"
