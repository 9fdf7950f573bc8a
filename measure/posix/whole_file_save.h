// A file of the program's own put under its name whole, or the name left as it was.
#pragma once

#include <string>
#include <string_view>

#include "measure/posix/system_calls.h"

namespace measure {

/// Writes the content into a new hidden file in the path's folder, sees it synced to the device
/// and closed without error, and only then renames it over the path, so that a full disk, a
/// quota, a read-only or unwritable folder or a failing device leaves whatever the path held and
/// no new file. A link, a folder or a file that is not a regular one under the path is left alone
/// too. Throws ESaveError with the path and the reason.
void SaveWholeFile(const std::string& path, std::string_view content,
                   const SystemCalls& calls = RealSystemCalls());

}  // namespace measure
