// Button pictures from a strip of equally wide images.
#pragma once

#include <QIcon>
#include <QImage>

namespace vcl {

/// The icon of a glyph strip: the first image for the normal state, the second (when the strip
/// holds two) for the disabled one. The colour of the strip's bottom-left pixel is transparent.
/// At any size and on any scaled screen the icon repeats or drops whole pixels, never blends them.
QIcon GlyphIcon(const QImage& strip, int numGlyphs);

}  // namespace vcl
