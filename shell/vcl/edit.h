// The one-line edit box.
#pragma once

#include <QLineEdit>
#include <QString>

namespace vcl {

/// A one-line edit box that selects its whole text when the focus comes to it.
///
/// Tab, an arrow key, a shortcut or the first focus of the window select the whole text, so that
/// typing replaces it; a left click places the caret instead. A window coming back to the front
/// gives the box its focus back with the selection it had. Writing the box shows the new text
/// from its first character, and writing the text it already holds changes nothing. The box
/// takes a text of any length.
class TEdit : public QLineEdit {
  Q_OBJECT

 public:
  /// An empty box.
  explicit TEdit(QWidget* parent);

  /// Replaces the whole text, unless the box holds that text already.
  void SetText(const QString& text);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool focusedByPress_ = false;
  bool lostToOtherWindow_ = false;
};

}  // namespace vcl
