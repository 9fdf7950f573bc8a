// The laid-out system tree of a removable disk.
#include "storage_tree.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <filesystem>
#include <stdexcept>

namespace support {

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

dev_t DeviceOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path);
  return status.st_dev;
}

}  // namespace support
