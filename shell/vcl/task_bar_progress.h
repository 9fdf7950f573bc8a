// The progress bar on the application's task-bar button.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>

namespace vcl {

/// Shows the progress of a long task on the application's task-bar button while it lives.
///
/// The updates go out as com.canonical.Unity.LauncherEntry signals on the session bus for the
/// desktop entry named by QGuiApplication::desktopFileName(), which Plasma's task manager and the
/// common docks show: progress 0 and visible when it is created, the share done so far at most
/// ten times a second, and no longer visible when it is destroyed. Without a session bus or a
/// desktop entry name nothing is sent.
class TaskBarProgress : public QObject {
  Q_OBJECT

 public:
  /// Starts showing progress 0.
  TaskBarProgress();
  /// Stops showing progress.
  ~TaskBarProgress() override;

  /// Records that done of total units are done; may be called from any thread.
  void Report(std::int64_t done, std::int64_t total) noexcept;

  /// The desktop entry's id as a launcher knows it: "application://" and the entry's file name.
  static QString AppUri();

 private:
  void SendShare();
  void Send(double progress, bool visible);

  std::atomic<std::int64_t> done_{0};
  std::atomic<std::int64_t> total_{0};
  double sent_ = 0;
  QTimer timer_;
};

}  // namespace vcl
