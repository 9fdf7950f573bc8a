// The copy in steps: written through to external storage, on the device when it returns, or sent
// on to a share's server as it goes.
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

/// How each step of a copy in steps that goes through the page cache is sent on to the device or
/// the server: where the file system refuses direct writes, on a share, and for the caches that
/// lie before the device.
enum class StepFlush {
  WriteBack,  ///< the kernel's write-back of the step's own pages, started and awaited
  Sync,       ///< a data sync of the whole file, where another cache lies before the device
};

/// How the steps of a copy go to the device, for a file on the file system described.
StepFlush StepFlushFor(const struct statfs& fileSystem);

/// Whether a share on the file system described keeps what is written in the page cache until
/// the close (a kernel client), where FUSE hands each write to its daemon at once.
bool KeepsWritesUntilClose(const struct statfs& fileSystem);

/// Where the steps of a copy go, and what it waits for before it returns.
enum class Stepping {
  /// Written through to external storage: each step straight to the device where it can be, the
  /// data, the size and then the name synced on the device before the copy counts as done.
  WriteThrough,
  /// Sent on to a network share's server as it goes: each step's write-back started as it is
  /// written and awaited one step behind, the close putting the rest there as for any copy onto
  /// the share; neither the file nor its name is synced, which would have the server write them
  /// to its own disk within the measured time.
  SentOn,
};

/// What a copy in steps needs besides the file it writes.
struct SteppedCopy {
  Stepping stepping = Stepping::WriteThrough;
  StepFlush flush = StepFlush::WriteBack;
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
  /// Bytes of the copy known to have reached the device, or a share's server; read from any
  /// thread while the copy runs.
  std::shared_ptr<std::atomic<std::int64_t>> reached =
      std::make_shared<std::atomic<std::int64_t>>(0);
};

/// Moves at most limit bytes from inFd's position onwards to outFd like CopyData, in steps sized
/// by the device's rate (StepPlan): written straight to the device (O_DIRECT) where the file
/// system takes it, else through the cache, each step on its way to the device or the server
/// before the next is written; returns the number moved once the data and the file's size are on
/// the device, or once every step is with the server, none of it left in the cache; throws
/// CopyDataFailure, also once stop is requested.
std::int64_t CopyInSteps(int inFd, int outFd, std::int64_t limit, const SteppedCopy& steps,
                         const SystemCalls& calls, const CopyStop& stop);

/// Puts the destination's name on the device: syncs its folder, or else the file system of fd;
/// nothing on a share; throws CopyDataFailure.
void SyncName(const SteppedCopy& steps, int fd, const SystemCalls& calls);

}  // namespace measure
