// Random files and the file system under them.
#include "bench/common/scratch.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

#include "bench/common/process.h"
#include "measure/posix/descriptor.h"

namespace bench {

// Makes test files, evicts them from the page cache, compares copies and describes the file system
// beneath them. The functions share no state and each opens or queries its paths afresh. Writing
// and evicting throw Failure when the system refuses, whereas the queries answer with a plain
// value such as 0, "unknown" or false.
void WriteRandomFile(const std::filesystem::path& path, std::int64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Seeded from path and size, so the same program writes the same bytes again for the same pair.
  std::mt19937_64 random(std::hash<std::string>()(path.string()) ^
                         static_cast<std::uint64_t>(size));
  std::vector<std::uint64_t> block((std::size_t{1} << 20) / sizeof(std::uint64_t));
  const auto blockBytes = static_cast<std::int64_t>(block.size() * sizeof block[0]);
  // For 1.5 MiB this writes 1 MiB, then 0.5 MiB, and left ends at -0.5 MiB; size 0 leaves an empty
  // file.
  for (std::int64_t left = size; left > 0 && out; left -= blockBytes) {
    for (auto& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()), std::min(left, blockBytes));
  }
  // Closing flushes the stream's buffer, so a late write error, such as a full disk, shows only in
  // the check after it.
  out.close();
  if (!out) throw Failure("cannot write " + path.string());
}

void DropFromCache(const std::filesystem::path& path) {
  const measure::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // Offset 0 with length 0 covers the whole file.
  if (file.get() < 0 || ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED) != 0) {
    throw Failure("cannot drop " + path.string() + " from the cache");
  }
}

bool SameContent(const std::filesystem::path& first, const std::filesystem::path& second) {
  constexpr std::streamsize kBlock = 1 << 20;
  std::ifstream a(first, std::ios::binary), b(second, std::ios::binary);
  std::vector<char> blockA(kBlock), blockB(kBlock);
  while (a && b) {
    a.read(blockA.data(), kBlock);
    b.read(blockB.data(), kBlock);
    // The counts are compared first, so files of different length differ at the first unequal
    // block and memcmp sees only bytes just read.
    if (a.gcount() != b.gcount() ||
        std::memcmp(blockA.data(), blockB.data(), static_cast<std::size_t>(a.gcount())) != 0) {
      return false;
    }
  }
  // Only two streams that both reached their end count as equal; a file that could not be opened
  // never sets eof and gives false.
  return a.eof() && b.eof();
}

std::int64_t FreeBytes(const std::filesystem::path& path) {
  struct statvfs status {};
  if (::statvfs(path.c_str(), &status) != 0) return 0;
  // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
  // 4096 give 4096000 bytes.
  return static_cast<std::int64_t>(status.f_bavail) * static_cast<std::int64_t>(status.f_frsize);
}

std::string FileSystemName(const std::filesystem::path& path) {
  struct statfs status {};
  if (::statfs(path.c_str(), &status) != 0) return "unknown";
  switch (status.f_type) {
    case EXT4_SUPER_MAGIC:
      return "ext4";
    case TMPFS_MAGIC:
      return "tmpfs";
    case BTRFS_SUPER_MAGIC:
      return "btrfs";
    case XFS_SUPER_MAGIC:
      return "xfs";
    case OVERLAYFS_SUPER_MAGIC:
      return "overlayfs";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(status.f_type));
      return text;
    }
  }
}

bool SameFileSystem(const std::filesystem::path& first, const std::filesystem::path& second) {
  struct stat a {
  }, b{};
  return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev;
}

std::string SizeName(std::int64_t size) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  // Only whole units are shortened: 3072 MiB becomes "3 GiB", 1536 MiB stays "1536 MiB" and
  // 1000000 bytes "1000000 B". Zero divides evenly by everything, so the size > 0 test sends it on
  // to "0 B".
  if (size % (1024 * kMiB) == 0 && size > 0) return std::to_string(size / (1024 * kMiB)) + " GiB";
  if (size % kMiB == 0 && size > 0) return std::to_string(size / kMiB) + " MiB";
  return std::to_string(size) + " B";
}

}  // namespace bench
