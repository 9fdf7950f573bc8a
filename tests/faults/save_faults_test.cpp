// The curve's files saved onto a disk with a few KiB left and onto a read-only one: the save fails
// with the reason and leaves the old file byte for byte and nothing beside it.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <optional>

#include "fault_support.h"
#include "measure/errors.h"
#include "measure/messages.h"
#include "measure/posix/whole_file_save.h"

namespace faults {
namespace {

class SaveFaults : public FaultTest {
 protected:
  // The save must fail with the reason and change nothing in the folder.
  void ExpectRefused(const fs::path& folder, const std::string& reason) {
    const std::map<std::string, std::string> before = ImageOf(folder);
    const std::string path = (folder / "old.csv").string();
    // More than the room left, and more than a page: a write is cut short before it fails.
    const std::string content = RandomContent(16'215, 3);
    try {
      measure::SaveWholeFile(path, content);
      ADD_FAILURE() << "saved onto " << path;
    } catch (const measure::ESaveError& error) {
      EXPECT_EQ(error.what(), measure::CannotSaveMessage(path, reason));
    }
    EXPECT_EQ(ImageOf(folder), before);
  }
};

TEST_F(SaveFaults, AFullDiskKeepsTheOldFile) {
  const fs::path small = folder_ / "small";
  fs::create_directory(small);
  std::optional<Mount> mount;
  try {
    mount.emplace("tmpfs", small, "tmpfs", 0, "size=64k");
  } catch (const Refused& refused) {
    GTEST_SKIP() << refused.what();
  }
  WriteFile(small / "old.csv", RandomContent(5'083, 4));
  // Everything but a page or two taken.
  struct statvfs room {};
  ASSERT_EQ(::statvfs(small.c_str(), &room), 0);
  WriteFile(small / "filler", std::string((room.f_bavail - 1) * room.f_bsize, 'f'));
  ExpectRefused(small, "ディスクの空き領域が足りません");
}

TEST_F(SaveFaults, AReadOnlyFolderKeepsTheOldFile) {
  const fs::path locked = folder_ / "locked";
  fs::create_directory(locked);
  WriteFile(locked / "old.csv", "seconds,bytes,MB/s\n");
  std::optional<Mount> bind;
  try {
    bind.emplace(locked.string(), locked, "", MS_BIND, "");
    bind->MakeReadOnly();
  } catch (const Refused& refused) {
    GTEST_SKIP() << refused.what();
  }
  ExpectRefused(locked, "読み取り専用のファイルシステムです");
}

}  // namespace
}  // namespace faults
