// Where a file system keeps its files, as sysfs and the mount table tell.
//
// Copies onto USB sticks, memory cards and external drives are written through
// to the device, and copies from them and from network shares read the device
// or the server; this tells, before the copy, which files those are.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <ctime>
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

/// The storage under a file.
struct Storage {
  StorageKind kind = StorageKind::Internal;
  /// The files whose own cache holds the file's data a second time on its way to the device, and
  /// the folders through which what a FUSE daemon wrote is synced: the device node a daemon reads
  /// and writes the file system through (ntfs-3g, exfat-fuse, fuse2fs), the backing file of a loop
  /// device without direct I/O, a disk image a daemon serves, the file beneath an overlay or a
  /// FUSE mirror or pool (or, where it is not found, the mirrored folder and the pool's branches).
  /// Told for external storage, where a copy reads the device, and empty elsewhere.
  std::vector<std::string> cacheHolders;
  /// The folders beneath a FUSE mirror or pool whose file system holds the file's name: a daemon
  /// may answer a sync of the mirrored folder without passing it on. Told for external storage.
  std::vector<std::string> nameHolders;
  /// The mount (0 where the system gives no id) and the device number this was told for.
  std::uint64_t mountId = 0;
  dev_t device = 0;
  /// Told by the layer, mirrored folder or branch that holds this very file: another file on
  /// the same mount may lie elsewhere.
  bool byLayer = false;
  /// Told by every layer, mirrored folder or branch of an overlay, mirror or pool, as none was
  /// found to hold the file (a folder is in none as a file is): a file on the same mount may be
  /// found in its own.
  bool everyLayer = false;
  /// The devices at the bottom of the walk, by their names in /dev: the ones marked external
  /// where any is, else all that were reached.
  std::vector<std::string> devices;
  /// The type and source of the file's own mount, as the mount table shows them.
  std::string type;
  std::string source;
  /// What the walk could not follow beneath the file (a FUSE file system's source or type, an
  /// overlay), the first one met, where that alone makes it external storage; else empty.
  std::string unfollowed;
  /// The walk, a line a step, and the decision last, for a person to read.
  std::vector<std::string> walk;
};

/// A file whose storage is asked for.
struct StoredFile {
  /// Its mount, 0 where the system gives no id, and the device number its status carries.
  std::uint64_t mountId = 0;
  dev_t device = 0;
  /// Its path as the mount table's mount points show it; empty where it is not known.
  std::string path = {};
  /// Its size and modification time, by which the file beneath an overlay or a FUSE mirror or
  /// pool is told from other files of that name in other layers.
  std::int64_t size = 0;
  timespec modified{};
};

/// The storage under the file, as the system tree under root tells: followed down through
/// overlays, FUSE mirrors, pools and disk images, loop devices, device-mapper, md and btrfs
/// members to the disks and buses beneath; Internal where it does not say, and External where
/// an overlay's layer or a FUSE file system cannot be followed. Never throws.
Storage StorageOf(const StoredFile& file, const std::string& root = "/");

/// The storage under the open file, its mount, device, size and time asked of the kernel without
/// waiting on the file system; Internal where they cannot be told. A file on the mount that known
/// was told for takes known as it is, unless known was told by its layer or by every layer.
/// Never throws.
Storage StorageOfFile(int fd, const SystemCalls& calls, const std::string& root = "/",
                      const Storage* known = nullptr);

}  // namespace measure
