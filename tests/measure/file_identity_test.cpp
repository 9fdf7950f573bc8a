// The one rule for the source: its device and inode, or across mounts its inode, size and time.
#include "measure/posix/file_identity.h"

#include <gtest/gtest.h>

namespace {

constexpr dev_t kDevice = 2049;
constexpr ino_t kInode = 131'077;
constexpr off_t kSize = 8;
constexpr timespec kModified{1'765'000'000, 123'456'789};

struct stat StatusOf(dev_t device, ino_t inode, off_t size, timespec modified) {
  struct stat status {};
  status.st_dev = device;
  status.st_ino = inode;
  status.st_size = size;
  status.st_mtim = modified;
  return status;
}

// A second mount shows the same file under another device number; nothing
// but the inode number, the size and the time to the nanosecond tells it.
TEST(FileIdentity, TheSourceIsToldAcrossMountsByInodeSizeAndTime) {
  measure::SourceInfo source;
  source.device = kDevice;
  source.inode = kInode;
  source.size = kSize;
  source.modified = kModified;
  constexpr dev_t kOtherMount = 45;
  const struct {
    const char* name;
    struct stat status;
    measure::Likeness likeness;
  } cases[] = {
      {"the same device and inode", StatusOf(kDevice, kInode, kSize, kModified),
       measure::Likeness::Source},
      {"the same device and inode, written to since", StatusOf(kDevice, kInode, 9, {1, 0}),
       measure::Likeness::Source},
      {"another device; inode, size and time agree",
       StatusOf(kOtherMount, kInode, kSize, kModified), measure::Likeness::Source},
      {"another device and another inode", StatusOf(kOtherMount, kInode + 1, kSize, kModified),
       measure::Likeness::Lookalike},
      {"another inode on the same device", StatusOf(kDevice, kInode + 1, kSize, kModified),
       measure::Likeness::Lookalike},
      {"another device and another size", StatusOf(kOtherMount, kInode, kSize + 1, kModified),
       measure::Likeness::Other},
      {"another device and another second",
       StatusOf(kOtherMount, kInode, kSize, {kModified.tv_sec + 1, kModified.tv_nsec}),
       measure::Likeness::Other},
      {"another device and another nanosecond",
       StatusOf(kOtherMount, kInode, kSize, {kModified.tv_sec, kModified.tv_nsec + 1}),
       measure::Likeness::Other},
      {"another inode and another size", StatusOf(kDevice, kInode + 1, kSize + 1, kModified),
       measure::Likeness::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(measure::LikenessTo(c.status, source), c.likeness) << c.name;
  }
}

}  // namespace
