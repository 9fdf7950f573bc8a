// The file-system port: what it writes into, what it refuses, and how its failures read.
#include "measure/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <semaphore>
#include <thread>

#include "copy_fakes.h"
#include "expected_texts.h"
#include "files.h"
#include "measure/copy_run.h"
#include "measure/errors.h"
#include "measure/messages.h"

namespace {

namespace fs = std::filesystem;
using support::CannotCopy;

class FileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    previousMask_ = ::umask(022);
    from_ = Put("source.txt", "precious");
  }
  void TearDown() override { ::umask(previousMask_); }

  std::string PathOf(const std::string& name) const { return scratch_.PathOf(name); }
  std::string Put(const std::string& name, const std::string& content) {
    return support::WriteFile(PathOf(name), content);
  }
  static std::string Read(const std::string& path) { return support::ReadFile(path); }

  support::ScratchFolder scratch_{"luminaka-port"};
  mode_t previousMask_ = 0;
  std::string from_;
  measure::PosixFileSystem port_;
};

TEST_F(FileSystemTest, ANewDestinationTakesThePermissionBitsOfTheSource) {
  fs::permissions(from_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);
  const measure::SourceFile source = port_.OpenForSize(from_);
  measure::DestinationFile destination = port_.OpenDestination(PathOf("copy.txt"), source);
  EXPECT_TRUE(destination.created);
  EXPECT_EQ(fs::status(PathOf("copy.txt")).permissions(),
            fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);
}

// An entry still standing at the destination, as after a removal that failed
// or a name planted right after it: written into only when it is the user's
// own plain file with one name, and emptied only then.
TEST_F(FileSystemTest, AnEntryThatStaysIsWrittenOnlyWhenSafe) {
  const std::string other = Put("other.txt", "someone else's");
  const struct {
    const char* name;
    std::function<void(const std::string& at)> plant;
    const char* reason;  // nullptr: written into
  } cases[] = {
      {"the user's own file",
       [&](const std::string& at) { Put(fs::path(at).filename().string(), "old"); }, nullptr},
      {"a symbolic link to another file",
       [&](const std::string& at) { fs::create_symlink(other, at); }, measure::kSymbolicLinkReason},
      {"a symbolic link to the source",
       [&](const std::string& at) { fs::create_symlink(from_, at); }, measure::kSymbolicLinkReason},
      {"a hard link to another file",
       [&](const std::string& at) { fs::create_hard_link(other, at); }, measure::kOtherNamesReason},
      {"a fifo", [](const std::string& at) { ::mkfifo(at.c_str(), 0666); },
       measure::kNotARegularFileReason},
      {"a socket",
       [](const std::string& at) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         at.copy(address.sun_path, sizeof address.sun_path - 1);
         ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
         ::close(fd);
       },
       measure::kNotARegularFileReason},
      {"a folder", [](const std::string& at) { fs::create_directory(at); },
       measure::kNotARegularFileReason},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string to = PathOf("planted" + std::to_string(index++));
    c.plant(to);
    const measure::SourceFile source = port_.OpenForSize(from_);
    if (c.reason == nullptr) {
      measure::DestinationFile destination = port_.OpenDestination(to, source);
      EXPECT_FALSE(destination.created);
      EXPECT_EQ(fs::file_size(to), 0u);
    } else {
      try {
        port_.OpenDestination(to, source);
        ADD_FAILURE() << "written into";
      } catch (const measure::ECopyError& error) {
        EXPECT_EQ(error.what(), CannotCopy(from_, to, c.reason));
      }
    }
    EXPECT_EQ(Read(from_), "precious");
    EXPECT_EQ(Read(other), "someone else's");
  }
}

TEST_F(FileSystemTest, AHardLinkOfTheSourceStandingThereIsTheSource) {
  fs::create_hard_link(from_, PathOf("hard"));
  const measure::SourceFile source = port_.OpenForSize(from_);
  try {
    port_.OpenDestination(PathOf("hard"), source);
    ADD_FAILURE() << "written into";
  } catch (const measure::ECopyError& error) {
    EXPECT_EQ(error.what(), support::SameFile(PathOf("hard")));
  }
  EXPECT_EQ(Read(from_), "precious");
}

TEST_F(FileSystemTest, AnotherUsersFileIsNotWrittenInto) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  // Root may write anything; the check is on the owner, not on the right to write.
  const std::string planted = Put("planted", "theirs");
  ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  const measure::SourceFile source = port_.OpenForSize(from_);
  try {
    port_.OpenDestination(planted, source);
    ADD_FAILURE() << "written into";
  } catch (const measure::ECopyError& error) {
    EXPECT_EQ(error.what(), CannotCopy(from_, planted, measure::kOtherOwnerReason));
  }
  EXPECT_EQ(Read(planted), "theirs");
}

// A copy that stops in its fifth call until the test has looked at its destination.
std::atomic<int> stallingCalls{0};
std::binary_semaphore stalled{0};
std::binary_semaphore resumed{0};
ssize_t StallingSendFile(int out, int in, off_t* offset, std::size_t count) {
  if (stallingCalls++ == 4) {
    stalled.release();
    resumed.acquire();
  }
  return ::sendfile(out, in, offset, std::min<std::size_t>(count, 1000));
}

TEST_F(FileSystemTest, TheWrittenSizeFollowsACopyOnAnotherThread) {
  const std::string from = Put("large.bin", std::string(10'000, 'x'));
  measure::SystemCalls calls = measure::RealSystemCalls();
  calls.sendFile = StallingSendFile;
  stallingCalls = 0;
  measure::PosixFileSystem port(calls);
  const measure::SourceFile source = port.OpenForSize(from);
  measure::DestinationFile destination = port.OpenDestination(PathOf("copy.bin"), source);
  EXPECT_EQ(port.WrittenSize(destination), 0);

  std::int64_t copied = 0;
  std::thread copy([&] { copied = port.CopyFile(source, destination, 10'001); });
  stalled.acquire();
  EXPECT_EQ(port.WrittenSize(destination), 4000);
  resumed.release();
  copy.join();

  EXPECT_EQ(copied, 10'000);
  // The copy has closed its own descriptor by now.
  EXPECT_EQ(port.WrittenSize(destination), 10'000);
}

TEST_F(FileSystemTest, ADiscardedDestinationGoesOnlyIfItIsStillOurs) {
  const measure::SourceFile source = port_.OpenForSize(from_);
  {
    measure::DestinationFile created = port_.OpenDestination(PathOf("new"), source);
    port_.DiscardDestination(created);
    EXPECT_FALSE(fs::exists(PathOf("new")));
  }
  {
    measure::DestinationFile created = port_.OpenDestination(PathOf("swapped"), source);
    fs::remove(PathOf("swapped"));
    Put("swapped", "put there by someone else");
    port_.DiscardDestination(created);
    EXPECT_EQ(Read(PathOf("swapped")), "put there by someone else");
  }
  {
    Put("kept", "old");
    measure::DestinationFile existing = port_.OpenDestination(PathOf("kept"), source);
    ASSERT_EQ(::write(existing.descriptor.get(), "part", 4), 4);
    port_.DiscardDestination(existing);
    EXPECT_TRUE(fs::exists(PathOf("kept")));
    EXPECT_EQ(fs::file_size(PathOf("kept")), 0u);
  }
}

int FailingClose(int fd) {
  ::close(fd);
  errno = EIO;
  return -1;
}
ssize_t TooLargeSendFile(int, int, off_t*, std::size_t) {
  errno = EFBIG;
  return -1;
}
int FailingFstat(int, struct stat*) {
  errno = EIO;
  return -1;
}

// A failing system call anywhere in the run ends in the error the user reads,
// with the source intact, no destination left and the boxes as they were.
TEST_F(FileSystemTest, AFailingCallEndsTheRunWithItsReason) {
  const auto with = [](auto change) {
    measure::SystemCalls calls = measure::RealSystemCalls();
    change(calls);
    return calls;
  };
  const std::string to = PathOf("copy.txt");
  const struct {
    const char* name;
    measure::SystemCalls calls;
    std::string message;
  } cases[] = {
      {"close reports a late write error",
       with([](measure::SystemCalls& c) { c.close = FailingClose; }),
       CannotCopy(from_, to, "入出力エラーが起きました")},
      {"the file grows too large",
       with([](measure::SystemCalls& c) { c.sendFile = TooLargeSendFile; }),
       CannotCopy(from_, to, "ファイルが大きすぎます")},
      {"the source cannot be inspected",
       with([](measure::SystemCalls& c) { c.fstat = FailingFstat; }), support::CannotOpen(from_)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    measure::PosixFileSystem port(c.calls);
    support::RecordingWindow window;
    window.SetPaths(from_, to);
    support::ScriptedClock clock({0, 250});
    measure::MeasurementState state;
    try {
      measure::RunCopy(state, window, port, clock, {':', '.'});
      ADD_FAILURE() << "the run did not fail";
    } catch (const measure::Exception& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    EXPECT_FALSE(fs::exists(to));
    EXPECT_EQ(Read(from_), "precious");
    EXPECT_EQ(window.Results(), support::kEarlierResults);
    EXPECT_TRUE(window.enabled());
  }
}

TEST(ReasonText, FallsBackToTheSystemsWordsForRareErrors) {
  EXPECT_EQ(measure::ReasonText(ENOSPC), "ディスクの空き領域が足りません");
  EXPECT_EQ(measure::ReasonText(EXDEV), "Invalid cross-device link");
}

}  // namespace
