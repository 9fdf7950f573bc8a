// The filter that drops input during busy work and turns Esc and close requests into its stop.
#include "shell/lifetime/busy_input.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QVariant>
#include <QWindow>

#include "shell/lifetime/abandon.h"
#include "shell/lifetime/endings.h"

namespace lifetime {
namespace {

// The properties MarkClosesWindow and MarkAsideWindow set.
constexpr char kClosesWindow[] = "closesWindow";
constexpr char kAsideWindow[] = "asideWindow";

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

}  // namespace

BusyInputFilter::BusyInputFilter(WorkInProgress& work) : work_(work) {
  grace_.setSingleShot(true);
  grace_.setInterval(kCloseGrace);
  connect(&grace_, &QTimer::timeout, this, [this] {
    if (!work_.Ended()) Abandon(work_.work());
  });
  QCoreApplication::instance()->installEventFilter(this);
}

BusyInputFilter::~BusyInputFilter() { QCoreApplication::instance()->removeEventFilter(this); }

bool BusyInputFilter::eventFilter(QObject* receiver, QEvent* event) {
  // A close request from the window system reaches the native window first,
  // which hands it on to its widget: that is where it is taken.
  if (event->type() == QEvent::Close && receiver->isWidgetType()) {
    if (receiver->property(kAsideWindow).toBool()) return false;
    RequestClose(static_cast<QWidget*>(receiver));
    // An ignored close event tells the window system the window stays open for now.
    event->ignore();
    return true;
  }
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    work_.Stop();
    return true;
  }
  return IsInput(event->type()) && !ReachesCloseButton(receiver, event);
}

void BusyInputFilter::RequestClose(QWidget* window) {
  if (!closing_) closing_ = window->window();
  if (!grace_.isActive()) grace_.start();
  work_.Stop();
}

void MarkClosesWindow(QWidget& button) { button.setProperty(kClosesWindow, true); }

void MarkAsideWindow(QWidget& window) { window.setProperty(kAsideWindow, true); }

}  // namespace lifetime
