// A system tree in a scratch folder that tells the file-system port a device is external storage.
#pragma once

#include <sys/types.h>
#include <string>

#include "files.h"

namespace support {

/// A folder laid out like /sys in which the file system numbered device sits on a removable
/// disk; handed to the port as its system root.
class ExternalStorageTree {
 public:
  /// Lays out the tree for the device.
  explicit ExternalStorageTree(dev_t device);
  /// The tree's top, to hand to the port.
  std::string root() const { return folder_.path().string(); }

 private:
  ScratchFolder folder_{"luminaka-sysfs"};
};

/// A folder laid out like /proc in which the file system that holds the path is an NFS share;
/// handed to the port as its system root.
class NetworkShareTree {
 public:
  /// Lays out the mount table for the file system of the path.
  explicit NetworkShareTree(const std::string& path);
  /// The tree's top, to hand to the port.
  std::string root() const { return folder_.path().string(); }

 private:
  ScratchFolder folder_{"luminaka-proc"};
};

/// The device number of the file system that holds the path.
dev_t DeviceOf(const std::string& path);

}  // namespace support
