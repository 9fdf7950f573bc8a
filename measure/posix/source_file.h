// The source file: opened once for its size, found unshared, and held until the copy is done.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <ctime>
#include <string>

#include "measure/file_system.h"
#include "measure/posix/descriptor.h"
#include "measure/posix/other_openers.h"
#include "measure/posix/storage_kind.h"
#include "measure/posix/system_calls.h"

namespace measure {

/// What opening the source for its size tells about it.
struct SourceInfo {
  std::int64_t size = 0;
  dev_t device = 0;
  ino_t inode = 0;
  nlink_t links = 0;
  timespec modified{};
  mode_t permissions = 0;
};

/// The source as the size check opened it, held until the copy is done.
struct SourceFile final : Source {
  std::int64_t Size() const noexcept override { return info.size; }
  std::uint64_t Names() const noexcept override { return info.links; }
  SourceLayout Layout() const noexcept override { return layout; }

  std::string path;
  Descriptor descriptor{-1};
  SourceInfo info;
  /// What holds the source: the copy reads external storage and network shares from the device
  /// or the server, not from memory.
  Storage storage;
  /// What is known of the other programs that have it open.
  OtherOpeners openers = OtherOpeners::Unknown;
  /// How it lies on its device, learnt once it is readied.
  SourceLayout layout = SourceLayout::Written;
};

/// Opens a readable regular file nobody else holds open, non-blocking, and takes its size, its
/// storage, as told by the system tree under systemRoot, and what is known of its other openers;
/// keeps it open; throws EFOpenError.
SourceFile OpenSource(const std::string& path, const SystemCalls& calls,
                      const std::string& systemRoot);

/// Where the source lies on external storage or a network share, writes out what is pending of
/// it and drops it from the cache, and from the caches that hold it again (the device node a FUSE
/// daemon reads it through, a loop device's backing file) where they can be opened, so that the
/// copy reads the device or the server; throws CopyDataFailure.
void DropCachedSource(const SourceFile& source, const SystemCalls& calls);

/// The number of names the open source has now; the number it had where that cannot be told.
nlink_t LinkCount(const SourceFile& source, const SystemCalls& calls);

}  // namespace measure
