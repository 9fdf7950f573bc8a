// Copies onto and off external storage: our written-through copy against dd and cp with their own
// syncs, on a slow stick and on a fast disk, both taken for removable devices; full copies at a
// stick's lowest rates, how long a stop takes, and reads off the stick.
//
// The devices are loop devices over images in the work folder, writing
// straight to the disk under them (direct I/O) as a real device does, marked
// removable by a bind mount over their sysfs flag in a mount namespace of this
// program's own; the stick's writes, or its reads, are held to a USB stick's
// speed by the kernel's block throttle. Every tool's copy ends with its data on the device:
// ours by its own design, dd by fdatasync or direct I/O, cp by a sync of the
// file after it. The tools take turns within each round (A B C D, B C D A,
// ...), so that a slow spell of the machine falls on all of them alike, and
// each copy is removed and the device synced before the next one starts.
//
// The dirty and write-back memory is read from a memory cgroup of this
// program's own, sampled while each copy runs: cp and dd are its children and
// count with it, while the writes of every other program on the machine do not.
//
// A stop is requested as the window requests it: the copy runs on a thread of
// its own, and the request is made once. Its time runs from the request to
// the end of the copy run, the removal of the partial copy included.
//
// A read off the stick counts only where it reads the device: a file another
// program has just read lies in the page cache, and a copy of it would show
// the speed of memory. Each tool gets the file cached that way first, and then
// again as its own first copy left it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/entry.h"
#include "bench/common/external_device.h"
#include "bench/common/machine.h"
#include "bench/common/process.h"
#include "bench/common/scratch.h"
#include "bench/common/statistics.h"
#include "bench/common/table.h"
#include "bench/common/window_copies.h"
#include "device_lab.h"
#include "files.h"
#include "measure/posix/descriptor.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kGiB = std::int64_t{1} << 30;
// The block throttle's limit on the stick: what a modest USB stick writes.
constexpr std::int64_t kStickBytesPerSecond = 20 * kMiB;
// The share of the file on the device when the stop is requested: the steps have long grown to
// the device's rate by then.
constexpr double kStopShare = 0.25;
// How long after a device slowed down the stop is requested: what is on its way was sent at the
// old rate.
constexpr auto kStopAfterSlowing = std::chrono::milliseconds(200);

// A device, the size of the file copied onto it and the rounds it gets.
struct DevicePlan {
  std::string title;
  // Writes per second the throttle allows; 0 for none.
  std::int64_t bytesPerSecond;
  std::int64_t size;
  int rounds;
};

// One way of copying a file onto the device with its data on the device at the end.
struct Contender {
  std::string name;
  std::function<void(const fs::path& from, const fs::path& to)> copy;
};

// The times and memory of one device: per contender, one sample per round.
struct Samples {
  // The contenders in the order of the first round.
  std::vector<std::string> names;
  std::map<std::string, std::vector<double>> seconds;
  std::map<std::string, std::int64_t> peakDirty;
  // What our copy's own stamps measured, per round.
  std::vector<double> ownSeconds;
};

std::function<void(const fs::path&, const fs::path&)> Dd(const std::string& how) {
  return [how](const fs::path& from, const fs::path& to) {
    bench::RunCommand(
        {"dd", "if=" + from.string(), "of=" + to.string(), "bs=1M", how, "status=none"});
  };
}

// A copy run as the window makes it; its own stamps' seconds go to ownSeconds.
Contender Luminaka(std::vector<double>& ownSeconds) {
  return {"luminaka", [&ownSeconds](const fs::path& from, const fs::path& to) {
            ownSeconds.push_back(bench::CopyAsTheWindowDoes(from, to));
          }};
}

std::vector<Contender> Contenders(std::vector<double>& ownSeconds) {
  return {
      Luminaka(ownSeconds),
      {"dd bs=1M conv=fdatasync", Dd("conv=fdatasync")},
      {"dd bs=1M oflag=direct", Dd("oflag=direct")},
      {"cp, then sync FILE",
       [](const fs::path& from, const fs::path& to) {
         bench::RunCommand({"cp", from.string(), to.string()});
         bench::RunCommand({"sync", to.string()});
       }},
  };
}

// Waits until the file system of the folder has everything written, so that the next copy
// starts on an idle device.
void SyncFileSystemOf(const fs::path& folder) {
  const measure::Descriptor held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (held.get() < 0 || ::syncfs(held.get()) != 0) {
    throw bench::Failure("cannot sync " + folder.string());
  }
}

// Removes the copy and waits until the device has taken the removal in, so that the next
// contender starts on an idle device.
void RemoveFromDevice(const fs::path& copy, const fs::path& mountPoint) {
  fs::remove(copy);
  SyncFileSystemOf(mountPoint);
}

// The contenders are all of them unless only some are named.
Samples Measure(const DevicePlan& plan, const fs::path& source, const fs::path& mountPoint,
                const support::OwnMemoryCgroup& group, const std::vector<std::string>& only = {}) {
  Samples samples;
  std::vector<Contender> contenders = Contenders(samples.ownSeconds);
  if (!only.empty()) {
    std::erase_if(contenders, [&only](const Contender& contender) {
      return std::find(only.begin(), only.end(), contender.name) == only.end();
    });
  }
  for (const Contender& contender : contenders) samples.names.push_back(contender.name);
  const fs::path copy = mountPoint / "copy.bin";
  for (int round = 0; round < plan.rounds; ++round) {
    for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
      const Contender& contender =
          contenders[(static_cast<std::size_t>(round) + turn) % contenders.size()];
      double seconds = 0;
      std::int64_t peak = 0;
      {
        const support::DirtyMemoryPeak memory(group);
        const double start = bench::MonotonicSeconds();
        contender.copy(source, copy);
        seconds = bench::MonotonicSeconds() - start;
        peak = memory.peak();
      }
      // Every copy has the source's size; in the first round the bytes are compared as well.
      if (fs::file_size(copy) != fs::file_size(source) ||
          (round == 0 && !bench::SameContent(source, copy))) {
        throw bench::Failure(contender.name + " did not copy " + source.string() + " exactly");
      }
      samples.seconds[contender.name].push_back(seconds);
      samples.peakDirty[contender.name] = std::max(samples.peakDirty[contender.name], peak);
      RemoveFromDevice(copy, mountPoint);
    }
  }
  return samples;
}

void PrintDevice(const DevicePlan& plan, const Samples& samples) {
  double best = 0;
  for (const auto& [name, seconds] : samples.seconds) {
    const double median = bench::Summarise(seconds).median;
    if (best == 0 || median < best) best = median;
  }
  bench::Table table({"Tool", "Seconds, median [min–max]", "MB/s (median)", "Ratio to the best",
                      "Peak dirty + write-back, MiB"},
                     "lrrrr");
  for (const std::string& name : samples.names) {
    const bench::Summary summary = bench::Summarise(samples.seconds.at(name));
    table.AddRow({name, bench::MedianRange(summary, 2),
                  bench::Fixed(static_cast<double>(plan.size) / summary.median / 1e6, 1),
                  bench::Fixed(summary.median / best, 2),
                  bench::Fixed(static_cast<double>(samples.peakDirty.at(name)) / kMiB, 1)});
  }
  table.Print(std::cout);
  const double own = bench::Summarise(samples.ownSeconds).median;
  const double outside = bench::Summarise(samples.seconds.at("luminaka")).median;
  std::cout << "luminaka's own stamps: median " << bench::Fixed(own, 3) << " s, "
            << bench::Fixed((outside - own) * 1e3, 1)
            << " ms less than timed from the outside.\n\n";
}

// Returns the samples, or nothing where the device was skipped.
std::optional<Samples> RunDevice(const DevicePlan& plan, const fs::path& parent,
                                 const support::OwnMemoryCgroup& group) {
  std::cout << "### " << plan.title << ", " << bench::SizeName(plan.size) << ", " << plan.rounds
            << " rounds\n\n";
  const std::int64_t imageSize = std::max(2 * plan.size, 256 * kMiB) + 128 * kMiB;
  if (bench::FreeBytes(parent) < imageSize + plan.size + kGiB) {
    std::cout << "Skipped: not enough free space in " << parent.string() << ".\n\n";
    return std::nullopt;
  }
  const support::ScratchFolder folder("luminaka-bench-external", parent);
  const fs::path source = folder.path() / "source.bin";
  bench::WriteRandomFile(source, plan.size);
  try {
    const bench::ExternalDevice device(folder.path(), imageSize, plan.bytesPerSecond);
    // The source and the new file system on the disk, so that no copy pays for their write-back.
    ::sync();
    std::cerr << "  " << plan.title << ": " << bench::SizeName(plan.size) << ", " << plan.rounds
              << " rounds\n";
    Samples samples = Measure(plan, source, device.mountPoint(), group);
    PrintDevice(plan, samples);
    return samples;
  } catch (const support::Refused& refused) {
    std::cout << "Skipped: " << refused.what() << ".\n\n";
    return std::nullopt;
  }
}

// A rate as the tables name it: "1 MiB/s", or "unthrottled".
std::string RateName(std::int64_t bytesPerSecond) {
  return bytesPerSecond > 0 ? bench::SizeName(bytesPerSecond) + "/s" : "unthrottled";
}

// The full copies of one rate of the stick: luminaka and dd with direct I/O, which writes
// what the throttle lets through and nothing more.
struct FullCopies {
  DevicePlan plan;
  Samples samples;
};

// The stops of one device: one sample per round.
struct Stops {
  std::string device;
  std::int64_t size;
  std::vector<double> untilEnded;
  std::vector<double> untilReturned;
};

// Where slowDown is set, it slows the device down right before each stop, and restore brings it
// back to its rate before each round.
Stops MeasureStops(const std::string& device, std::int64_t size, int rounds, const fs::path& folder,
                   const fs::path& mountPoint, const std::function<void()>& slowDown = {},
                   const std::function<void()>& restore = {}) {
  Stops stops{device, size, {}, {}};
  const fs::path source = folder / "stopped.bin";
  bench::WriteRandomFile(source, size);
  SyncFileSystemOf(folder);
  const fs::path copy = mountPoint / "copy.bin";
  for (int round = 0; round < rounds; ++round) {
    if (restore) restore();
    const bench::StopSample sample =
        bench::StopOnce(source, copy, {kStopShare, slowDown, kStopAfterSlowing});
    stops.untilEnded.push_back(sample.untilEnded);
    stops.untilReturned.push_back(sample.untilReturned);
    // What the stopped copy left of its metadata goes to the device before the next one.
    SyncFileSystemOf(mountPoint);
  }
  fs::remove(source);
  return stops;
}

// The stick at 1 and 2 MiB/s, full copies and stops, then stops at 20 MiB/s and unthrottled: one
// device, its write throttle set for each rate.
void RunSlowStick(const fs::path& parent, const support::OwnMemoryCgroup& group, bool quick,
                  std::vector<FullCopies>& full, std::vector<Stops>& stops) {
  // The full copies last 16 s at each rate, and so would the stopped ones; 4 s when quick.
  const double fullSeconds = quick ? 4 : 16;
  const double stopSeconds = quick ? 4 : 16;
  const int fullRounds = quick ? 1 : 3;
  const int stopRounds = quick ? 2 : 5;
  const std::int64_t fastSize = quick ? 256 * kMiB : kGiB;
  const std::vector<std::int64_t> rates = {kMiB, 2 * kMiB, kStickBytesPerSecond, 0};
  const std::int64_t imageSize = 2 * fastSize + 256 * kMiB;
  if (bench::FreeBytes(parent) < imageSize + fastSize + kGiB) {
    throw support::Refused("not enough free space in " + parent.string());
  }
  const support::ScratchFolder folder("luminaka-bench-external", parent);
  bench::ExternalDevice device(folder.path(), imageSize);
  ::sync();
  for (const std::int64_t rate : rates) {
    device.Limit(support::Direction::Writes, rate);
    if (rate > 0 && rate < kStickBytesPerSecond) {
      const DevicePlan plan{"A stick at " + RateName(rate), rate,
                            static_cast<std::int64_t>(fullSeconds) * rate, fullRounds};
      std::cerr << "  " << plan.title << ": full copies of " << bench::SizeName(plan.size) << ", "
                << plan.rounds << " rounds\n";
      const fs::path source = folder.path() / "source.bin";
      bench::WriteRandomFile(source, plan.size);
      SyncFileSystemOf(folder.path());
      full.push_back({plan, Measure(plan, source, device.mountPoint(), group,
                                    {"luminaka", "dd bs=1M oflag=direct"})});
      fs::remove(source);
    }
    const std::int64_t size = rate > 0 ? static_cast<std::int64_t>(stopSeconds) * rate : fastSize;
    const std::string name = rate > 0 ? "Stick, " + RateName(rate) : "Fast disk, unthrottled";
    std::cerr << "  " << name << ": " << stopRounds << " stops of " << bench::SizeName(size)
              << "\n";
    stops.push_back(MeasureStops(name, size, stopRounds, folder.path(), device.mountPoint()));
    if (rate == kStickBytesPerSecond) {
      // A cheap stick once its cache is full: what is on its way was sent at the old rate.
      const std::string slowing = "Stick, " + RateName(rate) + " falling to " + RateName(kMiB);
      std::cerr << "  " << slowing << ": " << stopRounds << " stops of " << bench::SizeName(size)
                << "\n";
      stops.push_back(MeasureStops(
          slowing, size, stopRounds, folder.path(), device.mountPoint(),
          [&device] { device.Limit(support::Direction::Writes, kMiB); },
          [&device, rate] { device.Limit(support::Direction::Writes, rate); }));
      device.Limit(support::Direction::Writes, rate);
    }
  }
}

void PrintFullCopies(const std::vector<FullCopies>& full) {
  bench::Table table({"Device", "File", "Tool", "Seconds, median [min–max]", "MB/s (median)",
                      "Ratio to the throttle's rate", "By luminaka's own stamps"},
                     "lllrrrr");
  for (const FullCopies& copies : full) {
    for (const std::string& name : copies.samples.names) {
      const bench::Summary summary = bench::Summarise(copies.samples.seconds.at(name));
      const double size = static_cast<double>(copies.plan.size);
      const double rate = static_cast<double>(copies.plan.bytesPerSecond);
      const std::string own =
          name == "luminaka"
              ? bench::Fixed(size / bench::Summarise(copies.samples.ownSeconds).median / rate, 3)
              : "–";
      table.AddRow({"Stick, " + RateName(copies.plan.bytesPerSecond),
                    bench::SizeName(copies.plan.size), name, bench::MedianRange(summary, 2),
                    bench::Fixed(size / summary.median / 1e6, 2),
                    bench::Fixed(size / summary.median / rate, 3), own});
    }
  }
  table.Print(std::cout);
}

void PrintStops(const std::vector<Stops>& stops) {
  bench::Table table({"Device", "File", "Rounds", "Until the copy ended, ms, median [min–max]",
                      "Until RunCopy returned, ms, median [min–max]"},
                     "llrrr");
  const auto milliseconds = [](std::vector<double> seconds) {
    for (double& value : seconds) value *= 1e3;
    return bench::MedianRange(bench::Summarise(seconds), 0);
  };
  for (const Stops& device : stops) {
    table.AddRow({device.device, bench::SizeName(device.size),
                  std::to_string(device.untilReturned.size()), milliseconds(device.untilEnded),
                  milliseconds(device.untilReturned)});
  }
  table.Print(std::cout);
}

// The share of the file's pages in the page cache, from 0 to 1; mapping the file does not
// read it.
double CachedShare(const fs::path& path) {
  const measure::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
    throw bench::Failure("cannot open " + path.string());
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  if (size == 0) return 1;
  void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file.get(), 0);
  if (mapped == MAP_FAILED) throw bench::Failure("cannot map " + path.string());
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  const int told = ::mincore(mapped, size, resident.data());
  ::munmap(mapped, size);
  if (told != 0) throw bench::Failure("cannot tell what is cached of " + path.string());
  const auto cached = std::count_if(resident.begin(), resident.end(),
                                    [](unsigned char flags) { return (flags & 1) != 0; });
  return static_cast<double>(cached) / static_cast<double>(resident.size());
}

// The ways of reading the file off the stick: luminaka, and two tools made to read the device
// itself; cp, which takes what is cached, shows what the others would show without that.
std::vector<Contender> ReadContenders(std::vector<double>& ownSeconds) {
  return {
      Luminaka(ownSeconds),
      {"dd bs=1M iflag=direct", Dd("iflag=direct")},
      {"cat, the file's cache dropped first",
       [](const fs::path& from, const fs::path& to) {
         bench::DropFromCache(from);
         bench::RunCommand(
             {"sh", "-c", "exec cat -- \"$1\" >\"$2\"", "sh", from.string(), to.string()});
       }},
      {"cp, nothing dropped",
       [](const fs::path& from, const fs::path& to) {
         bench::RunCommand({"cp", from.string(), to.string()});
       }},
  };
}

const std::vector<std::string> kReadKinds = {"first copy", "repeat"};

// The reads of every contender: per contender and kind of copy, one sample per round.
struct ReadSamples {
  std::vector<std::string> names;
  std::map<std::pair<std::string, std::string>, std::vector<double>> seconds;
  std::map<std::pair<std::string, std::string>, std::vector<double>> cached;
  std::map<std::string, std::vector<double>> ownSeconds;
};

// Each contender's turn: the file read once by dd with the throttle lifted, so that it is
// cached as another program leaves it; the contender's copy; and its copy again right away.
ReadSamples MeasureReads(bench::ExternalDevice& device, std::int64_t bytesPerSecond,
                         const fs::path& source, const fs::path& original, const fs::path& copy,
                         int rounds) {
  ReadSamples samples;
  std::vector<double> ownSeconds;
  const std::vector<Contender> contenders = ReadContenders(ownSeconds);
  for (const Contender& contender : contenders) samples.names.push_back(contender.name);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
      const Contender& contender =
          contenders[(static_cast<std::size_t>(round) + turn) % contenders.size()];
      device.Limit(support::Direction::Reads, 0);
      bench::RunCommand({"dd", "if=" + source.string(), "of=/dev/null", "bs=1M", "status=none"});
      device.Limit(support::Direction::Reads, bytesPerSecond);
      for (const std::string& kind : kReadKinds) {
        // The earlier copy goes, so that no tool pays for replacing it.
        fs::remove(copy);
        const double cached = CachedShare(source);
        const double start = bench::MonotonicSeconds();
        contender.copy(source, copy);
        const double seconds = bench::MonotonicSeconds() - start;
        if (fs::file_size(copy) != fs::file_size(original) ||
            (round == 0 && !bench::SameContent(original, copy))) {
          throw bench::Failure(contender.name + " did not copy " + source.string() + " exactly");
        }
        samples.seconds[{contender.name, kind}].push_back(seconds);
        samples.cached[{contender.name, kind}].push_back(cached);
        if (contender.name == "luminaka") samples.ownSeconds[kind].push_back(ownSeconds.back());
      }
      fs::remove(copy);
      SyncFileSystemOf(copy.parent_path());
    }
  }
  return samples;
}

void PrintReads(std::int64_t size, std::int64_t bytesPerSecond, const ReadSamples& samples) {
  bench::Table table({"Tool", "Copy", "Cached before, %", "Seconds, median [min–max]",
                      "MB/s (median)", "Ratio to the throttle's rate"},
                     "llrrrr");
  const double bytes = static_cast<double>(size);
  const double rate = static_cast<double>(bytesPerSecond);
  for (const std::string& name : samples.names) {
    for (const std::string& kind : kReadKinds) {
      const bench::Summary summary = bench::Summarise(samples.seconds.at({name, kind}));
      const double cached = bench::Summarise(samples.cached.at({name, kind})).median;
      table.AddRow({name, kind, bench::Fixed(cached * 100, 0), bench::MedianRange(summary, 2),
                    bench::Fixed(bytes / summary.median / 1e6, 1),
                    bench::Fixed(bytes / summary.median / rate, 3)});
    }
  }
  table.Print(std::cout);
  std::cout << "luminaka's own stamps:";
  for (const std::string& kind : kReadKinds) {
    const double own = bench::Summarise(samples.ownSeconds.at(kind)).median;
    std::cout << (kind == kReadKinds.front() ? " " : "; ") << kind << " median "
              << bench::Fixed(own, 3) << " s, " << bench::Fixed(bytes / own / rate, 3)
              << " of the throttle's rate";
  }
  std::cout << ".\n\n";
}

void RunReads(const fs::path& parent, bool quick) {
  const std::int64_t size = quick ? 32 * kMiB : 256 * kMiB;
  const int rounds = quick ? 2 : 3;
  std::cout << "### Reads off the stick onto the internal disk: loop device read-throttled to "
            << RateName(kStickBytesPerSecond) << ", " << bench::SizeName(size) << ", " << rounds
            << " rounds\n\n";
  const std::int64_t imageSize = std::max(2 * size, 256 * kMiB) + 128 * kMiB;
  if (bench::FreeBytes(parent) < imageSize + 2 * size + kGiB) {
    std::cout << "Skipped: not enough free space in " << parent.string() << ".\n\n";
    return;
  }
  const support::ScratchFolder folder("luminaka-bench-external", parent);
  try {
    bench::ExternalDevice device(folder.path(), imageSize);
    // The file is kept on the internal disk too, to compare the copies with: reading the one on
    // the stick for that would take as long as a copy.
    const fs::path original = folder.path() / "original.bin";
    bench::WriteRandomFile(original, size);
    const fs::path source = device.mountPoint() / "source.bin";
    bench::RunCommand({"cp", original.string(), source.string()});
    ::sync();
    std::cerr << "  reads off the stick: " << bench::SizeName(size) << ", " << rounds
              << " rounds\n";
    PrintReads(size, kStickBytesPerSecond,
               MeasureReads(device, kStickBytesPerSecond, source, original,
                            folder.path() / "copy.bin", rounds));
  } catch (const support::Refused& refused) {
    std::cout << "Skipped: " << refused.what() << ".\n\n";
  }
}

int Run(const fs::path& parent, bool quick) {
  const std::vector<DevicePlan> plans = {
      {"A stick: loop device throttled to 20 MiB/s", kStickBytesPerSecond,
       quick ? 32 * kMiB : 256 * kMiB, 3},
      {"A fast disk: loop device on the machine's own disk, unthrottled", 0,
       quick ? 128 * kMiB : kGiB, quick ? 3 : 5},
  };
  const std::string loadBefore = bench::LoadAverage();
  std::vector<std::string> loads;
  fs::create_directories(parent);
  std::cout << "## Copies onto external storage\n\nMachine: " << bench::MachineDescription()
            << "; images on " << bench::FileSystemName(parent) << "; "
            << bench::FirstLineOf("cp --version") << ".\n\n";
  if (::geteuid() != 0) {
    std::cout << "Skipped: loop devices, mounts and cgroups take root.\n\n";
    return 0;
  }
  try {
    support::EnterPrivateMountNamespace();
    const support::OwnMemoryCgroup group;
    std::optional<Samples> stick;
    for (const DevicePlan& plan : plans) {
      loads.push_back(bench::LoadAverage());
      std::optional<Samples> samples = RunDevice(plan, parent, group);
      if (plan.bytesPerSecond == kStickBytesPerSecond) stick = std::move(samples);
    }
    std::cout << "Both devices are ext4 on a loop device writing straight to the image's disk "
                 "(direct I/O), marked removable. Seconds are wall time from the start of the "
                 "copy to the end of its sync, cp's and sync's starts included; luminaka is one "
                 "copy run as the window makes it. MB/s are 10^6 bytes per second. The ratio is "
                 "the median against the lowest median of the device. Peak dirty + write-back "
                 "is the most sampled every 5 ms in this program's memory cgroup during any of "
                 "the tool's copies.\n\n";

    std::vector<FullCopies> full;
    std::vector<Stops> stops;
    std::cout << "### Full copies and stops on the stick at each rate, and on the fast disk\n\n";
    loads.push_back(bench::LoadAverage());
    try {
      RunSlowStick(parent, group, quick, full, stops);
    } catch (const support::Refused& refused) {
      std::cout << "Skipped: " << refused.what() << ".\n\n";
    }
    if (stick) {
      full.push_back({plans.front(), *stick});
      std::erase_if(full.back().samples.names, [](const std::string& name) {
        return name != "luminaka" && name != "dd bs=1M oflag=direct";
      });
    }
    if (!full.empty()) {
      PrintFullCopies(full);
      std::cout << "Full copies onto one ext4 loop device, its writes throttled to each rate; "
                   "the 20 MiB/s rows are the stick table's above. Seconds as there; the ratio "
                   "is the bytes per second of the median against the throttle's limit, and by "
                   "luminaka's own stamps what the window would show against it. dd with direct "
                   "I/O writes nothing but the file and shows what the throttle lets through.\n\n";
    }
    if (!stops.empty()) {
      PrintStops(stops);
      std::cout
          << "Each copy run is stopped as the window stops it: the copy runs on a thread "
             "of its own, and once a quarter of the file is on the device the stop is "
             "requested, once (the port repeats the signal that interrupts the copy). The "
             "times run from the request to the end of the copy's thread, and to the end of "
             "the copy run (ECopyStopped caught), the removal of the partial copy "
             "included. On the stick that falls to 1 MiB/s, its throttle is lowered at "
             "that quarter and the stop requested 200 ms later. A file on the stick would take "
          << (quick ? 4 : 16)
          << " s to copy at its rate. The device is synced after each stop.\n\n";
    }

    loads.push_back(bench::LoadAverage());
    RunReads(parent, quick);
    std::cout << "The stick's image holds the file; the copy goes to the image's folder on the "
                 "machine's disk. Before each tool's turn the file is read once by dd with the "
                 "throttle lifted, so that it is cached as another program leaves it; the first "
                 "copy is made from that, the repeat right after it, each onto a removed copy. "
                 "Cached before is the share of the file's pages in the page cache as the copy "
                 "starts (mincore). cat's turn drops the file from the cache first with "
                 "posix_fadvise(POSIX_FADV_DONTNEED), inside its time; luminaka drops it itself "
                 "before its first stamp. Seconds run from the start of the copy to its end, "
                 "with nothing synced after it, as the data is read from the stick; the ratio is "
                 "the bytes per second of the median against the throttle's limit.\n\n";
  } catch (const support::Refused& refused) {
    std::cout << "Skipped: " << refused.what() << ".\n\n";
    return 0;
  }
  std::cout << "Load average (1 min) at the start of each part: stick " << loads.at(0)
            << ", fast disk " << loads.at(1) << ", rates and stops " << loads.at(2) << ", reads "
            << loads.at(3) << ". " << bench::LoadAverageBeforeAndAfter(loadBefore) << "\n\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunFolderBenchmark(argc, argv, "bench_external", Run);
}
