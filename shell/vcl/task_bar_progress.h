// The progress bar on the application's task-bar button.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace vcl {

/// Shows the progress of a long task on the application's task-bar button while it lives.
///
/// The updates go out as com.canonical.Unity.LauncherEntry signals on the session bus for the
/// desktop entry named by QGuiApplication::desktopFileName(), which Plasma's task manager and the
/// common docks show: progress 0 and visible when it is created, the share done so far at most
/// ten times a second, and no longer visible when it is destroyed. How much is done is asked on
/// the object's own thread, at each of those times. Without a session bus or a desktop entry
/// name nothing is sent.
class TaskBarProgress : public QObject {
  Q_OBJECT

 public:
  /// Starts showing progress 0 of total units; done tells how many are done, negative if unknown.
  TaskBarProgress(std::function<std::int64_t()> done, std::int64_t total);
  /// Stops showing progress.
  ~TaskBarProgress() override;

  /// The desktop entry's id as a launcher knows it: "application://" and the entry's file name.
  static QString AppUri();

 private:
  void SendShare();
  void Send(double progress, bool visible);

  const std::function<std::int64_t()> done_;
  const std::int64_t total_;
  double sent_ = 0;
  QTimer timer_;
};

}  // namespace vcl
