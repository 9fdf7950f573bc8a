// Cutting a glyph strip into its images, clearing its transparent colour, and drawing the images
// at any scale without blending their pixels.
#include "shell/vcl/glyph.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace vcl {
namespace {

QImage GlyphImage(const QImage& strip, int numGlyphs, int index, QRgb transparent) {
  const int width = strip.width() / numGlyphs;
  QImage image =
      strip.copy(index * width, 0, width, strip.height()).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (line[x] == transparent) line[x] = qRgba(0, 0, 0, 0);
    }
  }
  return image;
}

// Qt scales an icon's pictures smoothly to the size a scaled screen asks for,
// which turns the pixel art into a blur of new colours. This engine repeats
// or drops whole pixels instead: at a whole factor every pixel becomes a
// square of pixels, at any other it is nearest-neighbour.
class PixelArtEngine final : public QIconEngine {
 public:
  PixelArtEngine(QImage normal, QImage disabled)
      : normal_(std::move(normal)), disabled_(std::move(disabled)) {}

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    return QPixmap::fromImage(
        ImageFor(mode).scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1;
    QPixmap scaled = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
    scaled.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect, scaled);
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    return normal_.size().scaled(size, Qt::KeepAspectRatio).boundedTo(size);
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {normal_.size()}; }

  QIconEngine* clone() const override { return new PixelArtEngine(normal_, disabled_); }

  QString key() const override { return QStringLiteral("vcl.PixelArtEngine"); }

 private:
  const QImage& ImageFor(QIcon::Mode mode) const {
    return mode == QIcon::Disabled && !disabled_.isNull() ? disabled_ : normal_;
  }

  QImage normal_;
  QImage disabled_;
};

}  // namespace

QIcon GlyphIcon(const QImage& strip, int numGlyphs) {
  if (strip.isNull() || numGlyphs < 1) return QIcon();
  const QRgb transparent =
      strip.convertToFormat(QImage::Format_ARGB32).pixel(0, strip.height() - 1);
  return QIcon(
      new PixelArtEngine(GlyphImage(strip, numGlyphs, 0, transparent),
                         numGlyphs >= 2 ? GlyphImage(strip, numGlyphs, 1, transparent) : QImage()));
}

}  // namespace vcl
