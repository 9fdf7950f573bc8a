// Copies onto a slow removable device: the figures describe the device, and the copy never
// floods memory on its way there.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <optional>

#include "fault_support.h"
#include "measure/clock.h"
#include "measure/messages.h"

namespace faults {
namespace {

using support::DirtyMemoryPeak;
using support::FuseMount;
using support::OwnMemoryCgroup;
using support::ThrottledWrites;

// The block throttle's limit: what a modest USB stick writes.
constexpr std::int64_t kDeviceBytesPerSecond = 20 << 20;
// Larger than what may wait in memory, so that a flood would show.
constexpr std::int64_t kSourceSize = 96 << 20;
// The most of the copy that may wait in memory at any moment.
constexpr std::int64_t kMostInMemory = 64 << 20;

struct Device {
  const char* name;
  std::vector<std::string> mkfs;
  // Mounted by mount(2) with this type, or by this FUSE program.
  const char* type;
  const char* fuseProgram;
  bool markedRemovable;
};

// Puts the file's data on its device and drops it from the cache.
void SyncFile(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0) << path;
  EXPECT_EQ(::fdatasync(file), 0) << path;
  ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
  ::close(file);
}

void PrintTo(const Device& device, std::ostream* out) { *out << device.name; }

class ExternalStorage : public FaultTest, public testing::WithParamInterface<Device> {};

// On a device the system calls removable, the time shown is the device's: the
// copy is written through at the throttle's speed, without ever holding more
// than a few steps in memory, and the copy on the device is whole. The same
// device not marked removable is cached as before and shows the speed of memory.
TEST_P(ExternalStorage, TheFiguresDescribeTheDevice) {
  const Device& device = GetParam();
  // Written out before anything is measured, so that only the copy's pages count.
  const std::string content = RandomContent(kSourceSize, 18);
  const std::string from = WriteFile(folder_ / "source.bin", content);
  SyncFile(from);
  const fs::path image = folder_ / "stick.img";
  WriteFile(image, "");
  fs::resize_file(image, 256 << 20);
  std::vector<std::string> mkfs = device.mkfs;
  mkfs.push_back(image.string());
  const int made = RunProgram(mkfs);
  if (made == -1) GTEST_SKIP() << device.mkfs[0] << " is not installed";
  ASSERT_EQ(made, 0) << device.mkfs[0] << " failed";

  const fs::path mountPoint = folder_ / "stick";
  fs::create_directory(mountPoint);
  const std::string removable = WriteFile(folder_ / "removable", "1\n");
  // The group outlives the mounts, so that a FUSE daemon has left it before it goes.
  std::optional<OwnMemoryCgroup> group;
  std::optional<LoopDevice> loop;
  std::optional<Mount> marked;
  std::optional<Mount> mounted;
  std::optional<FuseMount> fuseMounted;
  std::optional<ThrottledWrites> throttle;
  try {
    group.emplace();
    loop.emplace(image, true);
    if (device.markedRemovable) {
      marked.emplace(removable, loop->SysfsFolder() + "/removable", "", MS_BIND, "");
    }
    if (device.fuseProgram == nullptr) {
      mounted.emplace(loop->path(), mountPoint, device.type, 0, "");
    } else {
      EnterPrivateMountNamespace();
      const int status = RunProgram({device.fuseProgram, loop->path(), mountPoint.string()});
      if (status == -1) GTEST_SKIP() << device.fuseProgram << " is not installed";
      if (status != 0) GTEST_SKIP() << device.fuseProgram << " could not mount: " << status;
      fuseMounted.emplace(mountPoint);
    }
    throttle.emplace(loop->SysfsFolder(), kDeviceBytesPerSecond);
  } catch (const Refused& refused) {
    GTEST_SKIP() << refused.what();
  }
  const std::string to = (mountPoint / "copy.bin").string();

  std::int64_t peak = 0;
  {
    const DirtyMemoryPeak memory(*group);
    measure::SystemClock clock;
    window_.SetPaths(from, to);
    measure::RunCopy(state_, window_, posix_, clock, {':', '.'});
    peak = memory.peak();
  }
  const std::string shown = window_.Results().at(measure::Box::EditSpeed);
  const double deviceMegabytes = kDeviceBytesPerSecond / 1e6;
  if (device.markedRemovable) {
    EXPECT_NEAR(std::strtod(shown.c_str(), nullptr), deviceMegabytes, deviceMegabytes / 10)
        << "shown: " << shown;
    EXPECT_LE(peak, kMostInMemory) << "dirty and write-back memory during the copy";
  } else {
    EXPECT_TRUE(shown == measure::kFastText ||
                std::strtod(shown.c_str(), nullptr) > 2 * deviceMegabytes)
        << "shown: " << shown;
  }
  // Read back from the device, not from what the copy left in the cache.
  throttle.reset();
  SyncFile(to);
  EXPECT_TRUE(ReadFile(to) == content);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ExternalStorage,
    testing::Values(Device{"ext4_removable", {"mkfs.ext4", "-q", "-F"}, "ext4", nullptr, true},
                    Device{"ext4_fixed", {"mkfs.ext4", "-q", "-F"}, "ext4", nullptr, false},
                    Device{
                        "exfat_fuse_removable", {"mkfs.exfat"}, nullptr, "mount.exfat-fuse", true}),
    [](const testing::TestParamInfo<Device>& info) { return info.param.name; });

}  // namespace
}  // namespace faults
