// External storage and network shares, found by following a file system down to its devices.
//
// A device number that names a block device in sysfs is the device the files
// lie on. Other file systems carry an anonymous number of their own (btrfs
// gives every subvolume one, FUSE, overlays and network shares one per
// mount), which the mount table does not always show: their mount is found by
// the mount id the kernel gives each open file, and its line tells the type,
// the device node it was mounted from, or the layers of an overlay. From a
// block device the walk goes down to the devices beneath it (a partition's
// disk, the members of device-mapper and md devices, the controllers' paths
// of an NVMe disk under multipath, a loop device's backing file) and up each
// one's sysfs path to the bus it is plugged into.
#include "measure/posix/storage_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
  const fs::path root;

 private:
  mutable std::optional<std::vector<MountLine>> mounts_;
};

// File systems whose files a server holds, and FUSE ones by their subtype:
// among them the bridges through which GNOME's and KDE's file managers hand
// other programs the shares they opened.
constexpr std::array<std::string_view, 11> kNetworkTypes = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph", "afs", "9p", "glusterfs", "lustre", "ncpfs"};
constexpr std::array<std::string_view, 10> kNetworkFuseTypes = {
    "fuse.sshfs",     "fuse.rclone",   "fuse.s3fs",      "fuse.gcsfuse",    "fuse.davfs",
    "fuse.curlftpfs", "fuse.smbnetfs", "fuse.ceph-fuse", "fuse.gvfsd-fuse", "fuse.kio-fuse"};

bool IsNetworkType(const std::string& type) {
  return std::find(kNetworkTypes.begin(), kNetworkTypes.end(), type) != kNetworkTypes.end() ||
         std::find(kNetworkFuseTypes.begin(), kNetworkFuseTypes.end(), type) !=
             kNetworkFuseTypes.end();
}

// Layers of overlays on overlays are followed this deep, and no deeper.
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

bool IsWithin(const fs::path& path, const fs::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first ==
         folder.end();
}

// The first line of a sysfs attribute, where it can be read.
std::optional<std::string> Attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return line;
}

bool Holds(const std::string& mountPoint, const std::string& path) {
  if (!path.starts_with(mountPoint)) return false;
  return mountPoint == "/" || path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

// The mount that holds a path: the deepest mount point above it, and of mounts
// on one point the last, which hides the others.
const MountLine* MountHolding(const SystemTree& tree, const std::string& path) {
  const MountLine* holder = nullptr;
  for (const MountLine& mount : tree.mounts()) {
    if (!Holds(mount.mountPoint, path)) continue;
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

// The mount that holds an overlay's layer, its links followed as the kernel
// followed them when the overlay was mounted. A relative path was taken from
// the folder the mounting program was in, which nothing tells: such a layer,
// like one that is no longer where its path leads, is not found.
const MountLine* LayerHolder(const SystemTree& tree, const std::string& layer) {
  if (!layer.starts_with('/')) return nullptr;
  const std::optional<fs::path> real = RealPath(tree.root / fs::path(layer).relative_path());
  if (!real || !IsWithin(*real, tree.root)) return nullptr;
  return MountHolding(tree, (fs::path("/") / real->lexically_relative(tree.root)).string());
}

// What a mount keeps its files on: block devices, a server, or layers that
// cannot be found.
struct MountBacking {
  std::vector<fs::path> devices;  // the sysfs folders of its block devices
  bool network = false;
  bool layerNotFound = false;
};

// A mount source that is a device node's path. The node must lie in /dev: a
// FUSE mirror's source can be any folder, whose name may be that of a disk.
std::optional<fs::path> DeviceNode(const SystemTree& tree, const std::string& source) {
  if (source.empty() || source.front() != '/') return std::nullopt;
  const std::optional<fs::path> node = RealPath(tree.root / fs::path(source).relative_path());
  if (!node || !IsWithin(*node, tree.root / "dev")) return std::nullopt;
  return node;
}

// Adds what the mount keeps its files on, following an overlay's layers to the
// mounts that hold them.
void AddBackingOf(const SystemTree& tree, const MountLine& mount, int depth,
                  MountBacking& backing) {
  if (depth > kDeepestLayer) return;
  if (std::optional<fs::path> folder = RealPath(tree.root / "sys/dev/block" / mount.device)) {
    backing.devices.push_back(std::move(*folder));
    return;
  }
  if (IsNetworkType(mount.type)) {
    backing.network = true;
    return;
  }
  if (mount.type == "overlay") {
    for (const std::string& layer : OverlayLayers(mount)) {
      const MountLine* holder = LayerHolder(tree, layer);
      if (holder == nullptr) backing.layerNotFound = true;
      if (holder != nullptr && holder != &mount) AddBackingOf(tree, *holder, depth + 1, backing);
    }
    return;
  }
  const std::optional<fs::path> node = DeviceNode(tree, mount.source);
  if (!node) return;
  if (std::optional<fs::path> folder = RealPath(tree.root / "sys/class/block" / node->filename())) {
    backing.devices.push_back(std::move(*folder));
  }
}

// External storage the walk found, and the files whose cache holds its data again.
struct Chain {
  bool external = false;
  std::vector<std::string> cacheHolders;
};

// The block devices holding a loop device's backing file. The kernel marks a
// backing file removed since by appending " (deleted)" to its path. A loop
// device without direct I/O reads and writes the file through its page cache.
std::vector<fs::path> BackingDevices(const SystemTree& tree, const fs::path& loopDevice,
                                     Chain& chain) {
  std::optional<std::string> backingFile = Attribute(loopDevice / "loop/backing_file");
  if (!backingFile) return {};
  constexpr std::string_view kDeleted = " (deleted)";
  if (backingFile->ends_with(kDeleted)) {
    backingFile->resize(backingFile->size() - kDeleted.size());
  } else if (Attribute(loopDevice / "loop/dio") != "1") {
    chain.cacheHolders.push_back((tree.root / fs::path(*backingFile).relative_path()).string());
  }
  const MountLine* holder = MountHolding(tree, *backingFile);
  if (holder == nullptr) return {};
  MountBacking backing;
  AddBackingOf(tree, *holder, 1, backing);
  return backing.devices;
}

// The devices one step down: a partition's whole disk, the devices a
// device-mapper or md device is built on, the paths of an NVMe disk under
// native multipath (one a controller), a loop device's backing store.
std::vector<fs::path> DevicesBelow(const SystemTree& tree, const fs::path& device, Chain& chain) {
  std::vector<fs::path> below;
  std::error_code error;
  if (fs::exists(device / "partition", error)) below.push_back(device.parent_path());
  for (const char* links : {"slaves", "multipath"}) {
    for (fs::directory_iterator entry(device / links, error), end; !error && entry != end;
         entry.increment(error)) {
      if (std::optional<fs::path> lower = RealPath(entry->path())) below.push_back(*lower);
    }
  }
  for (fs::path& backing : BackingDevices(tree, device, chain)) below.push_back(std::move(backing));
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

// The block device's own removable-media flag, or a device on its path that
// the kernel marks as behind an external port (USB, Thunderbolt), or a bus
// that storage is plugged into.
bool MarkedExternal(const SystemTree& tree, const fs::path& device) {
  const fs::path devices = tree.root / "sys/devices";
  for (fs::path folder = device; folder != devices && IsWithin(folder, devices);
       folder = folder.parent_path()) {
    const std::optional<std::string> removable = Attribute(folder / "removable");
    if ((folder == device && removable == "1") || removable == "removable" ||
        OnExternalBus(folder)) {
      return true;
    }
  }
  return false;
}

// Every device in the chains below the given ones, each looked at once.
Chain Walk(const SystemTree& tree, std::vector<fs::path> pending) {
  Chain chain;
  std::set<fs::path> visited;
  while (!pending.empty()) {
    const fs::path folder = pending.back();
    pending.pop_back();
    if (!visited.insert(folder).second) continue;
    chain.external = MarkedExternal(tree, folder) || chain.external;
    for (fs::path& lower : DevicesBelow(tree, folder, chain)) pending.push_back(std::move(lower));
  }
  return chain;
}

// A FUSE daemon that names a device node as its source reads and writes the
// file system through the node (fuseblk, and fuse.<type> where a user mounts
// through fusermount). Its files carry the device's own number (fuseblk) or
// one of the mount's.
bool ReadsThroughDeviceNode(const MountLine& mount) {
  return mount.type == "fuseblk" || mount.type == "fuse" || mount.type.starts_with("fuse.");
}

}  // namespace

Storage StorageOf(std::uint64_t mountId, dev_t device, const std::string& root) {
  const std::optional<fs::path> realRoot = RealPath(root);
  if (!realRoot) return {};
  const SystemTree tree(*realRoot);
  MountBacking backing;
  const MountLine* mount = nullptr;
  std::optional<fs::path> folder = RealPath(tree.root / "sys/dev/block" / DeviceText(device));
  if (folder) {
    backing.devices.push_back(std::move(*folder));
  } else if ((mount = MountOf(tree, mountId, DeviceText(device))) != nullptr) {
    AddBackingOf(tree, *mount, 0, backing);
  }
  Chain chain = Walk(tree, std::move(backing.devices));
  Storage storage;
  // Where a layer is not found, what holds it may be a stick: the copy then
  // goes as onto and off external storage, and shows the device, never memory.
  if (chain.external || backing.layerNotFound) {
    storage.kind = StorageKind::External;
  } else if (backing.network) {
    storage.kind = StorageKind::Network;
  }
  // Only the mount tells that a daemon reads the device, and that matters only
  // for external storage, whose files are read from the device.
  if (storage.kind != StorageKind::External) return storage;
  storage.cacheHolders = std::move(chain.cacheHolders);
  if (folder) mount = MountOf(tree, mountId, DeviceText(device));
  if (mount != nullptr && ReadsThroughDeviceNode(*mount)) {
    if (std::optional<fs::path> node = DeviceNode(tree, mount->source)) {
      storage.cacheHolders.push_back(node->string());
    }
  }
  return storage;
}

Storage StorageOfFile(int fd, const SystemCalls& calls, const std::string& root,
                      const Storage* known) {
  // Only what the kernel holds: a file system that stopped answering is not asked.
  struct statx status {};
  if (calls.statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &status) != 0) {
    return {};
  }
  const std::uint64_t mountId = (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : 0;
  const dev_t device = makedev(status.stx_dev_major, status.stx_dev_minor);
  // The copy's two files mostly lie on one mount: sysfs is read once for both.
  if (known != nullptr && known->mountId == mountId && known->device == device) return *known;
  Storage storage = StorageOf(mountId, device, root);
  storage.mountId = mountId;
  storage.device = device;
  return storage;
}

}  // namespace measure
