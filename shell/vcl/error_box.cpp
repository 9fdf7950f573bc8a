// The error box's text rule and its place on the screen.
#include "shell/vcl/error_box.h"

#include <QPushButton>
#include <QWindow>

#include "shell/vcl/texts.h"

namespace vcl {
namespace {

QMargins FrameOf(const QWidget* window) {
  return window->windowHandle() != nullptr ? window->windowHandle()->frameMargins() : QMargins();
}

}  // namespace

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

ErrorBox::ErrorBox(const QString& caption, const QString& text, QWidget* parent, QScreen* screen)
    : QMessageBox(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent), screen_(screen) {
  setWindowModality(Qt::ApplicationModal);
  setTextFormat(Qt::PlainText);
  button(QMessageBox::Ok)->setText(QString::fromUtf8(texts::kOk));
  frameWatch_.setInterval(10);
  connect(&frameWatch_, &QTimer::timeout, this, &ErrorBox::LookForOwnFrame);
}

// The box takes its size from its text only as it is shown. Its native window
// exists then, but the window manager may not have framed it yet; the first
// place is then a guess, with the frame of the window the box stands over.
// The window manager reports the box's own frame, which may differ (the box
// cannot be resized), a little later and without an event of its own, so the
// box looks for it every 10 ms for up to a second and is centred again by it.
void ErrorBox::showEvent(QShowEvent* event) {
  QMessageBox::showEvent(event);
  if (screen_ == nullptr) return;
  const QMargins frame = FrameOf(this);
  if (!frame.isNull()) {
    CentreBy(frame);
    return;
  }
  CentreBy(parentWidget() != nullptr ? FrameOf(parentWidget()->window()) : QMargins());
  framesLookedFor_ = 0;
  frameWatch_.start();
}

void ErrorBox::LookForOwnFrame() {
  const QMargins frame = FrameOf(this);
  if (frame.isNull() && ++framesLookedFor_ < kFramesToLookFor) return;
  frameWatch_.stop();
  if (!frame.isNull() && screen_ != nullptr) CentreBy(frame);
}

// Placing the client area means the same on every platform, framed or not.
void ErrorBox::CentreBy(const QMargins& frame) {
  const QRect monitor = screen_->geometry();
  const QSize outer = size().grownBy(frame);
  const QPoint corner(monitor.x() + (monitor.width() - outer.width()) / 2,
                      monitor.y() + (monitor.height() - outer.height()) / 2);
  setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), size()));
}

}  // namespace vcl
