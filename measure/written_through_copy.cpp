// The written-through copy: what a removable drive without write caching would give.
//
// Written in one go, a copy onto a slow device ends in the page cache long
// before the device has it, and the figures would describe memory. Here the
// data goes in steps: as soon as a step is written its write-back is started,
// and the step before it is waited for, so the device always has the next
// step queued while at most two steps wait in memory. Pages on the device are
// dropped from the cache, to leave it to the user's other files. The file's
// data and size, and then its name, are synced before the copy counts as done.
#include "measure/written_through_copy.h"

#include <fcntl.h>
#include <algorithm>
#include <cerrno>

#include "measure/whole_file_copy.h"

namespace measure {
namespace {

constexpr unsigned kStartWriteBack = SYNC_FILE_RANGE_WRITE;
constexpr unsigned kAwaitWriteBack =
    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;

void Check(int result) {
  if (result != 0) throw CopyDataFailure{errno};
}

// Sends the copy's steps on to the device, one step behind the writing.
class StepSender {
 public:
  StepSender(int fd, const WriteThrough& through, const SystemCalls& calls)
      : fd_(fd), flush_(through.flush), onDevice_(*through.onDevice), calls_(calls) {}

  // The bytes [start, end) have just been written.
  void Written(std::int64_t start, std::int64_t end) {
    if (end == start) return;
    if (flush_ == StepFlush::WriteBack && StartWriteBack(start, end)) {
      if (pending_ < start) AwaitWriteBack(pending_, start);
      pending_ = start;
      return;
    }
    Check(calls_.fdatasync(fd_));
    onDevice_ = end;
  }

  // Everything written is on the device, the file's size included.
  void Finish(std::int64_t end) {
    Check(calls_.fdatasync(fd_));
    onDevice_ = end;
  }

 private:
  // Returns false where the file system has no ranged write-back, which then
  // takes a data sync for every step.
  bool StartWriteBack(std::int64_t start, std::int64_t end) {
    if (calls_.syncFileRange(fd_, start, end - start, kStartWriteBack) == 0) return true;
    if (errno != EINVAL && errno != ESPIPE && errno != ENOSYS && errno != EOPNOTSUPP) {
      throw CopyDataFailure{errno};
    }
    flush_ = StepFlush::Sync;
    return false;
  }

  void AwaitWriteBack(std::int64_t start, std::int64_t end) {
    Check(calls_.syncFileRange(fd_, start, end - start, kAwaitWriteBack));
    onDevice_ = end;
    // Only advice: pages that stay cached cost memory, not correctness.
    (void)calls_.fadvise(fd_, start, end - start, POSIX_FADV_DONTNEED);
  }

  const int fd_;
  StepFlush flush_;
  std::atomic<std::int64_t>& onDevice_;
  const SystemCalls& calls_;
  std::int64_t pending_ = 0;  // start of the step whose write-back is under way
};

}  // namespace

std::int64_t CopyWrittenThrough(int inFd, int outFd, std::int64_t limit,
                                const WriteThrough& through, const SystemCalls& calls,
                                const CopyStop& stop) {
  StepSender sender(outFd, through, calls);
  std::int64_t copied = 0;
  while (copied < limit) {
    const std::int64_t step = std::min(kWriteThroughStep, limit - copied);
    const std::int64_t moved = CopyData(inFd, outFd, step, calls, stop);
    sender.Written(copied, copied + moved);
    ThrowIfStopped(stop);
    copied += moved;
    if (moved < step) break;  // the end of the source
  }
  sender.Finish(copied);
  return copied;
}

void SyncName(const WriteThrough& through, int fd, const SystemCalls& calls) {
  if (through.folder.get() >= 0) {
    if (calls.fsync(through.folder.get()) == 0) return;
    // Some file systems sync no folders on their own; syncing all of it covers the name too.
    if (errno != EINVAL) throw CopyDataFailure{errno};
  }
  Check(calls.syncfs(fd));
}

}  // namespace measure
