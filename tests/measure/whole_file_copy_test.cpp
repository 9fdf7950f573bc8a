// The whole-file copy with the system's calls and with calls made to fail.
#include "measure/whole_file_copy.h"

#include <gtest/gtest.h>
#include <sys/sendfile.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "measure/errors.h"

namespace {

namespace fs = std::filesystem;

int sendFileCalls = 0;
int writeCalls = 0;

// sendfile that moves a few bytes per call, so the loop must carry on to the end.
ssize_t TrickleSendFile(int out, int in, off_t* offset, std::size_t) {
  ++sendFileCalls;
  return ::sendfile(out, in, offset, 4096);
}
ssize_t RefusedSendFile(int, int, off_t*, std::size_t) {
  ++sendFileCalls;
  errno = EINVAL;
  return -1;
}
ssize_t RefusedAfterFirstSendFile(int out, int in, off_t* offset, std::size_t) {
  if (sendFileCalls++ == 0) return ::sendfile(out, in, offset, 10'000);
  errno = ENOSYS;
  return -1;
}
ssize_t FullDiskSendFile(int out, int in, off_t* offset, std::size_t) {
  if (sendFileCalls++ == 0) return ::sendfile(out, in, offset, 10'000);
  errno = ENOSPC;
  return -1;
}
ssize_t SystemRead(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
ssize_t ShortWrite(int fd, const void* buffer, std::size_t count) {
  ++writeCalls;
  return ::write(fd, buffer, count > 1000 ? 1000 : count);
}
ssize_t FullDiskWrite(int fd, const void* buffer, std::size_t count) {
  if (writeCalls++ == 0) return ::write(fd, buffer, count);
  errno = ENOSPC;
  return -1;
}

class WholeFileCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    sendFileCalls = writeCalls = 0;
    // A fresh folder for each test; names are no use here, parameterised ones hold a "/".
    std::string pattern = (fs::temp_directory_path() / "luminaka-copy-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::mt19937 random(7);
    content_.resize(3 * (1 << 20) + 12345);
    for (char& c : content_) c = static_cast<char>(random());
    from_ = (folder_ / "source.bin").string();
    to_ = (folder_ / "copy.bin").string();
    std::ofstream(from_, std::ios::binary) << content_;
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path folder_;
  std::string content_, from_, to_;
};

TEST_F(WholeFileCopyTest, EveryWayOfMovingTheDataGivesTheSameBytes) {
  const struct {
    const char* name;
    measure::CopyCalls calls;
  } cases[] = {
      {"system", measure::SystemCopyCalls()},
      {"sendfile in small steps", {TrickleSendFile, SystemRead, ShortWrite}},
      {"sendfile refused", {RefusedSendFile, SystemRead, ShortWrite}},
      {"sendfile refused midway", {RefusedAfterFirstSendFile, SystemRead, ::write}},
  };
  for (const auto& c : cases) {
    fs::remove(to_);
    measure::CopyWholeFile(from_, to_, c.calls);
    EXPECT_TRUE(Read(to_) == content_) << c.name;
  }
  EXPECT_GT(writeCalls, 3 * 1024);  // the fall-back did carry data, in short writes too
}

TEST_F(WholeFileCopyTest, KeepsThePermissionBitsOfTheSource) {
  fs::permissions(from_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);
  measure::CopyWholeFile(from_, to_);
  EXPECT_EQ(fs::status(to_).permissions(),
            fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);
}

TEST_F(WholeFileCopyTest, AFailedCopyRemovesTheDestinationItCreated) {
  const struct {
    const char* name;
    measure::CopyCalls calls;
  } cases[] = {
      {"disk full in sendfile", {FullDiskSendFile, SystemRead, ::write}},
      {"disk full in the fall-back", {RefusedSendFile, SystemRead, FullDiskWrite}},
  };
  for (const auto& c : cases) {
    sendFileCalls = writeCalls = 0;
    try {
      measure::CopyWholeFile(from_, to_, c.calls);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const measure::ECopyError& error) {
      EXPECT_EQ(error.what(), "ファイル " + from_ + " を " + to_ +
                                  " にコピーできません (ディスクの空き領域が足りません)");
    }
    EXPECT_FALSE(fs::exists(to_)) << c.name;
    EXPECT_TRUE(Read(from_) == content_);
  }
}

TEST_F(WholeFileCopyTest, AnEntryThatCannotBeWrittenStaysAsItWas) {
  fs::create_directory(to_);
  std::ofstream(fs::path(to_) / "kept.txt") << "kept";
  EXPECT_THROW(measure::CopyWholeFile(from_, to_), measure::ECopyError);
  EXPECT_EQ(Read((fs::path(to_) / "kept.txt").string()), "kept");
}

TEST(ReasonText, FallsBackToTheSystemsWordsForRareErrors) {
  EXPECT_EQ(measure::ReasonText(ENOSPC), "ディスクの空き領域が足りません");
  EXPECT_EQ(measure::ReasonText(EXDEV), "Invalid cross-device link");
}

}  // namespace
