// External storage found by following the block devices under a file system down to their buses.
#include "measure/storage_kind.h"

#include <sys/sysmacros.h>
#include <algorithm>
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
  std::string device;  // "MAJ:MIN"
  std::string mountPoint;
  std::string source;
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

std::string DeviceText(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

bool IsOctal(char digit) { return digit >= '0' && digit <= '7'; }

// The mount table writes a space, tab, newline or backslash in a name as a
// backslash and three octal digits.
std::string Decoded(const std::string& field) {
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
    mounts.push_back({fields[2], Decoded(fields[4]), Decoded(*(separator + 2))});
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

// A mount source that is a device node's path, as file systems show whose
// files carry an anonymous device number (btrfs, FUSE on a block device). The
// node must lie in /dev: a FUSE mirror's source can be any folder, whose name
// may be that of a disk.
std::optional<fs::path> FolderOfSource(const SystemTree& tree, const std::string& source) {
  if (source.empty() || source.front() != '/') return std::nullopt;
  const std::optional<fs::path> node = RealPath(tree.root / fs::path(source).relative_path());
  if (!node || !IsWithin(*node, tree.root / "dev")) return std::nullopt;
  return RealPath(tree.root / "sys/class/block" / node->filename());
}

// The sysfs folder of the block device under the file system of a device
// number: its own entry, or else the device its mount names.
std::optional<fs::path> BlockDeviceFolder(const SystemTree& tree, const std::string& device) {
  if (std::optional<fs::path> folder = RealPath(tree.root / "sys/dev/block" / device)) {
    return folder;
  }
  for (const Mount& mount : tree.mounts()) {
    if (mount.device != device) continue;
    if (std::optional<fs::path> folder = FolderOfSource(tree, mount.source)) return folder;
  }
  return std::nullopt;
}

bool Holds(const std::string& mountPoint, const std::string& path) {
  if (!path.starts_with(mountPoint)) return false;
  return mountPoint == "/" || path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

// The device number of the mount that holds a path: the deepest mount point
// above it, and of mounts on one point the last, which hides the others.
std::optional<std::string> DeviceHolding(const SystemTree& tree, const std::string& path) {
  const Mount* holder = nullptr;
  for (const Mount& mount : tree.mounts()) {
    if (!Holds(mount.mountPoint, path)) continue;
    if (holder == nullptr || mount.mountPoint.size() >= holder->mountPoint.size()) holder = &mount;
  }
  if (holder == nullptr) return std::nullopt;
  return holder->device;
}

// The block device holding a loop device's backing file. The kernel marks a
// backing file removed since by appending " (deleted)" to its path.
std::optional<fs::path> BackingDeviceFolder(const SystemTree& tree, const fs::path& loopDevice) {
  std::optional<std::string> backingFile = Attribute(loopDevice / "loop/backing_file");
  if (!backingFile) return std::nullopt;
  constexpr std::string_view kDeleted = " (deleted)";
  if (backingFile->ends_with(kDeleted)) backingFile->resize(backingFile->size() - kDeleted.size());
  const std::optional<std::string> device = DeviceHolding(tree, *backingFile);
  if (!device) return std::nullopt;
  return BlockDeviceFolder(tree, *device);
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
  if (std::optional<fs::path> backing = BackingDeviceFolder(tree, device)) {
    below.push_back(*backing);
  }
  return below;
}

bool OnExternalBus(const fs::path& folder) {
  std::error_code error;
  const std::string bus = fs::read_symlink(folder / "subsystem", error).filename().string();
  return !error && (bus == "usb" || bus == "firewire" || bus == "mmc");
}

// The block device's own removable-media flag, or a device on its path that
// the kernel marks as behind an external port (USB, Thunderbolt), or a bus
// that storage is plugged into (USB, FireWire, MMC/SD).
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

}  // namespace

bool OnExternalStorage(dev_t device, const std::string& root) {
  const std::optional<fs::path> realRoot = RealPath(root);
  if (!realRoot) return false;
  const SystemTree tree(*realRoot);
  std::vector<fs::path> pending;
  if (std::optional<fs::path> first = BlockDeviceFolder(tree, DeviceText(device))) {
    pending.push_back(*first);
  }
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

}  // namespace measure
