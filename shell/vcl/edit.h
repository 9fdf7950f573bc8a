// The one-line edit box.
#pragma once

#include <QLineEdit>
#include <QMimeData>
#include <QString>

namespace vcl {

/// A one-line edit box that selects its whole text when the focus comes to it.
///
/// Tab, an arrow key, a shortcut or the first focus of the window select the whole text, so that
/// typing replaces it; a left click places the caret instead. A window coming back to the front
/// gives the box its focus back with the selection it had. Writing the box shows the new text
/// from its first character, and writing the text it already holds changes nothing. The box
/// takes a text of any length. A box for a file path takes a dropped file instead of dropped text.
class TEdit : public QLineEdit {
  Q_OBJECT

 public:
  /// An empty box.
  explicit TEdit(QWidget* parent);

  /// Replaces the whole text, unless the box holds that text already.
  void SetText(const QString& text);

  /// Makes this a box for a file path: a drop of one local file replaces the whole text with its
  /// path and announces FileDropped; any other drop is refused and changes nothing.
  void AcceptFileDrops();

 signals:
  /// A file was dropped onto the box, whose text is now its path.
  void FileDropped();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool focusedByPress_ = false;
  bool lostToOtherWindow_ = false;
  bool takesFiles_ = false;
};

/// The local path of the one file a drag carries: a single local file in its URL list or, without
/// a URL list, an absolute path as its plain text; empty for anything else.
QString DroppedFilePath(const QMimeData& data);

}  // namespace vcl
