// The file-system port: what it writes into, what it refuses, and how its failures read.
#include "measure/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

#include "copy_fakes.h"
#include "expected_texts.h"
#include "files.h"
#include "measure/copy_run.h"
#include "measure/errors.h"
#include "measure/messages.h"
#include "measure/posix/destination_file.h"
#include "measure/posix/posix_file_system.h"
#include "measure/posix/source_file.h"
#include "storage_tree.h"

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
  // One copy run from the source to the path through the port, its stamps 250 ms apart; the
  // window keeps what the run showed.
  void CopyThrough(measure::FileSystem& port, const std::string& to,
                   support::RecordingWindow& window) const {
    window.SetPaths(from_, to);
    support::ScriptedClock clock({0, 250});
    measure::MeasurementState state;
    measure::RunCopy(state, window, port, clock, {':', '.'});
  }

  support::ScratchFolder scratch_{"luminaka-port"};
  mode_t previousMask_ = 0;
  std::string from_;
  measure::PosixFileSystem port_;
};

TEST_F(FileSystemTest, ANewDestinationTakesThePermissionBitsOfTheSource) {
  fs::permissions(from_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);
  const measure::SourceFile source = measure::OpenSource(from_, measure::RealSystemCalls(), "/");
  measure::DestinationFile destination =
      measure::OpenDestination(PathOf("copy.txt"), source, measure::RealSystemCalls(), "/");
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
    const measure::SourceFile source = measure::OpenSource(from_, measure::RealSystemCalls(), "/");
    if (c.reason == nullptr) {
      measure::DestinationFile destination =
          measure::OpenDestination(to, source, measure::RealSystemCalls(), "/");
      EXPECT_FALSE(destination.created);
      EXPECT_EQ(fs::file_size(to), 0u);
    } else {
      try {
        measure::OpenDestination(to, source, measure::RealSystemCalls(), "/");
        ADD_FAILURE() << "written into";
      } catch (const measure::ECopyError& error) {
        EXPECT_EQ(error.what(), CannotCopy(from_, to, c.reason));
      }
    }
    EXPECT_EQ(Read(from_), "precious");
    EXPECT_EQ(Read(other), "someone else's");
  }
}

// On external storage a new copy is made under a name a user tells for a partial copy: hidden,
// naming the destination and the program, ending in ".part", within NAME_MAX with the
// destination's name cut at a whole character; a name taken (a copy a pulled stick left, a
// planted link) is passed over, and a name still there after the removal is written in place.
TEST_F(FileSystemTest, ACopyOntoExternalStorageHasATemporaryNameNoFinishedFilePassesFor) {
  const support::ExternalStorageTree external(support::DeviceOf(scratch_.path().string()));
  const std::string other = Put("other.txt", "someone else's");
  const std::string longJapanese = [] {
    std::string name;
    while (name.size() + 3 <= NAME_MAX) name += "あ";
    return name;
  }();
  const struct {
    const char* name;
    std::string destination;
    std::function<void()> plant;
    std::string temporary;  // empty: written in place
  } cases[] = {
      {"a short name", "copy.bin", [] {}, ".copy.bin.luminaka-1.part"},
      {"a name of NAME_MAX bytes", std::string(NAME_MAX, 'a'), [] {},
       "." + std::string(NAME_MAX - 17, 'a') + ".luminaka-1.part"},
      {"a name of NAME_MAX bytes in three-byte characters", longJapanese, [] {},
       "." + longJapanese.substr(0, (NAME_MAX - 17) / 3 * 3) + ".luminaka-1.part"},
      {"the first temporary name taken by a link", "linked.bin",
       [&] { fs::create_symlink(other, PathOf(".linked.bin.luminaka-1.part")); },
       ".linked.bin.luminaka-2.part"},
      {"the name still there after the removal", "kept.bin", [&] { Put("kept.bin", "old"); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    const std::string to = PathOf(c.destination);
    const measure::SourceFile source =
        measure::OpenSource(from_, measure::RealSystemCalls(), external.root());
    const measure::DestinationFile destination =
        measure::OpenDestination(to, source, measure::RealSystemCalls(), external.root());
    EXPECT_EQ(destination.temporary, c.temporary);
    EXPECT_EQ(destination.created, !c.temporary.empty());
    if (!c.temporary.empty()) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(to)));
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(PathOf(c.temporary))));
      EXPECT_LE(c.temporary.size(), std::size_t{NAME_MAX});
    } else {
      EXPECT_EQ(fs::file_size(to), 0u);
    }
  }
  EXPECT_EQ(Read(other), "someone else's");
}

TEST_F(FileSystemTest, AHardLinkOfTheSourceStandingThereIsTheSource) {
  fs::create_hard_link(from_, PathOf("hard"));
  const measure::SourceFile source = measure::OpenSource(from_, measure::RealSystemCalls(), "/");
  try {
    measure::OpenDestination(PathOf("hard"), source, measure::RealSystemCalls(), "/");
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
  const measure::SourceFile source = measure::OpenSource(from_, measure::RealSystemCalls(), "/");
  try {
    measure::OpenDestination(planted, source, measure::RealSystemCalls(), "/");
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

TEST_F(FileSystemTest, TheWrittenSizeFollowsACopyOnAnotherThreadAndOutlivesIt) {
  const std::string from = Put("large.bin", std::string(10'000, 'x'));
  measure::SystemCalls calls = measure::RealSystemCalls();
  calls.sendFile = StallingSendFile;
  stallingCalls = 0;
  measure::PosixFileSystem port(calls);
  const measure::SourceFile source = measure::OpenSource(from, calls, "/");
  std::function<std::int64_t()> reading;
  {
    measure::DestinationFile destination =
        measure::OpenDestination(PathOf("copy.bin"), source, calls, "/");
    reading = port.WrittenSizeReading(destination);
    EXPECT_EQ(reading(), 0);

    std::int64_t copied = 0;
    std::thread copy([&] { copied = port.CopyFile(source, destination, 10'001); });
    stalled.acquire();
    EXPECT_EQ(reading(), 4000);
    resumed.release();
    copy.join();

    EXPECT_EQ(copied, 10'000);
    // The copy has closed its own descriptor by now.
    EXPECT_EQ(reading(), 10'000);
    port.KeepDestination(destination);
  }
  // A reading that returns after the copy's descriptors are closed reads the file it was for.
  EXPECT_EQ(reading(), 10'000);
}

TEST_F(FileSystemTest, ADiscardedDestinationGoesOnlyIfItIsStillOurs) {
  const measure::SourceFile source = measure::OpenSource(from_, measure::RealSystemCalls(), "/");
  {
    measure::DestinationFile created =
        measure::OpenDestination(PathOf("new"), source, measure::RealSystemCalls(), "/");
    port_.DiscardDestination(created);
    EXPECT_FALSE(fs::exists(PathOf("new")));
  }
  {
    measure::DestinationFile created =
        measure::OpenDestination(PathOf("swapped"), source, measure::RealSystemCalls(), "/");
    fs::remove(PathOf("swapped"));
    Put("swapped", "put there by someone else");
    port_.DiscardDestination(created);
    EXPECT_EQ(Read(PathOf("swapped")), "put there by someone else");
  }
  {
    Put("kept", "old");
    measure::DestinationFile existing =
        measure::OpenDestination(PathOf("kept"), source, measure::RealSystemCalls(), "/");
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
int FailingLstat(const char*, struct stat*) {
  errno = EIO;
  return -1;
}
// A removal the folder does not allow: the entry stays where it is.
int RefusedUnlink(const char*) {
  errno = EACCES;
  return -1;
}
int FailingFtruncate(int, off_t) {
  errno = EIO;
  return -1;
}
uid_t AnotherUser() { return ::geteuid() + 1; }
int FailingLinkat(int, const char*, int, const char*, int) {
  errno = EIO;
  return -1;
}
off_t FailingLseek(int, off_t, int) {
  errno = EIO;
  return -1;
}
int FailingFchmod(int, mode_t) {
  errno = EIO;
  return -1;
}
int FailingFutimens(int, const timespec*) {
  errno = EIO;
  return -1;
}
int FailingFsync(int) {
  errno = EIO;
  return -1;
}
// One fcntl command fails with the given error; the others reach the system.
template <int failing, int error>
int FcntlFailing(int fd, int command, int argument) {
  if (command != failing) return ::fcntl(fd, command, argument);
  errno = error;
  return -1;
}

measure::SystemCalls With(const std::function<void(measure::SystemCalls&)>& change) {
  measure::SystemCalls calls = measure::RealSystemCalls();
  change(calls);
  return calls;
}

// A failing system call anywhere in the run ends in the error the user reads,
// with the source intact, the user's files as they were and the boxes as they were.
TEST_F(FileSystemTest, AFailingCallEndsTheRunWithItsReason) {
  const std::string to = PathOf("copy.txt");
  const auto planted = [this](const std::string& content) {
    return [this, content] { Put("copy.txt", content); };
  };
  const std::function<void()> nothing = [] {};
  const struct {
    const char* name;
    measure::SystemCalls calls;
    std::function<void()> plant;
    std::string message;
    const char* left;  // what the destination holds afterwards; nullptr: it is not there
  } cases[] = {
      {"close reports a late write error",
       With([](measure::SystemCalls& c) { c.close = FailingClose; }), nothing,
       CannotCopy(from_, to, "入出力エラーが起きました"), nullptr},
      {"the file grows too large",
       With([](measure::SystemCalls& c) { c.sendFile = TooLargeSendFile; }), nothing,
       CannotCopy(from_, to, "ファイルが大きすぎます"), nullptr},
      {"the source cannot be inspected",
       With([](measure::SystemCalls& c) { c.fstat = FailingFstat; }), nothing,
       support::CannotOpen(from_), nullptr},
      {"the source is open elsewhere (the lease is refused)",
       With([](measure::SystemCalls& c) { c.fcntl = FcntlFailing<F_SETLEASE, EAGAIN>; }), nothing,
       support::CannotOpen(from_), nullptr},
      {"the source's flags cannot be changed",
       With([](measure::SystemCalls& c) { c.fcntl = FcntlFailing<F_SETFL, EIO>; }), nothing,
       support::CannotOpen(from_), nullptr},
      {"the destination's second descriptor cannot be made",
       With([](measure::SystemCalls& c) { c.fcntl = FcntlFailing<F_DUPFD_CLOEXEC, EMFILE>; }),
       nothing, CannotCopy(from_, to, "Too many open files"), nullptr},
      {"a file that could not be removed cannot be emptied", With([](measure::SystemCalls& c) {
         c.unlink = RefusedUnlink;
         c.ftruncate = FailingFtruncate;
       }),
       planted("old"), CannotCopy(from_, to, "入出力エラーが起きました"), "old"},
      {"a file that could not be removed belongs to someone else",
       With([](measure::SystemCalls& c) {
         c.unlink = RefusedUnlink;
         c.geteuid = AnotherUser;
       }),
       planted("theirs"), CannotCopy(from_, to, measure::kOtherOwnerReason), "theirs"},
      {"a file that could not be removed has the source's size and time",
       With([](measure::SystemCalls& c) { c.unlink = RefusedUnlink; }),
       [&] {
         Put("copy.txt", "lookalik");
         fs::last_write_time(to, fs::last_write_time(from_));
       },
       support::SameFile(to), "lookalik"},
      {"the source standing there cannot be examined",
       With([](measure::SystemCalls& c) { c.lstat = FailingLstat; }),
       [&] { fs::create_hard_link(from_, to); }, support::SameFile(to), "precious"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    measure::PosixFileSystem port(c.calls);
    support::RecordingWindow window;
    try {
      CopyThrough(port, to, window);
      ADD_FAILURE() << "the run did not fail";
    } catch (const measure::Exception& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    if (c.left == nullptr) {
      EXPECT_FALSE(fs::exists(to));
    } else {
      EXPECT_EQ(Read(to), c.left);
    }
    EXPECT_EQ(Read(from_), "precious");
    EXPECT_EQ(window.Results(), support::kEarlierResults);
    EXPECT_TRUE(window.enabled());
    fs::remove(to);
  }
}

// The sweep for leftovers runs once the copy has its name; the fakes below fail its calls from
// then on, or put another file under the leftover's name once its lease is granted.
bool copyNamed = false;
bool leftoverRemoved = false;
std::string swappedIn;  // the file renamed onto the leftover's name, where set
int NamingRenameat2(int fromDirFd, const char* from, int toDirFd, const char* to,
                    unsigned int flags) {
  const int renamed = ::renameat2(fromDirFd, from, toDirFd, to, flags);
  copyNamed = copyNamed || renamed == 0;
  return renamed;
}
int NotedUnlinkat(int dirFd, const char* name, int flags) {
  const int unlinked = ::unlinkat(dirFd, name, flags);
  leftoverRemoved = leftoverRemoved || unlinked == 0;
  return unlinked;
}
int FailingOnceNamed(int error) {
  errno = error;
  return -1;
}

// A leftover goes only where nothing stands in the way; whatever stops its removal or the
// removal's sync, the copy that just succeeded stands, and so does a file put under the
// leftover's name while it was examined.
TEST_F(FileSystemTest, TheSweepForLeftoversNeverFailsTheCopy) {
  const support::ExternalStorageTree external(support::DeviceOf(scratch_.path().string()));
  const std::string to = PathOf("copy.txt");
  const std::string leftover = PathOf(".copy.txt.luminaka-1.part");
  const auto calls = [](const std::function<void(measure::SystemCalls&)>& change) {
    return With([&](measure::SystemCalls& c) {
      c.renameat2 = NamingRenameat2;
      c.unlinkat = NotedUnlinkat;
      change(c);
    });
  };
  const struct {
    const char* name;
    measure::SystemCalls calls;
    const char* left;  // what stands under the leftover's name afterwards; nullptr: nothing
  } cases[] = {
      {"nothing in the way", calls([](measure::SystemCalls&) {}), nullptr},
      {"leases refused, as a file system without them does",
       calls([](measure::SystemCalls& c) { c.fcntl = FcntlFailing<F_SETLEASE, EINVAL>; }),
       "left by a pulled copy"},
      {"the removal refused", calls([](measure::SystemCalls& c) {
         c.unlinkat = [](int dirFd, const char* name, int flags) {
           return copyNamed ? FailingOnceNamed(EIO) : ::unlinkat(dirFd, name, flags);
         };
       }),
       "left by a pulled copy"},
      {"the folder unreadable once the copy is named", calls([](measure::SystemCalls& c) {
         c.fstatat = [](int dirFd, const char* name, struct stat* status, int flags) {
           return copyNamed ? FailingOnceNamed(EIO) : ::fstatat(dirFd, name, status, flags);
         };
       }),
       "left by a pulled copy"},
      {"the removal's sync refused", calls([](measure::SystemCalls& c) {
         c.fsync = [](int fd) { return leftoverRemoved ? FailingOnceNamed(EIO) : ::fsync(fd); };
         c.syncfs = [](int fd) { return leftoverRemoved ? FailingOnceNamed(EIO) : ::syncfs(fd); };
       }),
       nullptr},
      {"another file put under the name once the lease is granted",
       calls([](measure::SystemCalls& c) {
         c.fcntl = [](int fd, int command, int argument) {
           const int answer = ::fcntl(fd, command, argument);
           if (answer == 0 && command == F_SETLEASE && argument == F_WRLCK && copyNamed) {
             fs::rename(swappedIn, fs::path(swappedIn).parent_path() / ".copy.txt.luminaka-1.part");
           }
           return answer;
         };
       }),
       "put there meanwhile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    copyNamed = false;
    leftoverRemoved = false;
    Put(".copy.txt.luminaka-1.part", "left by a pulled copy");
    swappedIn = Put("swapped.txt", "put there meanwhile");
    measure::PosixFileSystem port(c.calls, external.root());
    support::RecordingWindow window;
    CopyThrough(port, to, window);
    EXPECT_TRUE(copyNamed) << "the copy was not made under a temporary name";
    EXPECT_NE(window.Results(), support::kEarlierResults);
    EXPECT_EQ(Read(to), "precious");
    if (c.left == nullptr) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(leftover)));
    } else {
      EXPECT_EQ(Read(leftover), c.left);
    }
    fs::remove(to);
    fs::remove(leftover);
    fs::remove(swappedIn);
  }
}

// The file system the faked fstatfs reports, by its magic number.
long reportedFileSystem = 0;
int ReportingFstatfs(int fd, struct statfs* status) {
  if (::fstatfs(fd, status) != 0) return -1;
  status->f_type = reportedFileSystem;
  return 0;
}

// The leases the source's check asked for and gave back, and what the faked kernel answers to
// each: 0 grants it, else the errno of the refusal.
std::vector<int> leaseCalls;
int writeLeaseAnswer = 0;
int readLeaseAnswer = 0;
int AnsweringLeases(int fd, int command, int argument) {
  if (command != F_SETLEASE) return ::fcntl(fd, command, argument);
  leaseCalls.push_back(argument);
  const int answer = argument == F_WRLCK   ? writeLeaseAnswer
                     : argument == F_RDLCK ? readLeaseAnswer
                                           : 0;
  if (answer == 0) return 0;
  errno = answer;
  return -1;
}

// A refused write lease tells that the source is open elsewhere only where leases depend on
// nothing but the openers: on a share, the client grants one only with the server's delegation or
// lease, and refuses it just the same without. On NFS a read lease, granted only while nobody
// writes the file here or through the server, tells that much, and is given back at once; refused,
// nothing is known. SMB's read lease tells nothing of writers and is not asked. Either way the
// copy goes ahead.
TEST_F(FileSystemTest, WhatTheLeasesTellOfOtherOpenersDecidesTheOpen) {
  using measure::OtherOpeners;
  const std::string to = PathOf("copy.txt");
  const struct {
    const char* name;
    long fileSystem;
    int writeLease;
    int readLease;
    std::optional<OtherOpeners> found;  // nullopt: refused as open elsewhere
    std::vector<int> leases;
  } cases[] = {
      {"ext4, nobody else", 0xef53, 0, 0, OtherOpeners::None, {F_WRLCK, F_UNLCK}},
      {"ext4, open elsewhere", 0xef53, EAGAIN, 0, std::nullopt, {F_WRLCK}},
      {"FUSE, open elsewhere", 0x65735546, EAGAIN, 0, std::nullopt, {F_WRLCK}},
      {"ext4, someone else's file", 0xef53, EACCES, 0, OtherOpeners::Unknown, {F_WRLCK}},
      {"NFS, a write delegation", 0x6969, 0, 0, OtherOpeners::None, {F_WRLCK, F_UNLCK}},
      {"NFS, no writer", 0x6969, EAGAIN, 0, OtherOpeners::NoWriter, {F_WRLCK, F_RDLCK, F_UNLCK}},
      {"NFS, a writer", 0x6969, EAGAIN, EAGAIN, OtherOpeners::Unknown, {F_WRLCK, F_RDLCK}},
      {"SMB 2 and 3, a write lease", 0xfe534d42, 0, 0, OtherOpeners::None, {F_WRLCK, F_UNLCK}},
      {"SMB 2 and 3, a read lease", 0xfe534d42, EAGAIN, 0, OtherOpeners::Unknown, {F_WRLCK}},
      {"CIFS, a read lease", 0xff534d42, EAGAIN, 0, OtherOpeners::Unknown, {F_WRLCK}},
      {"SMB 1, a read lease", 0x517b, EAGAIN, 0, OtherOpeners::Unknown, {F_WRLCK}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reportedFileSystem = c.fileSystem;
    writeLeaseAnswer = c.writeLease;
    readLeaseAnswer = c.readLease;
    leaseCalls.clear();
    const measure::SystemCalls calls = With([](measure::SystemCalls& faked) {
      faked.fcntl = AnsweringLeases;
      faked.fstatfs = ReportingFstatfs;
    });
    try {
      const measure::SourceFile source = measure::OpenSource(from_, calls, "/");
      ASSERT_TRUE(c.found) << "opened a source held open elsewhere";
      EXPECT_EQ(source.openers, *c.found);
    } catch (const measure::EFOpenError& error) {
      EXPECT_FALSE(c.found) << error.what();
      EXPECT_EQ(error.what(), support::CannotOpen(from_));
    }
    EXPECT_EQ(leaseCalls, c.leases);
    measure::PosixFileSystem port(calls);
    support::RecordingWindow window;
    try {
      CopyThrough(port, to, window);
      EXPECT_TRUE(c.found) << "copied a source held open elsewhere";
      EXPECT_EQ(Read(to), "precious");
    } catch (const measure::EFOpenError& error) {
      EXPECT_FALSE(c.found) << error.what();
      EXPECT_FALSE(fs::exists(to));
    }
    fs::remove(to);
  }
}

// The calls made on the source's descriptor once it is open, noted in one log with the stamps.
std::vector<std::string> sourceCalls;
int sourceFd = -1;
int sourceSyncErrno = 0;
int NotedSourceOpen(const char* path, int flags, mode_t mode) {
  const int fd = ::open(path, flags, mode);
  if ((flags & O_ACCMODE) == O_RDONLY && (flags & (O_DIRECTORY | O_PATH)) == 0) sourceFd = fd;
  return fd;
}
int NotedFdatasync(int fd) {
  if (fd != sourceFd) return ::fdatasync(fd);
  sourceCalls.push_back("fdatasync");
  if (sourceSyncErrno == 0) return ::fdatasync(fd);
  errno = sourceSyncErrno;
  return -1;
}
int NotedFadvise(int fd, off_t offset, off_t count, int advice) {
  if (fd == sourceFd && offset == 0 && count == 0 && advice == POSIX_FADV_DONTNEED) {
    sourceCalls.push_back("drop");
  }
  return measure::RealSystemCalls().fadvise(fd, offset, count, advice);
}

// A source on external storage is written out and dropped from the cache
// before the first stamp, so that the copy reads the device; one on an
// internal disk is read as the cache holds it. A source whose pending data
// cannot be written out fails the run; a file system that cannot sync a file
// this way holds none back, and the copy goes on.
TEST_F(FileSystemTest, ASourceOnExternalStorageIsReadFromTheDevice) {
  const measure::SystemCalls calls = With([](measure::SystemCalls& c) {
    c.open = NotedSourceOpen;
    c.fdatasync = NotedFdatasync;
    c.fadvise = NotedFadvise;
  });
  const support::ExternalStorageTree external(support::DeviceOf(scratch_.path().string()));
  const std::string to = PathOf("copy.txt");
  const struct {
    const char* name;
    std::string root;
    int syncErrno;
    std::vector<std::string> before;  // the source's calls before the first stamp
    std::string message;              // empty: the copy succeeds
  } cases[] = {
      {"external storage", external.root(), 0, {"fdatasync", "drop"}, ""},
      {"an internal disk", "/nonexistent", 0, {}, ""},
      {"a source that cannot be synced this way",
       external.root(),
       EINVAL,
       {"fdatasync", "drop"},
       ""},
      {"a source whose pending data cannot be written",
       external.root(),
       EIO,
       {"fdatasync"},
       CannotCopy(from_, to, "入出力エラーが起きました")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sourceCalls.clear();
    sourceSyncErrno = c.syncErrno;
    measure::PosixFileSystem port(calls, c.root);
    support::RecordingWindow window;
    window.SetPaths(from_, to);
    support::ScriptedClock clock({0, 250},
                                 [](const std::string&) { sourceCalls.push_back("stamp"); });
    measure::MeasurementState state;
    std::string message;
    try {
      measure::RunCopy(state, window, port, clock, {':', '.'});
    } catch (const measure::Exception& error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message);
    const auto stamp = std::find(sourceCalls.begin(), sourceCalls.end(), "stamp");
    EXPECT_EQ(std::vector<std::string>(sourceCalls.begin(), stamp), c.before);
    EXPECT_EQ(fs::exists(to), c.message.empty());
    EXPECT_EQ(Read(from_), "precious");
    fs::remove(to);
  }
}

// A removal that took a name of the source, and a restore that fails: the
// user is told which name is lost and why. The removed name was a second name
// of the source (a hard link from the descriptor gives it back), or its only
// one (its data is written out again).
TEST_F(FileSystemTest, ARestoreThatFailsSaysWhichNameIsLost) {
  const std::string hardLink = PathOf("hard");
  const std::string ownName = scratch_.PathOf("./source.txt");
  const struct {
    const char* name;
    measure::SystemCalls calls;
    std::string to;
    std::string lost;
  } cases[] = {
      {"the link from the descriptor",
       With([](measure::SystemCalls& c) { c.linkat = FailingLinkat; }), hardLink, hardLink},
      {"rewinding the source", With([](measure::SystemCalls& c) { c.lseek = FailingLseek; }),
       ownName, from_},
      {"the permission bits", With([](measure::SystemCalls& c) { c.fchmod = FailingFchmod; }),
       ownName, from_},
      {"the modification time", With([](measure::SystemCalls& c) { c.futimens = FailingFutimens; }),
       ownName, from_},
      {"the sync of the data", With([](measure::SystemCalls& c) { c.fsync = FailingFsync; }),
       ownName, from_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("source.txt", "precious");
    if (c.to == hardLink) fs::create_hard_link(from_, hardLink);
    support::BlindToTheSource blind({}, c.calls);
    support::RecordingWindow window;
    try {
      CopyThrough(blind, c.to, window);
      ADD_FAILURE() << "the run did not fail";
    } catch (const measure::ECopyError& error) {
      EXPECT_EQ(error.what(), support::SourceNotRestored(c.to, c.lost, "入出力エラーが起きました"));
    }
    EXPECT_EQ(window.Results(), support::kEarlierResults);
    fs::remove(hardLink);
    fs::remove(from_);
  }
}

TEST(ReasonText, FallsBackToTheSystemsWordsForRareErrors) {
  EXPECT_EQ(measure::ReasonText(ENOSPC), "ディスクの空き領域が足りません");
  EXPECT_EQ(measure::ReasonText(EXDEV), "Invalid cross-device link");
}

}  // namespace
