// FUSE layers over a stick's file system: a bindfs mirror of a folder on it, or of a mergerfs
// pool of two folders on it.
#pragma once

#include <filesystem>
#include <optional>

#include "device_lab.h"

namespace bench {

/// A bindfs mirror mounted in a scratch folder for the lifetime of the object, over a folder on
/// the stick or over a mergerfs pool of two; throws support::Refused where a program is missing,
/// cannot mount, or the mirror is not taken for external storage.
class MirrorOnStick {
 public:
  MirrorOnStick(const std::filesystem::path& stick, const std::filesystem::path& scratch,
                bool overPool);
  /// Where the mirror shows the files.
  const std::filesystem::path& files() const { return files_; }

 private:
  std::filesystem::path files_;
  std::optional<support::FuseMount> pool_;
  std::optional<support::FuseMount> mirror_;
};

}  // namespace bench
