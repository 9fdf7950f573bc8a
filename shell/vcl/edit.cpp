// Selecting the text on focus, and writing the text only when it changes.
#include "shell/vcl/edit.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <limits>

namespace vcl {

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) { setMaxLength(std::numeric_limits<int>::max()); }

void TEdit::SetText(const QString& text) {
  if (text == this->text()) return;
  setText(text);
  setCursorPosition(0);
}

void TEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  const bool returning = lostToOtherWindow_ && (event->reason() == Qt::ActiveWindowFocusReason ||
                                                event->reason() == Qt::PopupFocusReason);
  lostToOtherWindow_ = false;
  // A press gives the focus before the box sees the press itself, so which
  // button it was is only known in mousePressEvent.
  focusedByPress_ = event->reason() == Qt::MouseFocusReason;
  if (!returning && !focusedByPress_) selectAll();
}

void TEdit::focusOutEvent(QFocusEvent* event) {
  lostToOtherWindow_ =
      event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason;
  focusedByPress_ = false;
  QLineEdit::focusOutEvent(event);
}

void TEdit::mousePressEvent(QMouseEvent* event) {
  const bool selectForPress = focusedByPress_ && event->button() != Qt::LeftButton;
  focusedByPress_ = false;
  QLineEdit::mousePressEvent(event);
  if (selectForPress) selectAll();
}

}  // namespace vcl
