// Selecting the text on focus, writing the text only when it changes, and taking dropped files.
#include "shell/vcl/edit.h"

#include <QDropEvent>
#include <QFocusEvent>
#include <QList>
#include <QMouseEvent>
#include <QUrl>
#include <limits>

namespace vcl {
namespace {

// Accepts a drag or drop of one local file, refuses any other. The box takes
// the file's name, never the file: a move offered by a file manager is
// declined, so that it cannot remove what it thinks was moved.
bool TakeFile(QDropEvent* event) {
  if (!DroppedFilePath(*event->mimeData()).isEmpty()) {
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
      if (event->possibleActions().testFlag(action)) {
        event->setDropAction(action);
        event->accept();
        return true;
      }
    }
  }
  event->ignore();
  return false;
}

}  // namespace

QString DroppedFilePath(const QMimeData& data) {
  if (data.hasUrls()) {
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return {};
    // "file://localhost/…" names this host's file as well; another host's is remote.
    QUrl url = urls.first();
    if (url.host() == QLatin1String("localhost")) url.setHost(QString());
    return url.host().isEmpty() ? url.toLocalFile() : QString();
  }
  QString text = data.text();
  if (text.endsWith(u'\n')) text.chop(1);
  if (!text.startsWith(u'/') || text.contains(u'\n') || text.contains(u'\r')) return {};
  return text;
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) { setMaxLength(std::numeric_limits<int>::max()); }

void TEdit::SetText(const QString& text) {
  if (text == this->text()) return;
  setText(text);
  setCursorPosition(0);
}

void TEdit::AcceptFileDrops() { takesFiles_ = true; }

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

// Refused drags show the no-drop cursor and never reach dropEvent; a file box
// neither moves its caret along with the drag nor inserts text.
void TEdit::dragEnterEvent(QDragEnterEvent* event) {
  if (takesFiles_) {
    TakeFile(event);
  } else {
    QLineEdit::dragEnterEvent(event);
  }
}

void TEdit::dragMoveEvent(QDragMoveEvent* event) {
  if (takesFiles_) {
    TakeFile(event);
  } else {
    QLineEdit::dragMoveEvent(event);
  }
}

void TEdit::dropEvent(QDropEvent* event) {
  if (!takesFiles_) {
    QLineEdit::dropEvent(event);
    return;
  }
  if (!TakeFile(event)) return;
  SetText(DroppedFilePath(*event->mimeData()));
  emit FileDropped();
}

}  // namespace vcl
