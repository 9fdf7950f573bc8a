// A block device's counters, from its statistics in sysfs.
#include "copy_counts.h"

#include <fstream>

#include "bench/common/process.h"

namespace bench {

// The device's statistics (Documentation/block/stat.rst): reads' requests, merges, sectors and
// ticks come first, then the writes'.
Counts CountsNow(const std::string& sysfsFolder) {
  std::ifstream stat(sysfsFolder + "/stat");
  Counts counts{};
  std::int64_t readRequests = 0, readMerges = 0, readSectors = 0, readTicks = 0, writeMerges = 0;
  if (!(stat >> readRequests >> readMerges >> readSectors >> readTicks >> counts.writeRequests >>
        writeMerges >> counts.writeSectors)) {
    throw Failure("cannot read " + sysfsFolder + "/stat");
  }
  return counts;
}

double AverageWriteKiB(const Counts& before, const Counts& after) {
  const std::int64_t requests = after.writeRequests - before.writeRequests;
  if (requests <= 0) return 0;
  return static_cast<double>(after.writeSectors - before.writeSectors) * 512 / 1024 /
         static_cast<double>(requests);
}

}  // namespace bench
