// The copy in steps: what a removable drive without write caching would give, and onto a share
// what a client that sends each step on as it goes gives.
//
// Written in one go, a copy onto a slow device ends in the page cache long
// before the device has it, and the figures would describe memory. Here the
// data goes in steps, each written straight to the device (O_DIRECT) as dd's
// oflag=direct writes it: the write returns once the device has the step, the
// device gets requests as large as dd's, nothing is copied into the cache and
// nothing waits there. A stop waits for the step on its way and no more, so
// the steps are sized by time, each about what the device writes in an eighth
// of a second at the rate it showed for the last, and never larger than what
// a stick that has just fallen to a thirtieth of its rate writes in half a
// second. Where a FUSE daemon or a loop device lies between the file and its
// device, each step lands in the cache of the file, image or device node
// beneath; that cache's write-back is started for it, and awaited for the
// step before, so that the device always has the next step while at most two
// wait in memory. Where the file system refuses direct writes, the steps go
// through the file's own cache in the same way, or are synced one by one
// where its write-back cannot be started by range. The file's data and size,
// and then its name, are synced before the copy counts as done. Onto a share
// the steps go through the client's cache, each one's write-back started as
// it is written and awaited one step behind, and nothing is synced: the close
// puts the rest on the server.
#include "measure/posix/stepped_copy.h"

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <deque>
#include <memory>
#include <new>

#include "measure/posix/file_system_kinds.h"
#include "measure/posix/step_plan.h"
#include "measure/posix/whole_file_copy.h"

namespace measure {
namespace {

constexpr unsigned kStartWriteBack = SYNC_FILE_RANGE_WRITE;
constexpr unsigned kAwaitStarted = SYNC_FILE_RANGE_WAIT_BEFORE;
constexpr unsigned kAwaitWriteBack =
    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
// What direct writes ask of the buffer's address, the offsets and the lengths on every device we
// meet, whose blocks are 512 or 4096 bytes; a device that asks more refuses the first write, and
// the copy goes through the cache.
constexpr std::size_t kDirectAlignment = 4096;

bool IsRefusal(int errorNumber) {
  return errorNumber == EINVAL || errorNumber == ESPIPE || errorNumber == ENOSYS ||
         errorNumber == EOPNOTSUPP;
}

// Memory aligned for direct writes, as large as a device's largest step; a share's larger steps
// are read and written through it in parts.
struct AlignedFree {
  void operator()(char* data) const {
    ::operator delete[](data, std::align_val_t{kDirectAlignment});
  }
};
using AlignedBuffer = std::unique_ptr<char[], AlignedFree>;
constexpr std::size_t kBufferSize = static_cast<std::size_t>(kLargestStep);

AlignedBuffer MakeBuffer() {
  return AlignedBuffer(
      static_cast<char*>(::operator new[](kBufferSize, std::align_val_t{kDirectAlignment})));
}

// How the steps reach the device.
enum class Way {
  Direct,     // written to the device, or into the caches beneath, by the write itself
  WriteBack,  // written into the file's cache, whose write-back is started and awaited
  Sync,       // written into the file's cache, and synced
};

// Writes the copy's steps and sends them on to the device one step behind the writing, and sizes
// them by how long the last took.
class StepWriter {
 public:
  StepWriter(int fd, const SteppedCopy& steps, const SystemCalls& calls, const CopyStop& stop)
      : fd_(fd),
        flush_(steps.flush),
        sentOn_(steps.stepping == Stepping::SentOn),
        holders_(steps.holders),
        reached_(*steps.reached),
        calls_(calls),
        stop_(stop),
        plan_(sentOn_ ? kLargestShareStep : kLargestStep),
        way_(ThroughCache()),
        lastStep_(Now()) {
    // A share's client sends what it is given as a network file system does; direct writes would
    // each wait for the server.
    if (!sentOn_ && StartDirect()) way_ = Way::Direct;
    for (const CacheHolder& holder : holders_) {
      if (holder.descriptor.get() >= 0 && !holder.folder) {
        paced_.push_back(holder.descriptor.get());
      } else {
        syncEachStep_ = true;
      }
    }
    // A FUSE daemon or an overlay that nothing is known beneath may keep what it is given: only
    // its sync tells that the device has it.
    if (holders_.empty() && flush_ == StepFlush::Sync) syncEachStep_ = true;
  }

  std::int64_t NextStep() const { return plan_.Next(); }

  // Writes count bytes of data at the file's position.
  void Put(const char* data, std::int64_t count) {
    if (way_ == Way::Direct) {
      const std::int64_t aligned = count / kDirectAlignment * kDirectAlignment;
      const std::int64_t done = PutDirect(data, aligned);
      if (done == count) return;
      // Refused: this step and the later ones go through the cache. Or else only the tail that
      // fills no block is left, the end of the copy, which the last sync puts on the device.
      EndDirect(done < aligned);
      data += done;
      count -= done;
      cachedTail_ = way_ == Way::Direct ? count : 0;
    }
    WriteAll(fd_, data, static_cast<std::size_t>(count), calls_, stop_);
  }

  // The bytes [start, end) have just been written; whole says they are a full step, whose time
  // tells the device's rate.
  void Sent(std::int64_t start, std::int64_t end, bool whole) {
    if (end == start) return;
    switch (way_) {
      case Way::Direct:
        SentDirect(start, end - cachedTail_);
        break;
      case Way::WriteBack:
        if (SendOn(start, end, whole)) break;
        way_ = Way::Sync;
        [[fallthrough]];
      case Way::Sync:
        pending_.clear();  // the data sync waits for them too
        SyncData();
        reached_ = end;
        Drop(start, end);
        break;
    }
    // A step through the cache tells the device's rate once it is awaited.
    const std::int64_t now = Now();
    if (whole && way_ != Way::WriteBack) plan_.Took(end - start, now - lastStep_);
    lastStep_ = now;
  }

  // Everything written is on the device, the file's size included, and out of the cache; on a
  // share, everything written is with the server, whose copy the close completes.
  void Finish(std::int64_t end) {
    if (sentOn_) {
      while (!pending_.empty()) AwaitOldest();
    } else {
      SyncData();
      pending_.clear();
    }
    reached_ = end;
    Drop(0, 0);
  }

 private:
  // A step whose write-back is under way, and since when.
  struct Pending {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t startedAt = 0;
    bool whole = false;
  };

  // The file system refuses O_DIRECT on the descriptor of some files: the copy then goes through
  // the cache.
  bool StartDirect() {
    const int flags = calls_.fcntl(fd_, F_GETFL, 0);
    return flags >= 0 && calls_.fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0;
  }

  void EndDirect(bool refused) {
    const int flags = calls_.fcntl(fd_, F_GETFL, 0);
    if (flags < 0 || calls_.fcntl(fd_, F_SETFL, flags & ~O_DIRECT) != 0) {
      throw CopyDataFailure{errno, "fcntl"};
    }
    if (refused) way_ = ThroughCache();
  }

  // How the steps go where they go through the file's cache: only a sync carries them on from a
  // cache beneath.
  Way ThroughCache() const {
    return flush_ == StepFlush::Sync || !holders_.empty() ? Way::Sync : Way::WriteBack;
  }

  // Writes what it can of the aligned bytes directly; returns how many it wrote, fewer where the
  // file system refuses a direct write.
  std::int64_t PutDirect(const char* data, std::int64_t count) {
    std::int64_t done = 0;
    // A short write leaves the rest unaligned only where the device's blocks are smaller than
    // ours; it is then written through the cache.
    while (done < count && done % kDirectAlignment == 0) {
      const ssize_t written =
          calls_.write(fd_, data + done, static_cast<std::size_t>(count - done));
      ThrowIfStopped(stop_);
      if (written < 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL) break;
        throw CopyDataFailure{errno, "write"};
      }
      done += written;
    }
    return done;
  }

  // A direct step is on the device once written, but where a daemon or a loop device wrote it
  // into a cache beneath: that cache's write-back of it is started, and the step before it is
  // awaited, which puts that one on the device.
  void SentDirect(std::int64_t start, std::int64_t end) {
    if (syncEachStep_) {
      SyncData();
      reached_ = end;
      return;
    }
    for (std::size_t i = 0; i < paced_.size();) {
      if (PaceHolder(paced_[i])) {
        ++i;
        continue;
      }
      // Without ranged write-back, only a sync puts what it holds on the device.
      paced_.erase(paced_.begin() + static_cast<std::ptrdiff_t>(i));
      syncEachStep_ = true;
    }
    if (syncEachStep_) {
      SyncData();
      reached_ = end;
      return;
    }
    reached_ = paced_.empty() ? end : start;
  }

  // The step before was started on its way when this one had not been written yet: waiting for
  // what is under write-back now waits for it; then this one is started. Returns false where the
  // holder has no ranged write-back.
  bool PaceHolder(int holder) {
    for (const unsigned flags : {kAwaitStarted, kStartWriteBack}) {
      if (calls_.syncFileRange(holder, 0, 0, flags) == 0) continue;
      if (!IsRefusal(errno)) throw CopyDataFailure{errno, "sync_file_range"};
      return false;
    }
    return true;
  }

  // Starts the step's write-back and awaits the step before; returns false where the file
  // system has no ranged write-back, which then takes a data sync for every step.
  bool SendOn(std::int64_t start, std::int64_t end, bool whole) {
    if (calls_.syncFileRange(fd_, start, end - start, kStartWriteBack) != 0) {
      if (!IsRefusal(errno)) throw CopyDataFailure{errno, "sync_file_range"};
      return false;
    }
    pending_.push_back({start, end, Now(), whole});
    while (pending_.size() > 1) AwaitOldest();
    return true;
  }

  // The device starts on a step once its write-back was started and the step before it was
  // done, whichever came later: the time from then until now is what the device took for it.
  void AwaitOldest() {
    const Pending step = pending_.front();
    pending_.pop_front();
    ThrowIfFailed(calls_.syncFileRange(fd_, step.start, step.end - step.start, kAwaitWriteBack),
                  "sync_file_range");
    const std::int64_t done = Now();
    if (step.whole) plan_.Took(step.end - step.start, done - std::max(step.startedAt, lastDone_));
    lastDone_ = done;
    reached_ = step.end;
    Drop(step.start, step.end);
    ThrowIfStopped(stop_);
  }

  void SyncData() {
    ThrowIfFailed(calls_.fdatasync(fd_), "fdatasync");
    for (const CacheHolder& holder : holders_) SyncCacheHolder(holder, calls_);
  }

  std::int64_t Now() const {
    timespec now{};
    calls_.clockGettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  }

  // The kernel may keep pages all the same; that costs the copy nothing. It costs memory the
  // user's other files could use, and a later read of the copy then comes from memory, not from
  // the device. So a refusal is not an error.
  void Drop(std::int64_t start, std::int64_t end) {
    (void)calls_.fadvise(fd_, start, end - start, POSIX_FADV_DONTNEED);
  }

  const int fd_;
  const StepFlush flush_;
  const bool sentOn_;
  const std::vector<CacheHolder>& holders_;
  std::atomic<std::int64_t>& reached_;
  const SystemCalls& calls_;
  const CopyStop& stop_;
  StepPlan plan_;
  Way way_;
  // The holders whose write-back follows the steps, and whether some other cache beneath takes a
  // sync for every step.
  std::vector<int> paced_;
  bool syncEachStep_ = false;
  std::deque<Pending> pending_;
  std::int64_t lastStep_;        // when the last step was sent
  std::int64_t lastDone_ = 0;    // when the device finished the step before the oldest pending
  std::int64_t cachedTail_ = 0;  // the bytes at the end written through the cache
};

// Reads up to count bytes, fewer only at the end of the source; returns how many.
std::int64_t ReadFull(int fd, char* buffer, std::int64_t count, const SystemCalls& calls,
                      const CopyStop& stop) {
  std::int64_t got = 0;
  while (got < count) {
    const ssize_t read = calls.read(fd, buffer + got, static_cast<std::size_t>(count - got));
    ThrowIfStopped(stop);
    if (read < 0) {
      if (errno == EINTR) continue;
      throw CopyDataFailure{errno, "read"};
    }
    if (read == 0) break;
    got += read;
  }
  return got;
}

// Moves one step of at most count bytes through the buffer, a share's larger step in parts;
// returns how many it moved, fewer only at the end of the source.
std::int64_t MoveStep(int inFd, StepWriter& writer, char* buffer, std::int64_t count,
                      const SystemCalls& calls, const CopyStop& stop) {
  std::int64_t moved = 0;
  while (moved < count) {
    const std::int64_t asked = std::min<std::int64_t>(count - moved, kBufferSize);
    const std::int64_t got = ReadFull(inFd, buffer, asked, calls, stop);
    writer.Put(buffer, got);
    moved += got;
    if (got < asked) break;
  }
  return moved;
}

// Syncs the folder that holds the name, or else the file system of fd.
void SyncFolder(const SteppedCopy& steps, int fd, const SystemCalls& calls) {
  if (steps.folder.get() >= 0) {
    if (calls.fsync(steps.folder.get()) == 0) return;
    // Some file systems sync no folders on their own; syncing all of it covers the name too.
    if (errno != EINVAL) throw CopyDataFailure{errno, "fsync"};
  }
  ThrowIfFailed(calls.syncfs(fd), "syncfs");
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

std::int64_t CopyInSteps(int inFd, int outFd, std::int64_t limit, const SteppedCopy& steps,
                         const SystemCalls& calls, const CopyStop& stop) {
  StepWriter writer(outFd, steps, calls, stop);
  const AlignedBuffer buffer = MakeBuffer();
  std::int64_t copied = 0;
  while (copied < limit) {
    const std::int64_t step = std::min(writer.NextStep(), limit - copied);
    const std::int64_t moved = MoveStep(inFd, writer, buffer.get(), step, calls, stop);
    writer.Sent(copied, copied + moved, moved == writer.NextStep());
    ThrowIfStopped(stop);
    copied += moved;
    if (moved < step) break;  // the end of the source
  }
  writer.Finish(copied);
  return copied;
}

void SyncName(const SteppedCopy& steps, int fd, const SystemCalls& calls) {
  // A share's server keeps the name as it keeps any copy's.
  if (steps.stepping == Stepping::SentOn) return;
  SyncFolder(steps, fd, calls);
  for (const CacheHolder& holder : steps.nameHolders) SyncCacheHolder(holder, calls);
}

}  // namespace measure
