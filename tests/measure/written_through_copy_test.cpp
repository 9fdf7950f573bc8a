// The written-through copy: streamed in steps sized by the device's time, never more than two of
// them in memory, on the device and out of the cache when it returns, and every failure of the way
// there reported.
#include "measure/posix/written_through_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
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
  enum Kind { Write, StartWriteBack, AwaitWriteBack, DataSync, FolderSync, FileSystemSync, Drop };
  Kind kind;
  std::int64_t from = 0;
  std::int64_t to = 0;
  int fd = -1;  // the file a sync was for
};
std::vector<Event> events;
std::int64_t written = 0;
int failingErrno = 0;        // the errno the failing call gives
Event::Kind failingKind{};   // which call fails
int refusedRangesErrno = 0;  // where set, ranged write-back is not offered at all
int failingFd = -1;          // where set, the call fails only for this file

bool Fails(Event::Kind kind, int fd = -1) {
  if (failingErrno == 0 || failingKind != kind || (failingFd >= 0 && fd != failingFd)) return false;
  errno = failingErrno;
  return true;
}
ssize_t RecordedSendFile(int out, int in, off_t* offset, std::size_t count) {
  events.push_back({Event::Write, written, written + static_cast<std::int64_t>(count)});
  const ssize_t sent = ::sendfile(out, in, offset, count);
  if (sent > 0) written += sent;
  return sent;
}
int RecordedSyncFileRange(int, off_t offset, off_t count, unsigned int flags) {
  if (refusedRangesErrno != 0) {
    errno = refusedRangesErrno;
    return -1;
  }
  const auto kind =
      (flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0 ? Event::AwaitWriteBack : Event::StartWriteBack;
  events.push_back({kind, offset, offset + count});
  return Fails(kind) ? -1 : 0;
}
int RecordedFdatasync(int fd) {
  events.push_back({Event::DataSync, 0, written, fd});
  return Fails(Event::DataSync, fd) ? -1 : 0;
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
  calls.sendFile = RecordedSendFile;
  calls.syncFileRange = RecordedSyncFileRange;
  calls.fdatasync = RecordedFdatasync;
  calls.fsync = RecordedFsync;
  calls.syncfs = RecordedSyncfs;
  calls.fadvise = RecordedFadvise;
  return calls;
}

class WrittenThroughTest : public testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    written = 0;
    failingErrno = refusedRangesErrno = 0;
    failingFd = -1;
    support::WriteFile(scratch_.path() / "source.bin", content_);
  }

  // Copies into a fresh file; returns the count and leaves the bytes in copied_.
  std::int64_t Copy(const measure::WriteThrough& through) { return Copy(through, calls_, stop_); }
  std::int64_t Copy(const measure::WriteThrough& through, const measure::SystemCalls& calls,
                    const measure::CopyStop& stop) {
    const measure::Descriptor in(::open(PathOf("source.bin").c_str(), O_RDONLY | O_CLOEXEC));
    const measure::Descriptor out(
        ::open(PathOf("copy.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const std::int64_t count =
        measure::CopyWrittenThrough(in.get(), out.get(), size() + 1, through, calls, stop);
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

// A device at a given rate, in a time of its own: it takes each started
// write-back in turn, a data sync waits for all that was written, and writing
// into the cache takes no time. It may slow down at a set time, and a stop
// comes at a set time.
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
  double stoppedAt = -1;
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
  void AdvanceTo(double time) {
    now = std::max(now, time);
    if (stop != nullptr && now >= stopAt && stoppedAt < 0) {
      stoppedAt = now;
      stop->Request();
    }
  }
  void Look() {
    mostAwaitingSeconds = std::max(
        mostAwaitingSeconds, std::max(freeAt, now) - now + (written - given) / bytesPerSecond);
  }
};
ModelDevice model;

ssize_t ModelSendFile(int out, int in, off_t* offset, std::size_t count) {
  model.Look();
  const ssize_t sent = RecordedSendFile(out, in, offset, count);
  model.Look();
  model.AdvanceTo(model.now);
  return sent;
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
  calls.sendFile = ModelSendFile;
  calls.syncFileRange = ModelSyncFileRange;
  calls.fdatasync = ModelFdatasync;
  calls.clockGettime = ModelClock;
  return calls;
}

constexpr double kMiB = 1 << 20;

// On a fast disk, once a step of kTellingStep showed its rate, each step's
// write-back starts right after it is written and the step before it is
// awaited then, so that at no write more than two steps wait for the device;
// the whole file, size included, is synced before the copy returns. Steps
// begin small, never exceed the largest, and never split a page; nothing of
// the copy stays in the cache.
TEST_F(WrittenThroughTest, StreamsStepByStepAndSyncsTheEnd) {
  model = {};
  model.bytesPerSecond = 1000 * kMiB;
  const measure::WriteThrough through;
  EXPECT_EQ(Copy(through, ModelCalls(), stop_), size());
  EXPECT_TRUE(copied_ == content_);

  const auto starts = Only(Event::StartWriteBack);
  ASSERT_GE(starts.size(), 2u);
  EXPECT_EQ(starts.front().from, 0);
  EXPECT_EQ(starts.front().to, kFirstStep);
  EXPECT_EQ(starts.back().to, size());
  for (std::size_t step = 0; step < starts.size(); ++step) {
    SCOPED_TRACE(step);
    const std::int64_t bytes = starts[step].to - starts[step].from;
    EXPECT_LE(bytes, kLargestStep);
    if (step + 1 < starts.size()) {
      EXPECT_EQ(bytes % measure::kStepUnit, 0);
      EXPECT_EQ(starts[step + 1].from, starts[step].to);
    }
  }
  EXPECT_GE(std::count_if(starts.begin(), starts.end(),
                          [](const Event& e) { return e.to - e.from == kLargestStep; }),
            1)
      << "no step went whole";
  std::int64_t awaited = 0;
  std::int64_t started = 0;
  std::int64_t startedBefore = 0;  // the step started before the last one
  bool wholeSteps = false;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    SCOPED_TRACE(i);
    if (e.kind == Event::Write) {
      EXPECT_LE(std::min(e.to, size()) - awaited, 2 * kLargestStep);
    }
    if (e.kind == Event::Write && e.from == started && wholeSteps) {
      EXPECT_EQ(awaited, startedBefore) << "a step was written before the one two back was done";
    }
    if (e.kind == Event::StartWriteBack) {
      EXPECT_EQ(e.from, started) << "a step's write-back did not start right after it was written";
      wholeSteps = wholeSteps || e.to - e.from > measure::kTellingStep;
      startedBefore = started;
      started = e.to;
    }
    if (e.kind == Event::AwaitWriteBack) {
      EXPECT_EQ(e.from, awaited);
      awaited = e.to;
    }
  }
  EXPECT_EQ(awaited, starts.back().from);
  ASSERT_EQ(Only(Event::DataSync).size(), 1u);
  EXPECT_EQ(Only(Event::DataSync).back().to, size());
  EXPECT_EQ(events.back().kind, Event::Drop);
  EXPECT_EQ(events.back().from, 0);
  EXPECT_EQ(events.back().to, 0) << "the whole file is dropped last";
  EXPECT_EQ(through.onDevice->load(), size());
}

// Through FUSE, and on file systems without ranged write-back, each step is
// synced as a whole and dropped from the cache before the next is written.
TEST_F(WrittenThroughTest, SyncsEveryStepWhereRangesCannotBeSent) {
  const struct {
    const char* name;
    measure::StepFlush flush;
    int refused;
  } cases[] = {
      {"a FUSE file", measure::StepFlush::Sync, 0},
      {"no ranged write-back", measure::StepFlush::WriteBack, EINVAL},
      {"a pipe-like file", measure::StepFlush::WriteBack, ESPIPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    refusedRangesErrno = c.refused;
    measure::WriteThrough through;
    through.flush = c.flush;
    EXPECT_EQ(Copy(through), size());
    EXPECT_TRUE(copied_ == content_);
    std::int64_t synced = 0;
    std::int64_t dropped = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const Event& e = events[i];
      // A step's first write; a step may take more than one.
      const bool startsStep = i == 0 || events[i - 1].kind != Event::Write;
      if (e.kind == Event::Write && startsStep && e.from > synced) {
        ADD_FAILURE() << "bytes " << synced << " to " << e.from << " were not synced before "
                      << "the next step";
      }
      if (e.kind == Event::DataSync) synced = e.to;
      if (e.kind == Event::Drop && e.to != 0) {
        EXPECT_EQ(e.from, dropped);
        dropped = e.to;
      }
    }
    EXPECT_GT(Only(Event::DataSync).size(), 2u);
    EXPECT_EQ(synced, size());
    EXPECT_TRUE(Only(Event::StartWriteBack).empty());
  }
}

// Beneath a FUSE file system lie caches of their own (a disk image, the mirrored file, the
// folder a daemon writes in): each is synced right after every sync of the copy, a file by a
// data sync and a folder by a sync of its file system, and a device error there fails the copy.
TEST_F(WrittenThroughTest, TheCachesBeneathAreSyncedAfterEveryStep) {
  support::WriteFile(PathOf("disk.img"), "image");
  const auto throughHolders = [this] {
    measure::WriteThrough through;
    through.flush = measure::StepFlush::Sync;
    through.holders.push_back(measure::OpenCacheHolder(PathOf("disk.img"), calls_));
    through.holders.push_back(measure::OpenCacheHolder(scratch_.path().string(), calls_));
    return through;
  };
  const measure::WriteThrough through = throughHolders();
  const int image = through.holders[0].descriptor.get();
  const int folder = through.holders[1].descriptor.get();
  ASSERT_GE(image, 0);
  ASSERT_GE(folder, 0);
  EXPECT_EQ(Copy(through), size());
  std::size_t copySyncs = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    if (e.kind != Event::DataSync || e.fd == image) continue;
    ++copySyncs;
    SCOPED_TRACE(i);
    ASSERT_LT(i + 2, events.size());
    EXPECT_EQ(events[i + 1].kind, Event::DataSync);
    EXPECT_EQ(events[i + 1].fd, image);
    EXPECT_EQ(events[i + 2].kind, Event::FileSystemSync);
    EXPECT_EQ(events[i + 2].fd, folder);
  }
  EXPECT_GT(copySyncs, 2u);

  for (const Event::Kind kind : {Event::DataSync, Event::FileSystemSync}) {
    SetUp();
    const measure::WriteThrough failing = throughHolders();
    failingKind = kind;
    failingErrno = EIO;
    failingFd = failing.holders[kind == Event::DataSync ? 0 : 1].descriptor.get();
    try {
      Copy(failing);
      ADD_FAILURE() << "the copy did not fail";
    } catch (const measure::CopyDataFailure& failure) {
      EXPECT_EQ(failure.errorNumber, EIO);
    }
  }
}

// Only files, block devices and folders are opened as caches: opening a FIFO would wait for a
// writer, and opening some other device can start what it drives.
TEST_F(WrittenThroughTest, OnlyFilesDevicesAndFoldersAreOpenedAsCaches) {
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

// Steps are sized by the device's time: at no moment does more wait for the
// device than it takes in a few hundred milliseconds, a stop leaves the device
// no more than that to finish, and the device never waits for the copy.
TEST_F(WrittenThroughTest, StepsTakeTheDeviceAFractionOfASecond) {
  const measure::SystemCalls calls = ModelCalls();
  for (const double rate : {1 * kMiB, 2 * kMiB, 20 * kMiB, 1000 * kMiB}) {
    for (const measure::StepFlush flush :
         {measure::StepFlush::WriteBack, measure::StepFlush::Sync}) {
      SCOPED_TRACE(testing::Message() << rate / kMiB << " MiB/s, "
                                      << (flush == measure::StepFlush::Sync ? "synced" : "ranges"));
      SetUp();
      measure::CopyStop stop;
      model = {};
      model.bytesPerSecond = rate;
      const double deviceSeconds = static_cast<double>(size()) / rate;
      measure::WriteThrough through;
      through.flush = flush;
      EXPECT_EQ(Copy(through, calls, stop), size());
      EXPECT_LE(model.mostAwaitingSeconds, 0.3);
      if (flush == measure::StepFlush::WriteBack) {
        EXPECT_GE(deviceSeconds / model.now, 0.99) << "the device waited for the copy";
      }

      // Stopped halfway: the copy ends, and the device is done, a fraction of a second later.
      SetUp();
      model = {};
      model.bytesPerSecond = rate;
      model.stop = &stop;
      model.stopAt = deviceSeconds / 2;
      try {
        Copy(through, calls, stop);
        ADD_FAILURE() << "the copy was not stopped";
      } catch (const measure::CopyDataFailure& failure) {
        EXPECT_EQ(failure.errorNumber, ECANCELED);
      }
      EXPECT_LE(std::max(model.now, model.freeAt) - model.stoppedAt, 0.3);
    }
  }
}

// Below a fast disk's rate a step goes to the device in parts, each started
// once the device has taken enough of the older ones that no more than
// kMostInFlight is on its way; the device is never left waiting, and a stick
// that has just fallen to a twentieth of its rate, or a device just below a
// fast disk's rate that falls to 1 MiB/s, is left less than a second's work
// by a stop a fifth of a second later.
TEST_F(WrittenThroughTest, ASlowerDeviceGetsItsStepsInPartsAndStopsWithinASecond) {
  const struct {
    const char* name;
    double bytesPerSecond;
    double slowerBytesPerSecond;
  } cases[] = {
      {"a stick at 20 MiB/s", 20 * kMiB, 20 * kMiB},
      {"a stick falling from 20 MiB/s to 1 MiB/s", 20 * kMiB, 1 * kMiB},
      {"a disk falling from 90 MB/s to 1 MiB/s", 90e6, 1 * kMiB},
  };
  const measure::SystemCalls calls = ModelCalls();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    model = {};
    model.bytesPerSecond = c.bytesPerSecond;
    model.slowsAt = 0.3;
    model.slowerBytesPerSecond = c.slowerBytesPerSecond;
    const bool slows = c.slowerBytesPerSecond < c.bytesPerSecond;
    measure::CopyStop stop;
    if (slows) {
      model.stop = &stop;
      model.stopAt = 0.5;
    }
    const measure::WriteThrough through;
    try {
      EXPECT_EQ(Copy(through, calls, stop), size());
      EXPECT_FALSE(slows) << "the copy was not stopped";
      EXPECT_TRUE(copied_ == content_);
      EXPECT_GE(static_cast<double>(size()) / c.bytesPerSecond / model.now, 0.99)
          << "the device waited for the copy";
    } catch (const measure::CopyDataFailure& failure) {
      EXPECT_TRUE(slows) << "the copy failed";
      EXPECT_EQ(failure.errorNumber, ECANCELED);
      EXPECT_LE(std::max(model.now, model.freeAt) - model.stoppedAt, 1.0)
          << "the device still had that much to do";
    }
    std::int64_t awaited = 0;
    std::int64_t started = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const Event& e = events[i];
      SCOPED_TRACE(i);
      if (e.kind == Event::StartWriteBack) {
        EXPECT_EQ(e.from, started);
        EXPECT_LE(e.to - e.from, measure::kPart);
        EXPECT_LE(e.to - awaited, measure::kMostInFlight) << "on its way to the device";
        started = e.to;
      }
      if (e.kind == Event::AwaitWriteBack) {
        EXPECT_EQ(e.from, awaited);
        awaited = e.to;
      }
    }
  }
}

// A device goes whole steps until a step shows less than a fast disk's rate, and then in parts:
// a fast burst over a short step, as a stick's cache or the throttle passes, leaves it in parts;
// only a step of kTellingStep or more at that rate brings the whole steps back.
TEST(StepPlanTest, PartsFromTheFirstSlowStepUntilALongOneIsFast) {
  constexpr std::int64_t kMillisecond = 1'000'000;
  const struct {
    const char* name;
    std::int64_t bytes;
    std::int64_t nanoseconds;
    bool inParts;
  } steps[] = {
      {"a fast first step", kFirstStep, kMillisecond / 10, false},
      {"a step at 20 MB/s", 2'000'000, 100 * kMillisecond, true},
      {"a short fast burst", measure::kTellingStep / 2, kMillisecond, true},
      {"a long step at 105 MB/s", measure::kTellingStep, 40 * kMillisecond, false},
      {"a short slow step", kFirstStep, 100 * kMillisecond, true},
  };
  measure::StepPlan plan;
  EXPECT_FALSE(plan.InParts());
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    plan.Took(step.bytes, step.nanoseconds);
    EXPECT_EQ(plan.InParts(), step.inParts);
  }
}

// An error the device reports on the way, or at the last sync, fails the copy
// with that error.
TEST_F(WrittenThroughTest, AFailedWriteBackOrSyncFailsTheCopy) {
  const struct {
    const char* name;
    Event::Kind kind;
    int error;
  } cases[] = {
      {"starting a step's write-back", Event::StartWriteBack, ENOSPC},
      {"waiting for a step", Event::AwaitWriteBack, EIO},
      {"the last data sync", Event::DataSync, EIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    failingKind = c.kind;
    failingErrno = c.error;
    try {
      Copy(measure::WriteThrough{});
      ADD_FAILURE() << "the copy did not fail";
    } catch (const measure::CopyDataFailure& failure) {
      EXPECT_EQ(failure.errorNumber, c.error);
    }
  }
}

TEST_F(WrittenThroughTest, TheNameGoesToTheDeviceByItsFolderOrElseByTheFileSystem) {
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
    measure::WriteThrough through;
    if (c.folderOpen) through.folder = measure::Descriptor(::open(".", O_RDONLY | O_DIRECTORY));
    int thrown = 0;
    try {
      measure::SyncName(through, file.get(), calls_);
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
// holds; elsewhere nothing is synced at all.
class WrittenThroughPortTest : public WrittenThroughTest {
 protected:
  support::ExternalStorageTree external_{support::DeviceOf(scratch_.path().string())};
  support::NetworkShareTree share_{scratch_.path().string()};
};

// Onto external storage the copy is written through, synced and its name synced; onto a share
// its steps go to the server as they are written and the close does the rest, as for any copy
// there, with nothing synced; onto an internal disk it goes into the cache in one. A copy onto
// external storage or a share, which may take long or stall, is watched from the start.
TEST_F(WrittenThroughPortTest, ExternalStorageAndSharesAreSentOnAsTheCopyGoes) {
  const struct {
    const char* name;
    std::string root;
    bool stepped;
    std::size_t syncs;
    bool watched;
  } cases[] = {
      {"internal", "/nonexistent", false, 0, false},
      {"external", external_.root(), true, 1, true},
      {"a share", share_.root(), true, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fs::remove(PathOf("copy.bin"));
    measure::PosixFileSystem port(calls_, c.root);
    const measure::SourceFile source = measure::OpenSource(PathOf("source.bin"), calls_, c.root);
    measure::DestinationFile destination =
        measure::OpenDestination(PathOf("copy.bin"), source, calls_, c.root);
    EXPECT_EQ(destination.writeThrough.has_value(), c.stepped);
    EXPECT_EQ(destination.guard.Watching(), c.watched);
    EXPECT_EQ(port.CopyFile(source, destination, size() + 1), size());
    EXPECT_TRUE(support::ReadFile(PathOf("copy.bin")) == content_);
    EXPECT_EQ(Only(Event::DataSync).size(), c.syncs);
    EXPECT_EQ(Only(Event::FolderSync).size(), c.syncs);
    EXPECT_TRUE(Only(Event::FileSystemSync).empty());
    EXPECT_EQ(Only(Event::AwaitWriteBack).empty(), !c.stepped);
    // With nothing synced, the last step is awaited before the close.
    if (c.stepped && c.syncs == 0) {
      EXPECT_EQ(Only(Event::AwaitWriteBack).back().to, size());
    }
    EXPECT_EQ(port.WrittenSizeReading(destination)(), size());
  }
}

std::binary_semaphore awaiting{0};
std::binary_semaphore released{0};
int StallingSyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) {
  if ((flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0 && offset == 0) {
    awaiting.release();
    released.acquire();
  }
  return ::sync_file_range(fd, offset, count, flags);
}

// Progress shows what is on the device or with the server: while the first step is still on
// its way, two first-sized steps are in the file and none on the device. On external storage
// the file has its temporary name meanwhile, and the destination's once it is whole.
TEST_F(WrittenThroughPortTest, ProgressIsWhatTheDeviceHolds) {
  measure::SystemCalls calls = measure::RealSystemCalls();
  calls.syncFileRange = StallingSyncFileRange;
  for (const std::string& root : {external_.root(), share_.root()}) {
    SCOPED_TRACE(root);
    fs::remove(PathOf("copy.bin"));
    measure::PosixFileSystem port(calls, root);
    const measure::SourceFile source = measure::OpenSource(PathOf("source.bin"), calls, root);
    measure::DestinationFile destination =
        measure::OpenDestination(PathOf("copy.bin"), source, calls, root);

    const std::string during =
        destination.temporary.empty() ? std::string("copy.bin") : destination.temporary;
    std::thread copy([&] { port.CopyFile(source, destination, size() + 1); });
    if (awaiting.try_acquire_for(std::chrono::seconds(60))) {
      EXPECT_EQ(fs::file_size(fs::path(PathOf(during))),
                static_cast<std::uintmax_t>(2 * kFirstStep));
      EXPECT_EQ(fs::exists(PathOf("copy.bin")), destination.temporary.empty());
      EXPECT_EQ(port.WrittenSizeReading(destination)(), 0);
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

// A sync that fails ends the run with the failed-copy error and its reason, and
// leaves no partial file.
TEST_F(WrittenThroughPortTest, AFailedSyncLeavesNoPartialFile) {
  for (const Event::Kind kind : {Event::AwaitWriteBack, Event::DataSync, Event::FolderSync}) {
    SCOPED_TRACE(kind);
    SetUp();
    failingKind = kind;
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
ssize_t FailingSendFile(int out, int in, off_t* offset, std::size_t count) {
  if (written == 0 || sendErrno == 0) return RecordedSendFile(out, in, offset, count);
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
TEST_F(WrittenThroughPortTest, TheCopyIsNamedOnceWholeAndNeverOverAnotherFile) {
  measure::SystemCalls calls = calls_;
  calls.sendFile = FailingSendFile;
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
