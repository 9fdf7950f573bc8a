// What the window shows of a running copy: a bar and its rate in the strip below the buttons,
// the share in the title, and the share on the task bar.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "measure/copy_progress.h"
#include "measure/copy_run.h"
#include "measure/rate_curve.h"
#include "shell/vcl/task_bar_progress.h"

class QLabel;
class QProgressBar;
class QWidget;

/// Shows how far a running copy is while it lives.
///
/// The copy's count is read on the window's thread ten times a second, never more often, and
/// timed from the copy's start stamp. A copy that runs for half a second gets a bar of the share
/// in the free strip below the window's buttons, the rate and the time left beside it from its
/// first second on, renewed once a second, the percent at the start of the window's title and on
/// the task bar, each renewed as the whole percent changes. Screen readers see the bar as a
/// progress bar with the rate and time left as its description. At the end the strip goes and
/// the title is the one before: the window is then as though it had shown nothing. Every reading
/// also goes to the copy's rate curve.
class ProgressStrip : public QObject {
 public:
  ProgressStrip(QWidget& window, const measure::RunningCopy& copy, measure::RateCurve& curve);
  ~ProgressStrip() override;
  ProgressStrip(const ProgressStrip&) = delete;
  ProgressStrip& operator=(const ProgressStrip&) = delete;

 private:
  void Read();
  void ShowStrip();
  void ShowRate(double seconds);

  QWidget& window_;
  const std::function<measure::CountReading()> copied_;
  const std::function<std::optional<std::chrono::steady_clock::time_point>()> began_;
  const QString title_;
  measure::CopyProgress progress_;
  measure::RateCurve& curve_;
  measure::SteadyTimeLeft timeLeft_;
  QTimer beat_;
  std::unique_ptr<QProgressBar> bar_;
  std::unique_ptr<QLabel> rate_;
  std::unique_ptr<vcl::TaskBarProgress> taskBar_;
  int percentShown_ = -1;
  double rateShownAt_ = 0;
};
