// Registering the embedded resources and teaching Qt and fontconfig our font's name.
//
// The window font has a Windows family name that no Linux font carries. Qt's
// own substitution list is what resolves it for the window. The alias file
// ships with the program and is loaded from the embedded copy as well, so that
// what asks fontconfig instead (font fallback, the file dialogs) agrees, also
// in a build that was never installed. Parsing it takes about a millisecond,
// so it is left until the window is shown.
//
// The alias lives in this process only: what the name means to other
// programs stays as their system has it.
#include "shell/program_resources.h"

#include <fontconfig/fontconfig.h>
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QString>
#include <QStringList>

namespace {

void SubstituteFontNames() {
  const QStringList gothic = {
      QStringLiteral("IPAPGothic"),       QStringLiteral("IPA Pゴシック"),
      QStringLiteral("VL PGothic"),       QStringLiteral("TakaoPGothic"),
      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Source Han Sans JP"),
      QStringLiteral("IPAGothic"),
  };
  QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), gothic);
  QFont::insertSubstitutions(QStringLiteral("MS PGothic"), gothic);
}

}  // namespace

// Qt would set the boxes and dialogs it draws itself in the desktop's
// default face, which for Japanese is often a fixed-pitch one.
void UseWindowFontEverywhere() {
  QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
  font.setPixelSize(12);
  QApplication::setFont(font);
}

void LoadProgramResources() {
  Q_INIT_RESOURCE(luminaka);
  SubstituteFontNames();
  UseWindowFontEverywhere();
}

void LoadFontAlias() {
  QFile file(QStringLiteral(":/ms-pgothic.conf"));
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray alias = file.readAll();
  FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(),
                                 reinterpret_cast<const FcChar8*>(alias.constData()), FcTrue);
}
