// What a copy run costs outside its two stamps, and proof that only the copy lies between them.
//
// The runs use the real file system and the real clock; the window is the
// tests' recording one that keeps the box texts in a map. The clock is wrapped only to
// note, on the monotonic clock, when each reading was taken, so that the time
// between the stamps is known to the nanosecond rather than to the millisecond
// the stamps themselves hold. A separate traced run logs every call the run
// makes through its ports, in order, to show what lies between the stamps.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench/common/entry.h"
#include "bench/common/machine.h"
#include "bench/common/process.h"
#include "bench/common/scratch.h"
#include "bench/common/statistics.h"
#include "bench/common/table.h"
#include "copy_fakes.h"
#include "files.h"
#include "measure/copy_run.h"

namespace {

namespace fs = std::filesystem;
using measure::Box;

// The calls of one run, each with the monotonic time it was made at.
struct Event {
  double at;
  std::string call;
};
using Trace = std::vector<Event>;

// Notes a call in the trace, when there is one.
void Note(Trace* trace, const std::string& call) {
  if (trace != nullptr) trace->push_back({bench::MonotonicSeconds(), call});
}

// The system clock, with the monotonic time around each reading noted.
class NotingClock final : public measure::Clock {
 public:
  explicit NotingClock(Trace* trace) : trace_(trace) {}
  measure::ClockReading Now() override {
    Note(trace_, "stamp");
    before_.push_back(bench::MonotonicSeconds());
    const measure::ClockReading reading = clock_.Now();
    after_.push_back(bench::MonotonicSeconds());
    return reading;
  }
  // From the end of the start reading to the beginning of the end reading.
  double BetweenStamps() const { return before_.at(1) - after_.at(0); }

 private:
  Trace* trace_;
  measure::SystemClock clock_;
  std::vector<double> before_, after_;
};

struct RunTimes {
  double whole, between;
};

RunTimes TimedRun(const std::string& from, const std::string& to) {
  support::RecordingWindow window;
  window.SetPaths(from, to);
  measure::PosixFileSystem fileSystem;
  NotingClock clock(nullptr);
  measure::MeasurementState state;
  const double start = bench::MonotonicSeconds();
  measure::RunCopy(state, window, fileSystem, clock, {':', '.'});
  const double whole = bench::MonotonicSeconds() - start;
  return {whole, clock.BetweenStamps()};
}

// The calls strictly between the two stamps of a traced run.
std::vector<std::string> CallsBetweenStamps(const Trace& trace) {
  std::vector<std::string> calls;
  int stamps = 0;
  for (const Event& event : trace) {
    if (event.call == "stamp") {
      ++stamps;
    } else if (stamps == 1) {
      calls.push_back(event.call);
    }
  }
  if (stamps != 2) throw bench::Failure("a run took " + std::to_string(stamps) + " stamps");
  return calls;
}

void PrintTrace(const std::string& sizeName, const std::string& from, const std::string& to) {
  Trace trace;
  const support::Note note = [&trace](const std::string& call) { Note(&trace, call); };
  support::RecordingWindow window(support::kEarlierResults, note);
  window.SetPaths(from, to);
  support::PassThroughFileSystem fileSystem(note);
  NotingClock clock(&trace);
  measure::MeasurementState state;
  const double start = bench::MonotonicSeconds();
  measure::RunCopy(state, window, fileSystem, clock, {':', '.'});

  std::cout << "Every call of one traced " << sizeName << " run through its ports:\n\n";
  bench::Table table({"µs from start", "Call"}, "rl");
  for (const Event& event : trace) {
    table.AddRow({bench::Fixed((event.at - start) * 1e6, 1), event.call});
  }
  table.Print(std::cout);
  const std::vector<std::string> between = CallsBetweenStamps(trace);
  if (between != std::vector<std::string>{"CopyFile"}) {
    throw bench::Failure("something other than the copy lies between the stamps");
  }
  std::cout << "Between the two stamps: the copy and nothing else.\n\n";
}

int Run(const fs::path& parent, bool quick) {
  const int runs = quick ? 200 : 2000;
  const support::ScratchFolder folder("luminaka-bench-overhead", parent);
  std::cout << "## Timing overhead of a copy run\n\nMachine: " << bench::MachineDescription()
            << "; folder on " << bench::FileSystemName(folder.path()) << "; load average (1 min) "
            << bench::LoadAverage() << ".\n\n";

  const std::string to = (folder.path() / "copy.bin").string();
  const std::vector<std::pair<std::string, std::int64_t>> sources = {{"0 B", 0},
                                                                     {"1 MiB", 1 << 20}};
  bench::Table table(
      {"Source", "Runs", "Whole run, µs", "Between the stamps, µs", "Outside the stamps, µs"},
      "lrrrr");
  for (const auto& [name, size] : sources) {
    const std::string from = (folder.path() / ("source " + name)).string();
    bench::WriteRandomFile(from, size);
    TimedRun(from, to);  // the first run finds the caches cold
    std::vector<double> whole, between, outside;
    for (int i = 0; i < runs; ++i) {
      const RunTimes times = TimedRun(from, to);
      whole.push_back(times.whole * 1e6);
      between.push_back(times.between * 1e6);
      outside.push_back((times.whole - times.between) * 1e6);
    }
    table.AddRow({name, std::to_string(runs), bench::MedianRange(bench::Summarise(whole), 1),
                  bench::MedianRange(bench::Summarise(between), 1),
                  bench::MedianRange(bench::Summarise(outside), 1)});
  }
  table.Print(std::cout);
  std::cout << "Outside the stamps lie sizing the source (open, write lease), the checks of the "
               "destination, removing the previous copy, creating the new one, the button and the "
               "four texts.\n\n";
  for (const auto& [name, size] : sources) {
    PrintTrace(name, (folder.path() / ("source " + name)).string(), to);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunFolderBenchmark(argc, argv, "bench_overhead", Run);
}
