// Registering the embedded resources and teaching fontconfig our font's name.
//
// The window font has a Windows family name that no Linux font carries. The
// alias file ships with the program and is loaded from the embedded copy, so
// a build that was never installed finds the font as well; Qt's own
// substitution list backs it up should fontconfig not be asked.
#include "shell/program_resources.h"

#include <fontconfig/fontconfig.h>
#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QString>
#include <QStringList>

namespace {

void LoadFontAlias() {
  QFile file(QStringLiteral(":/ms-pgothic.conf"));
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray alias = file.readAll();
  FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(),
                                 reinterpret_cast<const FcChar8*>(alias.constData()), FcTrue);
}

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

void LoadProgramResources() {
  Q_INIT_RESOURCE(luminaka);
  LoadFontAlias();
  SubstituteFontNames();
}
