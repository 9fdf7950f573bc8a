// The machine line: read from /proc and uname.
#include "bench/common/machine.h"

#include <sys/utsname.h>
#include <unistd.h>
#include <fstream>

namespace bench {
namespace {

// The value of the first "key : value" line of a /proc file whose key starts with the name.
std::string ProcValue(const char* file, const std::string& name) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name, 0) != 0) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? "" : line.substr(start);
  }
  return "unknown";
}

}  // namespace

std::string MachineDescription() {
  utsname names{};
  ::uname(&names);
  return ProcValue("/proc/cpuinfo", "model name") + ", " +
         std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " cores, " +
         std::to_string(::sysconf(_SC_PHYS_PAGES) * ::sysconf(_SC_PAGESIZE) >> 20) +
         " MiB memory, Linux " + names.release;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string oneMinute = "unknown";
  in >> oneMinute;
  return oneMinute;
}

std::string LoadAverageBeforeAndAfter(const std::string& before) {
  return "Load average (1 min): " + before + " before the run, " + LoadAverage() + " after it.";
}

}  // namespace bench
