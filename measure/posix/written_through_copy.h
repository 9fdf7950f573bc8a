// The copy onto external storage: written to the device in steps, and on it when it returns.
#pragma once

#include <sys/vfs.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "measure/posix/cache_holder.h"
#include "measure/posix/copy_stop.h"
#include "measure/posix/descriptor.h"
#include "measure/posix/system_calls.h"

namespace measure {

/// How each step of a written-through copy that goes through the page cache is sent on to the
/// device: where the file system refuses direct writes, on a share, and for the caches that lie
/// before the device.
enum class StepFlush {
  WriteBack,  ///< the kernel's write-back of the step's own pages, started and awaited
  Sync,       ///< a data sync of the whole file, where another cache lies before the device
};

/// How the steps of a copy go to the device, for a file on the file system described.
StepFlush StepFlushFor(const struct statfs& fileSystem);

/// Whether a share on the file system described keeps what is written in the page cache until
/// the close (a kernel client), where FUSE hands each write to its daemon at once.
bool KeepsWritesUntilClose(const struct statfs& fileSystem);

/// What a copy onto external storage needs besides the file it writes.
struct WriteThrough {
  StepFlush flush = StepFlush::WriteBack;
  /// The file lies on a network share: the steps go to the server as they are written and the
  /// close puts the rest there, as any copy onto the share; neither the file nor its name is
  /// synced, which would have the server write them to its own disk within the measured time.
  bool toServer = false;
  /// The folder that holds the destination's name, synced last; -1 where it could not be
  /// opened, and the whole file system is synced instead.
  Descriptor folder{-1};
  /// The caches between the file and its device (a FUSE daemon's device node, disk image or
  /// mirrored file or folder, a loop device's backing file): what each step left in a file or a
  /// device node is sent on as the file's own steps are, a folder is synced after each step's data
  /// sync, and all of them at the end, as a daemon may answer a sync without passing it on.
  std::vector<CacheHolder> holders;
  /// The folders beneath a FUSE mirror or pool that hold the name, synced with it.
  std::vector<CacheHolder> nameHolders;
  /// Bytes of the copy known to be on the device; read from any thread while the copy runs.
  std::shared_ptr<std::atomic<std::int64_t>> onDevice =
      std::make_shared<std::atomic<std::int64_t>>(0);
};

/// Moves at most limit bytes from inFd's position onwards to outFd like CopyData, in steps sized
/// by the device's rate (StepPlan): written straight to the device (O_DIRECT) where the file
/// system takes it, else through the cache, each step on its way to the device before the next
/// is written; returns the number moved once the data and the file's size are on the device,
/// none of it left in the cache; throws CopyDataFailure, also once stop is requested.
std::int64_t CopyWrittenThrough(int inFd, int outFd, std::int64_t limit,
                                const WriteThrough& through, const SystemCalls& calls,
                                const CopyStop& stop);

/// Puts the destination's name on the device: syncs its folder, or else the file system of fd;
/// nothing on a share; throws CopyDataFailure.
void SyncName(const WriteThrough& through, int fd, const SystemCalls& calls);

}  // namespace measure
