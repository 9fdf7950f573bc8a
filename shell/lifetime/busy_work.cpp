// The worker thread and the event loop that waits for it.
#include "shell/lifetime/busy_work.h"

#include <pthread.h>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <exception>
#include <memory>
#include <thread>

#include "shell/lifetime/abandon.h"
#include "shell/lifetime/busy_input.h"
#include "shell/lifetime/endings.h"
#include "shell/lifetime/exit_hook.h"
#include "shell/lifetime/session_end.h"
#include "shell/lifetime/work_in_progress.h"

namespace lifetime {
namespace {

// The name of the thread that runs the work, for those who look at the process's threads.
constexpr char kWorkerName[] = "busy-work";

// The time the handler has to unwind and close its window once a close request stopped its work.
std::shared_ptr<ExitDeadline> ClosingDeadline() {
  return std::make_shared<ExitDeadline>(0, kCloseGrace);
}

// The busy cursor over every window of the application for the lifetime of this object.
class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

}  // namespace

void RunBusy(const BusyWork& work) {
  const BusyCursor busy;
  std::exception_ptr failure;
  QPointer<QWidget> closing;
  {
    WorkInProgress running{work};
    const WorkEndedAtExit atExit(running);
    const BusyInputFilter requests(running);
    QEventLoop loop;
    // The quit is posted to the loop, so it waits in the queue if the work
    // ends before the loop has started.
    std::thread worker([&work, &running, &failure, &loop] {
      ::pthread_setname_np(::pthread_self(), kWorkerName);
      // The copy it runs is never interrupted by a signal that would end the session.
      KeepSessionEndSignalsOffThisThread();
      try {
        work.run();
      } catch (...) {
        failure = std::current_exception();
      }
      running.End();
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The loop also ends when the application quits: the work must not
    // outlive the wait, and its error is for no window any more.
    const bool quitting = !running.Ended();
    if (quitting) StopOrAbandon(running);
    worker.join();
    // Clicks and keys the window system had not yet handed over when the
    // work ended belong to the wait as well.
    QGuiApplication::sync();
    closing = requests.closing();
    if (quitting && !closing) throw CloseRequested{nullptr, ClosingDeadline()};
  }
  if (closing) throw CloseRequested{closing, ClosingDeadline()};
  if (failure) std::rethrow_exception(failure);
}

}  // namespace lifetime
