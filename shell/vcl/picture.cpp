// Decoding a resource XPM without Qt's image reader.
//
// Qt's image reader asks every image plugin whether it can read a file, which
// loads the plugins and their libraries (libjpeg among them) just to learn
// that a picture of a few hundred bytes is an XPM; a QIcon made from a file
// name without suffix even reads the MIME database first. An XPM is C source
// whose strings are the picture, and Qt decodes those strings directly.
#include "shell/vcl/picture.h"

#include <QByteArray>
#include <QFile>
#include <vector>

namespace vcl {

QImage XpmResource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Our XPMs hold one string per line and no escaped quotes.
  std::vector<QByteArray> lines;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const qsizetype first = line.indexOf('"');
    const qsizetype last = line.lastIndexOf('"');
    if (first >= 0 && last > first) lines.push_back(line.mid(first + 1, last - first - 1));
  }
  std::vector<const char*> strings;
  for (const QByteArray& line : lines) strings.push_back(line.constData());
  if (strings.empty()) return {};
  return QImage(strings.data());
}

}  // namespace vcl
