// Stopping a copy: from another thread, also inside a kernel call that would not return by
// itself, on every path the data takes; the run then leaves nothing behind.
#include "measure/posix/copy_stop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "copy_fakes.h"
#include "expected_texts.h"
#include "files.h"
#include "measure/copy_run.h"
#include "measure/errors.h"
#include "measure/file_system.h"
#include "measure/messages.h"
#include "measure/posix/posix_file_system.h"
#include "measure/posix/step_plan.h"
#include "storage_tree.h"

namespace {

namespace fs = std::filesystem;

// A call that moves some data first and then waits in the kernel until a
// signal interrupts it, as a copy from a slow or hanging device does. It
// enters the wait only once the stop was asked for: the request falls
// between the copy's check and its call, and the signal it sent first has
// come and gone.
std::binary_semaphore waiting{0};
std::binary_semaphore requested{0};
std::atomic<int> calls{0};
int hangingPipe[2] = {-1, -1};

// A copy that ignores the stop would wait here again and again; after many
// waits it gives up with an error of its own.
std::atomic<int> waits{0};
std::atomic<bool> gaveUp{false};
ssize_t HangInTheKernel() {
  if (waits++ > 1000) {
    errno = EIO;
    return -1;
  }
  waiting.release();
  (void)requested.try_acquire_for(std::chrono::seconds(5));
  // Nobody ever writes: only a signal ends the wait, or, where none comes, the
  // give-up long after a stop should have taken effect.
  pollfd never{hangingPipe[0], POLLIN, 0};
  if (::poll(&never, 1, 30'000) == 0) gaveUp = true;
  errno = EINTR;
  return -1;
}
ssize_t HangingSendFile(int out, int in, off_t* offset, std::size_t count) {
  if (calls++ == 0) return ::sendfile(out, in, offset, std::min<std::size_t>(count, 4096));
  return HangInTheKernel();
}
ssize_t HangingRead(int fd, void* buffer, std::size_t count) {
  if (calls++ == 0) return ::read(fd, buffer, std::min<std::size_t>(count, 4096));
  return HangInTheKernel();
}
int HangingSyncFileRange(int, off_t, off_t, unsigned int flags) {
  if ((flags & SYNC_FILE_RANGE_WAIT_AFTER) == 0) return 0;
  return HangInTheKernel() < 0 ? -1 : 0;
}

// Runs the timed part on a thread of its own and stops it, once, when it waits
// in the kernel, as the window does.
class StoppingWindow final : public support::CopyingThreadWindow {
 public:
  /// Runs once the copy waits in the kernel, before the request.
  std::function<void()> whileHanging;

 private:
  void Watch(const measure::RunningCopy& running, const EndedWithin& endedWithin) override {
    const auto now = std::chrono::milliseconds(0);
    while (!endedWithin(now) && !waiting.try_acquire_for(std::chrono::milliseconds(10))) {
    }
    if (!endedWithin(now) && whileHanging) whileHanging();
    if (!endedWithin(now)) {
      running.stop();
      requested.release();
    }
  }
};

class CopyStopTest : public testing::Test {
 protected:
  void SetUp() override {
    calls = waits = 0;
    gaveUp = false;
    ASSERT_EQ(::pipe2(hangingPipe, O_CLOEXEC), 0);
    from_ = support::WriteFile(scratch_.path() / "source.bin", content_);
    to_ = scratch_.PathOf("copy.bin");
  }
  void TearDown() override {
    ::close(hangingPipe[0]);
    ::close(hangingPipe[1]);
  }

  // One copy run from the source to the copy, its stamps 2 s apart; note is told of each stamp.
  void Run(measure::CopyWindow& window, measure::FileSystem& port, support::Note note = {}) {
    support::ScriptedClock clock({0, 2000}, std::move(note));
    measure::MeasurementState state;
    measure::RunCopy(state, window, port, clock, {':', '.'});
  }
  // The message of a run that must be stopped.
  std::string StoppedMessage(StoppingWindow& window, measure::FileSystem& port) {
    window.recorded().SetPaths(from_, to_);
    try {
      Run(window, port);
      ADD_FAILURE() << "the run was not stopped";
    } catch (const measure::ECopyStopped& stopped) {
      return stopped.what();
    }
    return {};
  }

  support::ScratchFolder scratch_{"luminaka-stop"};
  support::ExternalStorageTree external_{support::DeviceOf(scratch_.path().string())};
  // More than one step of a written-through copy, so that one is waited for.
  static const std::string& Content() {
    static const std::string content =
        support::RandomContent(static_cast<std::size_t>(4 * measure::kFirstStep + 100'000), 3);
    return content;
  }
  const std::string& content_ = Content();
  std::string from_;
  std::string to_;
};

TEST_F(CopyStopTest, AStopEndsTheCopyInsideAKernelCallAndLeavesNothing) {
  const auto with = [](auto change) {
    measure::SystemCalls changed = measure::RealSystemCalls();
    change(changed);
    return changed;
  };
  const struct {
    const char* name;
    measure::SystemCalls calls;
    bool external;
  } cases[] = {
      {"sendfile", with([](measure::SystemCalls& c) { c.sendFile = HangingSendFile; }), false},
      {"the read/write fall-back", with([](measure::SystemCalls& c) {
         c.sendFile = support::RefusedSendFile;
         c.read = HangingRead;
       }),
       false},
      {"a written-through copy's read", with([](measure::SystemCalls& c) { c.read = HangingRead; }),
       true},
      {"a step written through the cache", with([](measure::SystemCalls& c) {
         c.fcntl = support::RefusedDirectFcntl;
         c.syncFileRange = HangingSyncFileRange;
       }),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls = waits = 0;
    gaveUp = false;
    measure::PosixFileSystem port(c.calls, c.external ? external_.root() : "/nonexistent");
    StoppingWindow window;
    EXPECT_EQ(StoppedMessage(window, port),
              measure::FormatMessage(measure::kCopyStoppedMessage, {to_}));
    EXPECT_EQ(waits, 1) << "the copy went on waiting after it was asked to stop";
    EXPECT_FALSE(gaveUp) << "the stop did not interrupt the kernel call";
    EXPECT_FALSE(fs::exists(to_));
    EXPECT_TRUE(support::ReadFile(from_) == content_);
    EXPECT_EQ(window.recorded().Results(), support::kEarlierResults);
    EXPECT_TRUE(window.recorded().enabled());
  }
}

// Where a stop is asked for, for the test below: inside one of the copy's last calls, once the
// port's copy has returned, or after the end stamp.
enum class StopAt { Close, DataSync, FolderSync, AfterTheCopy, AfterTheEndStamp, ClosingAfterIt };
StopAt stopAt = StopAt::Close;
bool timing = false;  // between the two stamps
std::function<void()> stopTheRun;

void StopIfAt(StopAt here) {
  if (!timing || stopAt != here || !stopTheRun) return;
  stopTheRun();
  stopTheRun = nullptr;
}
int StopInClose(int fd) {
  StopIfAt(StopAt::Close);
  return ::close(fd);
}
int StopInDataSync(int fd) {
  StopIfAt(StopAt::DataSync);
  return ::fdatasync(fd);
}
int StopInFolderSync(int fd) {
  StopIfAt(StopAt::FolderSync);
  return ::fsync(fd);
}

// The window's stop, kept for the calls above; asked itself once the timed part is over where
// that is the place.
class StopAskingWindow final : public measure::CopyWindow {
 public:
  std::string ReadBox(measure::Box box) override { return recorded.ReadBox(box); }
  void WriteBox(measure::Box box, const std::string& text) override {
    recorded.WriteBox(box, text);
  }
  void EnableCopyButton(bool enabled) noexcept override { recorded.EnableCopyButton(enabled); }
  void RunTimed(const std::function<void()>& timed, const measure::RunningCopy& running) override {
    stopTheRun = running.stop;
    timed();
    stopTheRun = nullptr;
    if (stopAt == StopAt::AfterTheEndStamp || stopAt == StopAt::ClosingAfterIt) running.stop();
    if (stopAt == StopAt::ClosingAfterIt) throw Closing{};
  }
  // What a window that closes throws past the run.
  struct Closing {};
  support::RecordingWindow recorded;
};

// The port's copy, with a stop asked for right after it returned, before the end stamp.
class StopAfterTheCopy final : public support::PassThroughFileSystem {
 public:
  using PassThroughFileSystem::PassThroughFileSystem;
  std::int64_t CopyFile(const measure::Source& source, measure::Destination& destination,
                        std::int64_t limit) override {
    const std::int64_t copied = PassThroughFileSystem::CopyFile(source, destination, limit);
    StopIfAt(StopAt::AfterTheCopy);
    return copied;
  }
};

// The copy's last calls can take longest of all (a network share's close writes out what it
// kept back, external storage's syncs wait for the device): a stop asked inside one of them, or
// at any point before the end stamp, stops the run and leaves nothing; one asked after the
// stamp finds a finished copy.
TEST_F(CopyStopTest, AStopBeforeTheEndStampStopsTheCopyAndOneAfterItChangesNothing) {
  measure::SystemCalls stopping = measure::RealSystemCalls();
  stopping.close = StopInClose;
  stopping.fdatasync = StopInDataSync;
  stopping.fsync = StopInFolderSync;
  measure::SystemCalls noInterrupt = stopping;
  noInterrupt.timerSettime = [](timer_t, int, const itimerspec*, itimerspec*) {
    errno = EINVAL;
    return -1;
  };
  const struct {
    const char* name;
    StopAt at;
    bool external;
    const measure::SystemCalls& calls;
    bool stopped;
  } cases[] = {
      {"inside the close", StopAt::Close, false, stopping, true},
      {"inside the close of a written-through copy", StopAt::Close, true, stopping, true},
      {"inside the last data sync", StopAt::DataSync, true, stopping, true},
      {"inside the sync of the folder", StopAt::FolderSync, true, stopping, true},
      {"inside the close, nothing to interrupt it", StopAt::Close, false, noInterrupt, true},
      {"after the port's copy returned", StopAt::AfterTheCopy, false, stopping, true},
      {"after the end stamp", StopAt::AfterTheEndStamp, true, stopping, false},
      {"after the end stamp, the window closing", StopAt::ClosingAfterIt, true, stopping, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(to_);
    stopAt = c.at;
    StopAfterTheCopy port({}, c.calls, c.external ? external_.root() : "/nonexistent");
    StopAskingWindow window;
    window.recorded.SetPaths(from_, to_);
    std::string message;
    try {
      Run(window, port, [](const std::string&) { timing = !timing; });
    } catch (const measure::ECopyStopped& stopped) {
      message = stopped.what();
    } catch (const StopAskingWindow::Closing&) {
      EXPECT_EQ(c.at, StopAt::ClosingAfterIt);
    }
    timing = false;
    if (c.stopped) {
      EXPECT_EQ(message, measure::FormatMessage(measure::kCopyStoppedMessage, {to_}));
      EXPECT_FALSE(fs::exists(to_));
      EXPECT_EQ(window.recorded.Results(), support::kEarlierResults);
    } else {
      EXPECT_EQ(message, "");
      EXPECT_TRUE(support::ReadFile(to_) == content_);
      if (c.at != StopAt::ClosingAfterIt) {
        EXPECT_EQ(window.recorded.Results().at(measure::Box::EditSize),
                  std::to_string(content_.size()));
      }
    }
    EXPECT_TRUE(window.recorded.enabled());
  }
}

// The port keeps its own promise: its copy ends as stopped once a stop was asked before it
// returned, whoever takes the stamps.
TEST_F(CopyStopTest, ThePortsCopyIsStoppedByARequestInsideItsLastCalls) {
  measure::SystemCalls stopping = measure::RealSystemCalls();
  stopping.close = StopInClose;
  stopping.fdatasync = StopInDataSync;
  stopping.fsync = StopInFolderSync;
  const struct {
    const char* name;
    StopAt at;
    bool external;
  } cases[] = {
      {"the close", StopAt::Close, false},
      {"the close of a written-through copy", StopAt::Close, true},
      {"the last data sync", StopAt::DataSync, true},
      {"the sync of the folder", StopAt::FolderSync, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(to_);
    stopAt = c.at;
    measure::PosixFileSystem port(stopping, c.external ? external_.root() : "/nonexistent");
    const std::unique_ptr<measure::Source> source = port.OpenSource(from_);
    const std::unique_ptr<measure::Destination> destination = port.OpenDestination(to_, *source);
    port.ReadySource(*source, *destination);
    stopTheRun = [&port, &destination] { port.StopCopy(*destination); };
    timing = true;
    EXPECT_THROW(port.CopyFile(*source, *destination, source->Size() + 1), measure::ECopyStopped);
    timing = false;
    EXPECT_EQ(stopTheRun, nullptr) << "no stop was asked";
    stopTheRun = nullptr;
  }
}

int ReadOnlyUnlinkat(int, const char*, int) {
  errno = EROFS;
  return -1;
}
// A stick pulled while the copy waits: the removal finds the device gone.
int GoneUnlinkat(int, const char*, int) {
  errno = EIO;
  return -1;
}

// The stop message says what became of the partial copy: removed, left alone
// where its name stands for another file by now, or not removed and why.
TEST_F(CopyStopTest, TheMessageSaysWhatBecameOfThePartialCopy) {
  measure::SystemCalls hanging = measure::RealSystemCalls();
  hanging.sendFile = HangingSendFile;
  // A written-through copy reads the source into its own buffer.
  hanging.read = HangingRead;
  measure::SystemCalls readOnly = hanging;
  readOnly.unlinkat = ReadOnlyUnlinkat;
  measure::SystemCalls pulled = hanging;
  pulled.unlinkat = GoneUnlinkat;
  const std::string moved = scratch_.PathOf("moved.bin");
  const std::string temporary = scratch_.PathOf(".copy.bin.luminaka-1.part");
  const struct {
    const char* name;
    const measure::SystemCalls& calls;
    bool replaced;
    std::string message;
    bool copyThere;
    bool external = false;
  } cases[] = {
      {"removed", hanging, false, measure::FormatMessage(measure::kCopyStoppedMessage, {to_}),
       false},
      {"its name taken by another file", hanging, true,
       measure::FormatMessage(measure::kCopyStoppedReplacedMessage, {to_}), true},
      {"a device remounted read-only", readOnly, false,
       measure::FormatMessage(measure::kCopyStoppedLeftMessage, {to_, measure::ReasonText(EROFS)}),
       true},
      {"a stick pulled, the copy left under its temporary name", pulled, false,
       measure::FormatMessage(measure::kCopyStoppedStrandedMessage, {to_, temporary}), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls = waits = 0;
    fs::remove(to_);
    measure::PosixFileSystem port(c.calls, c.external ? external_.root() : "/nonexistent");
    StoppingWindow window;
    if (c.replaced) {
      window.whileHanging = [&] {
        fs::rename(to_, moved);
        support::WriteFile(to_, "someone else's");
      };
    }
    EXPECT_EQ(StoppedMessage(window, port), c.message);
    EXPECT_EQ(fs::exists(to_), c.copyThere);
    if (c.replaced) {
      EXPECT_EQ(support::ReadFile(to_), "someone else's");
    }
  }
}

int NoTimerLeft(clockid_t, sigevent*, timer_t*) {
  errno = EAGAIN;
  return -1;
}
// The handler of one signal refused, the others' set.
int refusedSignal = 0;
int RefusingSigaction(int signal, const struct sigaction* action, struct sigaction* old) {
  if (signal == refusedSignal && action != nullptr) {
    errno = EINVAL;
    return -1;
  }
  return ::sigaction(signal, action, old);
}

// A copy that nothing could interrupt, or that a file-size limit would end the program in, does
// not begin: the run says why and leaves nothing.
TEST_F(CopyStopTest, ACopyThatCouldNotBeStoppedDoesNotBegin) {
  measure::SystemCalls noTimer = measure::RealSystemCalls();
  noTimer.timerCreate = NoTimerLeft;
  measure::SystemCalls noHandler = measure::RealSystemCalls();
  noHandler.sigaction = RefusingSigaction;
  const struct {
    const char* name;
    const measure::SystemCalls& calls;
    int refused;
    int error;
  } cases[] = {
      {"no timer left", noTimer, 0, EAGAIN},
      {"the interrupting signal's handler refused", noHandler, SIGRTMIN, EINVAL},
      {"the file-size signal's handler refused", noHandler, SIGXFSZ, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    refusedSignal = c.refused;
    measure::PosixFileSystem port(c.calls, "/nonexistent");
    support::RecordingWindow window;
    window.SetPaths(from_, to_);
    try {
      Run(window, port);
      ADD_FAILURE() << "the copy ran";
    } catch (const measure::ECopyError& error) {
      EXPECT_EQ(error.what(), support::CannotCopy(from_, to_, measure::ReasonText(c.error)));
    }
    EXPECT_FALSE(fs::exists(to_));
    EXPECT_EQ(window.Results(), support::kEarlierResults);
  }
  refusedSignal = 0;
}

// What readies the stop (the thread's id, the signal's handler, the timer) is
// done while the source is readied, before the first stamp, on the thread that
// copies: between the stamps lies the copy alone.
std::vector<std::string>* readyingCalls = nullptr;
pid_t NotedGettid() {
  readyingCalls->push_back("gettid");
  return measure::RealSystemCalls().gettid();
}
int NotedSigaction(int signal, const struct sigaction* action, struct sigaction* old) {
  if (signal == SIGRTMIN) readyingCalls->push_back("sigaction");
  return measure::RealSystemCalls().sigaction(signal, action, old);
}
int NotedTimerCreate(clockid_t clock, sigevent* event, timer_t* timer) {
  readyingCalls->push_back("timer_create");
  return measure::RealSystemCalls().timerCreate(clock, event, timer);
}

TEST_F(CopyStopTest, TheStopIsReadiedBeforeTheFirstStamp) {
  std::vector<std::string> calls;
  readyingCalls = &calls;
  measure::SystemCalls noting = measure::RealSystemCalls();
  noting.gettid = NotedGettid;
  noting.sigaction = NotedSigaction;
  noting.timerCreate = NotedTimerCreate;
  measure::PosixFileSystem port(noting, "/nonexistent");
  support::RecordingWindow window;
  window.SetPaths(from_, to_);
  // A thread of its own, which has not copied before, as the window's copy runs on.
  std::thread([&] {
    Run(window, port, [&calls](const std::string& call) { calls.push_back(call); });
  }).join();
  readyingCalls = nullptr;
  EXPECT_EQ(calls,
            (std::vector<std::string>{"gettid", "sigaction", "timer_create", "stamp", "stamp"}));
}

// A stop asked for before the copy has begun is kept, and is for that copy
// alone: a copy into another destination runs.
TEST_F(CopyStopTest, AStopIsForItsOwnCopyAndKeptUntilItBegins) {
  measure::PosixFileSystem port;
  const std::unique_ptr<measure::Source> source = port.OpenSource(from_);
  const std::unique_ptr<measure::Destination> stopped = port.OpenDestination(to_, *source);
  port.StopCopy(*stopped);
  const std::string other = scratch_.PathOf("other.bin");
  const std::unique_ptr<measure::Destination> running = port.OpenDestination(other, *source);
  EXPECT_EQ(port.CopyFile(*source, *running, source->Size() + 1), source->Size());
  EXPECT_TRUE(support::ReadFile(other) == content_);
  EXPECT_THROW(port.CopyFile(*source, *stopped, source->Size() + 1), measure::ECopyStopped);
}

}  // namespace
