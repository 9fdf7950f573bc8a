// Work on another thread while the windows stay drawn and take no input but a stop.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "shell/lifetime/exit_deadline.h"

namespace lifetime {

/// Work to run busy, and how to end it early.
struct BusyWork {
  /// The work itself, run on a worker thread.
  std::function<void()> run;
  /// Asks the work to end soon; called once, on this thread.
  std::function<void()> stop;
  /// Undoes what the work has left half-done where it does not end after a stop (it waits on a
  /// file system that stopped answering); called on a thread of its own while the work still
  /// runs, right before the process ends.
  std::function<void()> abandon;
};

/// Thrown by RunBusy once work stopped by a close request has ended: the handler unwinds, and
/// the handler boundary then closes the window the request was for.
struct CloseRequested {
  QPointer<QWidget> window;
  /// Ends the process with exit code 0 unless the close is over in time: on its way out the
  /// handler closes the work's files, which can wait on a file system that stopped answering.
  std::shared_ptr<ExitDeadline> deadline;
};

/// Runs the work on a worker thread and waits for its end in an event loop of this thread's own;
/// call it inside a handler (vcl::RunHandler). Meanwhile the windows repaint and answer the
/// window manager, the mouse pointer over them is the busy cursor, and input to the application
/// is discarded, not queued (BusyInputFilter). Two kinds of input stop the work instead: Esc,
/// after which what the work threw comes back here as usual; and a request to close a window,
/// after which CloseRequested is thrown for that window. Work that a close request does not end
/// within kCloseGrace is abandoned: the process ends with exit code 0, as it does when the close
/// itself is not over kCloseGrace after the work ended. Should the process end during the wait
/// (the display went away), the work is stopped and undone first (WorkEndedAtExit). Once the
/// work has ended, input that was still on its way is discarded as well and the cursor is
/// restored. The worker thread, named busy-work, keeps the session-end signals off itself.
void RunBusy(const BusyWork& work);

}  // namespace lifetime
