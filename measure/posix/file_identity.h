// Telling the source from other files: the one rule every check of the port applies.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "measure/posix/source_file.h"

namespace measure {

/// How a file compares with the source.
enum class Likeness {
  Other,      ///< another file
  Lookalike,  ///< another inode number, but the source's size and modification time
  Source,     ///< the source itself, by any name or through any mount
};

/// Whether the status is that of the file with this device and inode number.
bool SameFile(const struct stat& status, dev_t device, ino_t inode);

/// How the file the status describes compares with the source.
Likeness LikenessTo(const struct stat& status, const SourceInfo& source);

}  // namespace measure
