// The worker thread, the event loop that waits for it, the filter that drops input meanwhile and
// turns a stop or a close request into a stop of the work, and the way out for stuck work.
#include "shell/lifetime/busy_work.h"

#include <pthread.h>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QShortcut>
#include <QTimer>
#include <QVariant>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

#include "shell/lifetime/endings.h"
#include "shell/lifetime/session_end.h"

namespace lifetime {
namespace {

// The name of the thread that runs the work.
constexpr char kWorkerName[] = "busy-work";

// The property MarkClosesWindow sets.
constexpr char kClosesWindow[] = "closesWindow";

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    // A file dropped on a path box would stand beside figures measured for another path. The
    // drag is refused from its entry on, so the file manager shows it as such and drops nothing.
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

bool IsCloseButton(const QObject* object) {
  return object != nullptr && object->property(kClosesWindow).toBool();
}

// The widget under a mouse event that the window system gave a native
// window, which hands it on to that widget: only a close button's is let on.
bool OverCloseButton(QObject* receiver, QEvent* event) {
  if (receiver->isWidgetType()) return IsCloseButton(receiver);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->windowHandle() != receiver) continue;
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    return IsCloseButton(window->childAt(at));
  }
  return false;
}

// A close button keeps its mouse and its mnemonic during the wait: what it
// does, closing its window, then comes here as a close request.
bool ReachesCloseButton(QObject* receiver, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      return OverCloseButton(receiver, event);
    case QEvent::Shortcut:
      // Alt and the letter go to the button itself, the bare letter to a shortcut of its own.
      return IsCloseButton(receiver) ||
             (qobject_cast<QShortcut*>(receiver) != nullptr && IsCloseButton(receiver->parent()));
    default:
      return false;
  }
}

// The work of the wait, as the process's end finds it.
struct Waiting {
  explicit Waiting(const BusyWork& busy) : work(busy) {}

  const BusyWork& work;
  std::atomic<bool> ended{false};
  std::atomic<bool> stopped{false};
  std::mutex mutex;
  std::condition_variable over;

  // Asks the work to stop, once.
  void Stop() {
    if (!stopped.exchange(true)) work.stop();
  }
  void End() {
    {
      const std::lock_guard lock(mutex);
      ended = true;
    }
    over.notify_all();
  }
};
std::atomic<Waiting*> current{nullptr};

// Ends the process after undoing what the work left, also if the undoing itself hangs. A thread
// that waits on a file system that stopped answering keeps the process from vanishing until the
// file system answers again, so the windows go first.
[[noreturn]] void Abandon(const BusyWork& work) {
  for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
  QGuiApplication::sync();
  auto undone = std::make_shared<std::binary_semaphore>(0);
  std::thread([abandon = work.abandon, undone] {
    abandon();
    undone->release();
  }).detach();
  undone->try_acquire_for(kAbandonGrace);
  std::_Exit(0);
}

// Stops the work and waits for its end, for a few seconds at most, and
// abandons it if it does not end; no event is handled meanwhile.
void StopUntilEnded(Waiting& waiting) {
  waiting.Stop();
  std::unique_lock lock(waiting.mutex);
  if (!waiting.over.wait_for(lock, kCloseGrace, [&waiting] { return waiting.ended.load(); })) {
    Abandon(waiting.work);
  }
}

// The process ends while the work runs (the display went away, and Qt ends
// the program from inside the wait): the stack of the wait is never unwound,
// so the work is stopped and undone here.
void EndWorkAtExit() {
  Waiting* const waiting = current.exchange(nullptr);
  if (waiting == nullptr) return;
  StopUntilEnded(*waiting);
  waiting->work.abandon();
}

// The wait's record for the process's end, for the lifetime of this object.
class AtExitRecord {
 public:
  explicit AtExitRecord(Waiting& waiting) {
    static const bool registered = std::atexit(EndWorkAtExit) == 0;
    (void)registered;
    current = &waiting;
  }
  AtExitRecord(const AtExitRecord&) = delete;
  AtExitRecord& operator=(const AtExitRecord&) = delete;
  ~AtExitRecord() { current = nullptr; }
};

// Installed on the application, it sees every event before its receiver.
class RequestFilter final : public QObject {
 public:
  explicit RequestFilter(Waiting& waiting) : waiting_(waiting) {
    grace_.setSingleShot(true);
    grace_.setInterval(kCloseGrace);
    connect(&grace_, &QTimer::timeout, this, [this] {
      if (!waiting_.ended) Abandon(waiting_.work);
    });
    QCoreApplication::instance()->installEventFilter(this);
  }
  RequestFilter(const RequestFilter&) = delete;
  RequestFilter& operator=(const RequestFilter&) = delete;
  ~RequestFilter() override { QCoreApplication::instance()->removeEventFilter(this); }

  /// The window a close request was for, or null.
  QPointer<QWidget> closing() const { return closing_; }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    // A close request from the window system reaches the native window first,
    // which hands it on to its widget: that is where it is taken.
    if (event->type() == QEvent::Close && receiver->isWidgetType()) {
      RequestClose(static_cast<QWidget*>(receiver));
      // An ignored close event tells the window system the window stays open for now.
      event->ignore();
      return true;
    }
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      waiting_.Stop();
      return true;
    }
    return IsInput(event->type()) && !ReachesCloseButton(receiver, event);
  }

 private:
  void RequestClose(QWidget* window) {
    if (!closing_) closing_ = window->window();
    if (!grace_.isActive()) grace_.start();
    waiting_.Stop();
  }

  Waiting& waiting_;
  QPointer<QWidget> closing_;
  QTimer grace_;
};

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
    Waiting waiting{work};
    const AtExitRecord record(waiting);
    const RequestFilter requests(waiting);
    QEventLoop loop;
    // The quit is posted to the loop, so it waits in the queue if the work
    // ends before the loop has started.
    std::thread worker([&work, &waiting, &failure, &loop] {
      // Named for those who look at the process's threads; the copy it runs is never interrupted
      // by a signal that would end the session.
      ::pthread_setname_np(::pthread_self(), kWorkerName);
      KeepSessionEndSignalsOffThisThread();
      try {
        work.run();
      } catch (...) {
        failure = std::current_exception();
      }
      waiting.End();
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The loop also ends when the application quits: the work must not
    // outlive the wait, and its error is for no window any more.
    const bool quitting = !waiting.ended;
    if (quitting) StopUntilEnded(waiting);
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

void MarkClosesWindow(QWidget& button) { button.setProperty(kClosesWindow, true); }

}  // namespace lifetime
