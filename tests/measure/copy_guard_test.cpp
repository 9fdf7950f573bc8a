// The copy guard: a process that ends with its copy unfinished, however it ends, leaves no
// partial copy; one that let the guard go, or could not start it, keeps what it wrote.
#include "measure/copy_guard.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "files.h"
#include "measure/file_system.h"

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
  Killed,  // SIGKILL: no handler of its own runs
  Exited,  // _exit, as a platform plugin ends the program when the display goes
};

struct GuardCase {
  const char* name;
  bool existing;  // a file of the user's stands at the name and is written into
  bool letGo;     // the copy was kept before the process ended
  bool replaced;  // another file took the name before the process ended
  End end;
  bool copyStays;         // a file stands at the name afterwards
  std::size_t sizeAfter;  // and holds this many bytes
};

class CopyGuardTest : public testing::TestWithParam<GuardCase> {
 protected:
  void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

  std::string PathOf(const std::string& name) const { return scratch_.PathOf(name); }

  // Runs a copy in a child process that ends as the row says before the copy is done.
  void RunCopyThatEnds(const GuardCase& row) {
    const std::string source = GuardedSource(PathOf("source.bin"));
    if (row.existing) support::WriteFile(PathOf("copy.bin"), "the user's old file");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      measure::PosixFileSystem port;
      measure::DestinationFile destination =
          port.OpenDestination(PathOf("copy.bin"), port.OpenForSize(source));
      (void)!::write(destination.descriptor.get(), "partial", 7);
      if (row.letGo) destination.guard = measure::CopyGuard();
      if (row.replaced) {
        fs::rename(PathOf("copy.bin"), PathOf("moved.bin"));
        support::WriteFile(PathOf("copy.bin"), "not ours");
      }
      if (row.end == End::Killed) ::raise(SIGKILL);
      ::_exit(1);
    }
    // The watcher, orphaned, comes to this process, which waits for it too.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
    EXPECT_EQ(errno, ECHILD);
  }

  support::ScratchFolder scratch_{"luminaka-guard"};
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
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CopyGuardTest,
    testing::Values(GuardCase{"killed", false, false, false, End::Killed, false, 0},
                    GuardCase{"exited", false, false, false, End::Exited, false, 0},
                    GuardCase{"existing_killed", true, false, false, End::Killed, true, 0},
                    GuardCase{"let_go_killed", false, true, false, End::Killed, true, 7},
                    GuardCase{"replaced_killed", false, false, true, End::Killed, true, 8}),
    [](const testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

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
    measure::PosixFileSystem port(refusal.calls);
    measure::DestinationFile destination =
        port.OpenDestination(scratch.PathOf("copy.bin"), port.OpenForSize(source));
    EXPECT_FALSE(destination.guard.Watching());
    EXPECT_TRUE(fs::exists(scratch.PathOf("copy.bin")));
  }
}

}  // namespace
