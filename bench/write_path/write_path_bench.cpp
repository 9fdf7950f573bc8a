// The write path onto external storage: a luminaka copy run, made as the window makes it, against
// dd writing with direct I/O and a last fsync, on sticks of six rates with ext4 and with exFAT, on
// FUSE mirrors of a folder on the stick, and how long a stop takes on a stick that slows down.
//
// The sticks are loop devices over images in the work folder, writing straight to the disk under
// them (direct I/O) as a real device does, marked removable, their writes held to each rate by
// the kernel's block throttle. Both tools copy in a child process, luminaka's forked from this
// one, so that wait4 tells the processor time of each the same way. They take turns within each
// round (A B, B A, ...), so that a slow spell of the machine falls on both alike; each copy
// starts with the source out of the page cache, as luminaka's copy run leaves it anyway, and
// ends with the copy removed and the device synced.
//
// A stop: the stick takes 150 MiB/s until a quarter of the file is on it, then falls to 5 MiB/s
// as a cheap stick does once its own cache is full, and the stop comes a moment after the fall:
// to luminaka as the window requests it, to dd as SIGINT.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/entry.h"
#include "bench/common/external_device.h"
#include "bench/common/machine.h"
#include "bench/common/process.h"
#include "bench/common/scratch.h"
#include "bench/common/statistics.h"
#include "bench/common/table.h"
#include "bench/common/window_copies.h"
#include "copy_counts.h"
#include "device_lab.h"
#include "files.h"
#include "mirror_on_stick.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kGiB = std::int64_t{1} << 30;
// The stick's rates; the file is the small one up to kLargeFileAbove, so that no copy lasts long.
const std::vector<std::int64_t> kRates = {20 * kMiB,  50 * kMiB,  90 * kMiB,
                                          110 * kMiB, 150 * kMiB, 400 * kMiB};
constexpr std::int64_t kLargeFileAbove = 50 * kMiB;
// The fall of a stick whose own cache is full, once this share of the file is on it.
constexpr std::int64_t kBeforeFall = 150 * kMiB;
constexpr std::int64_t kAfterFall = 5 * kMiB;
constexpr double kFallShare = 0.25;
const std::vector<milliseconds> kStopsAfterFall = {milliseconds(300), milliseconds(600)};
// dd's progress is looked at as often as the window looks at luminaka's.
constexpr milliseconds kWatchBeat(20);
// The longest dd may take to a quarter of the file before the benchmark gives up.
constexpr double kMostBeforeFall = 120;

// The files and the rounds of a run.
struct Sizes {
  std::int64_t small;
  std::int64_t large;
  int rounds;
};

Sizes SizesFor(bool quick) {
  return quick ? Sizes{16 * kMiB, 64 * kMiB, 2} : Sizes{256 * kMiB, kGiB, 3};
}

// What the copy is written into: the stick's own file system, or a FUSE mirror over it.
enum class Layer { None, Mirror, MirrorOverPool };

// One row of copies: the stick's file system, the layer over it, the rate, the file.
struct CopyRow {
  std::string name;
  bench::DeviceFileSystem fileSystem;
  Layer layer;
  std::int64_t bytesPerSecond;
};

// One row of stops: how long after the fall the stop comes.
struct StopRow {
  std::string name;
  milliseconds afterFall;
};

// One copy's figures.
struct CopySample {
  double seconds;
  double cpuSeconds;  // the child's user and system time
  double writeKiB;    // per write request the device saw
};

// A row's samples: per tool, one per round.
struct CopyResult {
  std::string name;
  std::int64_t size;
  std::map<std::string, std::vector<CopySample>> samples;
};

// A row of stops' samples, one per round: luminaka's until the copy ended and until the copy
// run returned, dd's until it exited.
struct StopResult {
  std::string name;
  std::int64_t size;
  std::vector<double> luminakaEnded;
  std::vector<double> luminakaReturned;
  std::vector<double> ddExited;
};

std::string RateName(std::int64_t bytesPerSecond) { return bench::SizeName(bytesPerSecond) + "/s"; }

std::string FileSystemName(bench::DeviceFileSystem fileSystem) {
  return fileSystem == bench::DeviceFileSystem::Ext4 ? "ext4" : "exFAT (FUSE)";
}

std::vector<CopyRow> CopyRows(const std::vector<std::string>& filters) {
  std::vector<CopyRow> rows;
  const auto add = [&rows, &filters](const std::string& where, bench::DeviceFileSystem fileSystem,
                                     Layer layer, std::int64_t rate) {
    const std::string name = where + ", " + RateName(rate);
    if (bench::Picked(name, filters)) rows.push_back({name, fileSystem, layer, rate});
  };
  for (const bench::DeviceFileSystem fileSystem :
       {bench::DeviceFileSystem::Ext4, bench::DeviceFileSystem::ExFatFuse}) {
    for (const std::int64_t rate : kRates) {
      add(FileSystemName(fileSystem), fileSystem, Layer::None, rate);
    }
  }
  for (const std::int64_t rate : {20 * kMiB, 50 * kMiB}) {
    add("bindfs over ext4", bench::DeviceFileSystem::Ext4, Layer::Mirror, rate);
  }
  add("bindfs over mergerfs over ext4", bench::DeviceFileSystem::Ext4, Layer::MirrorOverPool,
      20 * kMiB);
  return rows;
}

std::vector<StopRow> StopRows(const std::vector<std::string>& filters) {
  std::vector<StopRow> rows;
  for (const milliseconds after : kStopsAfterFall) {
    const std::string name = "ext4, " + RateName(kBeforeFall) + " falling to " +
                             RateName(kAfterFall) + ", stop " +
                             bench::Fixed(static_cast<double>(after.count()) / 1e3, 1) + " s after";
    if (bench::Picked(name, filters)) rows.push_back({name, after});
  }
  return rows;
}

std::vector<std::string> DdCommand(const fs::path& from, const fs::path& to) {
  return {"dd",           "if=" + from.string(), "of=" + to.string(), "bs=4M",
          "oflag=direct", "conv=fsync",          "status=none"};
}

double CpuSeconds(const rusage& usage) {
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One way of copying a file onto the stick, in a child process whose resources it returns.
struct Contender {
  std::string name;
  std::function<rusage(const fs::path& from, const fs::path& to)> copy;
};

const std::vector<Contender>& Contenders() {
  static const std::vector<Contender> contenders = {
      {"luminaka",
       [](const fs::path& from, const fs::path& to) {
         return bench::ChildProcess("luminaka",
                                    [&from, &to] { bench::CopyAsTheWindowDoes(from, to); })
             .Wait();
       }},
      {"dd", [](const fs::path& from,
                const fs::path& to) { return bench::ChildProcess(DdCommand(from, to)).Wait(); }},
  };
  return contenders;
}

// Removes the copy and waits until the stick has taken everything in, a FUSE daemon's writes to
// the device's own cache included, so that the next copy starts on an idle device.
void Settle(const fs::path& copy) {
  std::error_code ignored;
  fs::remove(copy, ignored);
  ::sync();
}

CopySample CopyOnce(const Contender& contender, const fs::path& from, const fs::path& to,
                    const std::string& sysfsFolder) {
  bench::DropFromCache(from);
  const bench::Counts before = bench::CountsNow(sysfsFolder);
  const double start = bench::MonotonicSeconds();
  const rusage usage = contender.copy(from, to);
  const double seconds = bench::MonotonicSeconds() - start;
  const bench::Counts after = bench::CountsNow(sysfsFolder);
  return {seconds, CpuSeconds(usage), bench::AverageWriteKiB(before, after)};
}

CopyResult MeasureCopies(bench::ExternalDevice& device, const fs::path& into, const CopyRow& row,
                         const fs::path& source, int rounds) {
  const auto size = static_cast<std::int64_t>(fs::file_size(source));
  std::cerr << "  " << row.name << ": " << bench::SizeName(size) << ", " << rounds << " rounds\n";
  device.Limit(support::Direction::Writes, row.bytesPerSecond);
  CopyResult result{row.name, size, {}};
  const fs::path copy = into / "copy.bin";
  const std::vector<Contender>& contenders = Contenders();
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
      const Contender& contender =
          contenders[(static_cast<std::size_t>(round) + turn) % contenders.size()];
      result.samples[contender.name].push_back(
          CopyOnce(contender, source, copy, device.SysfsFolder()));
      // Every copy has the source's size; in the first round the bytes are compared as well.
      if (fs::file_size(copy) != fs::file_size(source) ||
          (round == 0 && !bench::SameContent(source, copy))) {
        throw bench::Failure(contender.name + " did not copy " + source.string() + " exactly");
      }
      Settle(copy);
    }
  }
  return result;
}

// Copies onto the stick's own file system, or into a mirror mounted over it for the row.
CopyResult MeasureOnLayer(bench::ExternalDevice& device, const fs::path& folder, const CopyRow& row,
                          const Sizes& sizes, const fs::path& smallSource,
                          const fs::path& largeSource) {
  const fs::path& source = row.bytesPerSecond > kLargeFileAbove ? largeSource : smallSource;
  if (row.layer == Layer::None) {
    return MeasureCopies(device, device.mountPoint(), row, source, sizes.rounds);
  }
  const bench::MirrorOnStick mirror(device.mountPoint(), folder,
                                    row.layer == Layer::MirrorOverPool);
  return MeasureCopies(device, mirror.files(), row, source, sizes.rounds);
}

// dd until a quarter of the file is on the stick, the fall, and SIGINT after the row's moment;
// returns the seconds from the signal to dd's exit.
double StopDd(bench::ExternalDevice& device, const fs::path& from, const fs::path& to,
              milliseconds afterFall) {
  const auto due =
      static_cast<std::uintmax_t>(kFallShare * static_cast<double>(fs::file_size(from)));
  bench::ChildProcess dd(DdCommand(from, to));
  const double deadline = bench::MonotonicSeconds() + kMostBeforeFall;
  std::error_code unknown;
  while (fs::file_size(to, unknown) < due || unknown) {
    if (bench::MonotonicSeconds() > deadline) throw bench::Failure("dd did not get on");
    std::this_thread::sleep_for(kWatchBeat);
  }
  device.Limit(support::Direction::Writes, kAfterFall);
  std::this_thread::sleep_for(afterFall);
  const double request = bench::MonotonicSeconds();
  dd.Interrupt(SIGINT);
  return bench::MonotonicSeconds() - request;
}

StopResult MeasureStops(bench::ExternalDevice& device, const StopRow& row, const fs::path& source,
                        int rounds) {
  const auto size = static_cast<std::int64_t>(fs::file_size(source));
  std::cerr << "  " << row.name << ": " << bench::SizeName(size) << ", " << rounds << " rounds\n";
  StopResult result{row.name, size, {}, {}, {}};
  const fs::path copy = device.mountPoint() / "copy.bin";
  const bench::StopPlan plan{kFallShare,
                             [&device] { device.Limit(support::Direction::Writes, kAfterFall); },
                             row.afterFall};
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      device.Limit(support::Direction::Writes, kBeforeFall);
      bench::DropFromCache(source);
      if ((round + turn) % 2 == 0) {
        const bench::StopSample sample = bench::StopOnce(source, copy, plan);
        result.luminakaEnded.push_back(sample.untilEnded);
        result.luminakaReturned.push_back(sample.untilReturned);
      } else {
        result.ddExited.push_back(StopDd(device, source, copy, row.afterFall));
      }
      // What the stopped copy left on its way goes to the device at the old rate.
      device.Limit(support::Direction::Writes, kBeforeFall);
      Settle(copy);
    }
  }
  return result;
}

// The stick of one file system, set up once for all its rows; a row or a stick the machine
// refuses is skipped with the reason.
void RunStick(bench::DeviceFileSystem fileSystem, const fs::path& folder, const Sizes& sizes,
              const std::vector<CopyRow>& copyRows, const std::vector<StopRow>& stopRows,
              const fs::path& smallSource, const fs::path& largeSource,
              std::vector<CopyResult>& copies, std::vector<StopResult>& stops,
              std::vector<std::string>& skipped) {
  try {
    fs::create_directories(folder);
    bench::ExternalDevice device(folder, sizes.large + 512 * kMiB, 0, fileSystem);
    ::sync();
    for (const CopyRow& row : copyRows) {
      try {
        copies.push_back(MeasureOnLayer(device, folder, row, sizes, smallSource, largeSource));
      } catch (const support::Refused& refused) {
        skipped.push_back(row.name + ": " + refused.what());
      }
    }
    for (const StopRow& row : stopRows) {
      stops.push_back(MeasureStops(device, row, largeSource, sizes.rounds));
    }
  } catch (const support::Refused& refused) {
    skipped.push_back("the " + FileSystemName(fileSystem) + " stick: " + refused.what());
  }
}

// Median [min–max] of the values scaled by the factor.
std::string Spread(std::vector<double> values, double factor, int decimals) {
  for (double& value : values) value *= factor;
  return bench::MedianRange(bench::Summarise(values), decimals);
}

double Median(const std::vector<CopySample>& samples, double CopySample::*field) {
  std::vector<double> values;
  for (const CopySample& sample : samples) values.push_back(sample.*field);
  return bench::Summarise(values).median;
}

void PrintCopies(const std::vector<CopyResult>& copies) {
  bench::Table table(
      {"Row", "File", "luminaka, s", "dd, s", "Time luminaka/dd, median [min–max]",
       "CPU ms/GiB, luminaka", "CPU ms/GiB, dd", "KiB per write, luminaka", "KiB per write, dd"},
      "llrrrrrrr");
  for (const CopyResult& result : copies) {
    const std::vector<CopySample>& luminaka = result.samples.at("luminaka");
    const std::vector<CopySample>& dd = result.samples.at("dd");
    std::vector<double> ratios;
    for (std::size_t round = 0; round < luminaka.size(); ++round) {
      ratios.push_back(luminaka[round].seconds / dd[round].seconds);
    }
    const double perGiB = 1e3 * static_cast<double>(kGiB) / static_cast<double>(result.size);
    table.AddRow({result.name, bench::SizeName(result.size),
                  bench::Fixed(Median(luminaka, &CopySample::seconds), 2),
                  bench::Fixed(Median(dd, &CopySample::seconds), 2), Spread(ratios, 1, 3),
                  bench::Fixed(Median(luminaka, &CopySample::cpuSeconds) * perGiB, 0),
                  bench::Fixed(Median(dd, &CopySample::cpuSeconds) * perGiB, 0),
                  bench::Fixed(Median(luminaka, &CopySample::writeKiB), 0),
                  bench::Fixed(Median(dd, &CopySample::writeKiB), 0)});
  }
  table.Print(std::cout);
  std::cout
      << "Each row is one stick, luminaka (a copy run as the window makes it, in a forked child) "
         "and `dd bs=4M oflag=direct conv=fsync` taking turns (A B, B A, ...); seconds are wall "
         "time from the child's start to its reaping, medians. The ratio is luminaka's time over "
         "dd's within each round: median and the rounds' extremes. CPU is the child's user and "
         "system time (wait4) per GiB copied, median; it leaves out the kernel's worker threads, "
         "which do the page cache's write-back and the loop device's I/O, and the FUSE daemons "
         "(the whole machine's busy time from /proc/stat would count them, but other work on the "
         "machine swamps it). KiB per write is the write sectors over the write requests the loop "
         "device counted "
         "(/sys/block/loopN/stat) during the copy, median. The source is dropped from the page "
         "cache before each copy; after it, the copy is removed and everything synced.\n\n";
}

void PrintStops(const std::vector<StopResult>& stops) {
  bench::Table table(
      {"Row", "File", "luminaka, until the copy ended, ms", "luminaka, until RunCopy returned, ms",
       "dd, SIGINT until it exited, ms", "Returned/exited, medians"},
      "llrrrr");
  for (const StopResult& result : stops) {
    table.AddRow({result.name, bench::SizeName(result.size), Spread(result.luminakaEnded, 1e3, 0),
                  Spread(result.luminakaReturned, 1e3, 0), Spread(result.ddExited, 1e3, 0),
                  bench::Fixed(bench::Summarise(result.luminakaReturned).median /
                                   bench::Summarise(result.ddExited).median,
                               2)});
  }
  table.Print(std::cout);
  std::cout << "The stick takes " << RateName(kBeforeFall) << " until a quarter of the file is on "
            << "it (luminaka's progress, dd's file size, looked at every 20 ms), then its throttle "
               "falls to "
            << RateName(kAfterFall)
            << " and the stop comes the row's time later: for luminaka requested "
               "once as the window requests it, with the copy on a thread of its own; for dd as "
               "SIGINT. Times run from the request to the end of the copy's thread and to the "
               "return of the copy run (ECopyStopped caught, the partial copy removed), and from "
               "the signal to dd's exit (its partial copy left); median [min–max]. The tools "
               "take turns; after each stop the throttle goes back up and everything is "
               "synced.\n\n";
}

int Run(const fs::path& parent, bool quick, const std::vector<std::string>& filters) {
  const Sizes sizes = SizesFor(quick);
  const std::vector<CopyRow> copyRows = CopyRows(filters);
  const std::vector<StopRow> stopRows = StopRows(filters);
  if (copyRows.empty() && stopRows.empty()) {
    std::cerr << "bench_write_path: no row's name holds any of the filters\n";
    return 2;
  }
  const std::string loadBefore = bench::LoadAverage();
  fs::create_directories(parent);
  std::cout << "## The write path onto external storage\n\nMachine: " << bench::MachineDescription()
            << "; images on " << bench::FileSystemName(parent) << "; "
            << bench::FirstLineOf("dd --version") << "; "
            << bench::FirstLineOf("bindfs --version 2>&1") << "; "
            << bench::FirstLineOf("mergerfs --version 2>&1") << "; "
            << bench::FirstLineOf("mount.exfat-fuse -V 2>&1") << ".\n\n";
  if (::geteuid() != 0) {
    std::cout << "Skipped: loop devices, mounts and the block throttle take root.\n\n";
    return 0;
  }
  if (bench::FreeBytes(parent) < sizes.small + 3 * sizes.large + 512 * kMiB + kGiB) {
    std::cout << "Skipped: not enough free space in " << parent.string() << ".\n\n";
    return 0;
  }
  try {
    support::EnterPrivateMountNamespace();
  } catch (const support::Refused& refused) {
    std::cout << "Skipped: " << refused.what() << ".\n\n";
    return 0;
  }
  const support::ScratchFolder folder("luminaka-bench-write-path", parent);
  const fs::path smallSource = folder.path() / "small.bin";
  const fs::path largeSource = folder.path() / "large.bin";
  bench::WriteRandomFile(smallSource, sizes.small);
  bench::WriteRandomFile(largeSource, sizes.large);
  std::vector<CopyResult> copies;
  std::vector<StopResult> stops;
  std::vector<std::string> skipped;
  std::vector<std::string> loads;
  for (const bench::DeviceFileSystem fileSystem :
       {bench::DeviceFileSystem::Ext4, bench::DeviceFileSystem::ExFatFuse}) {
    std::vector<CopyRow> rows = copyRows;
    std::erase_if(rows, [fileSystem](const CopyRow& row) { return row.fileSystem != fileSystem; });
    const std::vector<StopRow> stopsHere =
        fileSystem == bench::DeviceFileSystem::Ext4 ? stopRows : std::vector<StopRow>{};
    if (rows.empty() && stopsHere.empty()) continue;
    loads.push_back(FileSystemName(fileSystem) + " " + bench::LoadAverage());
    RunStick(fileSystem,
             folder.path() / (fileSystem == bench::DeviceFileSystem::Ext4 ? "ext4" : "exfat"),
             sizes, rows, stopsHere, smallSource, largeSource, copies, stops, skipped);
  }
  for (const std::string& reason : skipped) std::cout << "Skipped " << reason << ".\n";
  if (!skipped.empty()) std::cout << '\n';
  if (!copies.empty()) {
    std::cout << "### Copies onto the stick, " << sizes.rounds << " rounds\n\n";
    PrintCopies(copies);
  }
  if (!stops.empty()) {
    std::cout << "### Stops on a stick that slows down, " << sizes.rounds << " rounds\n\n";
    PrintStops(stops);
  }
  std::cout << "Load average (1 min) at the start of each stick:";
  for (const std::string& load : loads)
    std::cout << ' ' << load << (&load == &loads.back() ? "." : ",");
  std::cout << ' ' << bench::LoadAverageBeforeAndAfter(loadBefore) << "\n\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunFilteredFolderBenchmark(argc, argv, "bench_write_path", Run);
}
