// The worker thread, the event loop that waits for it, and the filter that drops input meanwhile.
#include "shell/vcl/busy_wait.h"

#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <exception>
#include <thread>

namespace vcl {
namespace {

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
    case QEvent::Close:
      return true;
    default:
      return false;
  }
}

// Installed on the application, it sees every event before its receiver.
class InputDiscarder final : public QObject {
 public:
  InputDiscarder() { QCoreApplication::instance()->installEventFilter(this); }
  InputDiscarder(const InputDiscarder&) = delete;
  InputDiscarder& operator=(const InputDiscarder&) = delete;
  ~InputDiscarder() override { QCoreApplication::instance()->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* /*receiver*/, QEvent* event) override {
    // Claiming a key for the focused widget keeps Qt from trying it as a
    // shortcut; the key itself is dropped next.
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    if (!IsInput(event->type())) return false;
    // An ignored close event tells the window system the window stays open.
    event->ignore();
    return true;
  }
};

// The busy cursor over every window of the application for the lifetime of this object.
class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

}  // namespace

void RunBusy(const std::function<void()>& work) {
  const BusyCursor busy;
  std::exception_ptr failure;
  {
    const InputDiscarder discarder;
    QEventLoop loop;
    // The quit is posted to the loop, so it waits in the queue if the work
    // ends before the loop has started.
    std::thread worker([&work, &failure, &loop] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    // Clicks and keys the window system had not yet handed over when the
    // work ended belong to the wait as well.
    QGuiApplication::sync();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vcl
