// A removable disk for the benchmarks: ext4 on a loop device, marked removable and throttled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "device_lab.h"

namespace bench {

/// An ext4 file system on a loop device over an image, mounted in this program's namespace,
/// taken for a removable disk, its writes throttled where asked; throws support::Refused where
/// the machine does not allow it, bench::Failure where mkfs.ext4 fails.
class ExternalDevice {
 public:
  ExternalDevice(const std::filesystem::path& folder, std::int64_t imageSize,
                 std::int64_t bytesPerSecond = 0);
  const std::filesystem::path& mountPoint() const { return mountPoint_; }

  /// Holds the device's reads or writes to that many bytes a second from now on; 0 lifts the
  /// limit.
  void Limit(support::Direction direction, std::int64_t bytesPerSecond);

 private:
  std::filesystem::path mountPoint_;
  std::optional<support::LoopDevice> loop_;
  std::optional<support::Mount> marked_;
  std::optional<support::Mount> mounted_;
  std::optional<support::Throttle> reads_;
  std::optional<support::Throttle> writes_;
};

}  // namespace bench
