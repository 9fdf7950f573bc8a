// The progress bar, its rate, the title and the task bar, fed from one reading per beat.
#include "shell/progress_strip.h"

#include <QProgressBar>
#include <QWidget>
#include <chrono>

#include "measure/format_settings.h"
#include "shell/texts.h"
#include "shell/vcl/label.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kBeat{100};
// A copy over sooner shows nothing but its results: no strip flashes up and goes.
constexpr milliseconds kShownAfter{500};
// Slow enough to be read; the rate is that of the last two seconds anyway.
constexpr milliseconds kRateBeat{1000};

// The strip below the buttons, whose bottom is at 217, and inside the frame's width.
constexpr QRect kBarPlace{8, 222, 150, 12};
constexpr QPoint kRatePlace{166, 221};

}  // namespace

ProgressStrip::ProgressStrip(QWidget& window, const measure::RunningCopy& copy)
    : window_(window), copied_(copy.copied), title_(window.windowTitle()), progress_(copy.total) {
  running_.start();
  // A precise timer never fires early, so the count is read ten times a second at most.
  beat_.setTimerType(Qt::PreciseTimer);
  beat_.setInterval(kBeat);
  connect(&beat_, &QTimer::timeout, this, &ProgressStrip::Read);
  beat_.start();
}

ProgressStrip::~ProgressStrip() {
  if (!bar_) return;
  rate_.reset();
  bar_.reset();
  window_.setWindowTitle(title_);
}

void ProgressStrip::Read() {
  const qint64 elapsed = running_.elapsed();
  progress_.Read(static_cast<double>(running_.nsecsElapsed()) / 1e9, copied_());
  taskBar_.Show(progress_.Share());
  if (elapsed < kShownAfter.count()) return;
  if (!bar_) ShowStrip();
  const int percent = progress_.Percent();
  if (percent != percentShown_) {
    percentShown_ = percent;
    bar_->setValue(percent);
    window_.setWindowTitle(QString::fromUtf8(texts::kProgressCaption).arg(percent).arg(title_));
  }
  if (elapsed - rateShownAt_ >= kRateBeat.count()) ShowRate();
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
}

void ProgressStrip::ShowRate() {
  const std::optional<double> rate = progress_.Rate();
  if (!rate) return;
  rateShownAt_ = running_.elapsed();
  const QString text = QString::fromStdString(measure::RateText(
      *rate, progress_.SecondsLeft(), measure::CurrentFormatSettings().decimalSeparator));
  rate_->setText(text);
  rate_->resize(vcl::TextSize(rate_->font(), text));
  bar_->setAccessibleDescription(text);
}
