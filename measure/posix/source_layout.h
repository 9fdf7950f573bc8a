// How the open source lies on its device: its holes, its space allocated but never written, and
// its compressed extents.
#pragma once

#include <cstdint>

#include "measure/file_system.h"
#include "measure/posix/system_calls.h"

namespace measure {

/// How the file open at fd, of the given size, lies on its device: Unallocated where more than a
/// tenth of it is holes or unwritten extents, Compressed where more than a tenth is in compressed
/// extents, else Written, also where the file system cannot tell or the file is in too many
/// pieces to tell from its first 4,096 holes and 16,384 extents. Leaves the descriptor's offset
/// where it was; never fails.
SourceLayout ReadSourceLayout(int fd, std::int64_t size, const SystemCalls& calls);

}  // namespace measure
