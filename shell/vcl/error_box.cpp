// The error box's text rule and its place on the screen.
#include "shell/vcl/error_box.h"

#include <QPushButton>
#include <QWindow>

#include "shell/vcl/control_texts.h"
#include "shell/vcl/placement.h"

namespace vcl {
namespace {

QMargins FrameOf(const QWidget* window) {
  return window->windowHandle() != nullptr ? window->windowHandle()->frameMargins() : QMargins();
}

bool IsFrame(const QMargins& frame) {
  return !frame.isNull() && frame.left() >= 0 && frame.top() >= 0 && frame.right() >= 0 &&
         frame.bottom() >= 0;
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
// cannot be resized), a little later and without an event of its own, and
// while it is framing the box, Qt may read passing values. So the box looks
// for its frame every 10 ms for up to a second and is centred again by the
// first frame it reads twice in a row.
void ErrorBox::showEvent(QShowEvent* event) {
  QMessageBox::showEvent(event);
  if (screen_ == nullptr) return;
  size_ = size();
  const QMargins frame = FrameOf(this);
  if (IsFrame(frame)) {
    CentreBy(frame);
    return;
  }
  CentreBy(parentWidget() != nullptr ? FrameOf(parentWidget()->window()) : QMargins());
  framesLookedFor_ = 0;
  lastFrame_ = QMargins();
  frameWatch_.start();
}

void ErrorBox::LookForOwnFrame() {
  const QMargins frame = FrameOf(this);
  const bool settled = IsFrame(frame) && frame == lastFrame_;
  lastFrame_ = frame;
  if (!settled && ++framesLookedFor_ < kFramesToLookFor) return;
  frameWatch_.stop();
  if (settled && screen_ != nullptr) CentreBy(frame);
}

// Placing the client area means the same on every platform, framed or not.
void ErrorBox::CentreBy(const QMargins& frame) {
  const QPoint corner = CentreOn(screen_->geometry(), size_.grownBy(frame));
  const QRect client(corner + QPoint(frame.left(), frame.top()), size_);
  if (geometry() != client) setGeometry(client);
}

}  // namespace vcl
