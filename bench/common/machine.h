// What a benchmark ran on, for the heading of its tables.
#pragma once

#include <string>

namespace bench {

/// CPU model, cores, memory and kernel, on one line.
std::string MachineDescription();

/// The one-minute load average now, which tells how busy the machine was during a run.
std::string LoadAverage();

/// "Load average (1 min): <before> before the run, <now> after it.", to end a benchmark's notes.
std::string LoadAverageBeforeAndAfter(const std::string& before);

}  // namespace bench
