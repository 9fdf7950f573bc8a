// A removable disk for the benchmarks: ext4 or exFAT on a loop device, marked removable and
// throttled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "device_lab.h"

namespace bench {

/// The file system on the disk, and what mounts it.
enum class DeviceFileSystem {
  Ext4,       // the kernel's
  ExFatFuse,  // mount.exfat-fuse, a FUSE daemon
};

/// A file system on a loop device over an image, mounted in this program's namespace, taken for
/// a removable disk, its writes throttled where asked; throws support::Refused where the machine
/// does not allow it or lacks the file system's programs, bench::Failure where mkfs fails.
class ExternalDevice {
 public:
  ExternalDevice(const std::filesystem::path& folder, std::int64_t imageSize,
                 std::int64_t bytesPerSecond = 0,
                 DeviceFileSystem fileSystem = DeviceFileSystem::Ext4);
  const std::filesystem::path& mountPoint() const { return mountPoint_; }
  /// The loop device's folder in sysfs, e.g. /sys/block/loop3.
  std::string SysfsFolder() const { return loop_->SysfsFolder(); }

  /// Holds the device's reads or writes to that many bytes a second from now on; 0 lifts the
  /// limit.
  void Limit(support::Direction direction, std::int64_t bytesPerSecond);

 private:
  std::filesystem::path mountPoint_;
  std::optional<support::LoopDevice> loop_;
  std::optional<support::Mount> marked_;
  std::optional<support::Mount> mounted_;
  std::optional<support::FuseMount> fuseMounted_;
  std::optional<support::Throttle> reads_;
  std::optional<support::Throttle> writes_;
};

}  // namespace bench
