// The pictures and the font alias the program carries with it.
#pragma once

#include <QFont>

/// The font of every window the program opens: "ＭＳ Ｐゴシック" at 12 pixels.
QFont WindowFont();

/// Makes the embedded pictures reachable and the window font resolvable by Qt to an installed
/// Japanese Gothic face, and makes it the font of every window the program opens, the error box
/// and the file dialogs among them; call before the application object exists.
void LoadProgramResources();

/// Gives fontconfig the same aliases for the window font, for what asks fontconfig rather than
/// Qt (font fallback, the file dialogs). The window does not need it to be shown.
void LoadFontAlias();
