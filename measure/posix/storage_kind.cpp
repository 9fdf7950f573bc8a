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

// The walk from a file down to the devices that hold it, and what it found on its way.
class Descent {
 public:
  Descent(const SystemTree& tree, const StoredFile& file) : tree_(tree), file_(file) {}

  // Follows the mount to what it keeps its files on; path is the file's place
  // on it, where known.
  void FromMount(const MountLine& mount, const std::string& path, int depth);
  // Adds a block device by its sysfs folder.
  void FromDevice(fs::path folder) { pending_.push_back(std::move(folder)); }
  // Follows every device added, and the ones beneath them, each once.
  void Walk();

  bool external = false;
  bool network = false;
  bool notFollowed = false;
  bool byLayer = false;
  std::vector<std::string> cacheHolders;
  std::vector<std::string> nameHolders;

 private:
  void FromLayers(const MountLine& mount, const std::vector<std::string>& layers,
                  const std::string& path, int depth);
  bool FromPath(const MountLine& from, const std::string& path, int depth);
  bool FromContainerFiles(int depth);
  void FromFuse(const MountLine& mount, const std::string& path, int depth);
  void FromDeviceNode(const MountLine& mount, const fs::path& node);
  void AddBtrfsMembers(const fs::path& node);
  void FromLoop(const fs::path& loopDevice);
  std::vector<fs::path> DevicesBelow(const fs::path& device);
  void AddHolder(const std::string& path) { cacheHolders.push_back(tree_.InTree(path).string()); }

  const SystemTree& tree_;
  const StoredFile& file_;
  std::vector<fs::path> pending_;
  std::set<fs::path> visited_;
};

void Descent::FromMount(const MountLine& mount, const std::string& path, int depth) {
  if (depth > kDeepestLayer) return;
  if (std::optional<fs::path> folder = RealPath(tree_.root / "sys/dev/block" / mount.device)) {
    FromDevice(std::move(*folder));
    return;
  }
  if (IsNetworkType(mount.type)) {
    network = true;
  } else if (IsOverlayType(mount.type)) {
    FromLayers(mount, OverlayLayers(mount), path, depth);
  } else if (IsFuseType(mount.type)) {
    FromFuse(mount, path, depth);
  } else if (std::optional<fs::path> node = DeviceNode(tree_, mount.source)) {
    FromDeviceNode(mount, *node);
  }
}

// The first layer that holds the file is the one it is read from and written
// to (an overlay's upper layer comes first, and a file written to an overlay
// is in it); where none holds it, each layer may.
void Descent::FromLayers(const MountLine& mount, const std::vector<std::string>& layers,
                         const std::string& path, int depth) {
  if (const std::optional<fs::path> within = WithinMount(mount, path)) {
    for (const std::string& layer : layers) {
      const std::string place = (fs::path(layer) / within->relative_path()).string();
      if (!layer.starts_with('/') || !IsTheFile(tree_.InTree(place), file_)) continue;
      byLayer = true;
      AddHolder(place);
      if (IsFuseType(mount.type)) nameHolders.push_back(tree_.InTree(place).parent_path().string());
      if (!FromPath(mount, place, depth)) notFollowed = true;
      return;
    }
  }
  bool followed = !layers.empty();
  for (const std::string& layer : layers) {
    if (!FromPath(mount, layer, depth)) followed = false;
    // What a daemon wrote anywhere in its folders reaches the device by a sync of theirs.
    if (IsFuseType(mount.type) && layer.starts_with('/')) {
      AddHolder(layer);
      nameHolders.push_back(tree_.InTree(layer).string());
    }
  }
  // A container's root: its layers lie on the host, out of its sight.
  if (!followed && mount.mountPoint == "/" && FromContainerFiles(depth)) return;
  if (!followed) notFollowed = true;
}

// Follows the mount that holds a path; false where it cannot be found.
bool Descent::FromPath(const MountLine& from, const std::string& path, int depth) {
  const std::optional<std::string> real = Followed(tree_, path);
  const MountLine* holder = real ? MountHolding(tree_, *real) : nullptr;
  if (holder == nullptr) return false;
  if (holder != &from) FromMount(*holder, *real, depth + 1);
  return true;
}

// The files a container engine binds in from the host lie on the disk that
// holds its layers, as the engines keep them together. Only a block device
// tells: a runtime folder in memory says nothing about the layers.
bool Descent::FromContainerFiles(int depth) {
  bool found = false;
  for (const std::string_view name : kContainerFiles) {
    const MountLine* bound = nullptr;
    for (const MountLine& mount : tree_.mounts()) {
      if (mount.mountPoint == name) bound = &mount;
    }
    if (bound == nullptr || !RealPath(tree_.root / "sys/dev/block" / bound->device)) continue;
    FromMount(*bound, "", depth + 1);
    found = true;
  }
  return found;
}

// A FUSE daemon serves a file system from a device node, from a disk image,
// from a folder it mirrors or from the branches of a pool; the rest it serves
// from where nothing tells.
void Descent::FromFuse(const MountLine& mount, const std::string& path, int depth) {
  if (mount.type == "fuse.mergerfs") {
    const std::vector<std::string> branches = PoolBranches(tree_, mount);
    if (!branches.empty()) {
      FromLayers(mount, branches, path, depth);
      return;
    }
  } else if (std::optional<fs::path> node = DeviceNode(tree_, mount.source)) {
    FromDeviceNode(mount, *node);
    return;
  } else if (const std::optional<std::string> source = Followed(tree_, mount.source)) {
    const fs::path place = tree_.InTree(*source);
    std::error_code error;
    if (fs::is_directory(place, error)) {
      FromLayers(mount, {*source}, path, depth);
      return;
    }
    if (fs::is_regular_file(place, error)) {
      AddHolder(*source);
      if (!FromPath(mount, *source, depth)) notFollowed = true;
      return;
    }
  }
  if (mount.mountPoint == "/" && FromContainerFiles(depth)) return;
  notFollowed = true;
}

// A daemon that reads the node does so through the node's own cache.
void Descent::FromDeviceNode(const MountLine& mount, const fs::path& node) {
  if (std::optional<fs::path> folder = RealPath(tree_.root / "sys/class/block" / node.filename())) {
    FromDevice(std::move(*folder));
  }
  if (IsFuseType(mount.type)) cacheHolders.push_back(node.string());
  if (mount.type == "btrfs") AddBtrfsMembers(node);
}

// One btrfs can span several devices, of which the mount table names one; sysfs
// lists them all under the file system's id.
void Descent::AddBtrfsMembers(const fs::path& node) {
  std::error_code error;
  for (fs::directory_iterator fileSystem(tree_.root / "sys/fs/btrfs", error), end;
       !error && fileSystem != end; fileSystem.increment(error)) {
    const fs::path members = fileSystem->path() / "devices";
    std::error_code missing;
    if (!fs::exists(members / node.filename(), missing)) continue;
    for (fs::directory_iterator member(members, missing); !missing && member != end;
         member.increment(missing)) {
      if (std::optional<fs::path> folder = RealPath(member->path())) FromDevice(std::move(*folder));
    }
  }
}

// The block devices holding a loop device's backing file. The kernel marks a
// backing file removed since by appending " (deleted)" to its path. A loop
// device without direct I/O reads and writes the file through its page cache.
void Descent::FromLoop(const fs::path& loopDevice) {
  std::optional<std::string> backingFile = Attribute(loopDevice / "loop/backing_file");
  if (!backingFile) return;
  constexpr std::string_view kDeleted = " (deleted)";
  if (backingFile->ends_with(kDeleted)) {
    backingFile->resize(backingFile->size() - kDeleted.size());
  } else if (Attribute(loopDevice / "loop/dio") != "1") {
    AddHolder(*backingFile);
  }
  const MountLine* holder = MountHolding(tree_, *backingFile);
  if (holder == nullptr) return;
  // What the file lies on counts for its devices only: a loop device over a
  // file on a share is a disk of its own.
  const bool networkBefore = network;
  // The backing file is not the file asked about: none of its layers is told by it.
  FromMount(*holder, "", 1);
  network = networkBefore;
}

// The devices one step down: a partition's whole disk, the devices a
// device-mapper or md device is built on, the paths of an NVMe disk under
// native multipath (one a controller), and the controllers of its NVMe
// subsystem, which kernels before 6.15 link where they link no paths.
std::vector<fs::path> Descent::DevicesBelow(const fs::path& device) {
  std::vector<fs::path> below;
  std::error_code error;
  if (fs::exists(device / "partition", error)) below.push_back(device.parent_path());
  for (const char* links : {"slaves", "multipath"}) {
    for (fs::directory_iterator entry(device / links, error), end; !error && entry != end;
         entry.increment(error)) {
      if (std::optional<fs::path> lower = RealPath(entry->path())) below.push_back(*lower);
    }
  }
  const fs::path subsystem = device.parent_path();
  if (subsystem.parent_path().filename() == "nvme-subsystem") {
    for (fs::directory_iterator entry(subsystem, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      const bool controller = name.size() > 4 && name.starts_with("nvme") &&
                              name.find_first_not_of("0123456789", 4) == std::string::npos;
      std::error_code notLink;
      if (!controller || !fs::is_symlink(entry->symlink_status(notLink))) continue;
      if (std::optional<fs::path> lower = RealPath(entry->path())) below.push_back(*lower);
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

// The block device's own removable-media flag, or a device on its path that
// the kernel marks as behind an external port (USB, Thunderbolt), or a bus
// that storage is plugged into, or a network the disk is reached over.
bool MarkedExternal(const SystemTree& tree, const fs::path& device) {
  const fs::path devices = tree.root / "sys/devices";
  for (fs::path folder = device; folder != devices && IsWithin(folder, devices);
       folder = folder.parent_path()) {
    const std::optional<std::string> removable = Attribute(folder / "removable");
    if ((folder == device && removable == "1") || removable == "removable" ||
        OnExternalBus(folder) || ReachedOverNetwork(folder, device)) {
      return true;
    }
  }
  return false;
}

void Descent::Walk() {
  while (!pending_.empty()) {
    const fs::path folder = pending_.back();
    pending_.pop_back();
    if (!visited_.insert(folder).second) continue;
    external = MarkedExternal(tree_, folder) || external;
    for (fs::path& lower : DevicesBelow(folder)) pending_.push_back(std::move(lower));
    FromLoop(folder);
  }
}

}  // namespace

Storage StorageOf(const StoredFile& file, const std::string& root) {
  const std::optional<fs::path> realRoot = RealPath(root);
  if (!realRoot) return {};
  const SystemTree tree(*realRoot);
  Descent descent(tree, file);
  if (std::optional<fs::path> folder =
          RealPath(tree.root / "sys/dev/block" / DeviceText(file.device))) {
    descent.FromDevice(std::move(*folder));
    // A daemon that reads a device node gives its files the device's own number
    // (fuseblk): only the mount tells that it reads the node's cache.
    const MountLine* mount = MountOf(tree, file.mountId, DeviceText(file.device));
    if (mount != nullptr && IsFuseType(mount->type)) {
      if (std::optional<fs::path> node = DeviceNode(tree, mount->source)) {
        descent.cacheHolders.push_back(node->string());
      }
    }
  } else if (const MountLine* mount = MountOf(tree, file.mountId, DeviceText(file.device))) {
    descent.FromMount(*mount, file.path, 0);
  }
  descent.Walk();
  Storage storage;
  storage.byLayer = descent.byLayer;
  // Where a layer is not found, what holds it may be a stick: the copy then
  // goes as onto and off external storage, and shows the device, never memory.
  if (descent.external || descent.notFollowed) {
    storage.kind = StorageKind::External;
    // The holders matter only for external storage, whose files are read from the device.
    storage.cacheHolders = std::move(descent.cacheHolders);
    storage.nameHolders = std::move(descent.nameHolders);
  } else if (descent.network) {
    storage.kind = StorageKind::Network;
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
  if (known != nullptr && !known->byLayer && known->mountId == file.mountId &&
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
