// The error box's text rule and its place on the screen.
#include "shell/vcl/error_box.h"

#include <QPushButton>

namespace vcl {

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

ErrorBox::ErrorBox(const QString& caption, const QString& text, QWidget* parent, QScreen* screen)
    : QMessageBox(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent), screen_(screen) {
  setWindowModality(Qt::ApplicationModal);
  setTextFormat(Qt::PlainText);
  // The button reads "OK" whatever language Qt's own texts are in.
  button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
}

// The box takes its size from its text only as it is shown: its native window
// exists then, but the window manager has not framed it yet, so a move places
// its client area. The frame is taken to be that of the window the box stands
// over, and the client area goes where the box's frame puts it.
void ErrorBox::showEvent(QShowEvent* event) {
  QMessageBox::showEvent(event);
  if (screen_ == nullptr) return;
  QSize frame;
  QPoint client;
  if (const QWidget* over = parentWidget()) {
    const QWidget* window = over->window();
    frame = window->frameGeometry().size() - window->size();
    client = window->geometry().topLeft() - window->frameGeometry().topLeft();
  }
  const QSize outer = size() + frame;
  const QRect monitor = screen_->geometry();
  move(QPoint(monitor.x() + (monitor.width() - outer.width()) / 2,
              monitor.y() + (monitor.height() - outer.height()) / 2) +
       client);
}

}  // namespace vcl
