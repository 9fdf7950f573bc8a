// Cutting a glyph strip into its images and clearing its transparent colour.
#include "shell/vcl/glyph.h"

#include <QPixmap>

namespace vcl {
namespace {

QPixmap GlyphImage(const QImage& strip, int numGlyphs, int index, QRgb transparent) {
  const int width = strip.width() / numGlyphs;
  QImage image =
      strip.copy(index * width, 0, width, strip.height()).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (line[x] == transparent) line[x] = qRgba(0, 0, 0, 0);
    }
  }
  return QPixmap::fromImage(image);
}

}  // namespace

QIcon GlyphIcon(const QImage& strip, int numGlyphs) {
  QIcon icon;
  if (strip.isNull() || numGlyphs < 1) return icon;
  const QRgb transparent =
      strip.convertToFormat(QImage::Format_ARGB32).pixel(0, strip.height() - 1);
  icon.addPixmap(GlyphImage(strip, numGlyphs, 0, transparent), QIcon::Normal);
  if (numGlyphs >= 2) {
    icon.addPixmap(GlyphImage(strip, numGlyphs, 1, transparent), QIcon::Disabled);
  }
  return icon;
}

}  // namespace vcl
