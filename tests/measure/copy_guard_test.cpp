// The copy guard: a process that ends with its copy unfinished, however it ends, leaves no
// partial copy; one that let the guard go, or could not start it, keeps what it wrote.
#include "measure/posix/copy_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "copy_fakes.h"
#include "files.h"
#include "measure/copy_run.h"
#include "measure/file_system.h"
#include "measure/posix/destination_file.h"
#include "measure/posix/posix_file_system.h"
#include "measure/posix/source_file.h"
#include "storage_tree.h"

namespace {

namespace fs = std::filesystem;

// Copies of this size onto an internal disk are guarded; the file is sparse, and only opened.
constexpr std::uintmax_t kGuardedSize = std::uintmax_t{256} << 20;

std::string GuardedSource(const std::string& path) {
  support::WriteFile(path, "");
  fs::resize_file(path, kGuardedSize);
  return path;
}

// How the process that runs the copy ends.
enum class End {
  Killed,       // SIGKILL: no handler of its own runs
  Exited,       // _exit, as a platform plugin ends the program when the display goes
  Quit,         // SIGQUIT to its whole process group, as Ctrl+\ in its terminal sends
  GroupKilled,  // SIGKILL to its whole process group, as a process manager or a closing
                // terminal emulator may send
};

// A close_range the kernel refuses, as before Linux 5.9 or under a sandbox's filter.
const measure::SystemCalls& CallsWithoutCloseRange() {
  static const measure::SystemCalls calls = [] {
    measure::SystemCalls refused = measure::RealSystemCalls();
    refused.closeRange = [](unsigned int, unsigned int, int) {
      errno = ENOSYS;
      return -1;
    };
    return refused;
  }();
  return calls;
}

struct GuardCase {
  const char* name;
  bool existing;  // a file of the user's stands at the name and is written into
  bool letGo;     // the copy was kept before the process ended
  bool replaced;  // another file took the name before the process ended
  End end;
  bool copyStays;         // a file stands at the name afterwards
  std::size_t sizeAfter;  // and holds this many bytes
  bool closeRangeRefused = false;
  // The copy lies on external storage, under a temporary name until it is given the
  // destination's, as it is where named is set.
  bool external = false;
  bool named = false;
};

class CopyGuardTest : public testing::TestWithParam<GuardCase> {
 protected:
  void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

  std::string PathOf(const std::string& name) const { return scratch_.PathOf(name); }

  // Runs a copy in a child process that ends as the row says before the copy is done. A watcher
  // that never ends fails the test when the alarm comes, instead of holding it up.
  void RunCopyThatEnds(const GuardCase& row) {
    const std::string source = GuardedSource(PathOf("source.bin"));
    if (row.existing) support::WriteFile(PathOf("copy.bin"), "the user's old file");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A process group of its own, as a program started from a shell has; no core file.
      ::setpgid(0, 0);
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      const measure::SystemCalls& calls =
          row.closeRangeRefused ? CallsWithoutCloseRange() : measure::RealSystemCalls();
      const std::string root = row.external ? external_.root() : "/";
      measure::DestinationFile destination = measure::OpenDestination(
          PathOf("copy.bin"), measure::OpenSource(source, calls, root), calls, root);
      (void)!::write(destination.descriptor.get(), "partial", 7);
      if (row.named) measure::GiveDestinationName(destination, calls);
      if (row.letGo) destination.guard = measure::CopyGuard();
      if (row.replaced) {
        fs::rename(PathOf("copy.bin"), PathOf("moved.bin"));
        support::WriteFile(PathOf("copy.bin"), "not ours");
      }
      if (row.end == End::Killed) ::raise(SIGKILL);
      if (row.end == End::Quit) ::kill(0, SIGQUIT);
      if (row.end == End::GroupKilled) ::kill(0, SIGKILL);
      ::_exit(1);
    }
    // The watcher, orphaned, comes to this process, which waits for it too.
    ::alarm(60);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
    EXPECT_EQ(errno, ECHILD);
    ::alarm(0);
  }

  support::ScratchFolder scratch_{"luminaka-guard"};
  support::ExternalStorageTree external_{support::DeviceOf(scratch_.path().string())};
};

TEST_P(CopyGuardTest, TheWatcherUndoesOnlyAnUnfinishedCopy) {
  const GuardCase& row = GetParam();
  RunCopyThatEnds(row);
  const std::string copy = PathOf("copy.bin");
  ASSERT_EQ(fs::exists(copy), row.copyStays);
  if (row.copyStays) {
    EXPECT_EQ(fs::file_size(copy), row.sizeAfter);
  }
  EXPECT_EQ(fs::file_size(PathOf("source.bin")), kGuardedSize);
  // Nothing else stays, such as the copy under a temporary name.
  std::set<std::string> expected{"source.bin"};
  if (row.copyStays) expected.insert("copy.bin");
  if (row.replaced) expected.insert("moved.bin");
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(scratch_.path())) {
    left.insert(entry.path().filename());
  }
  EXPECT_EQ(left, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CopyGuardTest,
    testing::Values(
        GuardCase{"killed", false, false, false, End::Killed, false, 0},
        GuardCase{"exited", false, false, false, End::Exited, false, 0},
        GuardCase{"existing_killed", true, false, false, End::Killed, true, 0},
        GuardCase{"let_go_killed", false, true, false, End::Killed, true, 7},
        GuardCase{"replaced_killed", false, false, true, End::Killed, true, 8},
        GuardCase{"quit_to_its_group", false, false, false, End::Quit, false, 0},
        GuardCase{"killed_with_its_group", false, false, false, End::GroupKilled, false, 0},
        GuardCase{"killed_without_close_range", false, false, false, End::Killed, false, 0, true},
        GuardCase{"existing_killed_without_close_range", true, false, false, End::Killed, true, 0,
                  true},
        GuardCase{"external_killed", false, false, false, End::Killed, false, 0, false, true},
        GuardCase{"external_named_killed", false, false, false, End::Killed, false, 0, false, true,
                  true},
        GuardCase{"external_named_let_go_killed", false, true, false, End::Killed, true, 7, false,
                  true, true}),
    [](const testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

// The descriptors a process holds open.
std::size_t DescriptorsOf(pid_t process) {
  std::size_t open = 0;
  for ([[maybe_unused]] const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(process) + "/fd")) {
    ++open;
  }
  return open;
}

pid_t WatcherOfThisThread();

// The watcher holds the copy's descriptors and its socket, nothing else of this process (the
// display connection, the source, other sockets), so that none stays open because of it: also
// where close_range is refused and the rest are closed one by one, up to the limit on open files
// or, where that is not told, well beyond it.
TEST(CopyGuardWatcher, TheWatcherHoldsOnlyWhatItNeeds) {
  support::ScratchFolder scratch{"luminaka-guard"};
  const std::string source = GuardedSource(scratch.PathOf("source.bin"));
  measure::SystemCalls noLimitKnown = CallsWithoutCloseRange();
  noLimitKnown.getrlimit = [](int, rlimit*) {
    errno = EPERM;
    return -1;
  };
  // What this process holds besides, some far up.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int farUp = ::fcntl(ends[0], F_DUPFD, 900);
  ASSERT_GE(farUp, 900);
  const struct {
    const char* name;
    const measure::SystemCalls& calls;
  } cases[] = {
      {"close_range", measure::RealSystemCalls()},
      {"one by one", CallsWithoutCloseRange()},
      {"one by one, no limit told", noLimitKnown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(scratch.PathOf("copy.bin"));
    measure::DestinationFile destination = measure::OpenDestination(
        scratch.PathOf("copy.bin"), measure::OpenSource(source, c.calls, "/"), c.calls, "/");
    ASSERT_TRUE(destination.guard.Watching());
    // Its socket, the destination it keeps, and the folder it removes the name from.
    EXPECT_EQ(DescriptorsOf(WatcherOfThisThread()), 3u);
  }
  ::close(farUp);
  ::close(ends[0]);
  ::close(ends[1]);
}

// The watcher a copy started on this thread, as the kernel lists the thread's children.
pid_t WatcherOfThisThread() {
  std::ifstream children("/proc/self/task/" + std::to_string(::gettid()) + "/children");
  pid_t watcher = -1;
  children >> watcher;
  return watcher;
}

// Ends the watcher as a task manager or the OOM killer would, right before the copy.
class WatcherEndedBeforeTheCopy final : public support::PassThroughFileSystem {
 public:
  std::int64_t CopyFile(const measure::Source& source, measure::Destination& destination,
                        std::int64_t limit) override {
    const pid_t watcher = WatcherOfThisThread();
    EXPECT_GT(watcher, 0);
    if (watcher > 0 && ::kill(watcher, SIGKILL) == 0) ::waitpid(watcher, nullptr, 0);
    return PassThroughFileSystem::CopyFile(source, destination, limit);
  }
};

// A copy whose watcher is gone ends as any other, with its figures: letting
// the watcher go must not end the program.
TEST(CopyGuardWatcher, ACopyWhoseWatcherIsGoneEndsWithItsFigures) {
  support::ScratchFolder scratch{"luminaka-guard"};
  const std::string source = GuardedSource(scratch.PathOf("source.bin"));
  WatcherEndedBeforeTheCopy fileSystem;
  support::RecordingWindow window;
  window.SetPaths(source, scratch.PathOf("copy.bin"));
  support::ScriptedClock clock({0, 1000});
  measure::MeasurementState state;
  measure::RunCopy(state, window, fileSystem, clock, {':', '.'});
  EXPECT_EQ(window.Results().at(measure::Box::EditSize), std::to_string(kGuardedSize));
  EXPECT_EQ(fs::file_size(scratch.PathOf("copy.bin")), kGuardedSize);
}

// Where no watcher can be started the copy goes on without one.
TEST(CopyGuardStart, ACopyGoesOnWhereNoWatcherCanBeStarted) {
  support::ScratchFolder scratch{"luminaka-guard"};
  const std::string source = GuardedSource(scratch.PathOf("source.bin"));
  struct Refusal {
    const char* call;
    measure::SystemCalls calls;
  };
  measure::SystemCalls noSocket = measure::RealSystemCalls();
  noSocket.socketpair = [](int, int, int, int*) {
    errno = EMFILE;
    return -1;
  };
  measure::SystemCalls noFork = measure::RealSystemCalls();
  noFork.fork = [] {
    errno = EAGAIN;
    return pid_t{-1};
  };
  for (const Refusal& refusal : {Refusal{"socketpair", noSocket}, Refusal{"fork", noFork}}) {
    SCOPED_TRACE(refusal.call);
    fs::remove(scratch.PathOf("copy.bin"));
    measure::DestinationFile destination = measure::OpenDestination(
        scratch.PathOf("copy.bin"), measure::OpenSource(source, refusal.calls, "/"), refusal.calls,
        "/");
    EXPECT_FALSE(destination.guard.Watching());
    EXPECT_TRUE(fs::exists(scratch.PathOf("copy.bin")));
  }
}

}  // namespace
