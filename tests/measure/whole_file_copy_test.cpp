// Moving the data: every way the kernel lets us gives the same bytes, and never more than allowed.
#include "measure/posix/whole_file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sendfile.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "copy_fakes.h"
#include "files.h"
#include "measure/posix/descriptor.h"

namespace {

namespace fs = std::filesystem;

// Shared globals, since the fakes go in as plain function pointers and can carry no state of their
// own.
int sendFileCalls = 0;
int writeCalls = 0;
std::vector<std::size_t> askedFor;

// sendfile that moves a few bytes per call, so the loop must carry on to the end.
ssize_t TrickleSendFile(int out, int in, off_t* offset, std::size_t count) {
  ++sendFileCalls;
  // Records the request before the cap below, so a test sees what the copy asked for and not what
  // it got.
  askedFor.push_back(count);
  return ::sendfile(out, in, offset, count < 4096 ? count : 4096);
}
ssize_t RefusedAfterFirstSendFile(int out, int in, off_t* offset, std::size_t) {
  if (sendFileCalls++ == 0) return ::sendfile(out, in, offset, 10'000);
  errno = ENOSYS;
  return -1;
}
// With sendFileCalls at 0 the first call really moves up to 10'000 bytes; the next reports a full
// disk, so the error meets a copy already under way.
ssize_t FullDiskSendFile(int out, int in, off_t* offset, std::size_t) {
  if (sendFileCalls++ == 0) return ::sendfile(out, in, offset, 10'000);
  errno = ENOSPC;
  return -1;
}
ssize_t ShortWrite(int fd, const void* buffer, std::size_t count) {
  ++writeCalls;
  return ::write(fd, buffer, count > 1000 ? 1000 : count);
}
// The first write goes through whole, so here too the failure comes after some data has moved.
ssize_t FullDiskWrite(int fd, const void* buffer, std::size_t count) {
  if (writeCalls++ == 0) return ::write(fd, buffer, count);
  errno = ENOSPC;
  return -1;
}

// Starts from the real calls and swaps in the fakes; without a write given, the real one stays.
measure::SystemCalls With(ssize_t (*sendFile)(int, int, off_t*, std::size_t),
                          ssize_t (*write)(int, const void*, std::size_t) = nullptr) {
  measure::SystemCalls calls = measure::RealSystemCalls();
  calls.sendFile = sendFile;
  if (write != nullptr) calls.write = write;
  return calls;
}

class CopyDataTest : public testing::Test {
 protected:
  void SetUp() override {
    // The counters outlive each test's fixture, so they are cleared here.
    sendFileCalls = writeCalls = 0;
    askedFor.clear();
    support::WriteFile(folder_ / "source.bin", content_);
  }

  // Copies with the calls into a fresh file; returns the count and leaves the bytes in copied_.
  std::int64_t Copy(const measure::SystemCalls& calls, std::int64_t limit) {
    const measure::Descriptor in(::open((folder_ / "source.bin").c_str(), O_RDONLY | O_CLOEXEC));
    // O_TRUNC matters when a test copies more than once: a shorter copy would otherwise keep the
    // tail of the longer one before it.
    const measure::Descriptor out(
        ::open((folder_ / "copy.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const std::int64_t count = measure::CopyData(in.get(), out.get(), limit, calls, stop_);
    copied_ = support::ReadFile(folder_ / "copy.bin");
    return count;
  }

  // Must stay declared before folder_, which is bound to its path.
  support::ScratchFolder scratch_{"luminaka-copy"};
  const fs::path& folder_ = scratch_.path();
  // 3'158'073 bytes, a multiple of neither 4096 nor 1000, so the small steps end on a partial one.
  const std::string content_ = support::RandomContent(3 * (1 << 20) + 12345, 7);
  std::string copied_;
  const measure::CopyStop stop_;
};

TEST_F(CopyDataTest, EveryWayOfMovingTheDataGivesTheSameBytes) {
  const auto size = static_cast<std::int64_t>(content_.size());
  const struct {
    const char* name;
    measure::SystemCalls calls;
  } cases[] = {
      {"system", measure::RealSystemCalls()},
      {"sendfile in small steps", With(TrickleSendFile, ShortWrite)},
      {"sendfile refused", With(support::RefusedSendFile, ShortWrite)},
      {"sendfile refused midway", With(RefusedAfterFirstSendFile)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A limit one byte past the size lets the end of the file, not the limit, finish the copy.
    EXPECT_EQ(Copy(c.calls, size + 1), size);
    EXPECT_TRUE(copied_ == content_);
  }
  // At 1000 bytes a write, the 3'158'073 bytes take at least 3159 calls, above the 3072 asked for.
  EXPECT_GT(writeCalls, 3 * 1024);  // the fall-back did carry data, in short writes too
}

TEST_F(CopyDataTest, NeverMovesMoreThanTheLimit) {
  // All three are below the file's size, so the limit is what ends the copy; 0 must leave an empty
  // file.
  for (const std::int64_t limit : {std::int64_t{0}, std::int64_t{1}, std::int64_t{1'000'001}}) {
    for (const auto& calls : {measure::RealSystemCalls(), support::CallsWithRefusedSendFile()}) {
      EXPECT_EQ(Copy(calls, limit), limit);
      EXPECT_TRUE(copied_ == content_.substr(0, static_cast<std::size_t>(limit)));
    }
  }
}

// Small calls made a long copy much slower; the kernel is left to split it.
TEST_F(CopyDataTest, EveryCallAsksForAllThatIsLeft) {
  // Far more than the file holds. As each call moves 4096 bytes, the first three requests must be
  // 2^40, 2^40 - 4096 and 2^40 - 8192.
  const std::int64_t limit = std::int64_t{1} << 40;
  Copy(With(TrickleSendFile), limit);
  ASSERT_GE(askedFor.size(), 3u);
  for (std::size_t call = 0; call < 3; ++call) {
    EXPECT_EQ(askedFor[call], static_cast<std::size_t>(limit) - call * 4096) << "call " << call;
  }
}

TEST_F(CopyDataTest, ReportsTheErrnoOfAFailedCall) {
  const struct {
    const char* name;
    measure::SystemCalls calls;
  } cases[] = {
      {"disk full in sendfile", With(FullDiskSendFile)},
      {"disk full in the fall-back", With(support::RefusedSendFile, FullDiskWrite)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both full-disk fakes let only call number 0 through, so each case starts counting afresh.
    sendFileCalls = writeCalls = 0;
    try {
      Copy(c.calls, static_cast<std::int64_t>(content_.size()) + 1);
      ADD_FAILURE() << "no error";
    } catch (const measure::CopyDataFailure& failure) {
      EXPECT_EQ(failure.errorNumber, ENOSPC);
    }
  }
}

}  // namespace
