// The laid-out system tree of a removable disk.
#include "storage_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <filesystem>
#include <stdexcept>

namespace support {

// Lays out small imitations of /sys and /proc in scratch folders, built around real device and
// mount numbers so that lookups by number find them. The link from sys/dev/block is relative, so
// it resolves inside the scratch folder.
ExternalStorageTree::ExternalStorageTree(dev_t device) {
  namespace fs = std::filesystem;
  const fs::path disk = folder_.path() / "sys/devices/virtual/block/stick";
  fs::create_directories(disk);
  WriteFile(disk / "removable", "1\n");
  const fs::path byNumber = folder_.path() / "sys/dev/block";
  fs::create_directories(byNumber);
  fs::create_directory_symlink(
      "../../devices/virtual/block/stick",
      byNumber / (std::to_string(major(device)) + ":" + std::to_string(minor(device))));
}

NetworkShareTree::NetworkShareTree(const std::string& path) {
  struct statx status {};
  // The call can succeed without supplying a mount id, so the returned mask is checked too.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &status) != 0 ||
      (status.stx_mask & STATX_MNT_ID) == 0) {
    throw std::runtime_error("no mount id for " + path);
  }
  const std::string device =
      std::to_string(status.stx_dev_major) + ":" + std::to_string(status.stx_dev_minor);
  std::filesystem::create_directories(folder_.path() / "proc/self");
  // Gives a line such as "36 1 8:1 / /data rw - nfs4 server:/export rw": mount id, parent, device,
  // root, mount point and options, then type and source. The path stands as the mount point even
  // if it lies deeper.
  WriteFile(folder_.path() / "proc/self/mountinfo", std::to_string(status.stx_mnt_id) + " 1 " +
                                                        device + " / " + path +
                                                        " rw - nfs4 server:/export rw\n");
}

dev_t DeviceOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path);
  return status.st_dev;
}

}  // namespace support
