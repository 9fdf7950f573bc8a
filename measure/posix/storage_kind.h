// Where a file system keeps its files, as sysfs and the mount table tell.
//
// Copies onto USB sticks, memory cards and external drives are written through
// to the device, and copies from them and from network shares read the device
// or the server; this tells, before the copy, which files those are.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

#include "measure/posix/system_calls.h"

namespace measure {

/// What holds a file system's files, as far as a copy's figures are concerned.
enum class StorageKind {
  Internal,  ///< a disk inside the machine, memory, or storage the system says nothing about
  External,  ///< removable media, USB, Thunderbolt, FireWire, SD cards
  Network,   ///< a share on a server: NFS, SMB, Ceph, sshfs, GVfs and other network FUSE file
             ///< systems
};

/// The storage under a file system.
struct Storage {
  StorageKind kind = StorageKind::Internal;
  /// The files whose own cache holds the files' data a second time on its way to the device: the
  /// device node a FUSE daemon reads and writes the file system through (ntfs-3g, exfat-fuse,
  /// fuse2fs), the backing file of a loop device without direct I/O. Told for external storage,
  /// where a copy reads the device, and empty elsewhere.
  std::vector<std::string> cacheHolders;
  /// The mount (0 where the system gives no id) and the device number this was told for.
  std::uint64_t mountId = 0;
  dev_t device = 0;
};

/// The storage under the mount numbered mountId (0 where the system gives no number), whose files
/// carry the device number, as the system tree under root tells; Internal where it does not say,
/// and External for an overlay one of whose layers is not where its line says. Never throws.
Storage StorageOf(std::uint64_t mountId, dev_t device, const std::string& root = "/");

/// The storage under the open file's file system, its mount and device asked of the kernel
/// without waiting on the file system; Internal where they cannot be told. A file on the mount
/// that known was told for takes known as it is. Never throws.
Storage StorageOfFile(int fd, const SystemCalls& calls, const std::string& root = "/",
                      const Storage* known = nullptr);

}  // namespace measure
