// What a block device counts, read before and after a copy: its write requests and sectors.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

/// The device's write counters at one moment.
struct Counts {
  std::int64_t writeRequests;
  std::int64_t writeSectors;  // of 512 bytes, whatever the device's own sector size
};

/// The counters now, of the block device whose sysfs folder is given (e.g. /sys/block/loop3).
Counts CountsNow(const std::string& sysfsFolder);

/// KiB per write request the device saw between the two readings; 0 where it saw none.
double AverageWriteKiB(const Counts& before, const Counts& after);

}  // namespace bench
