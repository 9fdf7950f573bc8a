// Giving the source a name again after a removal took one of its names.
#pragma once

#include <string>

#include "measure/posix/source_file.h"
#include "measure/posix/system_calls.h"

namespace measure {

/// Gives the open source a name again after the removal of removedPath took one; returns that
/// name; throws ECopyError where it cannot.
std::string RestoreSource(const SourceFile& source, const std::string& removedPath,
                          const SystemCalls& calls);

}  // namespace measure
