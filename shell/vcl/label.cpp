// Labels that size themselves to their text.
#include "shell/vcl/label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QtMath>
#include <algorithm>

namespace vcl {

// Measured in fractions of a pixel and rounded up, and wide enough for a
// glyph whose ink reaches past its advance (a dakuten, an italic "c"): a
// rounded-down width would cut off the text's last pixels.
QSize TextSize(const QFont& font, const QString& text) {
  const QFontMetricsF metrics(font);
  const qreal width = std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right());
  return {qCeil(width), qCeil(metrics.height())};
}

TLabel::TLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
  setTextFormat(Qt::PlainText);
  FitText();
}

void TLabel::SetFocusControl(QWidget* control) { setBuddy(control); }

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitText();
}

void TLabel::FitText() { resize(TextSize(font(), text())); }

}  // namespace vcl
