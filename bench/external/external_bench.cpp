// Copies onto external storage: our written-through copy against dd and cp with their own syncs,
// on a slow stick and on a fast disk, both taken for removable devices.
//
// The devices are loop devices over images in the work folder, writing
// straight to the disk under them (direct I/O) as a real device does, marked
// removable by a bind mount over their sysfs flag in a mount namespace of this
// program's own; the stick's writes are held to a USB stick's speed by the
// kernel's block throttle. Every tool's copy ends with its data on the device:
// ours by its own design, dd by fdatasync or direct I/O, cp by a sync of the
// file after it. The tools take turns within each round (A B C D, B C D A,
// ...), so that a slow spell of the machine falls on all of them alike, and
// each copy is removed and the device synced before the next one starts.
//
// The dirty and write-back memory is read from a memory cgroup of this
// program's own, sampled while each copy runs: cp and dd are its children and
// count with it, while the writes of every other program on the machine do not.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/common/entry.h"
#include "bench/common/machine.h"
#include "bench/common/process.h"
#include "bench/common/scratch.h"
#include "bench/common/statistics.h"
#include "bench/common/table.h"
#include "copy_fakes.h"
#include "device_lab.h"
#include "files.h"
#include "measure/copy_run.h"
#include "measure/descriptor.h"
#include "measure/elapsed_time.h"
#include "measure/storage_kind.h"
#include "storage_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kGiB = std::int64_t{1} << 30;
// The block throttle's limit on the stick: what a modest USB stick writes.
constexpr std::int64_t kStickBytesPerSecond = 20 * kMiB;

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

// An ext4 file system on a loop device over an image, mounted in this program's
// namespace, taken for a removable disk, its writes throttled where asked; throws
// support::Refused where the machine does not allow it.
class ExternalDevice {
 public:
  ExternalDevice(const fs::path& folder, std::int64_t imageSize, std::int64_t bytesPerSecond)
      : mountPoint_(folder / "device") {
    const fs::path image = folder / "device.img";
    std::ofstream(image).close();
    fs::resize_file(image, static_cast<std::uintmax_t>(imageSize));
    // Inode tables and journal written now, not by the kernel in the background during a copy.
    const int made = support::RunProgram(
        {"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", image.string()});
    if (made == -1) throw support::Refused("mkfs.ext4 is not installed");
    if (made != 0) throw bench::Failure("mkfs.ext4 failed with status " + std::to_string(made));
    loop_.emplace(image, true);
    const fs::path marker = folder / "removable";
    std::ofstream(marker) << "1\n";
    marked_.emplace(marker.string(), loop_->SysfsFolder() + "/removable", "", MS_BIND, "");
    fs::create_directory(mountPoint_);
    mounted_.emplace(loop_->path(), mountPoint_, "ext4", 0, "");
    if (measure::StorageOf(0, support::DeviceOf(mountPoint_.string())).kind !=
        measure::StorageKind::External) {
      throw support::Refused("the marked loop device is not taken for external storage");
    }
    if (bytesPerSecond > 0) throttle_.emplace(loop_->SysfsFolder(), bytesPerSecond);
  }
  const fs::path& mountPoint() const { return mountPoint_; }

 private:
  fs::path mountPoint_;
  std::optional<support::LoopDevice> loop_;
  std::optional<support::Mount> marked_;
  std::optional<support::Mount> mounted_;
  std::optional<support::ThrottledWrites> throttle_;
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

// One copy run as the window makes it, with the real file system and clock; returns the time
// between its stamps.
double CopyAsTheWindowDoes(const fs::path& from, const fs::path& to) {
  support::RecordingWindow window;
  window.SetPaths(from.string(), to.string());
  measure::PosixFileSystem fileSystem;
  measure::SystemClock clock;
  measure::MeasurementState state;
  measure::RunCopy(state, window, fileSystem, clock, {':', '.'});
  return measure::ElapsedToSeconds(state.EndTime - state.StartTime);
}

std::vector<Contender> Contenders(std::vector<double>& ownSeconds) {
  const auto dd = [](const std::string& how) {
    return [how](const fs::path& from, const fs::path& to) {
      bench::RunCommand(
          {"dd", "if=" + from.string(), "of=" + to.string(), "bs=1M", how, "status=none"});
    };
  };
  return {
      {"luminaka",
       [&ownSeconds](const fs::path& from, const fs::path& to) {
         ownSeconds.push_back(CopyAsTheWindowDoes(from, to));
       }},
      {"dd bs=1M conv=fdatasync", dd("conv=fdatasync")},
      {"dd bs=1M oflag=direct", dd("oflag=direct")},
      {"cp, then sync FILE",
       [](const fs::path& from, const fs::path& to) {
         bench::RunCommand({"cp", from.string(), to.string()});
         bench::RunCommand({"sync", to.string()});
       }},
  };
}

// Removes the copy and waits until the device has taken the removal in, so that the next
// contender starts on an idle device.
void RemoveFromDevice(const fs::path& copy, const fs::path& mountPoint) {
  fs::remove(copy);
  const measure::Descriptor folder(::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || ::syncfs(folder.get()) != 0) {
    throw bench::Failure("cannot sync " + mountPoint.string());
  }
}

Samples Measure(const DevicePlan& plan, const fs::path& source, const fs::path& mountPoint,
                const support::OwnMemoryCgroup& group) {
  Samples samples;
  const std::vector<Contender> contenders = Contenders(samples.ownSeconds);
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

void RunDevice(const DevicePlan& plan, const fs::path& parent,
               const support::OwnMemoryCgroup& group) {
  std::cout << "### " << plan.title << ", " << bench::SizeName(plan.size) << ", " << plan.rounds
            << " rounds\n\n";
  const std::int64_t imageSize = std::max(2 * plan.size, 256 * kMiB) + 128 * kMiB;
  if (bench::FreeBytes(parent) < imageSize + plan.size + kGiB) {
    std::cout << "Skipped: not enough free space in " << parent.string() << ".\n\n";
    return;
  }
  const support::ScratchFolder folder("luminaka-bench-external", parent);
  const fs::path source = folder.path() / "source.bin";
  bench::WriteRandomFile(source, plan.size);
  try {
    const ExternalDevice device(folder.path(), imageSize, plan.bytesPerSecond);
    // The source and the new file system on the disk, so that no copy pays for their write-back.
    ::sync();
    std::cerr << "  " << plan.title << ": " << bench::SizeName(plan.size) << ", " << plan.rounds
              << " rounds\n";
    PrintDevice(plan, Measure(plan, source, device.mountPoint(), group));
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
    for (const DevicePlan& plan : plans) RunDevice(plan, parent, group);
  } catch (const support::Refused& refused) {
    std::cout << "Skipped: " << refused.what() << ".\n\n";
    return 0;
  }
  std::cout << "Both devices are ext4 on a loop device writing straight to the image's disk "
               "(direct I/O), marked removable. Seconds are wall time from the start of the copy "
               "to the end of its sync, cp's and sync's starts included; luminaka is one copy run "
               "as the window makes it. MB/s are 10^6 bytes per second. The ratio is the median "
               "against the lowest median of the device. Peak dirty + write-back is the most "
               "sampled every 5 ms in this program's memory cgroup during any of the tool's "
               "copies. "
            << bench::LoadAverageBeforeAndAfter(loadBefore) << "\n\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunFolderBenchmark(argc, argv, "bench_external", Run);
}
