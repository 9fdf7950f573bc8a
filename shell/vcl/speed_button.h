// The small picture button beside a box.
#pragma once

#include <QImage>
#include <QToolButton>

namespace vcl {

/// A raised button that shows a 16 x 16 picture and no text, and never takes the keyboard
/// focus: it is for the mouse only. It looks pressed while the left button is held on it and
/// clicks when that button is released over it.
class TSpeedButton : public QToolButton {
  Q_OBJECT

 public:
  /// A button without a picture.
  explicit TSpeedButton(QWidget* parent);

  /// Shows the pictures of a glyph strip (see GlyphIcon).
  void SetGlyph(const QImage& strip, int numGlyphs);
};

}  // namespace vcl
