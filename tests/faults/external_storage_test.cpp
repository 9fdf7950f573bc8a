// Copies onto and from a slow removable device: the figures describe the device, the copy never
// floods memory on its way there, and a source on it is read from it, not from memory.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "fault_support.h"
#include "measure/clock.h"
#include "measure/messages.h"
#include "measure/posix/system_clock.h"

namespace faults {
namespace {

using support::Direction;
using support::DirtyMemoryPeak;
using support::FuseMount;
using support::OwnMemoryCgroup;
using support::Throttle;
using support::ThrottledWrites;

// The block throttle's limit: what a modest USB stick reads or writes.
constexpr std::int64_t kDeviceBytesPerSecond = 20 << 20;
// Larger than what may wait in memory, so that a flood would show.
constexpr std::int64_t kSourceSize = 96 << 20;
// The most of the copy that may wait in memory at any moment.
constexpr std::int64_t kMostInMemory = 64 << 20;
// A source on the stick: a few seconds' reading at the throttle's rate.
constexpr std::int64_t kStickFileSize = 64 << 20;
// Large enough for btrfs, which refuses smaller devices.
constexpr std::int64_t kImageSize = 256 << 20;
// A disk image on the stick: room for the largest copy.
constexpr std::int64_t kDiskImageSize = 160 << 20;

// How an overlay over the device names its layers.
enum class Overlay {
  None,
  Absolute,  // by their whole paths
  Relative,  // relative to the folder it was mounted from
};

struct Device {
  const char* name;
  std::vector<std::string> mkfs;
  // Mounted by mount(2) with this type, or by this FUSE program.
  const char* type;
  const char* fuseProgram;
  bool markedRemovable;
  // Seen through an overlay whose upper layer lies on the device, its lower one on an
  // internal disk, as a container or a live system would show it.
  Overlay overlaid = Overlay::None;
  // The folder the device is mounted on.
  const char* mountFolder = "stick";
  // The files lie in a disk image on the device, mounted through a loop device of its own that
  // reads and writes the image through the page cache.
  bool imaged = false;
};

void PrintTo(const Device& device, std::ostream* out) { *out << device.name; }

// Puts the file's data on its device and drops it from the cache.
void SyncFile(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0) << path;
  EXPECT_EQ(::fdatasync(file), 0) << path;
  ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
  ::close(file);
}

// A file system on a loop device over an image, mounted as a stick would be; taken down in the
// reverse order of its members.
struct Stick {
  std::optional<LoopDevice> loop;
  std::optional<Mount> marked;
  std::optional<Mount> mounted;
  std::optional<FuseMount> fuseMounted;
  std::optional<LoopDevice> imageLoop;
  std::optional<Mount> imageMounted;
  std::optional<Mount> overlay;
  // The disk image on the stick, where the files lie in one.
  fs::path image;
  // Where the stick's files are seen.
  fs::path files;
};

// Works in the folder while it lives, as a user does who mounts from there.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : before_(fs::current_path()) {
    fs::current_path(folder);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  ~InFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

// Makes the device's file system in an image of the size; returns why the machine refused,
// empty where it did not.
std::string MakeFileSystem(const Device& device, const fs::path& image, std::int64_t size) {
  WriteFile(image, "");
  fs::resize_file(image, size);
  std::vector<std::string> mkfs = device.mkfs;
  mkfs.push_back(image.string());
  const int made = RunProgram(mkfs);
  if (made == -1) return device.mkfs[0] + " is not installed";
  if (made != 0) throw std::runtime_error(device.mkfs[0] + " failed: " + std::to_string(made));
  return "";
}

// Makes the device's file system in an image in the folder and mounts it there; returns why
// the machine refused, empty where it did not.
std::string PlugIn(const Device& device, const fs::path& folder, Stick& stick) {
  const fs::path image = folder / "stick.img";
  if (std::string refusal = MakeFileSystem(device, image, kImageSize); !refusal.empty()) {
    return refusal;
  }

  const fs::path mountPoint = folder / device.mountFolder;
  fs::create_directory(mountPoint);
  stick.files = mountPoint;
  const std::string removable = WriteFile(folder / "removable", "1\n");
  try {
    // Reads and writes go to the disk under the image, not into its cache, as a device's would.
    stick.loop.emplace(image, true);
    if (device.markedRemovable) {
      stick.marked.emplace(removable, stick.loop->SysfsFolder() + "/removable", "", MS_BIND, "");
    }
    if (device.fuseProgram == nullptr) {
      stick.mounted.emplace(stick.loop->path(), mountPoint, device.type, 0, "");
    } else {
      EnterPrivateMountNamespace();
      const int status = RunProgram({device.fuseProgram, stick.loop->path(), mountPoint.string()});
      if (status == -1) return std::string(device.fuseProgram) + " is not installed";
      if (status != 0) {
        return std::string(device.fuseProgram) + " could not mount: " + std::to_string(status);
      }
      stick.fuseMounted.emplace(mountPoint);
    }
    if (device.imaged) {
      stick.image = mountPoint / "disk.img";
      if (std::string refusal = MakeFileSystem(device, stick.image, kDiskImageSize);
          !refusal.empty()) {
        return refusal;
      }
      stick.imageLoop.emplace(stick.image);
      stick.files = folder / "image";
      fs::create_directory(stick.files);
      stick.imageMounted.emplace(stick.imageLoop->path(), stick.files, device.type, 0, "");
    }
    if (device.overlaid != Overlay::None) {
      for (const char* name : {"upper", "work"}) fs::create_directory(mountPoint / name);
      fs::create_directory(folder / "lower");
      stick.files = folder / "merged";
      fs::create_directory(stick.files);
      const fs::path layers = device.overlaid == Overlay::Absolute ? folder : fs::path();
      const fs::path onStick = layers / device.mountFolder;
      const InFolder mountedFrom(folder);
      stick.overlay.emplace("overlay", stick.files, "overlay", 0,
                            "lowerdir=" + (layers / "lower").string() +
                                ",upperdir=" + (onStick / "upper").string() +
                                ",workdir=" + (onStick / "work").string());
    }
  } catch (const Refused& refused) {
    return refused.what();
  }
  return "";
}

double ShownMegabytes(const RecordingWindow& window) {
  return std::strtod(window.Results().at(measure::Box::EditSpeed).c_str(), nullptr);
}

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
  // The group outlives the mounts, so that a FUSE daemon has left it before it goes.
  std::optional<OwnMemoryCgroup> group;
  Stick stick;
  std::optional<ThrottledWrites> throttle;
  try {
    group.emplace();
  } catch (const Refused& refused) {
    GTEST_SKIP() << refused.what();
  }
  const std::string refusal = PlugIn(device, folder_, stick);
  if (!refusal.empty()) GTEST_SKIP() << refusal;
  try {
    throttle.emplace(stick.loop->SysfsFolder(), kDeviceBytesPerSecond);
  } catch (const Refused& refused) {
    GTEST_SKIP() << refused.what();
  }
  const std::string to = (stick.files / "copy.bin").string();

  std::int64_t peak = 0;
  {
    // A disk image's pages are written by its loop device's thread, outside the group.
    const DirtyMemoryPeak memory(
        *group, stick.image.empty() ? std::vector<fs::path>{} : std::vector<fs::path>{stick.image});
    measure::SystemClock clock;
    window_.SetPaths(from, to);
    measure::RunCopy(state_, window_, posix_, clock, {':', '.'});
    peak = memory.peak();
  }
  const std::string shown = window_.Results().at(measure::Box::EditSpeed);
  const double deviceMegabytes = kDeviceBytesPerSecond / 1e6;
  if (device.markedRemovable) {
    EXPECT_NEAR(ShownMegabytes(window_), deviceMegabytes, deviceMegabytes / 10)
        << "shown: " << shown;
    EXPECT_LE(peak, kMostInMemory) << "dirty and write-back memory during the copy";
  } else {
    EXPECT_TRUE(shown == measure::kFastText || ShownMegabytes(window_) > 2 * deviceMegabytes)
        << "shown: " << shown;
  }
  // Read back from the device, not from what the copy left in the cache.
  throttle.reset();
  SyncFile(to);
  EXPECT_TRUE(ReadFile(to) == content);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ExternalStorage,
    testing::Values(
        Device{"ext4_removable", {"mkfs.ext4", "-q", "-F"}, "ext4", nullptr, true},
        Device{"ext4_fixed", {"mkfs.ext4", "-q", "-F"}, "ext4", nullptr, false},
        // Every btrfs subvolume has a device number of its own, which names no block device.
        Device{"btrfs_removable", {"mkfs.btrfs", "-q", "-f"}, "btrfs", nullptr, true},
        Device{"ext4_removable_under_overlay",
               {"mkfs.ext4", "-q", "-F"},
               "ext4",
               nullptr,
               true,
               Overlay::Absolute},
        Device{"ext4_removable_under_overlay_of_relative_layers",
               {"mkfs.ext4", "-q", "-F"},
               "ext4",
               nullptr,
               true,
               Overlay::Relative},
        // The overlay's upper layer has a colon in its name, which the kernel shows as it is.
        Device{"ext4_removable_on_colon_folder_under_overlay",
               {"mkfs.ext4", "-q", "-F"},
               "ext4",
               nullptr,
               true,
               Overlay::Absolute,
               "st:ck"},
        Device{"ext4_image_on_removable",
               {"mkfs.ext4", "-q", "-F"},
               "ext4",
               nullptr,
               true,
               Overlay::None,
               "stick",
               true},
        Device{"exfat_fuse_removable", {"mkfs.exfat"}, nullptr, "mount.exfat-fuse", true}),
    [](const testing::TestParamInfo<Device>& info) { return info.param.name; });

// How another program left the source on the stick in the cache just before the copy.
enum class Cached {
  ByReading,  // read through, its pages clean
  ByWriting,  // written and not synced, its pages dirty
};

struct StickSource {
  Device device;
  Cached cached;
  // Copies in a row: the first copy's reading must not leave the second one a cached source.
  int copies;
};

void PrintTo(const StickSource& source, std::ostream* out) { *out << source.device.name; }

class SourceOnStick : public FaultTest, public testing::WithParamInterface<StickSource> {};

// A source on a device the system calls removable is read from the device, however
// recently another program read or wrote it: the figures describe the stick, each
// time it is copied. The same device not marked removable is read from memory.
TEST_P(SourceOnStick, TheFiguresDescribeTheStick) {
  const StickSource& source = GetParam();
  const Device& device = source.device;
  // The FUSE row needs the right to open the device node (root or the disk group): the daemon
  // reads the device through the node's cache, which only one who opens the node can drop.
  if (device.fuseProgram != nullptr && ::geteuid() != 0) {
    GTEST_SKIP() << "dropping the cache of the device under " << device.fuseProgram
                 << " needs the right to open its device node (root or the disk group)";
  }
  Stick stick;
  const std::string refusal = PlugIn(device, folder_, stick);
  if (!refusal.empty()) GTEST_SKIP() << refusal;
  const std::string content = RandomContent(kStickFileSize, 27);
  const std::string from = WriteFile(stick.files / "source.bin", content);
  if (source.cached == Cached::ByReading) {
    // Out of every cache first, so that the reading alone puts it back.
    SyncFile(from);
    if (stick.imageLoop) {
      SyncFile(stick.imageLoop->path());
      SyncFile(stick.image);
    }
    SyncFile(stick.loop->path());
    ASSERT_TRUE(ReadFile(from) == content);
  }
  // The stick writes as slowly as it reads: what another program left unwritten is still on
  // its way when the copy starts, unless the copy waits for it.
  std::optional<Throttle> reads;
  std::optional<Throttle> writes;
  try {
    reads.emplace(stick.loop->SysfsFolder(), Direction::Reads, kDeviceBytesPerSecond);
    writes.emplace(stick.loop->SysfsFolder(), Direction::Writes, kDeviceBytesPerSecond);
  } catch (const Refused& refused) {
    GTEST_SKIP() << refused.what();
  }

  const std::string to = (folder_ / "copy.bin").string();
  const double deviceMegabytes = kDeviceBytesPerSecond / 1e6;
  for (int copy = 1; copy <= source.copies; ++copy) {
    measure::SystemClock clock;
    window_.SetPaths(from, to);
    measure::RunCopy(state_, window_, posix_, clock, {':', '.'});
    const std::string shown = window_.Results().at(measure::Box::EditSpeed);
    if (device.markedRemovable) {
      EXPECT_NEAR(ShownMegabytes(window_), deviceMegabytes, deviceMegabytes / 10)
          << "copy " << copy << " shown: " << shown;
    } else {
      EXPECT_TRUE(shown == measure::kFastText || ShownMegabytes(window_) > 2 * deviceMegabytes)
          << "copy " << copy << " shown: " << shown;
    }
    EXPECT_TRUE(ReadFile(to) == content) << "copy " << copy;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SourceOnStick,
    testing::Values(
        StickSource{{"ext4_read_twice", {"mkfs.ext4", "-q", "-F"}, "ext4", nullptr, true},
                    Cached::ByReading,
                    2},
        StickSource{{"ext4_written_unsynced", {"mkfs.ext4", "-q", "-F"}, "ext4", nullptr, true},
                    Cached::ByWriting,
                    1},
        StickSource{{"ext4_fixed_read", {"mkfs.ext4", "-q", "-F"}, "ext4", nullptr, false},
                    Cached::ByReading,
                    1},
        StickSource{{"exfat_fuse_read", {"mkfs.exfat"}, nullptr, "mount.exfat-fuse", true},
                    Cached::ByReading,
                    1},
        // Mounted as fuse.ext4, not fuseblk, as a user who is not root mounts it.
        StickSource{{"ext4_fuse2fs_read", {"mkfs.ext4", "-q", "-F"}, nullptr, "fuse2fs", true},
                    Cached::ByReading,
                    1},
        // The stick's own file system holds the image's pages after reading.
        StickSource{{"ext4_image_read",
                     {"mkfs.ext4", "-q", "-F"},
                     "ext4",
                     nullptr,
                     true,
                     Overlay::None,
                     "stick",
                     true},
                    Cached::ByReading,
                    1}),
    [](const testing::TestParamInfo<StickSource>& info) { return info.param.device.name; });

}  // namespace
}  // namespace faults
