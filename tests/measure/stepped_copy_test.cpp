// The copy in steps: streamed in steps sized by the device's time, never more than two of them in
// memory; written through, on the device and out of the cache when it returns; sent on to a
// share's server with nothing synced there; and every failure of the way there reported.
#include "measure/posix/stepped_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "copy_fakes.h"
#include "expected_texts.h"
#include "files.h"
#include "measure/copy_run.h"
#include "measure/errors.h"
#include "measure/file_system.h"
#include "measure/posix/destination_file.h"
#include "measure/posix/posix_file_system.h"
#include "measure/posix/source_file.h"
#include "measure/posix/step_plan.h"
#include "measure/posix/whole_file_copy.h"
#include "storage_tree.h"

namespace {

namespace fs = std::filesystem;
using measure::kFirstStep;
using measure::kLargestStep;

// What the fake calls saw, in order: the bytes written so far at each call.
struct Event {
  enum Kind {
    Write,
    StartWriteBack,
    AwaitStarted,  // the wait for what is under write-back, before anything is started
    AwaitWriteBack,
    DataSync,
    FolderSync,
    FileSystemSync,
    Drop
  };
  Kind kind;
  std::int64_t from = 0;
  std::int64_t to = 0;
  int fd = -1;          // the file a sync was for
  bool direct = false;  // a write made with O_DIRECT set
};
std::vector<Event> events;
std::int64_t written = 0;
int failingErrno = 0;        // the errno the failing call gives
Event::Kind failingKind{};   // which call fails; a write or data sync only once a write was made
int refusedRangesErrno = 0;  // where set, ranged write-back is not offered at all
int failingFd = -1;          // where set, the call fails only for this file
bool directRefused = false;  // where set, O_DIRECT cannot be set
int directWriteErrno = 0;    // where set, every direct write fails with it
bool directOn = false;       // O_DIRECT is set on the copy, as the copy would see it

bool Fails(Event::Kind kind, int fd = -1) {
  if (failingErrno == 0 || failingKind != kind || (failingFd >= 0 && fd != failingFd)) return false;
  errno = failingErrno;
  return true;
}
// O_DIRECT is only recorded, never set: the copy writes the same bytes either way, and the
// scratch folder's file system need not take direct writes.
int RecordedFcntl(int fd, int command, int argument) {
  if (command == F_SETFL) {
    if ((argument & O_DIRECT) != 0 && directRefused) {
      errno = EINVAL;
      return -1;
    }
    directOn = (argument & O_DIRECT) != 0;
    return ::fcntl(fd, command, argument & ~O_DIRECT);
  }
  const int result = ::fcntl(fd, command, argument);
  return command == F_GETFL && result >= 0 && directOn ? result | O_DIRECT : result;
}
ssize_t RecordedWrite(int fd, const void* data, std::size_t count) {
  events.push_back(
      {Event::Write, written, written + static_cast<std::int64_t>(count), fd, directOn});
  if (directOn && directWriteErrno != 0) {
    errno = directWriteErrno;
    return -1;
  }
  if (written > 0 && Fails(Event::Write)) return -1;
  const ssize_t done = ::write(fd, data, count);
  if (done > 0) written += done;
  return done;
}
int RecordedSyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) {
  if (refusedRangesErrno != 0) {
    errno = refusedRangesErrno;
    return -1;
  }
  const auto kind = (flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0 ? Event::AwaitWriteBack
                    : (flags & SYNC_FILE_RANGE_WRITE) != 0    ? Event::StartWriteBack
                                                              : Event::AwaitStarted;
  events.push_back({kind, offset, offset + count, fd});
  return Fails(kind, fd) ? -1 : 0;
}
int RecordedFdatasync(int fd) {
  events.push_back({Event::DataSync, 0, written, fd});
  return written > 0 && Fails(Event::DataSync, fd) ? -1 : 0;
}
int RecordedFsync(int) {
  events.push_back({Event::FolderSync});
  return Fails(Event::FolderSync) ? -1 : 0;
}
int RecordedSyncfs(int fd) {
  events.push_back({Event::FileSystemSync, 0, 0, fd});
  return Fails(Event::FileSystemSync, fd) ? -1 : 0;
}
int RecordedFadvise(int, off_t offset, off_t count, int advice) {
  if (advice == POSIX_FADV_DONTNEED) events.push_back({Event::Drop, offset, offset + count});
  return 0;
}

measure::SystemCalls RecordedCalls() {
  measure::SystemCalls calls = measure::RealSystemCalls();
  calls.fcntl = RecordedFcntl;
  calls.write = RecordedWrite;
  calls.syncFileRange = RecordedSyncFileRange;
  calls.fdatasync = RecordedFdatasync;
  calls.fsync = RecordedFsync;
  calls.syncfs = RecordedSyncfs;
  calls.fadvise = RecordedFadvise;
  return calls;
}

class SteppedCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    written = 0;
    failingErrno = refusedRangesErrno = directWriteErrno = 0;
    failingFd = -1;
    directRefused = directOn = false;
    support::WriteFile(scratch_.path() / "source.bin", content_);
  }

  // Copies into a fresh file; returns the count and leaves the bytes in copied_.
  std::int64_t Copy(const measure::SteppedCopy& steps) { return Copy(steps, calls_, stop_); }
  std::int64_t Copy(const measure::SteppedCopy& steps, const measure::SystemCalls& calls,
                    const measure::CopyStop& stop) {
    const measure::Descriptor in(::open(PathOf("source.bin").c_str(), O_RDONLY | O_CLOEXEC));
    const measure::Descriptor out(
        ::open(PathOf("copy.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const std::int64_t count =
        measure::CopyInSteps(in.get(), out.get(), size() + 1, steps, calls, stop);
    copied_ = support::ReadFile(PathOf("copy.bin"));
    return count;
  }
  std::string PathOf(const std::string& name) const { return scratch_.PathOf(name); }
  std::int64_t size() const { return static_cast<std::int64_t>(content_.size()); }
  std::vector<Event> Only(Event::Kind kind) const {
    std::vector<Event> found;
    std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                 [kind](const Event& e) { return e.kind == kind; });
    return found;
  }

  support::ScratchFolder scratch_{"luminaka-through"};
  // Three of the largest steps and a part of a fourth, made once for all the cases.
  static const std::string& Content() {
    static const std::string content =
        support::RandomContent(static_cast<std::size_t>(3 * kLargestStep + 123'457), 11);
    return content;
  }
  const std::string& content_ = Content();
  const measure::SystemCalls calls_ = RecordedCalls();
  std::string copied_;
  const measure::CopyStop stop_;
};

// A device at a given rate, in a time of its own: a direct write returns once
// the device has it, it takes each started write-back in turn, a data sync
// waits for all that was written, and writing into the cache takes no time.
// It may slow down at a set time, and a stop is asked at a set time.
struct ModelDevice {
  double bytesPerSecond = 0;
  double slowsAt = 1e9;  // from then on the device takes slowerBytesPerSecond
  double slowerBytesPerSecond = 0;
  double now = 0;     // seconds
  double freeAt = 0;  // when the device is done with all it was given
  std::int64_t given = 0;
  std::vector<std::pair<std::int64_t, double>>
      done;  // end of a range, and when it is on the device
  double stopAt = 0;
  measure::CopyStop* stop = nullptr;
  bool stopped = false;
  double mostAwaitingSeconds = 0;  // the most that waited for the device, in its time

  void Give(std::int64_t end) {
    if (end <= given) return;
    freeAt = Writing(std::max(freeAt, now), static_cast<double>(end - given));
    given = end;
    done.emplace_back(end, freeAt);
  }
  // When the device is done with bytes it begins on at start.
  double Writing(double start, double bytes) const {
    const double beforeSlowing = std::max(slowsAt - start, 0.0) * bytesPerSecond;
    if (bytes <= beforeSlowing) return start + bytes / bytesPerSecond;
    return std::max(start, slowsAt) + (bytes - beforeSlowing) / slowerBytesPerSecond;
  }
  double DoneAt(std::int64_t end) const {
    for (const auto& [rangeEnd, at] : done) {
      if (rangeEnd >= end) return at;
    }
    return freeAt;
  }
  // The stop is asked at its moment, also while a call waits; it is seen once the call returns.
  void AdvanceTo(double time) {
    now = std::max(now, time);
    if (stop != nullptr && now >= stopAt && !stopped) {
      stopped = true;
      stop->Request();
    }
  }
  // What waits for the device now, in its time, at its current rate.
  void Look() {
    const double rate = now >= slowsAt ? slowerBytesPerSecond : bytesPerSecond;
    mostAwaitingSeconds =
        std::max(mostAwaitingSeconds, std::max(freeAt, now) - now + (written - given) / rate);
  }
  // How long after the stop was asked the copy ended and the device was done.
  double AfterStop() const { return std::max(now, freeAt) - stopAt; }
};
ModelDevice model;

ssize_t ModelWrite(int fd, const void* data, std::size_t count) {
  model.Look();
  const bool direct = directOn;
  const ssize_t done = RecordedWrite(fd, data, count);
  if (direct && done > 0) {
    model.mostAwaitingSeconds =
        std::max(model.mostAwaitingSeconds, model.Writing(model.now, done) - model.now);
    model.Give(written);
    model.AdvanceTo(model.freeAt);
  }
  model.Look();
  return done;
}
int ModelSyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) {
  (void)RecordedSyncFileRange(fd, offset, count, flags);
  if ((flags & SYNC_FILE_RANGE_WAIT_AFTER) == 0) {
    model.Give(offset + count);
  } else {
    model.AdvanceTo(model.DoneAt(offset + count));
  }
  return 0;
}
int ModelFdatasync(int fd) {
  (void)RecordedFdatasync(fd);
  model.Give(written);
  model.AdvanceTo(model.freeAt);
  return 0;
}
int ModelClock(clockid_t, timespec* now) {
  const auto nanoseconds = static_cast<std::int64_t>(model.now * 1e9);
  now->tv_sec = nanoseconds / 1'000'000'000;
  now->tv_nsec = nanoseconds % 1'000'000'000;
  return 0;
}

// The calls of a copy onto the model device.
measure::SystemCalls ModelCalls() {
  measure::SystemCalls calls = RecordedCalls();
  calls.write = ModelWrite;
  calls.syncFileRange = ModelSyncFileRange;
  calls.fdatasync = ModelFdatasync;
  calls.clockGettime = ModelClock;
  return calls;
}

constexpr double kMiB = 1 << 20;

// Where the file system takes direct writes, each step is written straight to
// the device and nothing is sent on or awaited: the file's data and size are
// synced once, at the end. Steps begin small, never exceed the largest, stay
// aligned in whole units, and follow each other; only the tail that does not
// fill a block goes through the cache, and nothing of the copy stays there.
TEST_F(SteppedCopyTest, WritesEachStepStraightToTheDevice) {
  model = {};
  model.bytesPerSecond = 1000 * kMiB;
  const measure::SteppedCopy steps;
  EXPECT_EQ(Copy(steps, ModelCalls(), stop_), size());
  EXPECT_TRUE(copied_ == content_);

  const auto writes = Only(Event::Write);
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ(writes.front().to, kFirstStep);
  EXPECT_EQ(writes.back().to, size());
  EXPECT_FALSE(writes.back().direct) << "the tail was written directly";
  EXPECT_LT(writes.back().to - writes.back().from, 4096);
  for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(writes[i].direct);
    EXPECT_EQ(writes[i + 1].from, writes[i].to);
    EXPECT_LE(writes[i].to - writes[i].from, kLargestStep);
    EXPECT_EQ(writes[i].from % measure::kStepUnit, 0);
    if (i + 2 < writes.size()) {
      EXPECT_EQ(writes[i].to % measure::kStepUnit, 0);
    }
  }
  EXPECT_GE(std::count_if(writes.begin(), writes.end(),
                          [](const Event& e) { return e.to - e.from == kLargestStep; }),
            1)
      << "the steps never grew to the largest";
  EXPECT_TRUE(Only(Event::StartWriteBack).empty());
  EXPECT_TRUE(Only(Event::AwaitWriteBack).empty());
  ASSERT_EQ(Only(Event::DataSync).size(), 1u);
  EXPECT_EQ(Only(Event::DataSync).back().to, size());
  EXPECT_EQ(events.back().kind, Event::Drop);
  EXPECT_EQ(events.back().to, 0) << "the whole file is dropped last";
  EXPECT_EQ(steps.reached->load(), size());
}

// How a copy's steps reach the device, by what the file system and the caches
// beneath it offer.
enum class Way {
  Direct,              // direct writes, nothing beneath
  ThroughCache,        // direct writes refused: each step's write-back started, the last awaited
  DirectRefusedLate,   // O_DIRECT set, but the first direct write refused
  SyncedThroughCache,  // neither direct writes nor ranged write-back: every step synced
  DirectIntoDaemon,    // a FUSE daemon beneath which nothing is known: every step synced
  DirectOverFile,      // a daemon's image beneath: its write-back paced by the steps
  DirectOverFolder,    // a folder a daemon writes in beneath: every step synced, the folder too
};

struct WayCase {
  const char* name;
  Way way;
};

void PrintTo(const WayCase& c, std::ostream* out) { *out << c.name; }

class WriteThroughWays : public SteppedCopyTest, public testing::WithParamInterface<WayCase> {
 protected:
  // The copy's settings for the way, its caches beneath opened.
  measure::SteppedCopy Through(Way way) {
    measure::SteppedCopy steps;
    directRefused = way == Way::ThroughCache || way == Way::SyncedThroughCache;
    directWriteErrno = way == Way::DirectRefusedLate ? EINVAL : 0;
    refusedRangesErrno = way == Way::SyncedThroughCache ? EINVAL : 0;
    if (way == Way::DirectIntoDaemon || way == Way::DirectOverFile ||
        way == Way::DirectOverFolder) {
      steps.flush = measure::StepFlush::Sync;
    }
    if (way == Way::DirectOverFile) {
      support::WriteFile(PathOf("disk.img"), "image");
      steps.holders.push_back(measure::OpenCacheHolder(PathOf("disk.img"), calls_));
    }
    if (way == Way::DirectOverFolder) {
      steps.holders.push_back(measure::OpenCacheHolder(scratch_.path().string(), calls_));
    }
    return steps;
  }
};

// Whatever the way, the copy is whole, and each step is on the device, or on
// its way with the one before it done, before the next is written: a step's
// write-back is started right after it is written and the one before awaited;
// a daemon's image beneath is paced as the file's own cache is, awaited for
// what it holds under write-back and then started, and synced with the file
// at the end; where nothing can be paced, every step is synced, the caches
// beneath with it.
TEST_P(WriteThroughWays, EachStepIsOnItsWayBeforeTheNext) {
  const Way way = GetParam().way;
  const measure::SteppedCopy steps = Through(way);
  const int holder = steps.holders.empty() ? -1 : steps.holders[0].descriptor.get();
  EXPECT_EQ(Copy(steps), size());
  EXPECT_TRUE(copied_ == content_);

  const bool direct = way == Way::Direct || way == Way::DirectIntoDaemon ||
                      way == Way::DirectOverFile || way == Way::DirectOverFolder;
  const bool cached = way == Way::ThroughCache || way == Way::DirectRefusedLate;
  const bool synced = !direct && !cached;
  const bool everyStepSynced =
      synced || way == Way::DirectIntoDaemon || way == Way::DirectOverFolder;
  std::int64_t awaited = 0;   // the end of the last step awaited or synced
  std::int64_t started = 0;   // the end of the last step started on its way
  std::int64_t lastStep = 0;  // where the step being written began
  std::int64_t writtenEnd = 0;
  bool holderAwaited = false;
  std::size_t holderStarts = 0;
  std::size_t fileSyncs = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    SCOPED_TRACE(i);
    switch (e.kind) {
      case Event::Write:
        if (way == Way::DirectRefusedLate && e.direct) break;  // refused, and written again
        writtenEnd = e.to;
        EXPECT_EQ(e.direct, direct && e.to - e.from >= 4096) << "from " << e.from;
        // A step's first write: the steps two back are done.
        if (i == 0 || events[i - 1].kind != Event::Write) {
          if (everyStepSynced) {
            EXPECT_EQ(awaited, e.from) << "the step before was not synced";
          }
          if (cached) {
            EXPECT_GE(awaited, lastStep) << "more than two steps on their way";
          }
          lastStep = e.from;
        }
        break;
      case Event::StartWriteBack:
        if (e.fd == holder) {
          EXPECT_TRUE(holderAwaited) << "the image started before what it held was awaited";
          holderAwaited = false;
          ++holderStarts;
          break;
        }
        EXPECT_TRUE(cached);
        EXPECT_EQ(e.from, started) << "a step's write-back did not start right after it";
        EXPECT_EQ(e.to, writtenEnd);
        started = e.to;
        break;
      case Event::AwaitStarted:
        EXPECT_EQ(e.fd, holder);
        holderAwaited = true;
        break;
      case Event::AwaitWriteBack:
        EXPECT_EQ(e.from, awaited);
        awaited = e.to;
        break;
      case Event::DataSync:
        if (e.fd != holder) {
          ++fileSyncs;
          awaited = e.to;
        }
        break;
      default:
        break;
    }
  }
  EXPECT_EQ(holderStarts > 2, way == Way::DirectOverFile) << "the image beneath was not paced";
  EXPECT_EQ(fileSyncs > 2, everyStepSynced);
  EXPECT_EQ(awaited, size());
  if (holder >= 0) {
    const Event::Kind synced = way == Way::DirectOverFile ? Event::DataSync : Event::FileSystemSync;
    EXPECT_EQ(events.back().kind, Event::Drop);
    EXPECT_EQ(events[events.size() - 2].kind, synced) << "the cache beneath synced last";
    EXPECT_EQ(events[events.size() - 2].fd, holder);
  }
  EXPECT_EQ(steps.reached->load(), size());
}

INSTANTIATE_TEST_SUITE_P(Ways, WriteThroughWays,
                         testing::Values(WayCase{"direct", Way::Direct},
                                         WayCase{"through_cache", Way::ThroughCache},
                                         WayCase{"direct_refused_late", Way::DirectRefusedLate},
                                         WayCase{"synced_through_cache", Way::SyncedThroughCache},
                                         WayCase{"direct_into_daemon", Way::DirectIntoDaemon},
                                         WayCase{"direct_over_file", Way::DirectOverFile},
                                         WayCase{"direct_over_folder", Way::DirectOverFolder}),
                         [](const testing::TestParamInfo<WayCase>& info) {
                           return info.param.name;
                         });

// Only files, block devices and folders are opened as caches: opening a FIFO would wait for a
// writer, and opening some other device can start what it drives.
TEST_F(SteppedCopyTest, OnlyFilesDevicesAndFoldersAreOpenedAsCaches) {
  ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("missing", PathOf("dangling").c_str()), 0);
  const struct {
    std::string path;
    bool opened;
    bool folder;
  } cases[] = {
      {PathOf("source.bin"), true, false}, {scratch_.path().string(), true, true},
      {PathOf("fifo"), false, false},      {"/dev/null", false, false},
      {PathOf("dangling"), false, false},
  };
  for (const auto& c : cases) {
    const measure::CacheHolder holder = measure::OpenCacheHolder(c.path, calls_);
    EXPECT_EQ(holder.descriptor.get() >= 0, c.opened) << c.path;
    EXPECT_EQ(holder.folder, c.folder) << c.path;
  }
}

// Steps are sized by the device's time, whatever it was a moment before: at
// no moment does more wait for the device than it takes in a fraction of a
// second, the device never waits for the copy, and a stop asked while the
// device goes steadily at any rate from 1 MiB/s, or 0.3 to 0.4 s after a fall
// from 150 to 5 MiB/s wherever in a step it lands, ends the copy with the
// device done within half a second of it when written directly (within a
// second through the cache, where two steps may be on their way).
TEST_F(SteppedCopyTest, AStopWaitsForAFractionOfASecondAtAnyRate) {
  const struct {
    const char* name;
    double bytesPerSecond;
    double slowerBytesPerSecond;
    double slowsAt;
    double stopAfter;  // after the fall, or else halfway
  } cases[] = {
      {"1 MiB/s", 1 * kMiB, 1 * kMiB, 1e9, 0},
      {"5 MiB/s", 5 * kMiB, 5 * kMiB, 1e9, 0},
      {"20 MiB/s", 20 * kMiB, 20 * kMiB, 1e9, 0},
      {"150 MiB/s", 150 * kMiB, 150 * kMiB, 1e9, 0},
      {"400 MiB/s", 400 * kMiB, 400 * kMiB, 1e9, 0},
      {"150 to 5 MiB/s in the growing steps", 150 * kMiB, 5 * kMiB, 0.006, 0.3},
      {"150 to 5 MiB/s early in a largest step", 150 * kMiB, 5 * kMiB, 0.0145, 0.3},
      {"150 to 5 MiB/s late in a largest step", 150 * kMiB, 5 * kMiB, 0.0255, 0.3},
      {"150 to 5 MiB/s, the stop later", 150 * kMiB, 5 * kMiB, 0.02, 0.4},
  };
  const measure::SystemCalls calls = ModelCalls();
  for (const bool throughCache : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (throughCache ? ", through the cache" : ""));
      const bool falls = c.slowsAt < 1e9;
      const double deviceSeconds = static_cast<double>(size()) / c.bytesPerSecond;
      const measure::SteppedCopy steps;
      if (!falls) {
        SetUp();
        directRefused = throughCache;
        model = {};
        model.bytesPerSecond = model.slowerBytesPerSecond = c.bytesPerSecond;
        EXPECT_EQ(Copy(steps, calls, stop_), size());
        EXPECT_LE(model.mostAwaitingSeconds, 0.3);
        EXPECT_GE(deviceSeconds / model.now, 0.99) << "the device waited for the copy";
      }

      SetUp();
      directRefused = throughCache;
      measure::CopyStop stop;
      model = {};
      model.bytesPerSecond = c.bytesPerSecond;
      model.slowsAt = c.slowsAt;
      model.slowerBytesPerSecond = c.slowerBytesPerSecond;
      model.stop = &stop;
      model.stopAt = falls ? c.slowsAt + c.stopAfter : deviceSeconds / 2;
      try {
        Copy(steps, calls, stop);
        ADD_FAILURE() << "the copy was not stopped";
      } catch (const measure::CopyDataFailure& failure) {
        EXPECT_EQ(failure.errorNumber, ECANCELED);
      }
      EXPECT_LE(model.AfterStop(), falls ? (throughCache ? 1.0 : 0.5) : 0.3)
          << "the device still had that much to do";
    }
  }
}

// A step is sized by the rate the last showed, to take an eighth of a second, in whole units
// from the smallest to the largest, growing to at most twice the last; a share's steps grow
// larger than a device's.
TEST(StepPlanTest, StepsFollowTheRateWithinTheirBounds) {
  constexpr std::int64_t kMillisecond = 1'000'000;
  const struct {
    const char* name;
    std::int64_t largest;
    std::int64_t bytes;
    std::int64_t nanoseconds;
    std::int64_t next;
  } steps[] = {
      {"a fast first step doubles", kLargestStep, kFirstStep, kMillisecond, 2 * kFirstStep},
      {"an eighth of a second at 1 MiB/s", kLargestStep, kFirstStep, 125 * kMillisecond,
       kFirstStep},
      {"slower than the smallest step", kLargestStep, kFirstStep, 10'000 * kMillisecond,
       measure::kStepUnit},
      {"partway between units", kLargestStep, 200'000, 125 * kMillisecond, 3 * measure::kStepUnit},
      {"a device's largest", kLargestStep, kLargestStep, kMillisecond, kLargestStep},
      {"a share's largest", measure::kLargestShareStep, measure::kLargestShareStep, kMillisecond,
       measure::kLargestShareStep},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    measure::StepPlan plan(step.largest);
    // Grown to the step whose rate is told first.
    while (plan.Next() < step.bytes) plan.Took(plan.Next(), 1);
    plan.Took(step.bytes, step.nanoseconds);
    EXPECT_EQ(plan.Next(), step.next);
  }
}

// An error the device reports on the way, or at the last sync, fails the copy
// with that error.
TEST_F(SteppedCopyTest, AFailedWriteWriteBackOrSyncFailsTheCopy) {
  support::WriteFile(PathOf("disk.img"), "image");
  const struct {
    const char* name;
    Event::Kind kind;
    int error;
    bool throughCache;
    bool overImage;
  } cases[] = {
      {"a direct write mid-way", Event::Write, EIO, false, false},
      {"a write into the cache mid-way", Event::Write, ENOSPC, true, false},
      {"starting a step's write-back", Event::StartWriteBack, ENOSPC, true, false},
      {"waiting for a step", Event::AwaitWriteBack, EIO, true, false},
      {"waiting for the image beneath", Event::AwaitStarted, EIO, false, true},
      {"the last data sync", Event::DataSync, EIO, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    measure::SteppedCopy steps;
    if (c.overImage) {
      steps.flush = measure::StepFlush::Sync;
      steps.holders.push_back(measure::OpenCacheHolder(PathOf("disk.img"), calls_));
    }
    directRefused = c.throughCache;
    failingKind = c.kind;
    failingErrno = c.error;
    try {
      Copy(steps);
      ADD_FAILURE() << "the copy did not fail";
    } catch (const measure::CopyDataFailure& failure) {
      EXPECT_EQ(failure.errorNumber, c.error);
    }
  }
}

TEST_F(SteppedCopyTest, TheNameGoesToTheDeviceByItsFolderOrElseByTheFileSystem) {
  const measure::Descriptor file(::open(PathOf("source.bin").c_str(), O_RDONLY | O_CLOEXEC));
  const struct {
    const char* name;
    bool folderOpen;
    int folderError;  // 0: the folder sync succeeds
    std::vector<Event::Kind> expected;
    int thrown;  // 0: no failure
  } cases[] = {
      {"the folder", true, 0, {Event::FolderSync}, 0},
      {"a folder that cannot be synced",
       true,
       EINVAL,
       {Event::FolderSync, Event::FileSystemSync},
       0},
      {"a folder that could not be opened", false, 0, {Event::FileSystemSync}, 0},
      {"a failing folder sync", true, EIO, {Event::FolderSync}, EIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    failingKind = Event::FolderSync;
    failingErrno = c.folderError;
    measure::SteppedCopy steps;
    if (c.folderOpen) steps.folder = measure::Descriptor(::open(".", O_RDONLY | O_DIRECTORY));
    int thrown = 0;
    try {
      measure::SyncName(steps, file.get(), calls_);
    } catch (const measure::CopyDataFailure& failure) {
      thrown = failure.errorNumber;
    }
    EXPECT_EQ(thrown, c.thrown);
    std::vector<Event::Kind> kinds;
    for (const Event& e : events) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, c.expected);
  }
}

// Through the port: where the system tree says the destination's device is
// removable, the copy is written through and its progress is what the device
// holds; onto a share it is sent on and its progress is what the server has;
// elsewhere nothing is synced at all.
class SteppedCopyPortTest : public SteppedCopyTest {
 protected:
  support::ExternalStorageTree external_{support::DeviceOf(scratch_.path().string())};
  support::NetworkShareTree share_{scratch_.path().string()};
};

// Onto external storage the copy is written directly, synced and its name synced; onto a share
// its steps go to the server as they are written and the close does the rest, as for any copy
// there, with nothing synced; onto an internal disk it goes into the cache in one. A copy onto
// external storage or a share, which may take long or stall, is watched from the start.
TEST_F(SteppedCopyPortTest, ExternalStorageIsWrittenThroughAndASharesCopySentOnAsItGoes) {
  using measure::Stepping;
  const struct {
    const char* name;
    std::string root;
    std::optional<Stepping> stepping;  // none: copied in one go
    bool direct;
    std::size_t syncs;
    bool watched;
  } cases[] = {
      {"internal", "/nonexistent", std::nullopt, false, 0, false},
      {"external", external_.root(), Stepping::WriteThrough, true, 1, true},
      {"a share", share_.root(), Stepping::SentOn, false, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fs::remove(PathOf("copy.bin"));
    measure::PosixFileSystem port(calls_, c.root);
    const measure::SourceFile source = measure::OpenSource(PathOf("source.bin"), calls_, c.root);
    measure::DestinationFile destination =
        measure::OpenDestination(PathOf("copy.bin"), source, calls_, c.root);
    const bool stepped = c.stepping.has_value();
    ASSERT_EQ(destination.stepped.has_value(), stepped);
    if (stepped) {
      EXPECT_EQ(destination.stepped->stepping, *c.stepping);
    }
    EXPECT_EQ(destination.guard.Watching(), c.watched);
    EXPECT_EQ(port.CopyFile(source, destination, size() + 1), size());
    EXPECT_TRUE(support::ReadFile(PathOf("copy.bin")) == content_);
    EXPECT_EQ(Only(Event::DataSync).size(), c.syncs);
    EXPECT_EQ(Only(Event::FolderSync).size(), c.syncs);
    EXPECT_TRUE(Only(Event::FileSystemSync).empty());
    const auto writes = Only(Event::Write);
    EXPECT_EQ(std::any_of(writes.begin(), writes.end(), [](const Event& e) { return e.direct; }),
              c.direct);
    EXPECT_EQ(Only(Event::AwaitWriteBack).empty(), !stepped || c.direct);
    // With nothing synced, the last step is awaited before the close.
    if (stepped && c.syncs == 0) {
      EXPECT_EQ(Only(Event::AwaitWriteBack).back().to, size());
    }
    EXPECT_EQ(port.WrittenSizeReading(destination)(), size());
  }
}

std::binary_semaphore awaiting{0};
std::binary_semaphore released{0};
void Stall() {
  awaiting.release();
  released.acquire();
}
int StallingSyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) {
  if ((flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0 && offset == 0) Stall();
  return ::sync_file_range(fd, offset, count, flags);
}
ssize_t StallingWrite(int fd, const void* data, std::size_t count) {
  if (directOn && ::lseek(fd, 0, SEEK_CUR) == kFirstStep) Stall();
  return ::write(fd, data, count);
}

// Progress shows what is on the device or with the server. Written directly, the first step is
// on the device while the second is on its way; through a share's cache, while the first step
// is still on its way, two first-sized steps are in the file and none on the device. On external
// storage the file has its temporary name meanwhile, and the destination's once it is whole.
TEST_F(SteppedCopyPortTest, ProgressIsWhatTheDeviceHolds) {
  measure::SystemCalls calls = measure::RealSystemCalls();
  calls.fcntl = RecordedFcntl;
  calls.write = StallingWrite;
  calls.syncFileRange = StallingSyncFileRange;
  const struct {
    std::string root;
    std::int64_t inFile;
    std::int64_t reached;
  } cases[] = {
      {external_.root(), kFirstStep, kFirstStep},
      {share_.root(), 2 * kFirstStep, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    directOn = false;
    fs::remove(PathOf("copy.bin"));
    measure::PosixFileSystem port(calls, c.root);
    const measure::SourceFile source = measure::OpenSource(PathOf("source.bin"), calls, c.root);
    measure::DestinationFile destination =
        measure::OpenDestination(PathOf("copy.bin"), source, calls, c.root);

    const std::string during =
        destination.temporary.empty() ? std::string("copy.bin") : destination.temporary;
    std::thread copy([&] { port.CopyFile(source, destination, size() + 1); });
    if (awaiting.try_acquire_for(std::chrono::seconds(60))) {
      EXPECT_EQ(fs::file_size(fs::path(PathOf(during))), static_cast<std::uintmax_t>(c.inFile));
      EXPECT_EQ(fs::exists(PathOf("copy.bin")), destination.temporary.empty());
      EXPECT_EQ(port.WrittenSizeReading(destination)(), c.reached);
      released.release();
    } else {
      ADD_FAILURE() << "the copy never waited for its first step";
    }
    copy.join();
    EXPECT_EQ(port.WrittenSizeReading(destination)(), size());
    EXPECT_EQ(fs::file_size(PathOf("copy.bin")), static_cast<std::uintmax_t>(size()));
    if (!destination.temporary.empty()) {
      EXPECT_FALSE(fs::exists(PathOf(destination.temporary)));
    }
  }
}

// A write that fails mid-way, or a sync that fails, ends the run with the failed-copy error and
// its reason, and leaves no partial file. The message is the same for each; the error keeps
// which call failed for a report.
TEST_F(SteppedCopyPortTest, AFailedWriteOrSyncLeavesNoPartialFile) {
  const struct {
    Event::Kind kind;
    const char* detail;
  } cases[] = {
      {Event::Write, "write: EIO"},
      {Event::DataSync, "fdatasync: EIO"},
      {Event::FolderSync, "fsync: EIO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    SetUp();
    failingKind = c.kind;
    failingErrno = EIO;
    measure::PosixFileSystem port(calls_, external_.root());
    support::RecordingWindow window;
    const std::string from = PathOf("source.bin");
    const std::string to = PathOf("copy.bin");
    window.SetPaths(from, to);
    support::ScriptedClock clock({0, 2500});
    measure::MeasurementState state;
    try {
      measure::RunCopy(state, window, port, clock, {':', '.'});
      ADD_FAILURE() << "the run did not fail";
    } catch (const measure::Exception& error) {
      EXPECT_EQ(error.what(), support::CannotCopy(from, to, "入出力エラーが起きました"));
      EXPECT_EQ(error.detail(), c.detail);
    }
    EXPECT_FALSE(fs::exists(to));
    EXPECT_EQ(window.Results(), support::kEarlierResults);
  }
}

// What the faked calls of the naming do, for the test below.
int sendErrno = 0;       // where set, the copy fails with it after its first write
int noReplaceErrno = 0;  // where set, renameat2 with RENAME_NOREPLACE fails with it
int linkErrno = 0;       // where set, linkat fails with it
int removalErrno = 0;    // where set, unlinkat fails with it
std::string plantedAt;   // where set, another file appears there as the copy is named
ssize_t FailingWrite(int fd, const void* data, std::size_t count) {
  if (written == 0 || sendErrno == 0) return RecordedWrite(fd, data, count);
  errno = sendErrno;
  return -1;
}
int FakeRenameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  if (!plantedAt.empty()) {
    support::WriteFile(plantedAt, "someone else's");
    plantedAt.clear();
  }
  if ((flags & RENAME_NOREPLACE) != 0 && noReplaceErrno != 0) {
    errno = noReplaceErrno;
    return -1;
  }
  return ::renameat2(fromDir, from, toDir, to, flags);
}
int FakeLinkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  if (linkErrno == 0) return ::linkat(fromDir, from, toDir, to, flags);
  errno = linkErrno;
  return -1;
}
int FakeUnlinkat(int dir, const char* name, int flags) {
  if (removalErrno == 0) return ::unlinkat(dir, name, flags);
  errno = removalErrno;
  return -1;
}

// The copy is under a temporary name until its data is on the device, and only then has the
// destination's: named without replacing a file put there meanwhile, also where the file system
// refuses RENAME_NOREPLACE or has no hard links either. A failed copy leaves neither name; one
// whose device is gone says which name it is left under.
TEST_F(SteppedCopyPortTest, TheCopyIsNamedOnceWholeAndNeverOverAnotherFile) {
  measure::SystemCalls calls = calls_;
  calls.write = FailingWrite;
  calls.renameat2 = FakeRenameat2;
  calls.linkat = FakeLinkat;
  calls.unlinkat = FakeUnlinkat;
  const std::string from = PathOf("source.bin");
  const std::string to = PathOf("copy.bin");
  const std::string temporary = PathOf(".copy.bin.luminaka-1.part");
  const std::string taken = support::CannotCopy(from, to, "同じ名前のファイルが既にあります");
  const std::string ioError = support::CannotCopy(from, to, "入出力エラーが起きました");
  const std::string stranded =
      measure::FormatMessage(measure::kCopyStrandedMessage, {ioError, temporary});
  const std::vector<std::string> named{"copy.bin"};
  const std::vector<std::string> none;
  const std::vector<std::string> leftTemporary{".copy.bin.luminaka-1.part"};
  const struct {
    const char* name;
    int send, noReplace, link, removal;
    bool planted;
    bool removalUnsynced;           // the folder's sync fails with EIO
    std::string message;            // empty: the copy succeeds
    std::vector<std::string> left;  // the folder's names afterwards, but the source's
  } cases[] = {
      {"renamed", 0, 0, 0, 0, false, false, "", named},
      {"no RENAME_NOREPLACE: linked", 0, EINVAL, 0, 0, false, false, "", named},
      {"no RENAME_NOREPLACE, no hard links", 0, EINVAL, EPERM, 0, false, false, "", named},
      {"the name taken meanwhile", 0, 0, 0, 0, true, false, taken, named},
      {"the name taken, no RENAME_NOREPLACE", 0, EINVAL, 0, 0, true, false, taken, named},
      {"the name taken, no RENAME_NOREPLACE, no hard links", 0, EINVAL, EPERM, 0, true, false,
       taken, named},
      {"a full device", ENOSPC, 0, 0, 0, false, false,
       support::CannotCopy(from, to, "ディスクの空き領域が足りません"), none},
      {"the device gone, the removal made", EIO, 0, 0, 0, false, false, ioError, none},
      {"the device gone, the removal refused", EIO, 0, 0, EIO, false, false, stranded,
       leftTemporary},
      {"the device gone, the removal not synced", EIO, 0, 0, 0, false, true, stranded, none},
      {"the device gone as the name is given", 0, EIO, 0, EIO, false, false, stranded,
       leftTemporary},
      {"a full device, the removal refused", ENOSPC, 0, 0, EROFS, false, false,
       support::CannotCopy(from, to, "ディスクの空き領域が足りません"), leftTemporary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fs::remove(to);
    sendErrno = c.send;
    noReplaceErrno = c.noReplace;
    linkErrno = c.link;
    removalErrno = c.removal;
    plantedAt = c.planted ? to : "";
    failingKind = Event::FolderSync;
    failingErrno = c.removalUnsynced ? EIO : 0;
    measure::PosixFileSystem port(calls, external_.root());
    support::RecordingWindow window;
    window.SetPaths(from, to);
    support::ScriptedClock clock({0, 2500});
    measure::MeasurementState state;
    std::string message;
    try {
      measure::RunCopy(state, window, port, clock, {':', '.'});
    } catch (const measure::Exception& error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(scratch_.path())) {
      if (entry.path().filename() != "source.bin") left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, c.left);
    if (c.planted) {
      EXPECT_EQ(support::ReadFile(to), "someone else's");
    } else if (c.message.empty()) {
      EXPECT_TRUE(support::ReadFile(to) == content_);
    }
    removalErrno = 0;
    fs::remove(temporary);
  }
}

}  // namespace
