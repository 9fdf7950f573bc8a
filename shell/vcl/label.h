// The static text label.
#pragma once

#include <QLabel>
#include <QString>

namespace vcl {

/// One line of plain text on the window's background, exactly as large as its text in the
/// label's font; it keeps its left and top when the font changes.
class TLabel : public QLabel {
  Q_OBJECT

 public:
  /// A label showing the caption.
  TLabel(const QString& caption, QWidget* parent);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void FitText();
};

}  // namespace vcl
