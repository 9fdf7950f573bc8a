// The progress bar, its rate, the title and the task bar, fed from one reading per beat.
#include "shell/progress_strip.h"

#include <QProgressBar>
#include <QWidget>

#include "measure/format_settings.h"
#include "shell/texts.h"
#include "shell/vcl/label.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kBeat{100};
// A copy over sooner shows nothing but its results: no strip, title or task bar flashes up.
constexpr double kShownAfter = 0.5;
// Slow enough to be read.
constexpr double kRateBeat = 1.0;

// The strip below the buttons, whose bottom is at 217: a short bar, so that the longest rate and
// time left fit beside it within the client area.
constexpr QRect kBarPlace{8, 222, 96, 12};
constexpr QPoint kRatePlace{112, 221};

}  // namespace

ProgressStrip::ProgressStrip(QWidget& window, const measure::RunningCopy& copy,
                             measure::RateCurve& curve)
    : window_(window),
      copied_(copy.copied),
      began_(copy.began),
      title_(window.windowTitle()),
      progress_(copy.total),
      curve_(curve) {
  // A precise timer never fires early, so the count is read ten times a second at most.
  beat_.setTimerType(Qt::PreciseTimer);
  beat_.setInterval(kBeat);
  connect(&beat_, &QTimer::timeout, this, &ProgressStrip::Read);
  beat_.start();
}

ProgressStrip::~ProgressStrip() {
  if (!bar_) return;
  taskBar_.reset();
  rate_.reset();
  bar_.reset();
  window_.setWindowTitle(title_);
}

void ProgressStrip::Read() {
  // Until the start stamp the source is being readied: nothing is copied yet.
  const std::optional<std::chrono::steady_clock::time_point> began = began_();
  if (!began) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - *began).count();
  const measure::CountReading copied = copied_();
  progress_.Read(seconds, copied.bytes);
  // The curve's points keep the moment each count was read, up to a beat before this one.
  curve_.Read(std::chrono::duration<double>(copied.at - *began).count(), copied.bytes);
  if (seconds < kShownAfter) return;
  if (!bar_) ShowStrip();
  const int percent = progress_.Percent();
  if (percent != percentShown_) {
    percentShown_ = percent;
    bar_->setValue(percent);
    window_.setWindowTitle(QString::fromUtf8(texts::kProgressCaption).arg(percent).arg(title_));
    taskBar_->Show(percent / 100.0);
  }
  if (seconds - rateShownAt_ >= kRateBeat) ShowRate(seconds);
}

void ProgressStrip::ShowStrip() {
  bar_ = std::make_unique<QProgressBar>(&window_);
  bar_->setObjectName(QStringLiteral("ProgressBar"));
  bar_->setGeometry(kBarPlace);
  bar_->setRange(0, 100);
  bar_->setTextVisible(false);
  bar_->setAccessibleName(QString::fromUtf8(texts::kProgressBarName));
  rate_ = std::make_unique<vcl::TLabel>(QString(), &window_);
  rate_->setObjectName(QStringLiteral("ProgressRate"));
  rate_->move(kRatePlace);
  bar_->show();
  rate_->show();
  taskBar_ = std::make_unique<vcl::TaskBarProgress>(progress_.Percent() / 100.0);
}

void ProgressStrip::ShowRate(double seconds) {
  QString text;
  if (progress_.Stalled()) {
    text = QString::fromUtf8(texts::kProgressStalled);
  } else if (const std::optional<double> rate = progress_.Rate()) {
    text = QString::fromStdString(
        measure::RateText(*rate, timeLeft_.Show(seconds, progress_.SecondsLeft()),
                          measure::CurrentFormatSettings().decimalSeparator));
  } else {
    return;
  }
  rateShownAt_ = seconds;
  rate_->setText(text);
  rate_->resize(vcl::TextSize(rate_->font(), text));
  bar_->setAccessibleDescription(text);
}
