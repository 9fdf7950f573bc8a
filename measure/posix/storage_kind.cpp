// External storage and network shares, found by following a file system down to its devices.
//
// A device number that names a block device in sysfs is the device the files
// lie on. Other file systems carry an anonymous number of their own (btrfs
// gives every subvolume one, FUSE, overlays and network shares one per
// mount), which the mount table does not always show: their mount is found by
// the mount id the kernel gives each open file, and its line tells the type,
// the device node it was mounted from, or the layers of an overlay. From a
// block device the walk goes down to the devices beneath it (a partition's
// disk, the members of device-mapper and md devices, a loop device's backing
// file) and up each one's sysfs path to the bus it is plugged into.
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
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace measure {
namespace {

namespace fs = std::filesystem;

// One line of the mount table, names decoded.
struct Mount {
  std::uint64_t id = 0;
  std::string device;  // "MAJ:MIN"
  std::string mountPoint;
  std::string type;
  std::string source;
  std::string options;  // the super block's, still encoded: their separators must stay apart
};

std::vector<Mount> ReadMounts(const fs::path& root);

// The system tree as this question reads it: where it lies, and its mounts,
// read only where a device is not found in sysfs by its number alone.
class SystemTree {
 public:
  explicit SystemTree(fs::path root) : root(std::move(root)) {}
  const std::vector<Mount>& mounts() const {
    if (!mounts_) mounts_ = ReadMounts(root);
    return *mounts_;
  }
  const fs::path root;

 private:
  mutable std::optional<std::vector<Mount>> mounts_;
};

// File systems whose files a server holds; FUSE ones by their subtype.
constexpr std::array<std::string_view, 19> kNetworkTypes = {
    "nfs",           "nfs4",      "cifs",         "smb3",       "smbfs",          "ceph",
    "afs",           "9p",        "glusterfs",    "lustre",     "ncpfs",          "fuse.sshfs",
    "fuse.rclone",   "fuse.s3fs", "fuse.gcsfuse", "fuse.davfs", "fuse.curlftpfs", "fuse.smbnetfs",
    "fuse.ceph-fuse"};

// Layers of overlays on overlays are followed this deep, and no deeper.
constexpr int kDeepestLayer = 8;

std::string DeviceText(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

bool IsOctal(char digit) { return digit >= '0' && digit <= '7'; }

// The mount table writes a space, tab, newline or backslash in a name, and a
// separator within an option, as a backslash and three octal digits.
std::string Decoded(std::string_view field) {
  std::string text;
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] == '\\' && at + 3 < field.size() && IsOctal(field[at + 1]) &&
        IsOctal(field[at + 2]) && IsOctal(field[at + 3])) {
      text += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                                (field[at + 3] - '0'));
      at += 3;
    } else {
      text += field[at];
    }
  }
  return text;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Each line: id, parent id, MAJ:MIN, root, mount point, options, optional
// fields, "-", file-system type, mount source, super-block options.
std::vector<Mount> ReadMounts(const fs::path& root) {
  std::vector<Mount> mounts;
  std::ifstream table(root / "proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string field; words >> field;) fields.push_back(field);
    if (fields.size() < 6) continue;
    const auto separator = std::find(fields.begin() + 6, fields.end(), "-");
    if (fields.end() - separator < 3) continue;
    Mount mount;
    std::istringstream(fields[0]) >> mount.id;
    mount.device = fields[2];
    mount.mountPoint = Decoded(fields[4]);
    mount.type = Decoded(*(separator + 1));
    mount.source = Decoded(*(separator + 2));
    if (fields.end() - separator > 3) mount.options = *(separator + 3);
    mounts.push_back(std::move(mount));
  }
  return mounts;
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
const Mount* MountHolding(const SystemTree& tree, const std::string& path) {
  const Mount* holder = nullptr;
  for (const Mount& mount : tree.mounts()) {
    if (!Holds(mount.mountPoint, path)) continue;
    if (holder == nullptr || mount.mountPoint.size() >= holder->mountPoint.size()) holder = &mount;
  }
  return holder;
}

// The mount a file lies on: by its mount id, or where the kernel gives none,
// the mount whose line carries the file's device number.
const Mount* MountOf(const SystemTree& tree, std::uint64_t mountId, const std::string& device) {
  for (const Mount& mount : tree.mounts()) {
    if (mountId != 0 ? mount.id == mountId : mount.device == device) return &mount;
  }
  return nullptr;
}

// The folders an overlay's super-block options name as its layers.
std::vector<std::string> Layers(const std::string& options) {
  std::vector<std::string> layers;
  for (const std::string_view option : Split(options, ',')) {
    const std::size_t equals = option.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = option.substr(0, equals);
    if (!key.starts_with("lowerdir") && !key.starts_with("upperdir") &&
        !key.starts_with("datadir")) {
      continue;
    }
    for (const std::string_view layer : Split(option.substr(equals + 1), ':')) {
      if (!layer.empty()) layers.push_back(Decoded(layer));
    }
  }
  return layers;
}

// What a mount keeps its files on.
struct Ground {
  std::vector<fs::path> devices;  // the sysfs folders of its block devices
  bool network = false;
};

// A mount source that is a device node's path. The node must lie in /dev: a
// FUSE mirror's source can be any folder, whose name may be that of a disk.
std::optional<fs::path> DeviceNode(const SystemTree& tree, const std::string& source) {
  if (source.empty() || source.front() != '/') return std::nullopt;
  const std::optional<fs::path> node = RealPath(tree.root / fs::path(source).relative_path());
  if (!node || !IsWithin(*node, tree.root / "dev")) return std::nullopt;
  return node;
}

void AddGround(const SystemTree& tree, const Mount& mount, int depth, Ground& ground) {
  if (depth > kDeepestLayer) return;
  if (std::optional<fs::path> folder = RealPath(tree.root / "sys/dev/block" / mount.device)) {
    ground.devices.push_back(std::move(*folder));
    return;
  }
  if (std::find(kNetworkTypes.begin(), kNetworkTypes.end(), mount.type) != kNetworkTypes.end()) {
    ground.network = true;
    return;
  }
  if (mount.type == "overlay") {
    for (const std::string& layer : Layers(mount.options)) {
      const Mount* holder = MountHolding(tree, layer);
      if (holder != nullptr && holder != &mount) AddGround(tree, *holder, depth + 1, ground);
    }
    return;
  }
  const std::optional<fs::path> node = DeviceNode(tree, mount.source);
  if (!node) return;
  if (std::optional<fs::path> folder = RealPath(tree.root / "sys/class/block" / node->filename())) {
    ground.devices.push_back(std::move(*folder));
  }
}

// The block devices holding a loop device's backing file. The kernel marks a
// backing file removed since by appending " (deleted)" to its path.
std::vector<fs::path> BackingDevices(const SystemTree& tree, const fs::path& loopDevice) {
  std::optional<std::string> backingFile = Attribute(loopDevice / "loop/backing_file");
  if (!backingFile) return {};
  constexpr std::string_view kDeleted = " (deleted)";
  if (backingFile->ends_with(kDeleted)) backingFile->resize(backingFile->size() - kDeleted.size());
  const Mount* holder = MountHolding(tree, *backingFile);
  if (holder == nullptr) return {};
  Ground ground;
  AddGround(tree, *holder, 1, ground);
  return ground.devices;
}

// The devices one step down: a partition's whole disk, the devices a
// device-mapper or md device is built on, a loop device's backing store.
std::vector<fs::path> DevicesBelow(const SystemTree& tree, const fs::path& device) {
  std::vector<fs::path> below;
  std::error_code error;
  if (fs::exists(device / "partition", error)) below.push_back(device.parent_path());
  for (fs::directory_iterator entry(device / "slaves", error), end; !error && entry != end;
       entry.increment(error)) {
    if (std::optional<fs::path> lower = RealPath(entry->path())) below.push_back(*lower);
  }
  for (fs::path& backing : BackingDevices(tree, device)) below.push_back(std::move(backing));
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

// Whether any device in the chains below the given ones is external storage.
bool AnyExternal(const SystemTree& tree, std::vector<fs::path> pending) {
  std::set<fs::path> visited;
  while (!pending.empty()) {
    const fs::path folder = pending.back();
    pending.pop_back();
    if (!visited.insert(folder).second) continue;
    if (MarkedExternal(tree, folder)) return true;
    for (fs::path& lower : DevicesBelow(tree, folder)) pending.push_back(std::move(lower));
  }
  return false;
}

}  // namespace

Storage StorageOf(std::uint64_t mountId, dev_t device, const std::string& root) {
  const std::optional<fs::path> realRoot = RealPath(root);
  if (!realRoot) return {};
  const SystemTree tree(*realRoot);
  Ground ground;
  if (std::optional<fs::path> folder = RealPath(tree.root / "sys/dev/block" / DeviceText(device))) {
    ground.devices.push_back(std::move(*folder));
  } else if (const Mount* mount = MountOf(tree, mountId, DeviceText(device))) {
    AddGround(tree, *mount, 0, ground);
  }
  Storage storage;
  if (AnyExternal(tree, std::move(ground.devices))) {
    storage.kind = StorageKind::External;
  } else if (ground.network) {
    storage.kind = StorageKind::Network;
  }
  // A FUSE daemon's file system on a block device carries the device's own
  // number; only its mount tells that a daemon reads it. That matters only
  // for external storage, whose files are read from the device.
  if (storage.kind == StorageKind::External) {
    const Mount* mount = MountOf(tree, mountId, DeviceText(device));
    if (mount != nullptr && mount->type == "fuseblk") {
      if (std::optional<fs::path> node = DeviceNode(tree, mount->source)) {
        storage.fuseDevice = node->string();
      }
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
