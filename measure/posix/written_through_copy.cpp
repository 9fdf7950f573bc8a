// The written-through copy: what a removable drive without write caching would give.
//
// Written in one go, a copy onto a slow device ends in the page cache long
// before the device has it, and the figures would describe memory. Here the
// data goes in steps: as soon as a step is written its write-back is started,
// and the step before it is waited for, so the device always has the next
// step queued while at most two steps wait in memory. Neither a wait for the
// device nor the write-back it has queued can be cut short, so a stop, like
// the last sync, lasts as long as the device takes for what is on its way:
// the steps are sized by time, each about what the device writes in an eighth
// of a second at the rate it showed for the step before. A stick, though, may
// fall to a twentieth of its rate once its own cache is full, and two steps
// sized for the old rate would then hold a stop for seconds: below a fast
// disk's rate a step is sent on in small parts, each once the device has
// taken older ones, and a stop is looked for between them. A fast disk keeps
// whole steps, which it needs to keep its rate. Pages on the device are
// dropped from the cache, the last step's too, so that reading the copy back
// reads the device and the user's other files keep the memory. The file's
// data and size, and then its name, are synced before the copy counts as
// done.
#include "measure/posix/written_through_copy.h"

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <deque>

#include "measure/posix/file_system_kinds.h"
#include "measure/posix/step_plan.h"
#include "measure/posix/whole_file_copy.h"

namespace measure {
namespace {

constexpr unsigned kStartWriteBack = SYNC_FILE_RANGE_WRITE;
constexpr unsigned kAwaitWriteBack =
    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;

// Sends the copy's steps on to the device, whole or in parts, one step behind the writing, and
// sizes them by how long the device took for the last.
class StepSender {
 public:
  StepSender(int fd, const WriteThrough& through, const SystemCalls& calls, const CopyStop& stop)
      : fd_(fd),
        flush_(through.flush),
        toServer_(through.toServer),
        holders_(through.holders),
        onDevice_(*through.onDevice),
        calls_(calls),
        stop_(stop) {}

  std::int64_t NextStep() const { return plan_.Next(); }

  // The bytes [start, end) have just been written; whole says they are a full
  // step, whose time tells the device's rate.
  void Written(std::int64_t start, std::int64_t end, bool whole) {
    if (end == start) return;
    if (flush_ == StepFlush::WriteBack && SendOn(start, end, whole)) return;
    pending_.clear();  // the data sync waits for them too
    const std::int64_t before = Now();
    SyncData();
    if (whole) plan_.Took(end - start, Now() - before);
    onDevice_ = end;
    Drop(start, end);
  }

  // Everything written is on the device, the file's size included, and out of the cache; on a
  // share, everything written is with the server, whose copy the close completes.
  void Finish(std::int64_t end) {
    if (toServer_ && flush_ == StepFlush::WriteBack) {
      while (!pending_.empty()) AwaitOldest();
    } else if (!toServer_) {
      SyncData();
      pending_.clear();
    }
    onDevice_ = end;
    Drop(0, 0);
  }

 private:
  // A part of a step whose write-back is under way, and since when.
  struct Pending {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t startedAt = 0;
    std::int64_t stepStart = 0;
    bool endsStep = false;
    bool wholeStep = false;
  };

  // Returns false where the file system has no ranged write-back, which then
  // takes a data sync for every step.
  bool SendOn(std::int64_t start, std::int64_t end, bool whole) {
    // A server's client sends a range in requests of its own size, which
    // small parts would cut down.
    const bool inParts = plan_.InParts() && !toServer_;
    const std::int64_t part = inParts ? kPart : end - start;
    // What may stay on its way besides the part just sent, so that with the
    // next one sent no more than InFlight() is: with whole steps, nothing.
    const std::int64_t ahead = inParts ? std::max<std::int64_t>(plan_.InFlight() - 2 * part, 0) : 0;
    for (std::int64_t from = start; from < end;) {
      const std::int64_t to = std::min(from + part, end);
      if (!StartWriteBack(from, to)) return false;
      pending_.push_back({from, to, Now(), start, to == end, whole});
      while (pending_.size() > 1 &&
             pending_[pending_.size() - 2].end - pending_.front().start > ahead) {
        AwaitOldest();
      }
      from = to;
    }
    return true;
  }

  void SyncData() {
    ThrowIfFailed(calls_.fdatasync(fd_));
    for (const CacheHolder& holder : holders_) SyncCacheHolder(holder, calls_);
  }

  std::int64_t Now() const {
    timespec now{};
    calls_.clockGettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  }

  bool StartWriteBack(std::int64_t start, std::int64_t end) {
    if (calls_.syncFileRange(fd_, start, end - start, kStartWriteBack) == 0) return true;
    if (errno != EINVAL && errno != ESPIPE && errno != ENOSYS && errno != EOPNOTSUPP) {
      throw CopyDataFailure{errno};
    }
    flush_ = StepFlush::Sync;
    return false;
  }

  // The device starts on a part once its write-back was started and the part
  // before it was done, whichever came later: the time from then until now is
  // what the device took for the part, and a step's parts' times add up to
  // the step's. A stop waits for no more parts.
  void AwaitOldest() {
    const Pending part = pending_.front();
    pending_.pop_front();
    ThrowIfFailed(calls_.syncFileRange(fd_, part.start, part.end - part.start, kAwaitWriteBack));
    const std::int64_t done = Now();
    stepNanoseconds_ += done - std::max(part.startedAt, lastDone_);
    lastDone_ = done;
    if (part.endsStep) {
      if (part.wholeStep) plan_.Took(part.end - part.stepStart, stepNanoseconds_);
      stepNanoseconds_ = 0;
    }
    onDevice_ = part.end;
    Drop(part.start, part.end);
    ThrowIfStopped(stop_);
  }

  // The kernel may keep pages all the same; that costs the copy nothing. It costs memory the
  // user's other files could use, and a later read of the copy then comes from memory, not from
  // the device. So a refusal is not an error.
  void Drop(std::int64_t start, std::int64_t end) {
    (void)calls_.fadvise(fd_, start, end - start, POSIX_FADV_DONTNEED);
  }

  const int fd_;
  StepFlush flush_;
  const bool toServer_;
  const std::vector<CacheHolder>& holders_;
  std::atomic<std::int64_t>& onDevice_;
  const SystemCalls& calls_;
  const CopyStop& stop_;
  StepPlan plan_;
  std::deque<Pending> pending_;
  std::int64_t lastDone_ = 0;         // when the device finished the part before the oldest
  std::int64_t stepNanoseconds_ = 0;  // what the device took so far for the oldest part's step
};

// Syncs the folder that holds the name, or else the file system of fd.
void SyncFolder(const WriteThrough& through, int fd, const SystemCalls& calls) {
  if (through.folder.get() >= 0) {
    if (calls.fsync(through.folder.get()) == 0) return;
    // Some file systems sync no folders on their own; syncing all of it covers the name too.
    if (errno != EINVAL) throw CopyDataFailure{errno};
  }
  ThrowIfFailed(calls.syncfs(fd));
}

}  // namespace

// The data of a FUSE file goes to its daemon, which writes it into the
// device's own cache: only a sync carries it on from there. An overlay's file
// keeps its data in the cache of the layer's file beneath: ranged write-back
// of the overlay's own pages starts nothing, a sync reaches the layer.
StepFlush StepFlushFor(const struct statfs& fileSystem) {
  if (IsFuse(fileSystem) || IsOverlay(fileSystem)) {
    return StepFlush::Sync;
  }
  return StepFlush::WriteBack;
}

// A kernel client writes a share's pages out when it is told to, or at the
// close; a FUSE daemon (sshfs, rclone) gets each write as it is made.
bool KeepsWritesUntilClose(const struct statfs& fileSystem) { return !IsFuse(fileSystem); }

std::int64_t CopyWrittenThrough(int inFd, int outFd, std::int64_t limit,
                                const WriteThrough& through, const SystemCalls& calls,
                                const CopyStop& stop) {
  StepSender sender(outFd, through, calls, stop);
  std::int64_t copied = 0;
  while (copied < limit) {
    const std::int64_t step = std::min(sender.NextStep(), limit - copied);
    const std::int64_t moved = CopyData(inFd, outFd, step, calls, stop);
    const bool whole = moved == sender.NextStep();
    sender.Written(copied, copied + moved, whole);
    ThrowIfStopped(stop);
    copied += moved;
    if (moved < step) break;  // the end of the source
  }
  sender.Finish(copied);
  return copied;
}

void SyncName(const WriteThrough& through, int fd, const SystemCalls& calls) {
  // A share's server keeps the name as it keeps any copy's.
  if (through.toServer) return;
  SyncFolder(through, fd, calls);
  for (const CacheHolder& holder : through.nameHolders) SyncCacheHolder(holder, calls);
}

}  // namespace measure
