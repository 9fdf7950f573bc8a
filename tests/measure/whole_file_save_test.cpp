// A save whose data fails on its way out, where file systems that write late tell of it: the name
// keeps the old file and nothing is left beside it; and a save that succeeds replaces the file
// whole.
#include "measure/posix/whole_file_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "files.h"
#include "measure/errors.h"
#include "measure/messages.h"

namespace {

namespace fs = std::filesystem;

int FsyncFails(int /*fd*/) {
  errno = EIO;
  return -1;
}

int CloseFails(int fd) {
  ::close(fd);
  errno = EDQUOT;
  return -1;
}

ssize_t WriteTakesNothing(int /*fd*/, const void* /*buffer*/, std::size_t /*count*/) { return 0; }

// Half of each write, as a disk about to fill up takes it.
ssize_t WriteTakesHalf(int fd, const void* buffer, std::size_t count) {
  return ::write(fd, buffer, (count + 1) / 2);
}

struct Failure {
  const char* name;
  void (*fake)(measure::SystemCalls& calls);
  int errorNumber;
};

void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }

class WholeFileSaveTest : public testing::TestWithParam<Failure> {
 protected:
  support::ScratchFolder folder_{"luminaka-save"};
};

TEST_P(WholeFileSaveTest, ALateFailureKeepsTheOldFile) {
  measure::SystemCalls calls = measure::RealSystemCalls();
  GetParam().fake(calls);
  const std::string path = folder_.PathOf("old.csv");
  support::WriteFile(path, "older\n");
  try {
    measure::SaveWholeFile(path, "seconds,bytes,MB/s\n0.000,0,\n", calls);
    ADD_FAILURE() << "saved";
  } catch (const measure::ESaveError& error) {
    EXPECT_EQ(error.what(),
              measure::CannotSaveMessage(path, measure::ReasonText(GetParam().errorNumber)));
  }
  EXPECT_EQ(support::ReadFile(path), "older\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, WholeFileSaveTest,
    testing::Values(Failure{"Sync", [](measure::SystemCalls& c) { c.fsync = FsyncFails; }, EIO},
                    Failure{"Close", [](measure::SystemCalls& c) { c.close = CloseFails; }, EDQUOT},
                    Failure{"NoRoom", [](measure::SystemCalls& c) { c.write = WriteTakesNothing; },
                            ENOSPC}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

TEST(WholeFileSave, ReplacesTheFileWholeWithItsPermissions) {
  const support::ScratchFolder folder("luminaka-save");
  const std::string path = folder.PathOf("old.csv");
  support::WriteFile(path, "older and longer than the new content\n");
  // Bits the umask would take from a new file.
  const mode_t umask = ::umask(022);
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  measure::SystemCalls calls = measure::RealSystemCalls();
  calls.write = WriteTakesHalf;
  const std::string content = support::RandomContent(100'000, 5);
  measure::SaveWholeFile(path, content, calls);
  EXPECT_EQ(support::ReadFile(path), content);
  ::umask(umask);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0664));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// What the name holds when it is not a file is left alone, and a missing folder is told.
TEST(WholeFileSave, LeavesLinksFoldersAndMissingFoldersAlone) {
  const support::ScratchFolder folder("luminaka-save");
  support::WriteFile(folder.PathOf("target.csv"), "kept\n");
  fs::create_symlink("target.csv", folder.path() / "link.csv");
  fs::create_directory(folder.path() / "folder.csv");
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {folder.PathOf("link.csv"), measure::kSymbolicLinkReason},
      {folder.PathOf("folder.csv"), measure::ReasonText(EISDIR)},
      {folder.PathOf("missing/curve.csv"), measure::ReasonText(ENOENT)},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(
        {
          try {
            measure::SaveWholeFile(c.path, "new\n");
          } catch (const measure::ESaveError& error) {
            EXPECT_EQ(error.what(), measure::CannotSaveMessage(c.path, c.reason));
            throw;
          }
        },
        measure::ESaveError);
  }
  EXPECT_EQ(support::ReadFile(folder.PathOf("target.csv")), "kept\n");
  EXPECT_TRUE(fs::is_symlink(folder.path() / "link.csv"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
}

}  // namespace
