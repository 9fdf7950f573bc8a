// The source's layout, from its holes (SEEK_DATA, SEEK_HOLE) and its extents (FIEMAP).
//
// A copy reads holes and unwritten space from no device, and reads compressed data as more than
// the device holds, so its figure is not the device's. Both looks are bounded, as a file in
// millions of pieces would otherwise keep its copy waiting. Each look stops as soon as it has found
// more than a tenth, and what it found up to its bound counts, so a file judged from part of it is
// never judged wrongly, only not judged.
#include "measure/posix/source_layout.h"

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace measure {
namespace {

// Pairs of SEEK_DATA and SEEK_HOLE, each stepping over one hole and one run of data.
constexpr int kMostRanges = 4096;
// Extents read in one call, and at most that many calls: a compressed extent holds 128 KiB, so
// this tells a compressed file of up to 20 GiB.
constexpr std::uint32_t kBatchExtents = 512;
constexpr int kMostBatches = 32;

bool MoreThanATenth(std::int64_t part, std::int64_t size) { return part > size / 10; }

// The holes found below size by stepping from data to hole; what was found up to an error or the
// bound.
std::int64_t HoleBytes(int fd, std::int64_t size, const SystemCalls& calls) {
  std::int64_t holes = 0;
  off_t offset = 0;
  for (int range = 0; range < kMostRanges && offset < size; ++range) {
    const off_t data = calls.lseek(fd, offset, SEEK_DATA);
    if (data < 0) {
      // No data after the offset: the rest of the file is one hole.
      return errno == ENXIO ? holes + (size - offset) : holes;
    }
    holes += std::min<std::int64_t>(data, size) - offset;
    if (MoreThanATenth(holes, size)) return holes;
    const off_t hole = calls.lseek(fd, data, SEEK_HOLE);
    if (hole < 0) return holes;
    offset = hole;
  }
  return holes;
}

struct ExtentBytes {
  std::int64_t unwritten = 0;
  std::int64_t compressed = 0;
};

// The unwritten and the compressed extents below size, batch by batch, the map asked with the
// flags; what was found up to an error or the bound.
ExtentBytes ExtentBytesOf(int fd, std::int64_t size, std::uint32_t flags,
                          const SystemCalls& calls) {
  // The request's header with room for its extents after it, as the kernel fills them in.
  alignas(fiemap) std::byte buffer[sizeof(fiemap) + kBatchExtents * sizeof(fiemap_extent)];
  auto* const map = reinterpret_cast<fiemap*>(buffer);
  ExtentBytes found;
  // Extents may reach back before the start asked for: nothing is counted twice.
  std::int64_t counted = 0;
  for (int batch = 0; batch < kMostBatches && counted < size; ++batch) {
    *map = {};
    map->fm_start = static_cast<std::uint64_t>(counted);
    map->fm_length = static_cast<std::uint64_t>(size - counted);
    map->fm_extent_count = kBatchExtents;
    map->fm_flags = flags;
    if (calls.ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) return found;
    for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      const auto end = static_cast<std::int64_t>(
          std::min<std::uint64_t>(extent.fe_logical + extent.fe_length, size));
      const std::int64_t length = end - std::max<std::int64_t>(extent.fe_logical, counted);
      if (length > 0) {
        if ((extent.fe_flags & FIEMAP_EXTENT_UNWRITTEN) != 0) found.unwritten += length;
        if ((extent.fe_flags & FIEMAP_EXTENT_ENCODED) != 0) found.compressed += length;
      }
      counted = std::max(counted, end);
      if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0) return found;
    }
    if (MoreThanATenth(found.unwritten, size) || MoreThanATenth(found.compressed, size)) break;
  }
  return found;
}

}  // namespace

SourceLayout ReadSourceLayout(int fd, std::int64_t size, const SystemCalls& calls) {
  if (size <= 0) return SourceLayout::Written;
  // Seeking moves the offset the copy reads from, which is put back.
  const off_t offset = calls.lseek(fd, 0, SEEK_CUR);
  if (offset >= 0) {
    const std::int64_t holes = HoleBytes(fd, size, calls);
    if (calls.lseek(fd, offset, SEEK_SET) != offset) return SourceLayout::Written;
    if (MoreThanATenth(holes, size)) return SourceLayout::Unallocated;
  }
  ExtentBytes extents = ExtentBytesOf(fd, size, 0, calls);
  // A file just written shows the space its data is being written into as unwritten until the
  // device has it (ext4 does so); with its data written out first, only space preallocated and
  // never written stays so. That wait falls before the copy is timed.
  if (MoreThanATenth(extents.unwritten, size)) {
    extents = ExtentBytesOf(fd, size, FIEMAP_FLAG_SYNC, calls);
  }
  if (MoreThanATenth(extents.unwritten, size)) return SourceLayout::Unallocated;
  if (MoreThanATenth(extents.compressed, size)) return SourceLayout::Compressed;
  return SourceLayout::Written;
}

}  // namespace measure
