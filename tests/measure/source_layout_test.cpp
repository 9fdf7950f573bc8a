// The source's layout from its holes and its extents: the share that counts, the bound on how
// much is read, and the offset the copy reads from left alone.
#include "measure/posix/source_layout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "files.h"

namespace {

using measure::SourceLayout;

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = kKiB * kKiB;
constexpr std::int64_t kGiB = kKiB * kMiB;

// The file the fake calls describe: extents of one length back to back, those below flaggedUpTo
// with the flags; no holes unless holeEvery is set, and then a hole of one extent after each run
// of data that long.
struct FakeFile {
  std::int64_t size = 0;
  std::int64_t extentLength = 0;
  std::uint32_t flags = 0;
  std::int64_t flaggedUpTo = 0;
  std::int64_t holeEvery = 0;
  bool fiemapFails = false;
  // The flagged extents are those of data being written back, written once the map is asked to
  // write the file out first.
  bool writtenOnSync = false;
  int fiemaps = 0;
  int seeks = 0;
};
FakeFile file;

off_t FakeLseek(int, off_t offset, int whence) {
  ++file.seeks;
  if (whence == SEEK_CUR || whence == SEEK_SET) return offset;
  if (offset >= file.size) {
    errno = ENXIO;
    return -1;
  }
  if (file.holeEvery == 0) return whence == SEEK_DATA ? offset : file.size;
  // Runs of data, each followed by a hole of an extent.
  const std::int64_t period = file.holeEvery + file.extentLength;
  const std::int64_t start = offset / period * period;
  const bool inData = offset - start < file.holeEvery;
  if (whence == SEEK_DATA) return inData ? offset : start + period;
  return inData ? start + file.holeEvery : offset;
}

int FakeIoctl(int, unsigned long request, void* argument) {
  if (request != FS_IOC_FIEMAP || file.fiemapFails) {
    errno = ENOTTY;
    return -1;
  }
  ++file.fiemaps;
  auto* map = static_cast<fiemap*>(argument);
  std::int64_t logical =
      static_cast<std::int64_t>(map->fm_start) / file.extentLength * file.extentLength;
  std::uint32_t count = 0;
  for (; count < map->fm_extent_count && logical < file.size; ++count) {
    fiemap_extent& extent = map->fm_extents[count];
    extent = {};
    extent.fe_logical = static_cast<std::uint64_t>(logical);
    extent.fe_length = static_cast<std::uint64_t>(file.extentLength);
    const bool flagged = logical < file.flaggedUpTo &&
                         !(file.writtenOnSync && (map->fm_flags & FIEMAP_FLAG_SYNC) != 0);
    extent.fe_flags = flagged ? file.flags : 0;
    logical += file.extentLength;
    if (logical >= file.size) extent.fe_flags |= FIEMAP_EXTENT_LAST;
  }
  map->fm_mapped_extents = count;
  return 0;
}

measure::SystemCalls FakeCalls() {
  measure::SystemCalls calls = measure::RealSystemCalls();
  calls.lseek = FakeLseek;
  calls.ioctl = FakeIoctl;
  return calls;
}

TEST(SourceLayout, TellsMoreThanATenthFromAsFewExtentsAsItTakes) {
  constexpr std::uint32_t kUnwritten = FIEMAP_EXTENT_UNWRITTEN;
  constexpr std::uint32_t kCompressed = FIEMAP_EXTENT_ENCODED;
  const struct {
    const char* name;
    FakeFile file;
    SourceLayout layout;
    int mostFiemaps;
  } cases[] = {
      {"preallocated", {kGiB, 128 * kMiB, kUnwritten, kGiB}, SourceLayout::Unallocated, 2},
      {"being written back",
       {kGiB, 128 * kMiB, kUnwritten, kGiB, 0, false, true},
       SourceLayout::Written,
       2},
      // Compressed extents hold 128 KiB: a tenth of a GiB is told from the second batch.
      {"compressed", {kGiB, 128 * kKiB, kCompressed, kGiB}, SourceLayout::Compressed, 2},
      {"compressed, a tenth", {10 * kMiB, 128 * kKiB, kCompressed, kMiB}, SourceLayout::Written, 1},
      {"compressed, a tenth and an extent",
       {10 * kMiB, 128 * kKiB, kCompressed, kMiB + 128 * kKiB},
       SourceLayout::Compressed,
       1},
      {"written", {kGiB, 128 * kKiB, 0, 0}, SourceLayout::Written, 16},
      // Too many pieces to tell in time: judged from none, never from part.
      {"compressed, in millions of pieces",
       {kGiB * kKiB, 128 * kKiB, kCompressed, kGiB * kKiB},
       SourceLayout::Written,
       32},
      {"no FIEMAP", {kGiB, kGiB, kUnwritten, kGiB, 0, true}, SourceLayout::Written, 0},
  };
  const measure::SystemCalls calls = FakeCalls();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file = c.file;
    EXPECT_EQ(measure::ReadSourceLayout(3, file.size, calls), c.layout);
    EXPECT_LE(file.fiemaps, c.mostFiemaps);
  }
}

// Holes in a file of a terabyte, each after a run of data as long: half of it, but only 4096 runs
// are stepped over, and that is too little to tell.
TEST(SourceLayout, StepsOverABoundedNumberOfHoles) {
  file = {kGiB * kKiB, 4 * kKiB, 0, 0, 4 * kKiB};
  const measure::SystemCalls calls = FakeCalls();
  EXPECT_EQ(measure::ReadSourceLayout(3, file.size, calls), SourceLayout::Written);
  EXPECT_LE(file.seeks, 2 * 4096 + 2);

  // The same in a file of 16 MiB: told after a few hundred.
  file = {16 * kMiB, 4 * kKiB, 0, 0, 4 * kKiB};
  EXPECT_EQ(measure::ReadSourceLayout(3, file.size, calls), SourceLayout::Unallocated);
  EXPECT_LE(file.seeks, 2 * 500);
}

// On real files: the holes a truncated file has, none in a written one; the offset is where it
// was, as the copy reads from there.
TEST(SourceLayout, LeavesTheOffsetWhereItWas) {
  const support::ScratchFolder scratch("luminaka-layout");
  const std::string sparse = support::WriteFile(scratch.path() / "sparse.bin", "a");
  std::filesystem::resize_file(sparse, 4 * kMiB);
  const std::string written =
      support::WriteFile(scratch.path() / "written.bin", support::RandomContent(kMiB, 5));
  for (const auto& [path, layout] :
       {std::pair{sparse, SourceLayout::Unallocated}, std::pair{written, SourceLayout::Written}}) {
    SCOPED_TRACE(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 1, SEEK_SET), 1);
    EXPECT_EQ(
        measure::ReadSourceLayout(fd, static_cast<std::int64_t>(std::filesystem::file_size(path)),
                                  measure::RealSystemCalls()),
        layout);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1);
    ::close(fd);
  }
}

}  // namespace
