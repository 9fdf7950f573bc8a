// The progress bar on the application's task-bar button.
#pragma once

#include <QString>

namespace vcl {

/// Shows the progress of a long task on the application's task-bar button while it lives.
///
/// The updates go out as com.canonical.Unity.LauncherEntry signals on the session bus for the
/// desktop entry named by QGuiApplication::desktopFileName(), which Plasma's task manager and the
/// common docks show: the share and visible when it is created, each new share it is given,
/// and no longer visible when it is destroyed. Without a session bus or a desktop entry name
/// nothing is sent.
class TaskBarProgress {
 public:
  /// Starts showing the share done, 0 to 1.
  explicit TaskBarProgress(double share);
  ~TaskBarProgress();
  TaskBarProgress(const TaskBarProgress&) = delete;
  TaskBarProgress& operator=(const TaskBarProgress&) = delete;

  /// Shows the share done, 0 to 1, where it is not the one shown already.
  void Show(double share);

  /// The desktop entry's id as a launcher knows it: "application://" and the entry's file name.
  static QString AppUri();

 private:
  void Send(double progress, bool visible);

  double sent_ = 0;
};

}  // namespace vcl
