// The pictures and the font alias the program carries with it.
#pragma once

/// Makes the embedded pictures reachable and the window font ("ＭＳ Ｐゴシック") resolvable to
/// an installed Japanese Gothic face; call before the application object exists.
void LoadProgramResources();
