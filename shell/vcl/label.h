// The static text label.
#pragma once

#include <QLabel>
#include <QString>

namespace vcl {

/// One line of plain text on the window's background, exactly as large as its text in the
/// label's font; it keeps its left and top when the font changes. A label may name a control:
/// screen readers then relate the two both ways (the control is labelled by the label, the label
/// is the label for the control).
class TLabel : public QLabel {
  Q_OBJECT

 public:
  /// A label showing the caption.
  TLabel(const QString& caption, QWidget* parent);

  /// Makes the label the one that names the control.
  void SetFocusControl(QWidget* control);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void FitText();
};

}  // namespace vcl
