// What a copy run costs outside its two stamps, and proof that only the copy lies between them.
//
// The runs use the real file system and the real clock; the window is the
// tests' recording one that keeps the box texts in a map. The clock is wrapped only to
// note, on the monotonic clock, when each reading was taken, so that the time
// between the stamps is known to the nanosecond rather than to the millisecond
// the stamps themselves hold. A separate traced run logs every call the run
// makes through its ports, in order, to show what lies between the stamps.
// One more traced run goes onto external storage (a laid-out system tree
// claims the work folder's disk is removable) and logs the system calls the
// port makes as well, to show that the flush onto the device lies between the
// stamps with the copy, and nothing else does.
#include <fcntl.h>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <type_traits>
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
#include "measure/posix/posix_file_system.h"
#include "measure/posix/system_calls.h"
#include "measure/posix/system_clock.h"
#include "storage_tree.h"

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

// The trace the noting system calls write to while a traced run lasts: the seam holds plain
// function pointers, which carry no state of their own.
Trace* systemCallTrace = nullptr;

// A call's name as a template argument.
template <std::size_t size>
struct CallName {
  constexpr CallName(const char (&name)[size]) { std::copy_n(name, size, text); }
  char text[size];
};

// The system's call behind one member of the seam, noted by its name first.
template <typename Pointer>
struct Noting;
template <typename Result, typename... Arguments>
struct Noting<Result (*)(Arguments...)> {
  template <Result (*measure::SystemCalls::*call)(Arguments...), CallName name>
  static Result Call(Arguments... arguments) {
    Note(systemCallTrace, name.text);
    return (measure::RealSystemCalls().*call)(arguments...);
  }
};

template <auto call, CallName name>
void NoteThrough(measure::SystemCalls& calls) {
  using Pointer = std::remove_reference_t<decltype(calls.*call)>;
  calls.*call = Noting<Pointer>::template Call<call, name>;
}

// Noted with the step it covers, in KiB, and whether it starts the step's write-back or awaits it.
int NotedSyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) {
  const std::string what = (flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0 ? "sync_file_range await "
                                                                     : "sync_file_range start ";
  Note(systemCallTrace,
       what + std::to_string(offset >> 10) + "–" + std::to_string((offset + count) >> 10) + " KiB");
  return measure::RealSystemCalls().syncFileRange(fd, offset, count, flags);
}

// The system's calls, each noted in the trace of the traced run.
const measure::SystemCalls& NotingCalls() {
  static const measure::SystemCalls calls = [] {
    using measure::SystemCalls;
    SystemCalls noting = measure::RealSystemCalls();
    NoteThrough<&SystemCalls::open, "open">(noting);
    NoteThrough<&SystemCalls::fstat, "fstat">(noting);
    NoteThrough<&SystemCalls::close, "close">(noting);
    NoteThrough<&SystemCalls::sendFile, "sendfile">(noting);
    NoteThrough<&SystemCalls::read, "read">(noting);
    NoteThrough<&SystemCalls::write, "write">(noting);
    noting.syncFileRange = NotedSyncFileRange;
    NoteThrough<&SystemCalls::fdatasync, "fdatasync">(noting);
    NoteThrough<&SystemCalls::fsync, "fsync">(noting);
    NoteThrough<&SystemCalls::syncfs, "syncfs">(noting);
    NoteThrough<&SystemCalls::fadvise, "posix_fadvise">(noting);
    NoteThrough<&SystemCalls::fstatfs, "fstatfs">(noting);
    NoteThrough<&SystemCalls::lstat, "lstat">(noting);
    NoteThrough<&SystemCalls::stat, "stat">(noting);
    NoteThrough<&SystemCalls::statx, "statx">(noting);
    NoteThrough<&SystemCalls::unlink, "unlink">(noting);
    NoteThrough<&SystemCalls::fstatat, "fstatat">(noting);
    NoteThrough<&SystemCalls::unlinkat, "unlinkat">(noting);
    NoteThrough<&SystemCalls::openat, "openat">(noting);
    NoteThrough<&SystemCalls::renameat2, "renameat2">(noting);
    NoteThrough<&SystemCalls::fcntl, "fcntl">(noting);
    NoteThrough<&SystemCalls::ftruncate, "ftruncate">(noting);
    NoteThrough<&SystemCalls::linkat, "linkat">(noting);
    NoteThrough<&SystemCalls::lseek, "lseek">(noting);
    NoteThrough<&SystemCalls::fchmod, "fchmod">(noting);
    NoteThrough<&SystemCalls::futimens, "futimens">(noting);
    NoteThrough<&SystemCalls::geteuid, "geteuid">(noting);
    NoteThrough<&SystemCalls::socketpair, "socketpair">(noting);
    NoteThrough<&SystemCalls::fork, "fork">(noting);
    NoteThrough<&SystemCalls::waitpid, "waitpid">(noting);
    NoteThrough<&SystemCalls::clockGettime, "clock_gettime">(noting);
    NoteThrough<&SystemCalls::timerCreate, "timer_create">(noting);
    NoteThrough<&SystemCalls::timerSettime, "timer_settime">(noting);
    NoteThrough<&SystemCalls::timerDelete, "timer_delete">(noting);
    NoteThrough<&SystemCalls::sigaction, "sigaction">(noting);
    NoteThrough<&SystemCalls::gettid, "gettid">(noting);
    NoteThrough<&SystemCalls::send, "send">(noting);
    return noting;
  }();
  return calls;
}

// One traced run through the ports, over the given system calls and system tree; prints every
// call and returns those between the stamps.
std::vector<std::string> PrintTrace(const std::string& title, const std::string& from,
                                    const std::string& to,
                                    const measure::SystemCalls& calls = measure::RealSystemCalls(),
                                    const std::string& systemRoot = "/") {
  Trace trace;
  const support::Note note = [&trace](const std::string& call) { Note(&trace, call); };
  support::RecordingWindow window(support::kEarlierResults, note);
  window.SetPaths(from, to);
  support::PassThroughFileSystem fileSystem(note, calls, systemRoot);
  NotingClock clock(&trace);
  measure::MeasurementState state;
  systemCallTrace = &trace;
  const double start = bench::MonotonicSeconds();
  measure::RunCopy(state, window, fileSystem, clock, {':', '.'});
  systemCallTrace = nullptr;

  std::cout << "Every call of one traced " << title << ":\n\n";
  bench::Table table({"µs from start", "Call"}, "rl");
  for (const Event& event : trace) {
    table.AddRow({bench::Fixed((event.at - start) * 1e6, 1), event.call});
  }
  table.Print(std::cout);
  return CallsBetweenStamps(trace);
}

// Between the stamps of a copy onto external storage: the copy port's call, and in it only the
// copy in steps (direct writes set on the copy's descriptor and ended for its tail), each step's
// write-back and the time it took, the syncs of the data and the file, the name given to the copy
// and the sync of its folder.
void CheckCopyAndFlushOnly(const std::vector<std::string>& between) {
  const std::set<std::string> copyAndFlush = {
      "sendfile",      "read",      "write", "sync_file_range", "posix_fadvise", "fcntl",
      "clock_gettime", "fdatasync", "close", "renameat2",       "fsync"};
  const bool onlyThose =
      !between.empty() && between.front() == "CopyFile" &&
      std::all_of(between.begin() + 1, between.end(), [&](const std::string& call) {
        return copyAndFlush.count(call.substr(0, call.find(' '))) == 1;
      });
  const std::vector<std::string> flush = {"fdatasync", "posix_fadvise", "close", "renameat2",
                                          "fsync"};
  if (!onlyThose || between.size() < 1 + flush.size() ||
      !std::equal(flush.rbegin(), flush.rend(), between.rbegin())) {
    throw bench::Failure("the stamps do not enclose the copy and its flush alone");
  }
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
  std::cout << "Outside the stamps lie sizing the source (open, write lease, its storage), the "
               "checks of the destination, removing the previous copy, creating the new one, the "
               "button and the four texts.\n\n";
  for (const auto& [name, size] : sources) {
    const std::string from = (folder.path() / ("source " + name)).string();
    if (PrintTrace(name + " run through its ports", from, to) !=
        std::vector<std::string>{"CopyFile"}) {
      throw bench::Failure("something other than the copy lies between the stamps");
    }
    std::cout << "Between the two stamps: the copy and nothing else.\n\n";
  }

  // Steps of the written-through copy growing from the first to the largest, the last one shorter.
  const std::int64_t externalSize = 40 << 20;
  const std::string from = (folder.path() / "source 40 MiB").string();
  bench::WriteRandomFile(from, externalSize);
  const support::ExternalStorageTree tree(support::DeviceOf(folder.path().string()));
  CheckCopyAndFlushOnly(
      PrintTrace("40 MiB run onto external storage, through its ports and the file system's "
                 "system calls",
                 from, to, NotingCalls(), tree.root()));
  std::cout << "Before the first stamp the source, which the tree puts on external storage too, "
               "is written out and dropped from the cache (fdatasync, posix_fadvise). Between the "
               "two stamps: the copy in steps sized by the device's time, each step's write-back "
               "started as it is written and the step before awaited, timed and dropped, then the "
               "data synced, the copy dropped from the cache and closed, given the destination's "
               "name (renameat2) and its folder synced; nothing else.\n\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunFolderBenchmark(argc, argv, "bench_overhead", Run);
}
