// The curve drawn with Qt's own painting, its summary in words, and its two files.
#include "shell/rate_curve_window.h"

#include <QBuffer>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "measure/copy_progress.h"
#include "measure/decimal_text.h"
#include "measure/format_settings.h"
#include "measure/messages.h"
#include "measure/posix/whole_file_save.h"
#include "shell/lifetime/busy_input.h"
#include "shell/texts.h"
#include "shell/vcl/handler.h"
#include "shell/vcl/save_dialog.h"

namespace {

using std::chrono::milliseconds;

// Often enough to see a running copy's curve grow, seldom enough to cost it nothing.
constexpr milliseconds kRenewal{500};
// FitTheScreen starts from this size: it cuts it down to the free screen area, then raises it
// again to the window's least size.
constexpr QSize kWindowSize{640, 420};
constexpr QSize kLeastPlot{360, 180};
// Room around the texts, and right of the curve for the last amount's figure.
constexpr int kGap = 4;
constexpr int kRightMargin = 16;
// TickStep rounds the step up from a fifth of the axis, so an axis gets at most five steps above
// zero.
constexpr int kTicks = 5;
// Keeps the highest step off the frame: a fastest stretch of 100 MB/s gives an axis that ends at
// 110.
constexpr double kHeadroom = 1.1;
constexpr double kMega = 1'000'000;
// The widest of the fall's words and figures, for the least width at which they stand beside the
// unit.
constexpr measure::RateFall kWidestFall{{0, 888'000'000}, 88.8e6, 8.88e6};

QString Megabytes(double bytesPerSecond) {
  return QString::fromStdString(measure::MegabytesFigure(
      bytesPerSecond / kMega, measure::CurrentFormatSettings().decimalSeparator));
}

QString FallText(const measure::RateFall& fall) {
  return QString::fromStdString(
      measure::RateFallText(fall, measure::CurrentFormatSettings().decimalSeparator));
}

// A step between the ticks of an axis up to the top: 1, 2 or 5 times a power of ten.
double TickStep(double top) {
  // The top must be above zero, or the logarithm has no finite value; RateStep and AlongStep see
  // to that. A top of 110 gives a rough step of 22 and a power of 10; 10 and 20 are too small, so
  // the step is 50 and the ticks stand at 0, 50 and 100.
  const double rough = top / kTicks;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) return factor * power;
  }
  // Reached where the rough step is over five times the power: a top of 40 gives 8, and the step
  // becomes 10.
  return 10 * power;
}

// Shows as many decimals as the step needs to tell two ticks apart: none from a step of 1 up, one
// for 0.5, two for 0.02.
QString TickText(double value, double step) {
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
  return QString::fromStdString(
      measure::FixedDecimals(value, decimals, measure::CurrentFormatSettings().decimalSeparator));
}

// A text of the picture and the box it fills.
struct PlacedText {
  QString text;
  QRect box;
};

// The texts of the picture, none over another: the units, the fall's and the average's words
// first, then each tick's figure where it finds room.
class TextPlaces {
 public:
  explicit TextPlaces(const QFontMetrics& metrics) : metrics_(metrics) {}

  QSize SizeOf(const QString& text) const {
    return {metrics_.horizontalAdvance(text), metrics_.height()};
  }

  // Adds the text without a look at those already there, so the caller answers for the position.
  // Texts that must appear go in this way before the first PlaceIfFree, which then gives way to
  // them.
  void Place(const QString& text, QPoint topLeft) {
    texts_.push_back({text, {topLeft, SizeOf(text)}});
  }

  // Leaves out a figure that would stand over another text or beyond the picture.
  void PlaceIfFree(const QString& text, QPoint topLeft, const QRect& picture) {
    const QRect box(topLeft, SizeOf(text));
    if (!picture.contains(box)) return;
    for (const PlacedText& placed : texts_) {
      // The placed box is widened sideways only: one that covers x 100 to 139 turns away a figure
      // on the same line that starts at 143 and lets one at 144 stand. Lines above each other may
      // touch.
      if (placed.box.adjusted(-kGap, 0, kGap, 0).intersects(box)) return;
    }
    texts_.push_back({text, box});
  }

  const std::vector<PlacedText>& Texts() const { return texts_; }

 private:
  QFontMetrics metrics_;
  std::vector<PlacedText> texts_;
};

// The curve itself: the rate of each stretch as a step, the average line, the fall's mark.
class CurvePlot final : public QWidget {
 public:
  // Neither the curve nor the axis box is owned; both are read anew at each paint and must still
  // exist then.
  CurvePlot(const measure::RateCurve& curve, const QComboBox& axis, QWidget* parent)
      : QWidget(parent), curve_(&curve), axis_(axis) {
    setObjectName(QStringLiteral("CurvePlot"));
    setAccessibleName(QString::fromUtf8(texts::kCurvePlotName));
  }

  // Does not repaint by itself; RateCurveWindow::SetCurve calls Renew after it, which does.
  void SetCurve(const measure::RateCurve& curve) { curve_ = &curve; }

  // Wide enough for the widest fall's words beside the rate's unit.
  QSize minimumSizeHint() const override {
    const QFontMetrics metrics = fontMetrics();
    // The same sum as in PlaceTexts, where the fall's words start no further left than the unit
    // and its gaps. Change the two together, or the words no longer fit at the least width.
    const int width = kGap + metrics.horizontalAdvance(QString::fromUtf8(texts::kCurveRateUnit)) +
                      2 * kGap + metrics.horizontalAdvance(FallText(kWidestFall)) + kGap;
    return kLeastPlot.expandedTo({width, 0});
  }

  // The boxes of the texts the curve was last drawn with.
  QList<QRect> TextBoxes() const {
    QList<QRect> boxes;
    for (const PlacedText& text : texts_) boxes << text.box;
    return boxes;
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    // Cleared before the empty case returns, so that TextBoxes does not report the texts of an
    // earlier curve.
    texts_.clear();
    if (curve_->Empty()) {
      painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                       QString::fromUtf8(texts::kCurveNone));
      return;
    }
    const std::vector<measure::CurveStretch> stretches = curve_->Stretches();
    const std::optional<double> average = curve_->Average();
    double top = average.value_or(0);
    for (const measure::CurveStretch& stretch : stretches) top = std::max(top, stretch.Rate());
    // right_ and top_ are the scales At divides by, so they are set before PlaceTexts, which calls
    // At. PlaceTexts in turn sets area_, which the drawing below needs.
    right_ = Along(curve_->Points().back());
    // The floor of one byte per second keeps a copy that moved nothing from giving a scale of
    // zero, by which At would divide and of which TickStep would take the logarithm.
    top_ = std::max(top, 1.0) * kHeadroom;
    const std::optional<measure::RateFall> fall = curve_->Fall();
    texts_ = PlaceTexts(average, fall);
    DrawGrid(painter);
    DrawStretches(painter, stretches);
    painter.setPen(QPen(QColor(0xbf, 0x30, 0x20), 1, Qt::DashLine));
    if (average) painter.drawLine(At(0, *average), At(right_, *average));
    if (fall) {
      painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1, Qt::DotLine));
      painter.drawLine(At(Along(fall->at), 0), At(Along(fall->at), top_));
    }
    painter.setPen(Qt::black);
    // Drawn last, so that no grid line, curve or mark runs over the words.
    for (const PlacedText& text : texts_) painter.drawText(text.box, Qt::AlignCenter, text.text);
  }

 private:
  // Seconds, or decimal megabytes written.
  bool AlongTime() const { return axis_.currentIndex() == 0; }

  double Along(const measure::CurvePoint& point) const {
    return AlongTime() ? point.seconds : static_cast<double>(point.bytes) / kMega;
  }

  // Maps a value pair to a pixel; y counts downwards, so the rate is taken off the bottom. With
  // right_ at 20 seconds and top_ at 110 MB/s, the point at 10 seconds and 55 MB/s falls in the
  // middle of area_. With right_ at zero everything stands on the left edge.
  QPointF At(double along, double bytesPerSecond) const {
    const double x = right_ > 0 ? along / right_ : 0;
    return {area_.left() + x * area_.width(),
            area_.bottom() - bytesPerSecond / top_ * area_.height()};
  }

  // In megabytes per second, while top_ is in bytes per second; the loops over it therefore
  // multiply by kMega before they compare or draw.
  double RateStep() const { return TickStep(top_ / kMega); }
  // The floor keeps TickStep's logarithm finite when right_ is zero; the loops then make the
  // single tick at zero.
  double AlongStep() const { return TickStep(std::max(right_, 1e-3)); }

  // Lays the curve's area out around its texts, and places them.
  std::vector<PlacedText> PlaceTexts(std::optional<double> average,
                                     const std::optional<measure::RateFall>& fall) {
    TextPlaces places(fontMetrics());
    const int line = fontMetrics().height();
    // The rate figures stand left of the area, so their widest must be known before area_ is set,
    // and area_ before the first call of At.
    int widestRate = 0;
    for (double rate = 0; rate * kMega <= top_; rate += RateStep()) {
      widestRate = std::max(widestRate, places.SizeOf(TickText(rate, RateStep())).width());
    }
    area_ =
        rect().adjusted(widestRate + 2 * kGap, line + 2 * kGap, -kRightMargin, -(line + 2 * kGap));

    const QString rateUnit = QString::fromUtf8(texts::kCurveRateUnit);
    places.Place(rateUnit, {kGap, kGap});
    const QString alongUnit =
        QString::fromUtf8(AlongTime() ? texts::kCurveSecondsUnit : texts::kCurveMegabytesUnit);
    places.Place(alongUnit,
                 {width() - kGap - places.SizeOf(alongUnit).width(), height() - kGap - line});
    if (fall) {
      // Over its mark, between the rate's unit and the picture's edge.
      const QString text = FallText(*fall);
      const int textWidth = places.SizeOf(text).width();
      const int least = kGap + places.SizeOf(rateUnit).width() + 2 * kGap;
      const int mark = qRound(At(Along(fall->at), 0).x());
      // Centred on the mark, then held within bounds. In a width of 400, with a unit of 40 and
      // words of 150, the left edge stays between 52 and 246: a mark at 60 gives 52, one at 380
      // gives 246. The inner max keeps the upper bound from falling below the lower, which
      // std::clamp does not allow.
      places.Place(text, {std::clamp(mark - textWidth / 2, least,
                                     std::max(least, width() - kGap - textWidth)),
                          kGap});
    }
    if (average) {
      // Above its line, or below it where the line runs along the area's top.
      const QString text = QString::fromUtf8(texts::kCurveAverageLine).arg(Megabytes(*average));
      const int y = qRound(At(0, *average).y());
      const int above = y - 2 - line;
      places.Place(text, {area_.right() - kGap - places.SizeOf(text).width(),
                          above > area_.top() ? above : y + 2});
    }
    // Counts up from zero, so where figures crowd each other the lower one stays. A figure left
    // out keeps its grid line.
    for (double rate = 0; rate * kMega <= top_; rate += RateStep()) {
      const QString text = TickText(rate, RateStep());
      const QPointF at = At(0, rate * kMega);
      places.PlaceIfFree(
          text, {area_.left() - kGap - places.SizeOf(text).width(), qRound(at.y()) - line / 2},
          rect());
    }
    for (double along = 0; along <= right_; along += AlongStep()) {
      const QString text = TickText(along, AlongStep());
      const QPointF foot = At(along, 0);
      places.PlaceIfFree(
          text, {qRound(foot.x()) - places.SizeOf(text).width() / 2, area_.bottom() + kGap},
          rect());
    }
    return places.Texts();
  }

  // Walks the same steps as PlaceTexts, so that each figure stands at a line.
  void DrawGrid(QPainter& painter) const {
    painter.setPen(QColor(0xd0, 0xd0, 0xd0));
    for (double rate = 0; rate * kMega <= top_; rate += RateStep()) {
      painter.drawLine(At(0, rate * kMega), At(right_, rate * kMega));
    }
    for (double along = 0; along <= right_; along += AlongStep()) {
      painter.drawLine(At(along, 0), At(along, top_));
    }
    painter.setPen(Qt::black);
    painter.drawRect(area_);
  }

  void DrawStretches(QPainter& painter, const std::vector<measure::CurveStretch>& stretches) const {
    QPolygonF steps;
    for (const measure::CurveStretch& stretch : stretches) {
      // Two points at one height make a stretch flat, and the polyline joins it to the next with
      // an upright. 100 MB/s for the first second and 80 for the next give (0, 100), (1, 100), (1,
      // 80), (2, 80).
      steps << At(Along(stretch.from), stretch.Rate()) << At(Along(stretch.to), stretch.Rate());
    }
    painter.setPen(QPen(QColor(0x1f, 0x5f, 0xbf), 2));
    painter.drawPolyline(steps);
  }

  const measure::RateCurve* curve_;
  const QComboBox& axis_;
  // This and the two scales below hold what the last paint worked out; At means nothing before
  // they are set.
  QRect area_;
  double right_ = 0;
  double top_ = 0;
  std::vector<PlacedText> texts_;
};

QString Told(const char* text, const measure::CurveStretch& stretch) {
  // The cast drops the fraction: a stretch that starts at 12.9 seconds is told as 12.
  return QString::fromUtf8(text)
      .arg(Megabytes(stretch.Rate()))
      .arg(static_cast<long long>(stretch.from.seconds));
}

QString SummaryOf(const measure::RateCurve& curve) {
  // Must come first: the extremes below are dereferenced without a check.
  if (curve.Empty()) return QString::fromUtf8(texts::kCurveNone);
  const std::optional<double> average = curve.Average();
  const QString first = average ? QString::fromUtf8(texts::kCurveAverage).arg(Megabytes(*average))
                                : QString::fromUtf8(texts::kCurveRunning);
  const measure::RateExtremes extremes = *curve.Extremes();
  const std::optional<measure::RateFall> fall = curve.Fall();
  const QString fell = fall ? QString::fromUtf8(texts::kCurveFell).arg(FallText(*fall))
                            : QString::fromUtf8(texts::kCurveDidNotFall);
  const QString summary = QString::fromUtf8(texts::kCurveSummary)
                              .arg(first, Told(texts::kCurveFastest, extremes.fastest),
                                   Told(texts::kCurveSlowest, extremes.slowest), fell);
  if (curve.Ends().empty()) return summary;
  // Both texts go in with one call, so a percent sign and digit within the summary or the ends is
  // not taken for a place to fill.
  return QString::fromUtf8(texts::kCurveSummaryWithEnds)
      .arg(summary, QString::fromStdString(curve.Ends()));
}

}  // namespace

RateCurveWindow::RateCurveWindow(QWidget& owner, const measure::RateCurve& curve,
                                 const QString& copy)
    : QWidget(&owner, Qt::Window), curve_(&curve), copy_(copy) {
  setObjectName(QStringLiteral("RateCurveWindow"));
  setWindowTitle(QString::fromUtf8(texts::kCurveCaption));
  // Qt does not hand a parent's font down to a child that is a window of its own.
  setFont(owner.font());
  // Closing it leaves a running copy alone.
  lifetime::MarkAsideWindow(*this);

  copyLabel_ = new QLabel(this);
  copyLabel_->setObjectName(QStringLiteral("CurveCopy"));
  // A long name loses its middle rather than widen the window.
  copyLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  axis_ = new QComboBox(this);
  axis_->setObjectName(QStringLiteral("CurveAxis"));
  // The order matters: CurvePlot::AlongTime takes index 0 for time.
  axis_->addItems(
      {QString::fromUtf8(texts::kCurveAlongTime), QString::fromUtf8(texts::kCurveAlongAmount)});
  plot_ = new CurvePlot(curve, *axis_, this);
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("CurveSummary"));
  summary_->setWordWrap(true);
  summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  summary_->setAccessibleName(QString::fromUtf8(texts::kCurveSummaryName));
  auto* axisLabel = new QLabel(QString::fromUtf8(texts::kCurveAxisLabel), this);
  axisLabel->setBuddy(axis_);
  auto* savePicture = new QPushButton(QString::fromUtf8(texts::kSavePictureButton), this);
  savePicture->setObjectName(QStringLiteral("SavePicture"));
  auto* savePoints = new QPushButton(QString::fromUtf8(texts::kSavePointsButton), this);
  savePoints->setObjectName(QStringLiteral("SavePoints"));
  pictureDialog_ = new vcl::TExportDialog(this, QString::fromUtf8(texts::kPictureFileName));
  pointsDialog_ = new vcl::TExportDialog(this, QString::fromUtf8(texts::kPointsFileName));

  auto* controls = new QHBoxLayout;
  controls->addWidget(axisLabel);
  controls->addWidget(axis_);
  controls->addStretch();
  controls->addWidget(savePicture);
  controls->addWidget(savePoints);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(copyLabel_);
  layout->addWidget(plot_, 1);
  layout->addWidget(summary_);
  layout->addLayout(controls);

  // The axis changes the picture alone, not the summary, so a repaint is enough.
  connect(axis_, &QComboBox::currentIndexChanged, plot_, qOverload<>(&QWidget::update));
  connect(new QShortcut(Qt::Key_Escape, this), &QShortcut::activated, this, &QWidget::close);
  vcl::ConnectHandler(savePicture, &QAbstractButton::clicked, this,
                      &RateCurveWindow::SavePictureClick);
  vcl::ConnectHandler(savePoints, &QAbstractButton::clicked, this,
                      &RateCurveWindow::SavePointsClick);
  renewal_.setInterval(kRenewal);
  connect(&renewal_, &QTimer::timeout, this, [this] {
    if (isVisible()) Renew();
  });
  renewal_.start();
  // The label has no final width yet; resizeEvent shortens the name again once it has.
  ShowCopy();
  Renew();
}

void RateCurveWindow::SetCurve(const measure::RateCurve& curve, const QString& copy) {
  curve_ = &curve;
  copy_ = copy;
  // The plot keeps a pointer of its own, so both are switched before Renew reads the curve.
  // Afterwards neither refers to the earlier one.
  static_cast<CurvePlot*>(plot_)->SetCurve(curve);
  ShowCopy();
  Renew();
}

void RateCurveWindow::Present() {
  // Placed at the first showing only, so that a later call leaves the window where the user moved
  // it.
  if (!placed_) FitTheScreen();
  placed_ = true;
  show();
  raise();
  activateWindow();
}

void RateCurveWindow::Renew() {
  const QString summary = SummaryOf(*curve_);
  // The label and the descriptions are touched only when the words change, so a selection in the
  // summary lasts until then. The plot is repainted regardless, as the curve can grow while its
  // words stay the same.
  if (summary != summary_->text()) {
    summary_->setText(summary);
    summary_->setAccessibleDescription(summary);
    plot_->setAccessibleDescription(summary);
  }
  plot_->update();
}

QString RateCurveWindow::Summary() const { return summary_->text(); }

QList<QRect> RateCurveWindow::PlotTextBoxes() const {
  QList<QRect> boxes;
  for (const QRect& box : static_cast<const CurvePlot*>(plot_)->TextBoxes()) {
    // From the plot's coordinates to this window's; the plot is a direct child, so its position is
    // the whole shift.
    boxes << box.translated(plot_->pos());
  }
  return boxes;
}

void RateCurveWindow::SavePicture(const QString& path) {
  // Made whole in memory first: the file gets all of it or nothing.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "PNG");
  // The grab paints the plot as it is now, in its present size and along the chosen axis. A
  // failure throws before the file at the path is touched.
  if (!writer.write(plot_->grab().toImage())) {
    throw measure::ESaveError(
        measure::CannotSaveMessage(path.toStdString(), writer.errorString().toStdString()));
  }
  // The size is passed along because PNG data contains zero bytes, at which a plain C string would
  // end.
  measure::SaveWholeFile(path.toStdString(), std::string_view(png.constData(), png.size()));
}

void RateCurveWindow::SavePoints(const QString& path) const {
  measure::SaveWholeFile(path.toStdString(), measure::CurveCsv(*curve_));
}

void RateCurveWindow::SavePictureClick() {
  if (pictureDialog_->Execute(this)) SavePicture(pictureDialog_->FileName());
}

void RateCurveWindow::SavePointsClick() {
  if (pointsDialog_->Execute(this)) SavePoints(pointsDialog_->FileName());
}

void RateCurveWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ShowCopy();
}

void RateCurveWindow::FitTheScreen() {
  const QWidget& owner = *parentWidget();
  const QRect free = owner.screen()->availableGeometry();
  // The same window manager frames both windows alike.
  const QRect inner = owner.geometry();
  const QRect outer = owner.frameGeometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                       outer.right() - inner.right(), outer.bottom() - inner.bottom());
  // The least size is applied last and so wins on a small screen. With a free area of 1024 by 400
  // and a title bar of 30, the wanted size becomes 640 by 370 before that.
  resize(kWindowSize.boundedTo(free.size().shrunkBy(frame)).expandedTo(minimumSize()));
  // move() places the frame's corner, so the frame counts in the room needed. In a free area 1920
  // wide, an owner whose right edge is at 1599 asks for 1600, but a framed width of 640 allows
  // 1280 at most. A window larger than the area keeps its left and top edges in view.
  const QSize framed = size().grownBy(frame);
  // Right of the owner where there is room, else as near to it as the free area allows.
  move(std::clamp(outer.right() + 1, free.left(),
                  std::max(free.left(), free.right() + 1 - framed.width())),
       std::clamp(outer.top(), free.top(),
                  std::max(free.top(), free.bottom() + 1 - framed.height())));
}

void RateCurveWindow::ShowCopy() {
  // Shortened from the full name each time, so that it grows back when the window widens.
  copyLabel_->setText(copyLabel_->fontMetrics().elidedText(copy_, Qt::ElideMiddle,
                                                           copyLabel_->contentsRect().width()));
  // Screen readers get the name uncut.
  copyLabel_->setAccessibleName(copy_);
}
