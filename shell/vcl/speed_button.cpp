// A tool button set up as a speed button.
#include "shell/vcl/speed_button.h"

#include "shell/vcl/glyph.h"

namespace vcl {

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAutoRaise(false);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setIconSize(QSize(16, 16));
}

void TSpeedButton::SetGlyph(const QImage& strip, int numGlyphs) {
  setIcon(GlyphIcon(strip, numGlyphs));
}

}  // namespace vcl
