// The curve drawn with Qt's own painting, its summary in words, and its two files.
#include "shell/rate_curve_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "measure/copy_progress.h"
#include "measure/format_settings.h"
#include "shell/lifetime/busy_input.h"
#include "shell/texts.h"
#include "shell/vcl/handler.h"
#include "shell/vcl/save_dialog.h"

namespace {

using std::chrono::milliseconds;

// Often enough to see a running copy's curve grow, seldom enough to cost it nothing.
constexpr milliseconds kRenewal{500};
constexpr QSize kWindowSize{640, 420};
constexpr QSize kLeastPlot{360, 180};
// Room for the rate figures left of the curve, the amounts below it, the marks' words above.
constexpr QMargins kPlotMargins{52, 28, 16, 24};
constexpr int kTicks = 5;
constexpr double kHeadroom = 1.1;
constexpr double kMega = 1'000'000;

QString Megabytes(double bytesPerSecond) {
  return QString::fromStdString(measure::MegabytesFigure(
      bytesPerSecond / kMega, measure::CurrentFormatSettings().decimalSeparator));
}

// A step between the ticks of an axis up to the top: 1, 2 or 5 times a power of ten.
double TickStep(double top) {
  const double rough = top / kTicks;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) return factor * power;
  }
  return 10 * power;
}

QString TickText(double value, double step) {
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
  return QString::number(value, 'f', decimals)
      .replace(QLatin1Char('.'), QLatin1Char(measure::CurrentFormatSettings().decimalSeparator));
}

// The curve itself: the rate of each stretch as a step, the average line, the fall's mark.
class CurvePlot final : public QWidget {
 public:
  CurvePlot(const measure::RateCurve& curve, const QComboBox& axis, QWidget* parent)
      : QWidget(parent), curve_(&curve), axis_(axis) {
    setObjectName(QStringLiteral("CurvePlot"));
    setMinimumSize(kLeastPlot);
    setAccessibleName(QString::fromUtf8(texts::kCurvePlotName));
  }

  void SetCurve(const measure::RateCurve& curve) { curve_ = &curve; }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    if (curve_->Empty()) {
      painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                       QString::fromUtf8(texts::kCurveNone));
      return;
    }
    const std::vector<measure::CurveStretch> stretches = curve_->Stretches();
    const std::optional<double> average = curve_->Average();
    double top = average.value_or(0);
    for (const measure::CurveStretch& stretch : stretches) top = std::max(top, stretch.Rate());
    area_ = rect().marginsRemoved(kPlotMargins);
    right_ = Along(curve_->Points().back());
    top_ = std::max(top, 1.0) * kHeadroom;
    DrawAxes(painter);
    DrawStretches(painter, stretches);
    if (average) DrawAverage(painter, *average);
    if (const std::optional<measure::RateFall> fall = curve_->Fall()) DrawFall(painter, *fall);
  }

 private:
  // Seconds, or decimal megabytes written.
  double Along(const measure::CurvePoint& point) const {
    return axis_.currentIndex() == 0 ? point.seconds : static_cast<double>(point.bytes) / kMega;
  }

  QPointF At(double along, double bytesPerSecond) const {
    const double x = right_ > 0 ? along / right_ : 0;
    return {area_.left() + x * area_.width(),
            area_.bottom() - bytesPerSecond / top_ * area_.height()};
  }

  void DrawAxes(QPainter& painter) const {
    painter.setPen(QColor(0xd0, 0xd0, 0xd0));
    const double rateStep = TickStep(top_ / kMega);
    for (double rate = 0; rate * kMega <= top_; rate += rateStep) {
      const QPointF left = At(0, rate * kMega);
      painter.drawLine(left, At(right_, rate * kMega));
      painter.setPen(Qt::black);
      painter.drawText(QRectF(0, left.y() - 8, kPlotMargins.left() - 4, 16),
                       Qt::AlignRight | Qt::AlignVCenter, TickText(rate, rateStep));
      painter.setPen(QColor(0xd0, 0xd0, 0xd0));
    }
    const double alongStep = TickStep(std::max(right_, 1e-3));
    for (double along = 0; along <= right_; along += alongStep) {
      const QPointF foot = At(along, 0);
      painter.drawLine(foot, At(along, top_));
      painter.setPen(Qt::black);
      painter.drawText(QRectF(foot.x() - 40, foot.y() + 2, 80, kPlotMargins.bottom() - 2),
                       Qt::AlignHCenter | Qt::AlignTop, TickText(along, alongStep));
      painter.setPen(QColor(0xd0, 0xd0, 0xd0));
    }
    painter.setPen(Qt::black);
    painter.drawRect(area_);
    painter.drawText(QRectF(0, 4, kPlotMargins.left() + 80, kPlotMargins.top() - 6),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(texts::kCurveRateUnit));
  }

  void DrawStretches(QPainter& painter, const std::vector<measure::CurveStretch>& stretches) const {
    QPolygonF steps;
    for (const measure::CurveStretch& stretch : stretches) {
      steps << At(Along(stretch.from), stretch.Rate()) << At(Along(stretch.to), stretch.Rate());
    }
    painter.setPen(QPen(QColor(0x1f, 0x5f, 0xbf), 2));
    painter.drawPolyline(steps);
  }

  void DrawAverage(QPainter& painter, double average) const {
    painter.setPen(QPen(QColor(0xbf, 0x30, 0x20), 1, Qt::DashLine));
    const QPointF left = At(0, average);
    const QPointF right = At(right_, average);
    painter.drawLine(left, right);
    painter.drawText(QRectF(left.x(), left.y() - 18, right.x() - left.x() - 4, 16),
                     Qt::AlignRight | Qt::AlignBottom,
                     QString::fromUtf8(texts::kCurveAverageLine).arg(Megabytes(average)));
  }

  void DrawFall(QPainter& painter, const measure::RateFall& fall) const {
    const QPointF foot = At(Along(fall.at), 0);
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1, Qt::DotLine));
    painter.drawLine(foot, At(Along(fall.at), top_));
    const QString text = QString::fromStdString(
        measure::RateFallText(fall, measure::CurrentFormatSettings().decimalSeparator));
    // The words stand right of the mark where they fit there, else left of it.
    const int width = painter.fontMetrics().horizontalAdvance(text) + 8;
    const bool right = foot.x() + width <= rect().right();
    const QRectF place(right ? foot.x() + 4 : foot.x() - width, 4, width, kPlotMargins.top() - 6);
    painter.setPen(Qt::black);
    painter.drawText(place, (right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, text);
  }

  const measure::RateCurve* curve_;
  const QComboBox& axis_;
  QRectF area_;
  double right_ = 0;
  double top_ = 0;
};

QString SummaryOf(const measure::RateCurve& curve) {
  if (curve.Empty()) return QString::fromUtf8(texts::kCurveNone);
  const std::optional<double> average = curve.Average();
  const QString first = average ? QString::fromUtf8(texts::kCurveAverage).arg(Megabytes(*average))
                                : QString::fromUtf8(texts::kCurveRunning);
  const std::vector<measure::CurveStretch> stretches = curve.Stretches();
  const auto byRate = [](const measure::CurveStretch& a, const measure::CurveStretch& b) {
    return a.Rate() < b.Rate();
  };
  // The first of equal stretches, as the curve is read from its start.
  const auto slowest = std::min_element(stretches.begin(), stretches.end(), byRate);
  const auto fastest = std::max_element(stretches.begin(), stretches.end(), byRate);
  const auto told = [](const char* text, const measure::CurveStretch& stretch) {
    return QString::fromUtf8(text)
        .arg(Megabytes(stretch.Rate()))
        .arg(static_cast<long long>(stretch.from.seconds));
  };
  const std::optional<measure::RateFall> fall = curve.Fall();
  const QString fell = fall ? QString::fromUtf8(texts::kCurveFell)
                                  .arg(QString::fromStdString(measure::RateFallText(
                                      *fall, measure::CurrentFormatSettings().decimalSeparator)))
                            : QString::fromUtf8(texts::kCurveDidNotFall);
  const QString summary = QString::fromUtf8(texts::kCurveSummary)
                              .arg(first, told(texts::kCurveFastest, *fastest),
                                   told(texts::kCurveSlowest, *slowest), fell);
  if (curve.Ends().empty()) return summary;
  return QString::fromUtf8(texts::kCurveSummaryWithEnds)
      .arg(summary, QString::fromStdString(curve.Ends()));
}

// Written beside the chosen name and put in its place once complete, so that a failed save
// leaves whatever the name held before.
template <class Write>
void SaveWhole(const QString& path, const Write& write) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !write(file) || !file.commit()) {
    throw ESaveError(
        QString::fromUtf8(texts::kCannotSaveMessage).arg(path, file.errorString()).toStdString());
  }
}

}  // namespace

RateCurveWindow::RateCurveWindow(QWidget& owner, const measure::RateCurve& curve)
    : QWidget(&owner, Qt::Window), curve_(&curve) {
  setObjectName(QStringLiteral("RateCurveWindow"));
  setWindowTitle(QString::fromUtf8(texts::kCurveCaption));
  setFont(owner.font());
  resize(kWindowSize);
  // Closing it leaves a running copy alone.
  lifetime::MarkAsideWindow(*this);

  axis_ = new QComboBox(this);
  axis_->setObjectName(QStringLiteral("CurveAxis"));
  axis_->addItems(
      {QString::fromUtf8(texts::kCurveAlongTime), QString::fromUtf8(texts::kCurveAlongAmount)});
  plot_ = new CurvePlot(curve, *axis_, this);
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("CurveSummary"));
  summary_->setWordWrap(true);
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
  layout->addWidget(plot_, 1);
  layout->addWidget(summary_);
  layout->addLayout(controls);

  connect(axis_, &QComboBox::currentIndexChanged, plot_, qOverload<>(&QWidget::update));
  vcl::ConnectHandler(savePicture, &QAbstractButton::clicked, this,
                      &RateCurveWindow::SavePictureClick);
  vcl::ConnectHandler(savePoints, &QAbstractButton::clicked, this,
                      &RateCurveWindow::SavePointsClick);
  renewal_.setInterval(kRenewal);
  connect(&renewal_, &QTimer::timeout, this, [this] {
    if (isVisible()) Renew();
  });
  renewal_.start();
  Renew();
}

void RateCurveWindow::SetCurve(const measure::RateCurve& curve) {
  curve_ = &curve;
  static_cast<CurvePlot*>(plot_)->SetCurve(curve);
  Renew();
}

void RateCurveWindow::Renew() {
  const QString summary = SummaryOf(*curve_);
  if (summary != summary_->text()) {
    summary_->setText(summary);
    summary_->setAccessibleDescription(summary);
    plot_->setAccessibleDescription(summary);
  }
  plot_->update();
}

QString RateCurveWindow::Summary() const { return summary_->text(); }

void RateCurveWindow::SavePicture(const QString& path) {
  const QPixmap picture = plot_->grab();
  SaveWhole(path, [&picture](QSaveFile& file) { return picture.save(&file, "PNG"); });
}

void RateCurveWindow::SavePoints(const QString& path) const {
  const QByteArray csv = QByteArray::fromStdString(measure::CurveCsv(*curve_));
  SaveWhole(path, [&csv](QSaveFile& file) { return file.write(csv) == csv.size(); });
}

void RateCurveWindow::SavePictureClick() {
  if (pictureDialog_->Execute(this)) SavePicture(pictureDialog_->FileName());
}

void RateCurveWindow::SavePointsClick() {
  if (pointsDialog_->Execute(this)) SavePoints(pointsDialog_->FileName());
}
