// The outer size, the first placement, the background and the focus of our windows.
#include "shell/vcl/form.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QScreen>

#include "shell/vcl/placement.h"

namespace vcl {
namespace {

// Qt presents a plain top-level widget to screen readers as a filler; our
// windows are frames, named by their caption.
QAccessibleInterface* FormAccessible(const QString&, QObject* object) {
  auto* form = qobject_cast<TForm*>(object);
  return form != nullptr ? new QAccessibleWidget(form, QAccessible::Window) : nullptr;
}

}  // namespace

TForm::TForm(const QSize& outerSize, const QSize& leastClient)
    : outerSize_(outerSize), leastClient_(leastClient) {
  // Qt asks the factories about every object it presents; one registration serves every form.
  static const bool accessibleFormsInstalled = (QAccessible::installFactory(&FormAccessible), true);
  Q_UNUSED(accessibleFormsInstalled);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::NoFocus);
  // Until the window manager has framed the window, the frame is unknown and
  // the client area takes the whole outer size (all of it on a platform
  // without frames).
  resize(outerSize_);
}

void TForm::setVisible(bool visible) {
  // Moved before its native window exists, a window asks the window manager
  // to put the corner of its frame there, so the outer box is what gets
  // centred.
  if (visible && !placed_) {
    placed_ = true;
    move(DesktopCentre(QGuiApplication::primaryScreen()->virtualSize(), outerSize_));
  }
  QWidget::setVisible(visible);
}

void TForm::moveEvent(QMoveEvent* event) {
  FitFrame();
  QWidget::moveEvent(event);
}

void TForm::resizeEvent(QResizeEvent* event) {
  FitFrame();
  QWidget::resizeEvent(event);
}

// The window manager reports its frame only after it has framed the window,
// and while it is framing it, a frame smaller than the window may be read;
// from then on the window is the user's to resize.
void TForm::FitFrame() {
  if (frameFitted_) return;
  const QSize frame = frameGeometry().size() - size();
  if (frame.width() < 0 || frame.height() < 0 || (frame.width() == 0 && frame.height() == 0)) {
    return;
  }
  frameFitted_ = true;
  resize((outerSize_ - frame).expandedTo(leastClient_));
}

}  // namespace vcl
