// The static text label.
#pragma once

#include <QFont>
#include <QLabel>
#include <QSize>
#include <QString>

namespace vcl {

/// The size a label gives itself for one line of text in the font: its advance or its ink, the
/// wider of the two, and the font's line height, rounded up to whole pixels.
QSize TextSize(const QFont& font, const QString& text);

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
