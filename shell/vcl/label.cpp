// Labels that size themselves to their text.
#include "shell/vcl/label.h"

#include <QEvent>
#include <QFontMetrics>

namespace vcl {

TLabel::TLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
  setTextFormat(Qt::PlainText);
  FitText();
}

void TLabel::SetFocusControl(QWidget* control) { setBuddy(control); }

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitText();
}

void TLabel::FitText() {
  const QFontMetrics metrics(font());
  resize(metrics.horizontalAdvance(text()), metrics.height());
}

}  // namespace vcl
