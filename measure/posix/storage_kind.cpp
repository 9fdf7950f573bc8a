// External storage and network shares, found by following a file down to its devices.
//
// A device number that names a block device in sysfs is the device the files
// lie on. Other file systems carry an anonymous number of their own (btrfs
// gives every subvolume one, FUSE, overlays and network shares one per
// mount), which the mount table does not always show: their mount is found by
// the mount id the kernel gives each open file, and its line tells the type,
// the device node it was mounted from, the layers of an overlay, the folder a
// FUSE mirror shows or the image a FUSE daemon serves. Where a layer, a
// mirrored folder or a pool's branch holds the file itself (the same name at
// the same place, of the same size and time), the walk follows that one file;
// otherwise every one. From a block device the walk goes down to the devices
// beneath it (a partition's disk, the members of device-mapper, md and btrfs,
// the controllers' paths of an NVMe disk under multipath, a loop device's
// backing file) and up each one's sysfs path to the bus it is plugged into.
#include "measure/posix/storage_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "measure/posix/descriptor.h"
#include "measure/posix/file_system_kinds.h"
#include "measure/posix/mount_table.h"

namespace measure {
namespace {

namespace fs = std::filesystem;

// The system tree as this question reads it: where it lies, and its mounts,
// read only where a device is not found in sysfs by its number alone.
class SystemTree {
 public:
  explicit SystemTree(fs::path root) : root(std::move(root)) {}
  const std::vector<MountLine>& mounts() const {
    if (!mounts_) mounts_ = ReadMountTable((root / "proc/self/mountinfo").string());
    return *mounts_;
  }
  // The place in the tree of a path as the mount table shows it.
  fs::path InTree(const std::string& path) const { return root / fs::path(path).relative_path(); }
  const fs::path root;

 private:
  mutable std::optional<std::vector<MountLine>> mounts_;
};

// The file a mergerfs pool answers questions about itself through, and the
// attribute that lists its branches whole, where the mount table's source
// shows them shortened.
constexpr const char* kPoolControlFile = ".mergerfs";
constexpr const char* kPoolBranches = "user.mergerfs.branches";

// The files a container engine binds into a container from the disk its
// layers lie on.
constexpr std::array<std::string_view, 3> kContainerFiles = {"/etc/hostname", "/etc/hosts",
                                                             "/etc/resolv.conf"};

// Layers of overlays on overlays, and mirrors of mirrors, are followed this
// deep, and no deeper.
constexpr int kDeepestLayer = 8;

std::string DeviceText(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The path with every symbolic link followed, where it exists.
std::optional<fs::path> RealPath(const fs::path& path) {
  std::error_code error;
  fs::path real = fs::canonical(path, error);
  if (error) return std::nullopt;
  return real;
}

// The entries of a sysfs folder, none where it cannot be read, in order of their names: the
// kernel lists them in an order of its own, and the walk says them as it meets them.
std::vector<fs::path> EntriesOf(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    entries.push_back(entry->path());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The first line of a sysfs attribute, where it can be read.
std::optional<std::string> Attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return line;
}

// Whether a whole path lies at or below a folder, told on the text alone: the
// mount table may hold thousands of mount points to try.
bool IsWithin(const std::string& path, const std::string& folder) {
  if (!path.starts_with(folder)) return false;
  return folder == "/" || path.size() == folder.size() || path[folder.size()] == '/';
}

// The mount that holds a path: the deepest mount point above it, and of mounts
// on one point the last, which hides the others.
const MountLine* MountHolding(const SystemTree& tree, const std::string& path) {
  const MountLine* holder = nullptr;
  for (const MountLine& mount : tree.mounts()) {
    if (!IsWithin(path, mount.mountPoint)) continue;
    if (holder == nullptr || mount.mountPoint.size() >= holder->mountPoint.size()) holder = &mount;
  }
  return holder;
}

// The mount a file lies on: by its mount id, or where the kernel gives none,
// the mount whose line carries the file's device number.
const MountLine* MountOf(const SystemTree& tree, std::uint64_t mountId, const std::string& device) {
  for (const MountLine& mount : tree.mounts()) {
    if (mountId != 0 ? mount.id == mountId : mount.device == device) return &mount;
  }
  return nullptr;
}

// A path as it is where every link in it is followed, as the kernel followed
// them when the layer or folder was mounted. A relative path was taken from
// the folder the mounting program was in, which nothing tells: such a path,
// like one that is no longer there, is not found.
std::optional<std::string> Followed(const SystemTree& tree, const std::string& path) {
  if (!path.starts_with('/')) return std::nullopt;
  const std::optional<fs::path> real = RealPath(tree.InTree(path));
  if (!real || !IsWithin(*real, tree.root)) return std::nullopt;
  return (fs::path("/") / real->lexically_relative(tree.root)).lexically_normal().string();
}

// Where a path below a mount's point lies within the file system mounted
// there: the same place in each of its layers or in the folder it mirrors.
std::optional<fs::path> WithinMount(const MountLine& mount, const std::string& path) {
  if (path.empty() || !IsWithin(path, mount.mountPoint)) return std::nullopt;
  // A file bound onto a mount point of its own is the mount's root.
  const fs::path below = fs::path(path).lexically_relative(mount.mountPoint);
  return below == "." ? fs::path(mount.root) : fs::path(mount.root) / below;
}

// A mount source that is a device node's path. The node must lie in /dev: a
// FUSE mirror's source can be any folder, whose name may be that of a disk.
std::optional<fs::path> DeviceNode(const SystemTree& tree, const std::string& source) {
  if (source.empty() || source.front() != '/') return std::nullopt;
  const std::optional<fs::path> node = RealPath(tree.InTree(source));
  if (!node || !IsWithin(*node, tree.root / "dev")) return std::nullopt;
  return node;
}

// The branches of a mergerfs pool, each "path=mode" in a list cut at colons.
std::vector<std::string> PoolBranches(const SystemTree& tree, const MountLine& pool) {
  const fs::path control = tree.InTree(pool.mountPoint) / kPoolControlFile;
  std::array<char, 8192> value{};
  const ssize_t length = ::getxattr(control.c_str(), kPoolBranches, value.data(), value.size());
  if (length <= 0) return {};
  std::vector<std::string> branches;
  const std::string_view list(value.data(), static_cast<std::size_t>(length));
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const std::string_view branch = list.substr(start, end - start);
    branches.emplace_back(branch.substr(0, std::min(branch.rfind('='), branch.size())));
    start = end + 1;
  }
  return branches;
}

// Whether the file at a place in the tree is the file asked about, as an
// overlay, a mirror or a pool shows it: the same size and modification time.
bool IsTheFile(const fs::path& place, const StoredFile& file) {
  struct stat status {};
  return ::lstat(place.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         status.st_size == file.size && status.st_mtim.tv_sec == file.modified.tv_sec &&
         status.st_mtim.tv_nsec == file.modified.tv_nsec;
}

// The FUSE daemon's open image where the mount table does not name it: a
// daemon whose source is a word (squashfuse) or a path relative to where it was
// started (fuse2fs e.img). The daemon is the one process that holds /dev/fuse
// open and was given the mount point; the image is the regular file it holds
// open that one of its arguments names.
struct ServedImage {
  std::string path;
  std::string daemon;
};

// The arguments a process was started with.
std::vector<std::string> Arguments(const fs::path& process) {
  std::ifstream in(process / "cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
  return arguments;
}

// Whether an argument names the path: the same path, or where the argument is
// relative (to a folder the daemon may since have left), its last components.
bool Names(const std::string& argument, const std::string& path) {
  if (argument.empty()) return false;
  const std::string named = fs::path(argument).lexically_normal().string();
  if (argument.starts_with('/')) return named == path;
  return named != "." && !named.starts_with("..") && path.ends_with("/" + named);
}

bool NamedByAny(const std::vector<std::string>& arguments, const std::string& path) {
  return std::any_of(arguments.begin() + std::min<std::size_t>(arguments.size(), 1),
                     arguments.end(),
                     [&path](const std::string& argument) { return Names(argument, path); });
}

std::optional<ServedImage> ImageServing(const SystemTree& tree, const MountLine& mount) {
  std::optional<ServedImage> found;
  std::error_code error;
  for (fs::directory_iterator process(tree.root / "proc", error), end; !error && process != end;
       process.increment(error)) {
    const std::string pid = process->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::vector<std::string> arguments = Arguments(process->path());
    if (!NamedByAny(arguments, mount.mountPoint)) continue;
    bool holdsFuse = false;
    std::vector<std::string> images;
    std::error_code unreadable;
    for (fs::directory_iterator fd(process->path() / "fd", unreadable); !unreadable && fd != end;
         fd.increment(unreadable)) {
      std::error_code gone;
      const std::string target = fs::read_symlink(fd->path(), gone).string();
      if (gone || !target.starts_with('/')) continue;
      if (target == "/dev/fuse") holdsFuse = true;
      std::error_code notFile;
      if (NamedByAny(arguments, target) && target != mount.mountPoint &&
          fs::is_regular_file(tree.InTree(target), notFile)) {
        images.push_back(target);
      }
    }
    if (!holdsFuse || images.size() != 1) continue;
    // Two daemons that could serve the mount leave it unknown which does.
    if (found) return std::nullopt;
    found = ServedImage{images.front(), pid};
  }
  return found;
}

// Where a walk stands: how many layers deep, and whether beneath a loop
// device's backing file, whose own storage counts for its devices only: a loop
// device over a file on a share is a disk of its own.
struct Beneath {
  int depth = 0;
  bool image = false;
  Beneath Deeper() const { return {depth + 1, image}; }
};

// The walk from a file down to the devices that hold it. Its one use is Run:
// the storage under one file, told once every layer and device is followed.
class Walk {
 public:
  static Storage Run(const SystemTree& tree, const StoredFile& file);

 private:
  Walk(const SystemTree& tree, const StoredFile& file) : tree_(tree), file_(file) {}

  void FromMount(const MountLine& mount, const std::string& path, Beneath beneath);
  void FromLayers(const MountLine& mount, const std::vector<std::string>& layers,
                  const std::string& path, Beneath beneath);
  bool FromPath(const MountLine& from, const std::string& path, Beneath beneath);
  bool FromContainerFiles(Beneath beneath);
  void FromFuse(const MountLine& mount, const std::string& path, Beneath beneath);
  void FromImage(const MountLine& mount, const std::string& image, Beneath beneath);
  void FromDeviceNode(const MountLine& mount, const fs::path& node, Beneath beneath);
  void AddBtrfsMembers(const fs::path& node, Beneath beneath);
  void FromDevice(fs::path folder) { pending_.push_back(std::move(folder)); }
  void FollowDevices();
  void FromLoop(const fs::path& loopDevice);
  std::vector<fs::path> DevicesBelow(const fs::path& device);
  void NotFollowed(const std::string& what, const std::string& why, Beneath beneath);
  // The files whose cache a copy drops and syncs, and the folders it syncs, on external storage.
  void AddHolder(const std::string& path);
  void AddNameHolder(const std::string& path);
  void Say(Beneath beneath, const std::string& line) {
    walk_.push_back(std::string(2 * static_cast<std::size_t>(beneath.depth), ' ') + line);
  }
  Storage Decided();

  const SystemTree& tree_;
  const StoredFile& file_;
  bool network_ = false;
  bool byLayer_ = false;
  bool everyLayer_ = false;
  std::string unfollowed_;
  bool notFollowed_ = false;
  std::vector<std::string> cacheHolders_;
  std::vector<std::string> nameHolders_;
  std::vector<fs::path> pending_;
  std::set<fs::path> visited_;
  bool markedExternal_ = false;
  std::vector<std::string> externalDevices_;
  std::vector<std::string> internalDevices_;
  std::vector<std::string> walk_;
};

void Walk::FromMount(const MountLine& mount, const std::string& path, Beneath beneath) {
  if (beneath.depth > kDeepestLayer) return;
  Say(beneath, "mount " + std::to_string(mount.id) + " on " + mount.mountPoint + ": " + mount.type +
                   " from " + (mount.source.empty() ? "(nothing)" : mount.source) + ", device " +
                   mount.device);
  if (std::optional<fs::path> folder = RealPath(tree_.root / "sys/dev/block" / mount.device)) {
    Say(beneath.Deeper(), "block device " + folder->filename().string());
    FromDevice(std::move(*folder));
    // A daemon that reads a device node gives its files the device's own number
    // (fuseblk): only the mount tells that it reads the node's cache.
    if (IsFuseType(mount.type)) {
      if (std::optional<fs::path> node = DeviceNode(tree_, mount.source)) {
        AddHolder(node->string());
      }
    }
    return;
  }
  if (IsNetworkType(mount.type)) {
    if (beneath.image) {
      Say(beneath.Deeper(), "a share holding a disk image: the image is a disk of its own");
    } else {
      Say(beneath.Deeper(), "a network share");
      network_ = true;
    }
  } else if (IsOverlayType(mount.type)) {
    FromLayers(mount, OverlayLayers(mount), path, beneath);
  } else if (IsFuseType(mount.type)) {
    FromFuse(mount, path, beneath);
  } else if (std::optional<fs::path> node = DeviceNode(tree_, mount.source)) {
    FromDeviceNode(mount, *node, beneath);
  } else {
    Say(beneath.Deeper(), "no device beneath: memory or a file system of the kernel's own");
  }
}

// The first layer that holds the file is the one it is read from and written
// to (an overlay's upper layer comes first, and a file written to an overlay
// is in it); where none holds it, each layer may.
void Walk::FromLayers(const MountLine& mount, const std::vector<std::string>& layers,
                      const std::string& path, Beneath beneath) {
  const Beneath layer = beneath.Deeper();
  if (const std::optional<fs::path> within = WithinMount(mount, path)) {
    for (const std::string& folder : layers) {
      const std::string place = (fs::path(folder) / within->relative_path()).string();
      if (!folder.starts_with('/') || !IsTheFile(tree_.InTree(place), file_)) continue;
      byLayer_ = true;
      Say(layer, "the file itself: " + place);
      AddHolder(tree_.InTree(place).string());
      if (IsFuseType(mount.type)) {
        AddNameHolder(tree_.InTree(place).parent_path().string());
      }
      if (!FromPath(mount, place, layer)) NotFollowed(place, "not found", layer);
      return;
    }
  }
  bool followed = !layers.empty();
  everyLayer_ = true;
  for (const std::string& folder : layers) {
    Say(layer, "layer " + folder);
    if (!FromPath(mount, folder, layer)) {
      followed = false;
      Say(layer.Deeper(), folder.starts_with('/') ? "not found" : "relative: not found");
    }
    // What a daemon wrote anywhere in its folders reaches the device by a sync of theirs.
    if (IsFuseType(mount.type) && folder.starts_with('/')) {
      AddHolder(tree_.InTree(folder).string());
      AddNameHolder(tree_.InTree(folder).string());
    }
  }
  // A container's root: its layers lie on the host, out of its sight.
  if (!followed && mount.mountPoint == "/" && FromContainerFiles(beneath)) return;
  if (!followed) {
    NotFollowed(mount.type, layers.empty() ? "no layers told" : "a layer not found", layer);
  }
}

// Follows the mount that holds a path; false where it cannot be found.
bool Walk::FromPath(const MountLine& from, const std::string& path, Beneath beneath) {
  const std::optional<std::string> real = Followed(tree_, path);
  const MountLine* holder = real ? MountHolding(tree_, *real) : nullptr;
  if (holder == nullptr) return false;
  if (holder != &from) FromMount(*holder, *real, beneath.Deeper());
  return true;
}

// The files a container engine binds in from the host lie on the disk that
// holds its layers, as the engines keep them together. Only a block device
// tells: a runtime folder in memory says nothing about the layers.
bool Walk::FromContainerFiles(Beneath beneath) {
  bool found = false;
  for (const std::string_view name : kContainerFiles) {
    const MountLine* bound = nullptr;
    for (const MountLine& mount : tree_.mounts()) {
      if (mount.mountPoint == name) bound = &mount;
    }
    if (bound == nullptr || !RealPath(tree_.root / "sys/dev/block" / bound->device)) continue;
    if (!found) Say(beneath.Deeper(), "a container's root: the files bound in from its host");
    FromMount(*bound, "", beneath.Deeper().Deeper());
    found = true;
  }
  return found;
}

// A FUSE daemon serves a file system from a device node, from a disk image,
// from a folder it mirrors or from the branches of a pool; the rest it serves
// from where nothing tells.
void Walk::FromFuse(const MountLine& mount, const std::string& path, Beneath beneath) {
  if (mount.type == "fuse.mergerfs") {
    const std::vector<std::string> branches = PoolBranches(tree_, mount);
    if (!branches.empty()) {
      Say(beneath.Deeper(), "a pool of branches");
      FromLayers(mount, branches, path, beneath);
      return;
    }
  } else if (std::optional<fs::path> node = DeviceNode(tree_, mount.source)) {
    FromDeviceNode(mount, *node, beneath);
    return;
  } else if (const std::optional<std::string> source = Followed(tree_, mount.source)) {
    const fs::path place = tree_.InTree(*source);
    std::error_code error;
    if (fs::is_directory(place, error)) {
      Say(beneath.Deeper(), "a mirror of a folder");
      FromLayers(mount, {*source}, path, beneath);
      return;
    }
    if (fs::is_regular_file(place, error)) {
      FromImage(mount, *source, beneath);
      return;
    }
  }
  if (mount.type != "fuse.mergerfs") {
    if (const std::optional<ServedImage> image = ImageServing(tree_, mount)) {
      Say(beneath.Deeper(), "the image its daemon (process " + image->daemon + ") holds open");
      FromImage(mount, image->path, beneath);
      return;
    }
  }
  if (mount.mountPoint == "/" && FromContainerFiles(beneath)) return;
  NotFollowed(mount.source.empty() ? mount.type : mount.source, "names nothing it is served from",
              beneath.Deeper());
}

// A daemon serving an image keeps the image's pages in the cache of the disk beneath.
void Walk::FromImage(const MountLine& mount, const std::string& image, Beneath beneath) {
  Say(beneath.Deeper(), "a disk image: " + image);
  AddHolder(tree_.InTree(image).string());
  if (!FromPath(mount, image, beneath.Deeper())) {
    NotFollowed(image, "not found", beneath.Deeper().Deeper());
  }
}

// A daemon that reads the node does so through the node's own cache.
void Walk::FromDeviceNode(const MountLine& mount, const fs::path& node, Beneath beneath) {
  Say(beneath.Deeper(), "device node " + node.filename().string());
  if (std::optional<fs::path> folder = RealPath(tree_.root / "sys/class/block" / node.filename())) {
    FromDevice(std::move(*folder));
  }
  if (IsFuseType(mount.type)) AddHolder(node.string());
  if (mount.type == "btrfs") AddBtrfsMembers(node, beneath.Deeper());
}

// One btrfs can span several devices, of which the mount table names one; sysfs
// lists them all under the file system's id.
void Walk::AddBtrfsMembers(const fs::path& node, Beneath beneath) {
  for (const fs::path& fileSystem : EntriesOf(tree_.root / "sys/fs/btrfs")) {
    const fs::path members = fileSystem / "devices";
    std::error_code missing;
    if (!fs::exists(members / node.filename(), missing)) continue;
    for (const fs::path& member : EntriesOf(members)) {
      Say(beneath, "btrfs member " + member.filename().string());
      if (std::optional<fs::path> folder = RealPath(member)) FromDevice(std::move(*folder));
    }
  }
}

// The block devices holding a loop device's backing file. The kernel marks a backing file removed
// since by appending " (deleted)" to its path. A loop device without direct I/O reads and writes
// the file through its page cache.
void Walk::FromLoop(const fs::path& loopDevice) {
  std::optional<std::string> backingFile = Attribute(loopDevice / "loop/backing_file");
  if (!backingFile) return;
  const Beneath loop{1, true};
  Say(loop, "loop device over " + *backingFile);
  constexpr std::string_view kDeleted = " (deleted)";
  if (backingFile->ends_with(kDeleted)) {
    backingFile->resize(backingFile->size() - kDeleted.size());
  } else if (Attribute(loopDevice / "loop/dio") != "1") {
    AddHolder(tree_.InTree(*backingFile).string());
  }
  // The backing file is not the file asked about: none of its layers is told by it.
  if (const MountLine* holder = MountHolding(tree_, *backingFile)) FromMount(*holder, "", loop);
}

void Walk::NotFollowed(const std::string& what, const std::string& why, Beneath beneath) {
  Say(beneath, "not followed: " + what + " (" + why + ")");
  if (!notFollowed_) unfollowed_ = what;
  notFollowed_ = true;
}

void Walk::AddHolder(const std::string& path) { cacheHolders_.push_back(path); }

void Walk::AddNameHolder(const std::string& path) { nameHolders_.push_back(path); }

// The devices one step down: a partition's whole disk, the devices a
// device-mapper or md device is built on, the paths of an NVMe disk under
// native multipath (one a controller), and the controllers of its NVMe
// subsystem, which kernels before 6.15 link where they link no paths.
std::vector<fs::path> Walk::DevicesBelow(const fs::path& device) {
  std::vector<fs::path> below;
  std::error_code error;
  if (fs::exists(device / "partition", error)) below.push_back(device.parent_path());
  for (const char* links : {"slaves", "multipath"}) {
    for (const fs::path& entry : EntriesOf(device / links)) {
      if (std::optional<fs::path> lower = RealPath(entry)) below.push_back(*lower);
    }
  }
  const fs::path subsystem = device.parent_path();
  if (subsystem.parent_path().filename() == "nvme-subsystem") {
    for (const fs::path& entry : EntriesOf(subsystem)) {
      const std::string name = entry.filename().string();
      const bool controller = name.size() > 4 && name.starts_with("nvme") &&
                              name.find_first_not_of("0123456789", 4) == std::string::npos;
      std::error_code notLink;
      if (!controller || !fs::is_symlink(entry, notLink)) continue;
      if (std::optional<fs::path> lower = RealPath(entry)) below.push_back(*lower);
    }
  }
  return below;
}

// USB and FireWire carry plugged-in storage; the mmc bus carries SD cards, and
// the eMMC soldered into a board too, told apart by the card's type.
bool OnExternalBus(const fs::path& folder) {
  std::error_code error;
  const std::string bus = fs::read_symlink(folder / "subsystem", error).filename().string();
  if (error) return false;
  if (bus == "mmc") return Attribute(folder / "type") != "MMC";
  return bus == "usb" || bus == "firewire";
}

// A disk reached over a network: its data leaves the machine, as a stick's
// does. The kernel files an iSCSI disk under its session (hostN/sessionM), a
// Fibre Channel disk under its remote port, an NVMe namespace over TCP, RDMA
// or FC under nvme-fabrics, and network block devices (nbd, Ceph's rbd) among
// the virtual block devices by their names.
bool ReachedOverNetwork(const fs::path& folder, const fs::path& device) {
  const std::string name = folder.filename().string();
  const std::string parent = folder.parent_path().filename().string();
  if (folder == device && parent == "block" &&
      (name.starts_with("nbd") || name.starts_with("rbd"))) {
    return true;
  }
  return name == "nvme-fabrics" || name.starts_with("rport-") ||
         (name.starts_with("session") && parent.starts_with("host"));
}

// What marks a device external: its own removable-media flag, or a device on
// its path that the kernel marks as behind an external port (USB,
// Thunderbolt), or a bus that storage is plugged into, or a network the disk is
// reached over; nothing where none does.
std::optional<std::string> MarkedExternal(const SystemTree& tree, const fs::path& device) {
  const fs::path devices = tree.root / "sys/devices";
  for (fs::path folder = device; folder != devices && IsWithin(folder, devices);
       folder = folder.parent_path()) {
    const std::string name = folder.filename().string();
    const std::optional<std::string> removable = Attribute(folder / "removable");
    if (folder == device && removable == "1") return "removable media";
    if (removable == "removable") return "behind an external port at " + name;
    if (OnExternalBus(folder)) return "on the bus of " + name;
    if (ReachedOverNetwork(folder, device)) return "reached over a network through " + name;
  }
  return std::nullopt;
}

// Follows every device added, and the ones beneath them, each once. The devices
// at the bottom, beneath which no device lies, are the ones the figure is of.
void Walk::FollowDevices() {
  while (!pending_.empty()) {
    const fs::path folder = pending_.back();
    pending_.pop_back();
    if (!visited_.insert(folder).second) continue;
    const std::string name = folder.filename().string();
    const std::optional<std::string> external = MarkedExternal(tree_, folder);
    walk_.push_back("device " + name + ": " + (external ? "external, " + *external : "internal"));
    markedExternal_ = markedExternal_ || external.has_value();
    std::vector<fs::path> below = DevicesBelow(folder);
    // A loop device lies at the bottom too: a file, not a device, is beneath it.
    if (below.empty()) (external ? externalDevices_ : internalDevices_).push_back(name);
    FromLoop(folder);
    for (fs::path& lower : below) pending_.push_back(std::move(lower));
  }
}

Storage Walk::Run(const SystemTree& tree, const StoredFile& file) {
  Walk walk(tree, file);
  const std::string device = DeviceText(file.device);
  if (const MountLine* mount = MountOf(tree, file.mountId, device)) {
    walk.FromMount(*mount, file.path, {});
  } else if (std::optional<fs::path> folder = RealPath(tree.root / "sys/dev/block" / device)) {
    walk.Say({}, "block device " + folder->filename().string() + " (no mount found)");
    walk.FromDevice(std::move(*folder));
  } else {
    walk.Say({}, "no mount and no device found for device " + device);
  }
  walk.FollowDevices();
  return walk.Decided();
}

Storage Walk::Decided() {
  Storage storage;
  storage.byLayer = byLayer_;
  storage.everyLayer = everyLayer_;
  storage.unfollowed = markedExternal_ ? "" : unfollowed_;
  storage.devices = externalDevices_.empty() ? internalDevices_ : externalDevices_;
  // Where a layer is not found, what holds it may be a stick: the copy then
  // goes as onto and off external storage, and shows the device, never memory.
  if (markedExternal_ || notFollowed_) {
    storage.kind = StorageKind::External;
    // The holders matter only for external storage, whose files are read from the device.
    for (const std::string& holder : cacheHolders_) {
      walk_.push_back("cache to drop and sync: " + holder);
    }
    for (const std::string& holder : nameHolders_) walk_.push_back("folder to sync: " + holder);
    storage.cacheHolders = std::move(cacheHolders_);
    storage.nameHolders = std::move(nameHolders_);
    walk_.push_back(std::string("decision: external") +
                    (markedExternal_ ? "" : ", as a layer could not be followed") +
                    ": a copy onto it is written through to the device, a copy from it reads the "
                    "device, the caches above dropped");
  } else if (network_) {
    storage.kind = StorageKind::Network;
    walk_.push_back(
        "decision: network: a copy onto it is sent to the server as it is written, a copy from "
        "it reads the server, the client's cache dropped");
  } else {
    walk_.push_back(
        "decision: internal: a copy onto it goes into the page cache, a copy from it reads what "
        "the cache holds");
  }
  storage.walk = std::move(walk_);
  return storage;
}

}  // namespace

Storage StorageOf(const StoredFile& file, const std::string& root) {
  const std::optional<fs::path> realRoot = RealPath(root);
  if (!realRoot) return {};
  const SystemTree tree(*realRoot);
  Storage storage = Walk::Run(tree, file);
  if (const MountLine* mount = MountOf(tree, file.mountId, DeviceText(file.device))) {
    storage.type = mount->type;
    storage.source = mount->source;
  }
  return storage;
}

Storage StorageOfFile(int fd, const SystemCalls& calls, const std::string& root,
                      const Storage* known) {
  // Only what the kernel holds: a file system that stopped answering is not asked.
  struct statx status {};
  if (calls.statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC,
                  STATX_MNT_ID | STATX_SIZE | STATX_MTIME, &status) != 0) {
    return {};
  }
  StoredFile file;
  file.mountId = (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : 0;
  file.device = makedev(status.stx_dev_major, status.stx_dev_minor);
  // The copy's two files mostly lie on one mount: sysfs is read once for both.
  if (known != nullptr && !known->byLayer && !known->everyLayer && known->mountId == file.mountId &&
      known->device == file.device) {
    return *known;
  }
  file.size = static_cast<std::int64_t>(status.stx_size);
  file.modified = {static_cast<time_t>(status.stx_mtime.tv_sec),
                   static_cast<long>(status.stx_mtime.tv_nsec)};
  // The kernel names the open file as this process sees it; a file removed since has no place.
  std::error_code error;
  const fs::path path = fs::read_symlink(DescriptorPath(fd), error);
  if (!error && path.is_absolute()) file.path = path.string();
  Storage storage = StorageOf(file, root);
  storage.mountId = file.mountId;
  storage.device = file.device;
  return storage;
}

}  // namespace measure
