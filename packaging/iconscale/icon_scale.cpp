// Scales a pixel-art picture to a square PNG by nearest neighbour, so no blended colours appear.
//
// Usage: iconscale SOURCE SIZE TARGET.png
#include <QImage>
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

/// Scales by repeating or dropping whole pixels: smoothing would blend edges into new colours.
QImage ScalePixelArt(const QImage& picture, int size) {
  return picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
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
