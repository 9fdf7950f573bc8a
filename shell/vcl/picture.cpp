// Decoding a resource XPM without Qt's image reader.
//
// Qt's image reader asks every image plugin whether it can read a file, which
// loads the plugins and their libraries (libjpeg among them) just to learn
// that a picture of a few hundred bytes is an XPM; a QIcon made from a file
// name without suffix even reads the MIME database first. Qt's XPM decoder
// alone still costs its first caller about 0.4 ms of start-up, most of it in
// reaching its code and its table of colour names. Our pictures name their
// colours as #RRGGBB or None only, and the few lines below read them.
#include "shell/vcl/picture.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QHash>
#include <optional>
#include <vector>

namespace vcl {
namespace {

// The strings of the C array, in order. Our XPMs hold one string per line and no escaped quotes.
std::vector<QByteArray> QuotedStrings(const QByteArray& source) {
  std::vector<QByteArray> strings;
  for (const QByteArray& line : source.split('\n')) {
    const qsizetype first = line.indexOf('"');
    const qsizetype last = line.lastIndexOf('"');
    if (first >= 0 && last > first) strings.push_back(line.mid(first + 1, last - first - 1));
  }
  return strings;
}

// The pixel of a colour line's value: "None" is transparent, "#RRGGBB" opaque.
std::optional<QRgb> ColourValue(const QByteArray& value) {
  if (value == "None") return QRgb{0};
  if (value.size() != 7 || value[0] != '#') return std::nullopt;
  bool ok = false;
  const uint rgb = value.mid(1).toUInt(&ok, 16);
  if (!ok) return std::nullopt;
  return qRgb(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

}  // namespace

QImage XpmResource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const std::vector<QByteArray> strings = QuotedStrings(file.readAll());
  if (strings.empty()) return {};

  // "width height colours characters-per-pixel"
  const QByteArrayList header = strings[0].simplified().split(' ');
  if (header.size() != 4) return {};
  int numbers[4] = {};
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    numbers[i] = header[i].toInt(&ok);
    if (!ok || numbers[i] <= 0) return {};
  }
  const auto [width, height, colours, keyLength] = numbers;
  if (strings.size() != static_cast<std::size_t>(1 + colours + height)) return {};

  // "key c value" for each colour, the key being keyLength characters.
  QHash<QByteArray, QRgb> palette;
  for (int i = 1; i <= colours; ++i) {
    const QByteArray& line = strings[static_cast<std::size_t>(i)];
    const QByteArrayList fields = line.mid(keyLength).simplified().split(' ');
    if (line.size() <= keyLength || fields.size() != 2 || fields[0] != "c") return {};
    const std::optional<QRgb> value = ColourValue(fields[1]);
    if (!value) return {};
    palette.insert(line.left(keyLength), *value);
  }

  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    const QByteArray& row = strings[static_cast<std::size_t>(1 + colours + y)];
    if (row.size() != static_cast<qsizetype>(width) * keyLength) return {};
    auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const auto found =
          palette.constFind(row.mid(static_cast<qsizetype>(x) * keyLength, keyLength));
      if (found == palette.constEnd()) return {};
      pixels[x] = *found;
    }
  }
  return image;
}

}  // namespace vcl
