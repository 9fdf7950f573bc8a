// Shows a pixel-art picture in a square PNG without uneven pixels: at a whole multiple of its size,
// or at half, a quarter and so on, centred on a transparent square when that size is not the
// square's own. Scaling by any other factor would double some pixels and not others.
//
// Usage: iconscale SOURCE SIZE TARGET.png
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

/// A picture that cannot be read, scaled or written; what() is the message for the build log.
class IconScaleError : public std::runtime_error {
 public:
  /// Wraps the message.
  explicit IconScaleError(const std::string& message) : std::runtime_error(message) {}
};

/// Reads the picture, keeping its transparent pixels transparent.
QImage LoadPicture(const QString& path) {
  QImage picture(path);
  if (picture.isNull()) {
    throw IconScaleError("cannot read " + path.toStdString());
  }
  return picture.convertToFormat(QImage::Format_ARGB32);
}

/// Parses the edge length of the square target.
int ParseSize(const QString& text) {
  bool ok = false;
  const int size = text.toInt(&ok);
  if (!ok || size <= 0) {
    throw IconScaleError("not a size in pixels: " + text.toStdString());
  }
  return size;
}

/// The edge of the largest even scaling of the picture's edge that fits the square: the edge times
/// a whole number, or else halved as often as needed.
int EvenEdge(int edge, int size) {
  if (edge <= size) return edge * (size / edge);
  while (edge > size && edge % 2 == 0) edge /= 2;
  if (edge > size)
    throw IconScaleError("the picture cannot be halved to fit " + std::to_string(size));
  return edge;
}

/// Scales by repeating or dropping whole pixels (smoothing would blend edges into new colours) and
/// centres the result on a transparent square.
QImage ScalePixelArt(const QImage& picture, int size) {
  const QSize scaled(EvenEdge(picture.width(), size), EvenEdge(picture.height(), size));
  QImage square(size, size, QImage::Format_ARGB32);
  square.fill(Qt::transparent);
  QPainter painter(&square);
  painter.drawImage(QPoint((size - scaled.width()) / 2, (size - scaled.height()) / 2),
                    picture.scaled(scaled, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  return square;
}

/// Writes the picture as PNG.
void SavePng(const QImage& picture, const QString& path) {
  if (!picture.save(path, "PNG")) {
    throw IconScaleError("cannot write " + path.toStdString());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: iconscale SOURCE SIZE TARGET.png\n");
    return EXIT_FAILURE;
  }
  try {
    const QImage picture = LoadPicture(QString::fromLocal8Bit(argv[1]));
    SavePng(ScalePixelArt(picture, ParseSize(QString::fromLocal8Bit(argv[2]))),
            QString::fromLocal8Bit(argv[3]));
  } catch (const IconScaleError& error) {
    std::fprintf(stderr, "iconscale: %s\n", error.what());
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
