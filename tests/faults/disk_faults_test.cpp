// Faults of the disk under the copy: full, read-only, another file system, one that clones.
//
// The mounts live in a mount namespace private to the test program, so that
// nobody else sees them and they vanish with it; where the sandbox refuses a
// namespace, a mount or a loop device, the case is skipped with the reason.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>

#include "fault_support.h"

namespace faults {
namespace {

class DiskFaults : public FaultTest {};

TEST_F(DiskFaults, AFullDiskLeavesNoPartialCopy) {
  const std::string from = (folder_ / "source.bin").string();
  WriteFile(from, RandomContent(4 << 20, 1));
  fs::create_directory(folder_ / "small");
  std::optional<Mount> small;
  try {
    small.emplace("tmpfs", folder_ / "small", "tmpfs", 0, "size=1m");
  } catch (const Refused& refused) {
    GTEST_SKIP() << refused.what();
  }
  const std::string to = (folder_ / "small" / "copy.bin").string();
  ExpectFailure(from, to, CannotCopy(from, to, "ディスクの空き領域が足りません"));
}

TEST_F(DiskFaults, AReadOnlyDestinationFolderIsLeftAsItWas) {
  const std::string from = (folder_ / "source.bin").string();
  WriteFile(from, RandomContent(100'000, 2));
  const fs::path locked = folder_ / "locked";
  fs::create_directory(locked);
  WriteFile(locked / "old.bin", "an earlier copy");
  std::optional<Mount> bind;
  try {
    bind.emplace(locked.string(), locked, "", MS_BIND, "");
    bind->MakeReadOnly();
  } catch (const Refused& refused) {
    GTEST_SKIP() << refused.what();
  }
  // A new name cannot be created, and an existing one neither removed nor overwritten.
  for (const char* name : {"new.bin", "old.bin"}) {
    SCOPED_TRACE(name);
    const std::string to = (locked / name).string();
    ExpectFailure(from, to, CannotCopy(from, to, "読み取り専用のファイルシステムです"));
  }
}

TEST_F(DiskFaults, ACopyAcrossFileSystemsIsByteIdentical) {
  const fs::path shm = "/dev/shm";
  struct stat here {};
  struct stat there {};
  if (::stat(folder_.c_str(), &here) != 0 || ::stat(shm.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << shm << " is missing or on the same file system as " << folder_;
  }
  const struct RemovedAtTheEnd {
    fs::path path;
    ~RemovedAtTheEnd() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } other{shm / folder_.filename()};
  fs::create_directory(other.path);
  const std::string content = RandomContent((3 << 20) + 12345, 3);
  const struct {
    fs::path from, to;
  } directions[] = {{folder_ / "source.bin", other.path / "copy.bin"},
                    {other.path / "source.bin", folder_ / "copy.bin"}};
  for (const auto& direction : directions) {
    SCOPED_TRACE(direction.from.string() + " to " + direction.to.string());
    WriteFile(direction.from, content);
    fs::permissions(direction.from,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    Run(direction.from.string(), direction.to.string());
    EXPECT_TRUE(ReadFile(direction.to) == content);
    EXPECT_TRUE(ReadFile(direction.from) == content);
    EXPECT_EQ(fs::status(direction.to).permissions(), fs::status(direction.from).permissions());
    EXPECT_EQ(window_.Results().at(measure::Box::EditSize), "3158073");
  }
}

// A file system that can share extents between files, made on a loop device.
struct CloningFileSystem {
  const char* type;
  std::vector<std::string> mkfs;
  std::int64_t imageSize;
};

void PrintTo(const CloningFileSystem& fileSystem, std::ostream* out) { *out << fileSystem.type; }

struct Extent {
  std::uint64_t physical, length;
  bool shared;
};

// The extents of a file's data, written out first so that none is still pending.
std::vector<Extent> ExtentsOf(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  constexpr std::size_t kMostExtents = 512;
  std::vector<char> buffer(sizeof(fiemap) + kMostExtents * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(buffer.data());
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = kMostExtents;
  std::vector<Extent> extents;
  if (::ioctl(fd, FS_IOC_FIEMAP, map) == 0) {
    for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      extents.push_back(
          {extent.fe_physical, extent.fe_length, (extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0});
    }
  }
  ::close(fd);
  return extents;
}

bool Overlap(const std::vector<Extent>& first, const std::vector<Extent>& second) {
  for (const Extent& a : first) {
    for (const Extent& b : second) {
      if (a.physical < b.physical + b.length && b.physical < a.physical + a.length) return true;
    }
  }
  return false;
}

class CloneCheck : public FaultTest, public testing::WithParamInterface<CloningFileSystem> {};

// A clone would finish without moving the data, and the figure would not be a
// transfer speed; so on a file system that can clone, the copy must own all its
// blocks. A clone made on purpose shows that the check would see one.
TEST_P(CloneCheck, TheCopySharesNoBlockWithItsSource) {
  const CloningFileSystem& param = GetParam();
  const fs::path image = folder_ / "disk.img";
  WriteFile(image, "");
  fs::resize_file(image, static_cast<std::uintmax_t>(param.imageSize));
  std::vector<std::string> mkfs = param.mkfs;
  mkfs.push_back(image.string());
  const int status = RunProgram(mkfs);
  if (status == -1) GTEST_SKIP() << param.mkfs[0] << " is not installed";
  ASSERT_EQ(status, 0) << param.mkfs[0] << " failed";

  const fs::path mountPoint = folder_ / "mnt";
  fs::create_directory(mountPoint);
  std::optional<LoopDevice> loop;
  std::optional<Mount> mounted;
  try {
    loop.emplace(image);
    mounted.emplace(loop->path(), mountPoint, param.type, 0, "");
  } catch (const Refused& refused) {
    GTEST_SKIP() << refused.what();
  }

  const fs::path from = mountPoint / "source.bin";
  const std::string content = RandomContent(8 << 20, 4);
  WriteFile(from, content);
  Run(from.string(), (mountPoint / "copy.bin").string());
  EXPECT_TRUE(ReadFile(mountPoint / "copy.bin") == content);
  const std::vector<Extent> source = ExtentsOf(from);
  const std::vector<Extent> copy = ExtentsOf(mountPoint / "copy.bin");
  ASSERT_FALSE(source.empty());
  ASSERT_FALSE(copy.empty());
  EXPECT_FALSE(Overlap(source, copy)) << "the copy shares blocks with its source";
  for (const Extent& extent : copy) EXPECT_FALSE(extent.shared);

  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open((mountPoint / "clone.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const int cloned = ::ioctl(out, FICLONE, in);
  ::close(in);
  ::close(out);
  ASSERT_EQ(cloned, 0) << param.type << " did not clone";
  EXPECT_TRUE(Overlap(source, ExtentsOf(mountPoint / "clone.bin")));
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, CloneCheck,
    testing::Values(CloningFileSystem{"btrfs", {"mkfs.btrfs", "-q", "-f"}, 256 << 20},
                    CloningFileSystem{
                        "xfs", {"mkfs.xfs", "-q", "-f", "-m", "reflink=1"}, 512 << 20}),
    [](const testing::TestParamInfo<CloningFileSystem>& info) { return info.param.type; });

}  // namespace
}  // namespace faults
