// Registering the embedded resources and teaching Qt and fontconfig our font's name.
//
// The window font has a Windows family name that no Linux font carries. Qt's
// own substitution list is what resolves it for the window. What asks
// fontconfig instead (font fallback, the file dialogs) is given the same faces
// in the same order as an alias of this process, written from the same list,
// so that both agree also in a build that was never installed. Parsing it
// takes about a millisecond, so it is left until the window is shown.
//
// The alias lives in this process only: what the name means to other
// programs stays as their system has it.
#include "shell/program_resources.h"

#include <fontconfig/fontconfig.h>
#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace {

// The window font's family under both its spellings.
const QStringList& WindowFamilyNames() {
  static const QStringList names = {QStringLiteral("ＭＳ Ｐゴシック"),
                                    QStringLiteral("MS PGothic")};
  return names;
}

// Installed Japanese Gothic faces, the proportional ones first.
const QStringList& GothicFaces() {
  static const QStringList faces = {
      QStringLiteral("IPAPGothic"),       QStringLiteral("IPA Pゴシック"),
      QStringLiteral("VL PGothic"),       QStringLiteral("TakaoPGothic"),
      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Source Han Sans JP"),
      QStringLiteral("IPAGothic"),
  };
  return faces;
}

void SubstituteFontNames() {
  for (const QString& name : WindowFamilyNames()) QFont::insertSubstitutions(name, GothicFaces());
}

QByteArray FontconfigAlias() {
  QByteArray alias =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n";
  for (const QString& name : WindowFamilyNames()) {
    alias += "<alias binding=\"same\"><family>" + name.toUtf8() + "</family><prefer>";
    for (const QString& face : GothicFaces()) alias += "<family>" + face.toUtf8() + "</family>";
    alias += "</prefer><default><family>sans-serif</family></default></alias>\n";
  }
  return alias + "</fontconfig>\n";
}

}  // namespace

QFont WindowFont() {
  QFont font(WindowFamilyNames().first());
  font.setPixelSize(12);
  return font;
}

void LoadProgramResources() {
  Q_INIT_RESOURCE(luminaka);
  SubstituteFontNames();
  // Qt would set the boxes and dialogs it draws itself in the desktop's
  // default face, which for Japanese is often a fixed-pitch one.
  QApplication::setFont(WindowFont());
}

void LoadFontAlias() {
  const QByteArray alias = FontconfigAlias();
  FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(),
                                 reinterpret_cast<const FcChar8*>(alias.constData()), FcTrue);
}
