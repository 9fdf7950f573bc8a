// The pictures and the font alias the program carries with it.
#pragma once

/// Makes the embedded pictures reachable and the window font ("ＭＳ Ｐゴシック") resolvable by Qt
/// to an installed Japanese Gothic face; call before the application object exists.
void LoadProgramResources();

/// Gives fontconfig the same aliases for the window font, for what asks fontconfig rather than
/// Qt (font fallback, the file dialogs). The window does not need it to be shown.
void LoadFontAlias();
