// Copy throughput of our whole-file copy against the usual tools, warm, cold and across file
// systems.
//
// The contenders take turns within each round (A B C ... B C A ...), so that a
// slow spell of the machine, which on shared virtual machines can last seconds,
// falls on all of them alike; each ratio to cp is taken within a round and the
// median of those ratios is quoted. Every sample copies into an empty folder,
// after a sync, so that no contender pays for another's writeback.
//
// cp and dd run as processes, and starting one can take longer than copying a
// small file. So a sample of a small size copies several files of that size
// (256 MiB in all; cp takes them in one start, as it would from a shell), and in
// every round each command also copies one empty file: the median of those
// times is taken off its samples, which leaves it the moving of the data.
//
// On a virtual machine with free page reporting, memory the guest leaves free
// for about two seconds is handed back to the host, and the first write into
// each of its pages then costs a fault on the host that the guest never sees:
// a warm 1 GiB copy into such memory took 1.0-2.0 s here instead of 0.25 s.
// A copy's new pages come first from those freed last, so every sample first
// makes an untimed copy of its sources and removes it just before the timed
// one: each tool writes into memory the host has just backed, whatever the
// tool before it did and however long that took. Where the kernel counts what
// it reported, a sample during which some was handed back all the same (from
// the warm-up's removal to the end of the timed copy) is made again, and the
// tables say the most that was handed back during a sample that was kept.
#include <sched.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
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
#include "contenders.h"
#include "files.h"

namespace {

namespace fs = std::filesystem;
using bench::Contender;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kGiB = std::int64_t{1} << 30;
constexpr std::int64_t kSampleBytes = 256 * kMiB;
constexpr const char* kDropCaches = "/proc/sys/vm/drop_caches";
constexpr const char* kReportedToHost = "/sys/module/page_reporting/parameters/reported_kib";
// How often a sample is made before it is kept although the host took memory back meanwhile.
constexpr int kAttempts = 4;

// A file size and how many rounds it gets.
struct SizePlan {
  std::int64_t size;
  int rounds;
};

struct Scenario {
  std::string title;
  fs::path destinationFolder;
  bool cold;
  std::vector<Contender> contenders;
};

// The times of one size: per contender, one sample per round.
struct Samples {
  std::int64_t size = 0;
  std::size_t files = 0;
  std::size_t rounds = 0;
  std::map<std::string, std::vector<double>> seconds;
  // Per command, the times of copying one empty file.
  std::map<std::string, std::vector<double>> startUp;
  // Per contender, the MiB of free memory handed back to the host during each kept sample.
  std::map<std::string, std::vector<double>> reported;
};

bool CanDropCaches() { return ::access(kDropCaches, W_OK) == 0; }

// The KiB of free memory handed back to the host so far, or -1 where the kernel does not say.
double ReportedKibibytes() {
  std::ifstream counter(kReportedToHost);
  double kibibytes = -1;
  counter >> kibibytes;
  return counter ? kibibytes : -1;
}

// Our copies run in this process, cp and dd in children, which the scheduler
// likes to start on another CPU. On a shared host one virtual CPU can be slower
// than the other for minutes, which would favour one kind of contender; on one
// CPU, inherited by the children, all of them meet the same conditions.
int PinToOneCpu() {
  const int cpu = ::sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (::sched_setaffinity(0, sizeof set, &set) != 0) throw bench::Failure("cannot pin to a CPU");
  return cpu;
}

// Dropping the caches also drops the tools' own programs; they are read back in
// before the sample so that only the sources come from the disk. Returns the
// count of memory handed back to the host as it stood once the warm-up copy was
// removed.
double PrepareSample(const Contender& contender, const Contender::Files& sources,
                     const fs::path& copies, bool cold) {
  fs::remove_all(copies);
  const fs::path warmUp = copies.parent_path() / "warm-up";
  fs::create_directory(warmUp);
  for (const fs::path& source : sources) fs::copy_file(source, warmUp / source.filename());
  // Removed rather than written back: the sync below then has nothing of it to write.
  fs::remove_all(warmUp);
  const double reported = ReportedKibibytes();
  fs::create_directory(copies);
  ::sync();
  if (cold) {
    std::ofstream(kDropCaches) << "3\n";
    if (!contender.command.empty()) bench::FirstLineOf(contender.command + " --version");
  }
  return reported;
}

double TimedCopy(const Contender& contender, const Contender::Files& sources,
                 const fs::path& copies) {
  const double start = bench::MonotonicSeconds();
  contender.copy(sources, copies);
  return bench::MonotonicSeconds() - start;
}

// Every copy has the size of its source; in the first round the bytes are compared as well.
void Verify(const Contender& contender, const Contender::Files& sources, const fs::path& copies,
            bool compareBytes) {
  for (const fs::path& source : sources) {
    const fs::path copy = copies / source.filename();
    if (fs::file_size(copy) != fs::file_size(source) ||
        (compareBytes && !bench::SameContent(source, copy))) {
      throw bench::Failure(contender.name + " did not copy " + source.string() + " exactly");
    }
  }
}

Samples Measure(const Scenario& scenario, const Contender::Files& sources, const fs::path& empty,
                const SizePlan& plan) {
  Samples samples{plan.size, sources.size(), static_cast<std::size_t>(plan.rounds), {}, {}, {}};
  const fs::path copies = scenario.destinationFolder / "copies";
  for (std::size_t round = 0; round < samples.rounds; ++round) {
    for (const Contender& contender : scenario.contenders) {
      if (contender.command.empty()) continue;
      PrepareSample(contender, {}, copies, scenario.cold);
      samples.startUp[contender.name].push_back(TimedCopy(contender, {empty}, copies));
    }
    // Each round starts with the next contender, so that none always follows the same one.
    for (std::size_t turn = 0; turn < scenario.contenders.size(); ++turn) {
      const Contender& contender = scenario.contenders[(round + turn) % scenario.contenders.size()];
      // The host's reporting runs in passes a few seconds apart; a sample that one
      // of them met is made again, from a new warm-up copy.
      double seconds = 0, reported = 0;
      for (int attempt = 0; attempt < kAttempts && (attempt == 0 || reported > 0); ++attempt) {
        const double reportedBefore = PrepareSample(contender, sources, copies, scenario.cold);
        seconds = TimedCopy(contender, sources, copies);
        reported = reportedBefore < 0 ? 0 : (ReportedKibibytes() - reportedBefore) / 1024;
      }
      samples.seconds[contender.name].push_back(seconds);
      samples.reported[contender.name].push_back(reported);
      Verify(contender, sources, copies, round == 0);
    }
  }
  fs::remove_all(copies);
  return samples;
}

// The time a contender spent on the data: a command's start-up taken off; zero
// where the start-up varied by more than the copy took.
double DataSeconds(const Samples& samples, const Contender& contender, std::size_t round) {
  const double seconds = samples.seconds.at(contender.name)[round];
  if (contender.command.empty()) return seconds;
  return std::max(seconds - bench::Summarise(samples.startUp.at(contender.name)).median, 0.0);
}

void PrintScenario(const Scenario& scenario, const std::vector<Samples>& results) {
  std::cout << "### " << scenario.title << "\n\n";
  if (results.empty()) return;
  const bool counted = ReportedKibibytes() >= 0;
  std::vector<std::string> header = {"Size", "Files", "Tool",       "GB/s median",
                                     "min",  "max",   "Ratio to cp"};
  if (counted) header.push_back("MiB to host, max");
  bench::Table table(header, counted ? "lrlrrrrr" : "lrlrrrr");
  const Contender& cp = scenario.contenders[1];
  for (const Samples& samples : results) {
    const double bytes = static_cast<double>(samples.size) * static_cast<double>(samples.files);
    for (const Contender& contender : scenario.contenders) {
      std::vector<double> throughput, ratio;
      for (std::size_t round = 0; round < samples.rounds; ++round) {
        const double seconds = DataSeconds(samples, contender, round);
        throughput.push_back(bytes / seconds / 1e9);
        ratio.push_back(&contender == &cp ? 1.0 : DataSeconds(samples, cp, round) / seconds);
      }
      const bench::Summary summary = bench::Summarise(throughput);
      std::vector<std::string> row = {bench::SizeName(samples.size),
                                      std::to_string(samples.files),
                                      contender.name,
                                      bench::Fixed(summary.median, 2),
                                      bench::Fixed(summary.minimum, 2),
                                      bench::Fixed(summary.maximum, 2),
                                      bench::Fixed(bench::Summarise(ratio).median, 2)};
      if (counted) {
        row.push_back(
            bench::Fixed(bench::Summarise(samples.reported.at(contender.name)).maximum, 0));
      }
      table.AddRow(row);
    }
  }
  table.Print(std::cout);
  std::cout << "Taken off as start-up (median time to copy one empty file):";
  for (const Samples& samples : results) {
    std::cout << ' ' << bench::SizeName(samples.size);
    for (const auto& [name, times] : samples.startUp) {
      std::cout << ", " << name << ' ' << bench::Fixed(bench::Summarise(times).median * 1e3, 2)
                << " ms";
    }
    std::cout << (&samples == &results.back() ? ".\n\n" : ";");
  }
}

// Makes the sources of one size: distinct files, so that a cold sample reads every one from disk.
Contender::Files MakeSources(const fs::path& folder, std::int64_t size) {
  Contender::Files sources;
  for (std::int64_t made = 0; made < std::max(size, kSampleBytes); made += size) {
    char name[32];
    std::snprintf(name, sizeof name, "source-%03zu.bin", sources.size());
    sources.push_back(folder / name);
    bench::WriteRandomFile(sources.back(), size);
  }
  return sources;
}

std::vector<Samples> RunScenario(const Scenario& scenario, const fs::path& sourceFolder,
                                 const std::vector<SizePlan>& plans) {
  std::vector<Samples> results;
  const fs::path sources = sourceFolder / "sources";
  for (const SizePlan& plan : plans) {
    fs::create_directory(sources);
    const fs::path empty = sources / "empty.bin";
    bench::WriteRandomFile(empty, 0);
    std::cerr << "  " << scenario.title << ": " << bench::SizeName(plan.size) << ", " << plan.rounds
              << " rounds\n";
    results.push_back(Measure(scenario, MakeSources(sources, plan.size), empty, plan));
    fs::remove_all(sources);
  }
  return results;
}

// The sizes whose sources and their copies fit, with a gigabyte to spare.
std::vector<SizePlan> SizesWithRoom(const std::vector<SizePlan>& plans, const fs::path& source,
                                    const fs::path& destination) {
  std::vector<SizePlan> fitting;
  const bool shared = bench::SameFileSystem(source, destination);
  for (const SizePlan& plan : plans) {
    const std::int64_t sample = std::max(plan.size, kSampleBytes);
    const std::int64_t needAtSource = (shared ? 2 : 1) * sample + kGiB;
    const std::int64_t needAtDestination = (shared ? 2 : 1) * sample + kGiB;
    if (bench::FreeBytes(source) >= needAtSource &&
        bench::FreeBytes(destination) >= needAtDestination) {
      fitting.push_back(plan);
    } else {
      std::cout << "(" << bench::SizeName(plan.size) << " left out: not enough free space)\n\n";
    }
  }
  return fitting;
}

int Run(const fs::path& parent, bool quick) {
  const std::vector<SizePlan> plans =
      quick ? std::vector<SizePlan>{{64 * kMiB, 3}}
            : std::vector<SizePlan>{{kMiB, 11}, {64 * kMiB, 21}, {kGiB, 15}, {3 * kGiB, 11}};
  const support::ScratchFolder folder("luminaka-bench-copy", parent);
  const std::string fileSystem = bench::FileSystemName(folder.path());
  const std::string loadBefore = bench::LoadAverage();
  const int cpu = PinToOneCpu();

  std::cout << "## Copy throughput\n\n"
            << "Machine: " << bench::MachineDescription() << "; work folder on " << fileSystem
            << "; " << bench::FirstLineOf("cp --version") << "; all contenders on CPU " << cpu
            << ".\n\n";

  // Within one file system cp copies with copy_file_range; the same calls made here set the
  // kernel's share of cp's time apart from its process.
  std::vector<Contender> oneFileSystem = bench::StandardContenders();
  oneFileSystem.push_back(bench::CpCallsContender());
  const Scenario warm{"Warm page cache, source and destination in one folder on " + fileSystem,
                      folder.path(), false, oneFileSystem};
  PrintScenario(
      warm, RunScenario(warm, folder.path(), SizesWithRoom(plans, folder.path(), folder.path())));

  if (CanDropCaches()) {
    const Scenario cold{
        "Cold page cache (dropped before every sample), one folder on " + fileSystem, folder.path(),
        true, oneFileSystem};
    PrintScenario(
        cold, RunScenario(cold, folder.path(), SizesWithRoom(plans, folder.path(), folder.path())));
  } else {
    std::cout << "### Cold page cache\n\nSkipped: " << kDropCaches
              << " cannot be written (it takes root).\n\n";
  }

  const fs::path shm = "/dev/shm";
  if (fs::is_directory(shm) && !bench::SameFileSystem(shm, folder.path())) {
    const support::ScratchFolder other("luminaka-bench-copy", shm);
    std::vector<Contender> contenders = bench::StandardContenders();
    contenders.push_back(bench::FallbackContender());
    const Scenario across{"Across file systems, warm page cache: " + fileSystem + " to " +
                              bench::FileSystemName(other.path()) + " (" + shm.string() + ")",
                          other.path(), false, contenders};
    PrintScenario(across,
                  RunScenario(across, folder.path(), SizesWithRoom(plans, folder.path(), shm)));
  } else {
    std::cout << "### Across file systems\n\nSkipped: " << shm.string()
              << " is missing or lies on the work folder's file system.\n\n";
  }
  std::cout << "GB/s are 10^9 bytes per second. A sample copies Files files of the size, one "
               "after the other; cp takes them in one start. cp and dd are timed from start to "
               "exit, less the median time the same command took to copy one empty file in the "
               "same rounds (inf: a sample no longer than that). Ratios to cp are medians of the "
               "ratios within each round. Before every sample an untimed copy of its sources is "
               "made and removed, so that each tool writes into memory the host has just backed; "
               "a sample during which some was handed back to the host all the same (free page "
               "reporting) is made again, up to 4 times; MiB to host is the most handed back "
               "during a kept sample of the row. "
            << bench::LoadAverageBeforeAndAfter(loadBefore) << "\n\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return bench::RunFolderBenchmark(argc, argv, "bench_copy", Run); }
