// Copies onto and from a slow removable device: the figures describe the device, the copy never
// floods memory on its way there, and a source on it is read from it, not from memory.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "fault_support.h"
#include "measure/clock.h"
#include "measure/copy_progress.h"
#include "measure/elapsed_time.h"
#include "measure/messages.h"
#include "measure/posix/system_clock.h"
#include "measure/rate_curve.h"

namespace faults {
namespace {

using support::Direction;
using support::DirtyMemoryPeak;
using support::FuseMount;
using support::MemoryFolder;
using support::OwnMemoryCgroup;
using support::ScratchFolder;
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
// The stick's images in memory: the stick itself, the internal member of a btrfs over both, and
// the stick as it is pulled out.
constexpr std::int64_t kImagesRoom = 3 * kImageSize;

// How an overlay over the device names its layers.
enum class Overlay {
  None,
  Absolute,  // by their whole paths
  Relative,  // relative to the folder it was mounted from
};

// What the stick's files are seen through, above its own file system.
enum class Above {
  Nothing,
  Mirror,         // a bindfs mirror of a folder on it
  Pool,           // a mergerfs pool of two folders on it
  NtfsImage,      // NTFS in a disk image on it, served by ntfs-3g
  Ext4Image,      // ext4 in a disk image on it, served by fuse2fs
  RelativeImage,  // the same, fuse2fs given the image's name from the folder it lies in
  Squashfs,       // a squashfs image on it of the files put in it, served by squashfuse
  InternalUpper,  // an overlay whose lower layer lies on it and whose upper layer is internal
};

struct Device {
  const char* name = "";
  std::vector<std::string> mkfs = {};
  // Mounted by mount(2) with this type, or by this FUSE program.
  const char* type = nullptr;
  const char* fuseProgram = nullptr;
  bool markedRemovable = false;
  // Seen through an overlay whose upper layer lies on the device, its lower one on an
  // internal disk, as a container or a live system would show it.
  Overlay overlaid = Overlay::None;
  // The folder the device is mounted on.
  const char* mountFolder = "stick";
  // The files lie in a disk image on the device, mounted through a loop device of its own that
  // reads and writes the image through the page cache.
  bool imaged = false;
  // What the files are seen through above the device's own file system.
  Above above = Above::Nothing;
  // One btrfs over an internal loop device and the stick, mounted by the internal member.
  bool withInternalMember = false;
  // The mount's options.
  const char* options = "";
};

// Whether a copy onto the device's files is written to the stick.
bool WritesToStick(const Device& device) {
  return device.markedRemovable && device.above != Above::InternalUpper;
}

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
  // Where the images of the stick and of its internal member lie, kept in memory where it can be,
  // so that other tests' writes to the disk never slow the stick down.
  std::optional<ScratchFolder> images;
  std::optional<LoopDevice> internalLoop;
  std::optional<LoopDevice> loop;
  std::optional<Mount> marked;
  std::optional<Mount> mounted;
  std::optional<FuseMount> fuseMounted;
  std::optional<LoopDevice> imageLoop;
  std::optional<Mount> imageMounted;
  std::optional<Mount> overlay;
  std::optional<FuseMount> above;
  // The disk image on the stick, where the files lie in one.
  fs::path image;
  // Where the stick's files are seen, and where a file is put to be read off the stick.
  fs::path files;
  fs::path sourceFiles;
  // Where on the stick's own file system a copy into files lies, relative to its top.
  std::vector<fs::path> onStick = {""};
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

// Mounts a FUSE program's file system, taken down with the stick; returns why the machine
// refused, empty where it did not.
std::string MountFuse(const std::vector<std::string>& argv, const fs::path& target,
                      std::optional<FuseMount>& mounted) {
  EnterPrivateMountNamespace();
  fs::create_directories(target);
  const int status = RunProgram(argv);
  if (status == -1) return argv[0] + " is not installed";
  if (status != 0) return argv[0] + " could not mount: " + std::to_string(status);
  mounted.emplace(target);
  return "";
}

// Makes a squashfs image on the stick of what was put in its source folder and mounts it where
// the stick's files are seen, as one mounts a read-only archive; returns why the machine refused,
// empty where it did not.
std::string SealSquashfs(Stick& stick) {
  const int made = RunProgram({"mksquashfs", stick.sourceFiles.string(), stick.image.string(),
                               "-noappend", "-quiet", "-no-progress"});
  if (made == -1) return "mksquashfs is not installed";
  if (made != 0) throw std::runtime_error("mksquashfs failed: " + std::to_string(made));
  return MountFuse({"squashfuse", stick.image.string(), stick.files.string()}, stick.files,
                   stick.above);
}

// Puts the device's upper layer over the stick mounted on mountPoint; returns why the machine
// refused, empty where it did not.
std::string PutAbove(const Device& device, const fs::path& folder, const fs::path& mountPoint,
                     Stick& stick) {
  const fs::path above = folder / "above";
  switch (device.above) {
    case Above::Nothing:
      return "";
    case Above::Mirror:
      fs::create_directory(mountPoint / "data");
      stick.files = above;
      stick.onStick = {"data"};
      return MountFuse({"bindfs", (mountPoint / "data").string(), above.string()}, above,
                       stick.above);
    case Above::Pool:
      for (const char* branch : {"b1", "b2"}) fs::create_directory(mountPoint / branch);
      stick.files = above;
      stick.onStick = {"b1", "b2"};
      // By default a branch takes new files only with 4 GiB free.
      return MountFuse(
          {"mergerfs", "-o", "minfreespace=1M",
           (mountPoint / "b1").string() + ":" + (mountPoint / "b2").string(), above.string()},
          above, stick.above);
    case Above::Squashfs:
      fs::create_directory(mountPoint / "archived");
      stick.image = mountPoint / "archive.sqfs";
      stick.files = above;
      stick.sourceFiles = mountPoint / "archived";
      return "";
    case Above::RelativeImage: {
      stick.image = mountPoint / "disk.img";
      if (std::string refusal =
              MakeFileSystem({"image", {"mkfs.ext4", "-q", "-F"}}, stick.image, kDiskImageSize);
          !refusal.empty()) {
        return refusal;
      }
      stick.files = above;
      const InFolder mountedFrom(mountPoint);
      return MountFuse({"fuse2fs", "disk.img", above.string()}, above, stick.above);
    }
    case Above::NtfsImage:
    case Above::Ext4Image: {
      const bool ntfs = device.above == Above::NtfsImage;
      stick.image = mountPoint / "disk.img";
      const Device inImage{"image", ntfs ? std::vector<std::string>{"mkfs.ntfs", "-q", "-F"}
                                         : std::vector<std::string>{"mkfs.ext4", "-q", "-F"}};
      if (std::string refusal = MakeFileSystem(inImage, stick.image, kDiskImageSize);
          !refusal.empty()) {
        return refusal;
      }
      stick.files = above;
      return MountFuse({ntfs ? "ntfs-3g" : "fuse2fs", stick.image.string(), above.string()}, above,
                       stick.above);
    }
    case Above::InternalUpper: {
      fs::create_directory(mountPoint / "lower");
      for (const char* name : {"upper", "work"}) fs::create_directory(folder / name);
      stick.files = above;
      stick.sourceFiles = mountPoint / "lower";
      fs::create_directory(above);
      stick.overlay.emplace("overlay", above, "overlay", 0,
                            "lowerdir=" + (mountPoint / "lower").string() +
                                ",upperdir=" + (folder / "upper").string() +
                                ",workdir=" + (folder / "work").string());
      return "";
    }
  }
  return "";
}

// Makes the device's file system in an image in the folder and mounts it there; returns why
// the machine refused, empty where it did not.
std::string PlugIn(const Device& device, const fs::path& folder, Stick& stick) {
  stick.images.emplace("luminaka-stick", MemoryFolder(kImagesRoom));
  const fs::path image = stick.images->path() / "stick.img";
  if (device.withInternalMember) {
    WriteFile(image, "");
    fs::resize_file(image, kImageSize);
  } else if (std::string refusal = MakeFileSystem(device, image, kImageSize); !refusal.empty()) {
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
    if (device.withInternalMember) {
      const fs::path internal = stick.images->path() / "internal.img";
      WriteFile(internal, "");
      fs::resize_file(internal, kImageSize);
      stick.internalLoop.emplace(internal, true);
      std::vector<std::string> mkfs = device.mkfs;
      mkfs.insert(mkfs.end(), {stick.internalLoop->path(), stick.loop->path()});
      if (const int made = RunProgram(mkfs); made != 0) {
        return device.mkfs[0] +
               " could not make one file system of two devices: " + std::to_string(made);
      }
      stick.mounted.emplace(stick.internalLoop->path(), mountPoint, device.type, 0, "");
    } else if (device.fuseProgram == nullptr) {
      stick.mounted.emplace(stick.loop->path(), mountPoint, device.type, 0, device.options);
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
    if (std::string refusal = PutAbove(device, folder, mountPoint, stick); !refusal.empty()) {
      return refusal;
    }
    if (device.overlaid != Overlay::None) {
      for (const char* name : {"upper", "work"}) fs::create_directory(mountPoint / name);
      fs::create_directory(folder / "lower");
      stick.files = folder / "merged";
      stick.onStick = {"upper"};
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
  if (stick.sourceFiles.empty()) stick.sourceFiles = stick.files;
  return "";
}

// Whether what is on the stick can be looked at as a stick pulled out would keep it: its image
// mounted on its own beside it, which btrfs refuses (one id, two devices) and FUSE sticks are not
// made for here.
bool CanBePulled(const Device& device) {
  return WritesToStick(device) && device.fuseProgram == nullptr && device.mkfs[0] == "mkfs.ext4";
}

// What the copy into the stick's files left on the device at the moment it showed as finished:
// the stick's image taken as it stands, the journal replayed as on the next plugging in, and the
// copy read off it (from the disk image on it, where the files lie in one); empty where the copy
// is not there.
std::string CopyOnPulledStick(const Device& device, const Stick& stick, const fs::path& folder) {
  const fs::path pulled = stick.images->path() / "pulled.img";
  fs::copy_file(stick.images->path() / "stick.img", pulled);
  const fs::path top = folder / "pulled";
  fs::create_directory(top);
  const LoopDevice loop(pulled);
  const Mount mounted(loop.path(), top, "ext4", 0, "");
  if (!stick.image.empty()) {
    const fs::path inner = folder / "pulled-image";
    fs::create_directory(inner);
    const fs::path image = top / stick.image.lexically_relative(folder / device.mountFolder);
    if (device.above == Above::NtfsImage) {
      std::optional<FuseMount> ntfs;
      EXPECT_EQ(MountFuse({"ntfs-3g", "-o", "ro", image.string(), inner.string()}, inner, ntfs),
                "");
      return fs::exists(inner / "copy.bin") ? ReadFile(inner / "copy.bin") : "";
    }
    const LoopDevice imageLoop(image);
    const Mount imageMounted(imageLoop.path(), inner, "ext4", 0, "");
    return fs::exists(inner / "copy.bin") ? ReadFile(inner / "copy.bin") : "";
  }
  for (const fs::path& place : stick.onStick) {
    if (fs::exists(top / place / "copy.bin")) return ReadFile(top / place / "copy.bin");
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
  // Debian 13 mounts a tmpfs on /tmp: an upper layer there is memory, whose pages are never
  // dirty, so the copy into it shows no write-back to find.
  struct statfs temporary = {};
  if (device.above == Above::InternalUpper && ::statfs(folder_.c_str(), &temporary) == 0 &&
      temporary.f_type == TMPFS_MAGIC) {
    GTEST_SKIP() << "the temporary folder is a tmpfs, so an upper layer there lies on no disk";
  }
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
  if (WritesToStick(device)) {
    EXPECT_NEAR(ShownMegabytes(window_), deviceMegabytes, deviceMegabytes / 10)
        << "shown: " << shown;
    EXPECT_LE(peak, kMostInMemory) << "dirty and write-back memory during the copy";
    // The line below the figures says the copy was written to the device, or beneath an overlay
    // whose layers cannot be found.
    EXPECT_TRUE(window_.shownNote().ends_with(device.overlaid == Overlay::Relative ? "overlay の下"
                                                                                   : " のデバイス"))
        << window_.shownNote();
    // Shown as finished, the copy is on the stick: pulled out now, it keeps it whole.
    if (CanBePulled(device)) {
      EXPECT_TRUE(CopyOnPulledStick(device, stick, folder_) == content) << "on the pulled stick";
    }
  } else {
    EXPECT_TRUE(shown == measure::kFastText || ShownMegabytes(window_) > 2 * deviceMegabytes)
        << "shown: " << shown;
    EXPECT_TRUE(window_.shownNote().ends_with(" のキャッシュ")) << window_.shownNote();
    // Left to the cache as any copy onto an internal disk, not written through.
    EXPECT_GT(peak, kMostInMemory) << "dirty and write-back memory during the copy";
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
        Device{"exfat_fuse_removable", {"mkfs.exfat"}, nullptr, "mount.exfat-fuse", true},
        Device{.name = "bindfs_mirror_of_removable",
               .mkfs = {"mkfs.ext4", "-q", "-F"},
               .type = "ext4",
               .markedRemovable = true,
               .above = Above::Mirror},
        Device{.name = "mergerfs_pool_on_removable",
               .mkfs = {"mkfs.ext4", "-q", "-F"},
               .type = "ext4",
               .markedRemovable = true,
               .above = Above::Pool},
        Device{.name = "ntfs_3g_image_on_removable",
               .mkfs = {"mkfs.ext4", "-q", "-F"},
               .type = "ext4",
               .markedRemovable = true,
               .above = Above::NtfsImage},
        Device{.name = "fuse2fs_image_on_removable",
               .mkfs = {"mkfs.ext4", "-q", "-F"},
               .type = "ext4",
               .markedRemovable = true,
               .above = Above::Ext4Image},
        Device{.name = "btrfs_raid1_of_internal_and_removable",
               .mkfs = {"mkfs.btrfs", "-q", "-f", "-d", "raid1", "-m", "raid1"},
               .type = "btrfs",
               .markedRemovable = true,
               .withInternalMember = true},
        // Written to the upper layer, on the machine's disk: cached, as any internal copy.
        Device{.name = "overlay_of_internal_upper_over_removable",
               .mkfs = {"mkfs.ext4", "-q", "-F"},
               .type = "ext4",
               .markedRemovable = true,
               .above = Above::InternalUpper}),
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
  const std::string written = WriteFile(stick.sourceFiles / "source.bin", content);
  if (device.above == Above::Squashfs) {
    if (const std::string refused = SealSquashfs(stick); !refused.empty()) GTEST_SKIP() << refused;
  }
  const std::string from = (stick.files / "source.bin").string();
  if (source.cached == Cached::ByReading) {
    // Out of every cache first, so that the reading alone puts it back.
    SyncFile(written);
    if (stick.imageLoop) SyncFile(stick.imageLoop->path());
    if (!stick.image.empty()) SyncFile(stick.image);
    SyncFile(stick.loop->path());
    ASSERT_TRUE(ReadFile(from) == content);
  }
  // The stick writes as slowly as it reads: what another program left unwritten is still on
  // its way when the copy starts, unless the copy waits for it.
  std::optional<Throttle> reads;
  std::optional<Throttle> writes;
  // A mirror's reads go to either member: both read as slowly as the stick.
  std::optional<Throttle> internalReads;
  try {
    reads.emplace(stick.loop->SysfsFolder(), Direction::Reads, kDeviceBytesPerSecond);
    writes.emplace(stick.loop->SysfsFolder(), Direction::Writes, kDeviceBytesPerSecond);
    if (stick.internalLoop) {
      internalReads.emplace(stick.internalLoop->SysfsFolder(), Direction::Reads,
                            kDeviceBytesPerSecond);
    }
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
      // The line below the figures says the source was read off the device.
      EXPECT_NE(window_.shownNote().find("のデバイス → "), std::string::npos)
          << window_.shownNote();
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
                    1},
        StickSource{{.name = "bindfs_mirror_read",
                     .mkfs = {"mkfs.ext4", "-q", "-F"},
                     .type = "ext4",
                     .markedRemovable = true,
                     .above = Above::Mirror},
                    Cached::ByReading,
                    1},
        StickSource{{.name = "mergerfs_pool_read",
                     .mkfs = {"mkfs.ext4", "-q", "-F"},
                     .type = "ext4",
                     .markedRemovable = true,
                     .above = Above::Pool},
                    Cached::ByReading,
                    1},
        StickSource{{.name = "ntfs_3g_image_read",
                     .mkfs = {"mkfs.ext4", "-q", "-F"},
                     .type = "ext4",
                     .markedRemovable = true,
                     .above = Above::NtfsImage},
                    Cached::ByReading,
                    1},
        StickSource{{.name = "fuse2fs_image_read",
                     .mkfs = {"mkfs.ext4", "-q", "-F"},
                     .type = "ext4",
                     .markedRemovable = true,
                     .above = Above::Ext4Image},
                    Cached::ByReading,
                    1},
        StickSource{{.name = "btrfs_raid1_of_internal_and_removable_read",
                     .mkfs = {"mkfs.btrfs", "-q", "-f", "-d", "raid1", "-m", "raid1"},
                     .type = "btrfs",
                     .markedRemovable = true,
                     .withInternalMember = true},
                    Cached::ByReading,
                    1},
        // The mount table names no image: its daemon's open files do.
        StickSource{{.name = "squashfuse_image_read",
                     .mkfs = {"mkfs.ext4", "-q", "-F"},
                     .type = "ext4",
                     .markedRemovable = true,
                     .above = Above::Squashfs},
                    Cached::ByReading,
                    1},
        StickSource{{.name = "fuse2fs_relative_image_read",
                     .mkfs = {"mkfs.ext4", "-q", "-F"},
                     .type = "ext4",
                     .markedRemovable = true,
                     .above = Above::RelativeImage},
                    Cached::ByReading,
                    1},
        // The daemon reads the device node, beneath a mirror as directly.
        StickSource{{.name = "bindfs_mirror_of_ntfs_3g_read",
                     .mkfs = {"mkfs.ntfs", "-q", "-F"},
                     .fuseProgram = "ntfs-3g",
                     .markedRemovable = true,
                     .above = Above::Mirror},
                    Cached::ByReading,
                    1},
        // Read from the lower layer, which lies on the stick.
        StickSource{{.name = "overlay_lower_layer_read",
                     .mkfs = {"mkfs.ext4", "-q", "-F"},
                     .type = "ext4",
                     .markedRemovable = true,
                     .above = Above::InternalUpper},
                    Cached::ByReading,
                    1}),
    [](const testing::TestParamInfo<StickSource>& info) { return info.param.device.name; });

class CompressingStick : public FaultTest {};

// A stick whose file system compresses what it is given takes less than the copy counts: the
// line below the figures says so after a copy of zeros through the page cache (as onto a file
// system that refuses direct writes), and not after one of random data. Written straight to the
// device, as the copy is where it can be, nothing is compressed.
TEST_F(CompressingStick, TheLineSaysWhenTheDeviceTookLessThanWasCopied) {
  const Device device{.name = "btrfs_compressing_removable",
                      .mkfs = {"mkfs.btrfs", "-q", "-f"},
                      .type = "btrfs",
                      .markedRemovable = true,
                      .options = "compress=zstd"};
  Stick stick;
  const std::string refusal = PlugIn(device, folder_, stick);
  if (!refusal.empty()) GTEST_SKIP() << refusal;
  measure::SystemCalls refusingDirect = measure::RealSystemCalls();
  refusingDirect.fcntl = support::RefusedDirectFcntl;
  measure::PosixFileSystem throughCache(refusingDirect);
  const struct {
    const char* name;
    measure::FileSystem& files;
    std::string content;
    const char* lineEnd;
  } cases[] = {
      {"zeros through the cache", throughCache, std::string(16 << 20, '\0'), " で圧縮"},
      {"random through the cache", throughCache, RandomContent(16 << 20, 5), " のデバイス"},
      {"zeros straight to the device", posix_, std::string(16 << 20, '\0'), " のデバイス"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path from = folder_ / "source.bin";
    WriteFile(from, c.content);
    measure::SystemClock clock;
    window_.SetPaths(from.string(), (stick.files / "copy.bin").string());
    measure::RunCopy(state_, window_, c.files, clock, {':', '.'});
    EXPECT_TRUE(window_.shownNote().ends_with(c.lineEnd)) << window_.shownNote();
    EXPECT_EQ(window_.spokenNote().find("圧縮") != std::string::npos,
              std::string(c.lineEnd) == " で圧縮")
        << window_.spokenNote();
  }
}

// Plugs in a removable ext4 stick whose writes the block throttle holds to the rate; the reason
// where the machine refuses either, else "".
std::string PlugInThrottled(const fs::path& folder, std::int64_t bytesPerSecond, Stick& stick,
                            std::optional<ThrottledWrites>& throttle) {
  const std::string refusal = PlugIn(
      Device{"ext4_removable", {"mkfs.ext4", "-q", "-F"}, "ext4", nullptr, true}, folder, stick);
  if (!refusal.empty()) return refusal;
  try {
    throttle.emplace(stick.loop->SysfsFolder(), bytesPerSecond);
  } catch (const Refused& refused) {
    return refused.what();
  }
  return "";
}

// A stick whose write rate changes during a copy, seen as the window sees it: the copy runs on a
// thread of its own while the count is read on the window's beat from the start stamp on.
struct Slowdown {
  const char* name;
  double bytesPerSecond;
  double slowerBytesPerSecond;
  // Seconds after the start stamp at which the stick slows down, and then at which the rate is
  // looked at and the copy stopped, which ends the case: after the slowdown, or after the first
  // step that reached the stick since. The block throttle lets a burst through at the old rate and
  // makes the device wait for it at the new one, for as long as a real stick waits for what is in
  // its cache, then lets what it held go at once: the new rate shows from that step on, a second
  // later where the burst is larger than a few of the slow device's steps. A slow device gets its
  // steps in small parts, the first of which arrives while the throttle still makes up for the
  // burst: the stick at 1 MiB/s is looked at four seconds after it.
  double slowsAt;
  double stopAfter;
  bool afterArrival;
  // Whether the rate then is the new one: at 150 kB/s the throttle passes the device's writes in
  // bursts several seconds apart, which no rate over a few steps follows within seconds.
  bool showsNewRate;
  std::int64_t size;
};

void PrintTo(const Slowdown& slowdown, std::ostream* out) { *out << slowdown.name; }

// What the beat saw of a copy, and when its stop was asked.
struct Beats {
  std::optional<double> rateAtStop;
  // The readings after the first arrival at which neither a rate nor a stall would be shown (a
  // rate of 0, or nothing), and those at which a stall would be.
  int withoutRate = 0;
  int stalled = 0;
  double stopAsked = 0;
};

class SlowingWindow final : public support::CopyingThreadWindow {
 public:
  SlowingWindow(const Slowdown& slowdown, Throttle& throttle, const std::string& from,
                const std::string& to)
      : slowdown_(slowdown), throttle_(throttle) {
    recorded().SetPaths(from, to);
  }
  const Beats& beats() const { return beats_; }
  /// Seconds since the start stamp.
  double SecondsNow() const { return Seconds(std::chrono::steady_clock::now()); }

 private:
  using Clock = std::chrono::steady_clock;

  void Watch(const measure::RunningCopy& running, const EndedWithin& endedWithin) override {
    measure::CopyProgress progress(running.total);
    bool slowed = false;
    bool arrived = false;
    std::int64_t slowedWith = 0;
    std::optional<double> stopAt;
    while (!endedWithin(std::chrono::milliseconds(100))) {
      const std::optional<Clock::time_point> began = running.began();
      if (!began) continue;
      began_ = *began;
      const double seconds = Seconds(Clock::now());
      const std::int64_t copied = running.copied().bytes;
      progress.Read(seconds, copied);
      arrived = arrived || copied > 0;
      const std::optional<double> rate = progress.Rate();
      if (arrived && seconds >= 1 && progress.Stalled()) ++beats_.stalled;
      if (arrived && seconds >= 1 && !progress.Stalled() && (!rate || *rate <= 0)) {
        ++beats_.withoutRate;
      }
      if (!slowed && seconds >= slowdown_.slowsAt) {
        slowed = true;
        slowedWith = copied;
        throttle_.Set(static_cast<std::int64_t>(slowdown_.slowerBytesPerSecond));
        if (!slowdown_.afterArrival) stopAt = seconds + slowdown_.stopAfter;
      }
      if (slowed && !stopAt && copied > slowedWith) stopAt = seconds + slowdown_.stopAfter;
      if (beats_.stopAsked == 0 && stopAt && seconds >= *stopAt) {
        beats_.rateAtStop = rate;
        beats_.stopAsked = seconds;
        running.stop();
      }
    }
  }

  double Seconds(Clock::time_point at) const {
    return std::chrono::duration<double>(at - began_).count();
  }

  const Slowdown& slowdown_;
  Throttle& throttle_;
  Clock::time_point began_{};
  Beats beats_;
};

class SlowingStick : public FaultTest, public testing::WithParamInterface<Slowdown> {};

// A stick that slows down to 1 MiB/s shows its new rate (within 30 %) seconds later, and one
// that falls to 150 kB/s a rate or a stall, never 0; one reached only every few seconds shows a
// rate between its steps; and a stop a fifth of a second after a fall from 20 MB/s to 1 MiB/s,
// or 0.3 s after one from 150 to 5 MiB/s, ends the copy, its partial copy removed, within a second
// (two and a half here: the throttle holds back a little of what it passed at the old rate, as a
// stick's cache does, and the machine may be loaded; steps sent whole at the old rate took three
// and more).
TEST_P(SlowingStick, TheRateFollowsTheDevice) {
  const Slowdown& slowdown = GetParam();
  const std::string from =
      WriteFile(folder_ / "source.bin", RandomContent(static_cast<std::size_t>(slowdown.size), 36));
  SyncFile(from);
  Stick stick;
  std::optional<ThrottledWrites> throttle;
  const std::string refusal =
      PlugInThrottled(folder_, static_cast<std::int64_t>(slowdown.bytesPerSecond), stick, throttle);
  if (!refusal.empty()) GTEST_SKIP() << refusal;
  SlowingWindow window(slowdown, *throttle, from, (stick.files / "copy.bin").string());
  measure::SystemClock clock;
  EXPECT_THROW(measure::RunCopy(state_, window, posix_, clock, {':', '.'}), measure::ECopyStopped);
  const double returned = window.SecondsNow();
  const Beats& beats = window.beats();
  ASSERT_GT(beats.stopAsked, 0) << "the copy ended before it was stopped";
  EXPECT_EQ(beats.withoutRate, 0) << "beats without a rate after the first step arrived";
  if (slowdown.bytesPerSecond == slowdown.slowerBytesPerSecond) {
    EXPECT_EQ(beats.stalled, 0) << "a steady stick seen as stalled";
  }
  if (slowdown.showsNewRate) {
    ASSERT_TRUE(beats.rateAtStop) << "no rate when the copy was stopped";
    EXPECT_NEAR(*beats.rateAtStop, slowdown.slowerBytesPerSecond,
                0.3 * slowdown.slowerBytesPerSecond);
  } else if (!slowdown.afterArrival) {
    EXPECT_LE(returned - beats.stopAsked, 2.5) << "from the stop to the copy run's return";
  }
  EXPECT_FALSE(fs::exists(stick.files / "copy.bin"));
  for (const auto& entry : fs::directory_iterator(stick.files)) {
    EXPECT_NE(entry.path().extension(), ".part") << "the partial copy left: " << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Slowdowns, SlowingStick,
    testing::Values(Slowdown{"to_1MiB", 12e6, 1 << 20, 3, 4, true, true, 64 << 20},
                    Slowdown{"to_150kB", 12e6, 150e3, 3, 4, true, false, 64 << 20},
                    Slowdown{"steady_20kB", 20e3, 20e3, 0, 12, true, true, 8 << 20},
                    Slowdown{"stop_after_fall", 20e6, 1 << 20, 3, 0.2, false, false, 150 << 20},
                    // A fast stick whose own cache is full: what was sent at the old rate is
                    // all a stop waits for.
                    Slowdown{"stop_after_fast_fall", 150 << 20, 5 << 20, 1, 0.3, false, false,
                             200 << 20}),
    [](const testing::TestParamInfo<Slowdown>& info) { return std::string(info.param.name); });

// A stick whose cache is full after 64 MiB: its rate curve, kept on the window's beat, shows the
// fast and the slow rate, marks the fall near where it happened, and ends at the boxes' figure.
class FillingWindow final : public support::CopyingThreadWindow {
 public:
  FillingWindow(Throttle& throttle, std::int64_t fullAt, double slowerBytesPerSecond,
                const std::string& from, const std::string& to)
      : throttle_(throttle), fullAt_(fullAt), slower_(slowerBytesPerSecond) {
    recorded().SetPaths(from, to);
  }
  measure::RateCurve& curve() { return curve_; }
  std::string speedBox() { return recorded().ReadBox(measure::Box::EditSpeed); }

 private:
  void Watch(const measure::RunningCopy& running, const EndedWithin& endedWithin) override {
    bool full = false;
    while (!endedWithin(std::chrono::milliseconds(100))) {
      const std::optional<std::chrono::steady_clock::time_point> began = running.began();
      if (!began) continue;
      const std::int64_t copied = running.copied().bytes;
      curve_.Read(std::chrono::duration<double>(std::chrono::steady_clock::now() - *began).count(),
                  copied);
      if (!full && copied >= fullAt_) {
        full = true;
        throttle_.Set(static_cast<std::int64_t>(slower_));
      }
    }
  }

  Throttle& throttle_;
  const std::int64_t fullAt_;
  const double slower_;
  measure::RateCurve curve_;
};

class FillingStick : public FaultTest {};

TEST_F(FillingStick, TheCurveShowsWhereTheCacheFilled) {
  constexpr double kFast = 20 << 20;
  constexpr double kSlow = 4 << 20;
  constexpr std::int64_t kFullAt = 64 << 20;
  const std::string from = WriteFile(folder_ / "source.bin", RandomContent(96 << 20, 38));
  SyncFile(from);
  Stick stick;
  std::optional<ThrottledWrites> throttle;
  const std::string refusal =
      PlugInThrottled(folder_, static_cast<std::int64_t>(kFast), stick, throttle);
  if (!refusal.empty()) GTEST_SKIP() << refusal;
  FillingWindow window(*throttle, kFullAt, kSlow, from, (stick.files / "copy.bin").string());
  measure::SystemClock clock;
  measure::RunCopy(state_, window, posix_, clock, {':', '.'});
  const double seconds = measure::ElapsedToSeconds(state_.EndTime - state_.StartTime);
  measure::RateCurve& curve = window.curve();
  curve.Finish(seconds, state_.SourceSize);

  const std::optional<measure::RateFall> fall = curve.Fall();
  ASSERT_TRUE(fall) << "no fall marked";
  EXPECT_NEAR(static_cast<double>(fall->at.bytes), kFullAt, 0.15 * kFullAt);
  EXPECT_NEAR(fall->after, kSlow, 0.15 * kSlow);
  // Before the fall the fastest stretches are the stick's first rate; the start's short steps
  // bring the mean from the first second a little below it.
  std::vector<double> rates;
  for (const measure::CurveStretch& stretch : curve.Stretches()) {
    if (stretch.to.bytes <= fall->at.bytes) rates.push_back(stretch.Rate());
  }
  ASSERT_FALSE(rates.empty());
  EXPECT_NEAR(*std::max_element(rates.begin(), rates.end()), kFast, 0.15 * kFast);
  EXPECT_NEAR(fall->before, kFast, 0.15 * kFast);
  // The average line is the boxes' figure, which holds 15 significant digits.
  const double boxes = std::stod(window.speedBox());
  EXPECT_NEAR(*curve.Average() / 1e6, boxes, boxes * 1e-13);
}

}  // namespace
}  // namespace faults
