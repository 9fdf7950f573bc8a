// One copy as the window makes it, for the device lab's checks: prints what the window would
// show and the storage the port tells for the source and the destination folder.
//
//   lab_copy [--stall | --beside SERVER-FILE] FROM TO
//
// prints key=value lines: from= and to= (internal, external or network), openers= (what opening
// the source learnt of its other openers: none, no-writer or unknown) once it is open, then either
// seconds=, mbps= (decimal megabytes per second, from the run's own stamps) and shown= (the speed
// box's text), or error= with the message the error box would show and, where a system call
// failed, failed_call= with its name and its errno's ("fdatasync: EIO"). Exits 0 after a copy, 1
// after an error, 2 on wrong use.
//
// With --stall the copy is watched as the window's beat does, ten readings a second: once a
// quarter is copied, the file "now" in the folder LAB_STALL tells a waiting process to stop the
// link, which answers with the file "down"; the stop is asked two seconds after that, and the copy
// is abandoned as the window abandons a close's work that has not ended within its grace. It
// prints longest_reading= (seconds the slowest reading of the count took), longest_gap= (the
// longest time between two readings) and readings= (the count at each reading in MiB, s marking
// those since the link went down, @ the tenths of seconds since the start), then ended= (stopped,
// or abandoned, after which the process ends at once, as the program's does) and stop_seconds=
// (from the stop to the end, or to the abandon).
#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>

#include "copy_fakes.h"
#include "measure/copy_run.h"
#include "measure/elapsed_time.h"
#include "measure/errors.h"
#include "measure/posix/descriptor.h"
#include "measure/posix/posix_file_system.h"
#include "measure/posix/source_file.h"
#include "measure/posix/storage_kind.h"
#include "measure/posix/system_calls.h"
#include "measure/posix/system_clock.h"
#include "shell/lifetime/endings.h"

namespace {

std::string KindName(measure::StorageKind kind) {
  switch (kind) {
    case measure::StorageKind::Internal:
      return "internal";
    case measure::StorageKind::External:
      return "external";
    case measure::StorageKind::Network:
      return "network";
  }
  return "unknown";
}

// The storage under an existing file or folder, as the port tells it.
std::string StorageName(const std::filesystem::path& path) {
  const measure::Descriptor held(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (held.get() < 0) return "unopenable";
  return KindName(measure::StorageOfFile(held.get(), measure::RealSystemCalls()).kind);
}

std::string OpenersName(measure::OtherOpeners openers) {
  switch (openers) {
    case measure::OtherOpeners::None:
      return "none";
    case measure::OtherOpeners::NoWriter:
      return "no-writer";
    case measure::OtherOpeners::Unknown:
      return "unknown";
  }
  return "?";
}

// The port, printing what opening the source learnt of its other openers.
class OpenersPrintingFileSystem final : public support::PassThroughFileSystem {
 public:
  std::unique_ptr<measure::Source> OpenSource(const std::string& path) override {
    std::unique_ptr<measure::Source> source = real_.OpenSource(path);
    std::cout << "openers=" << OpenersName(static_cast<const measure::SourceFile&>(*source).openers)
              << "\n";
    return source;
  }
};

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double SecondsSince(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Watches the copy as the window's beat does while the link under it stops, then stops it and,
// where it has not ended within the close's grace, abandons it as the program does.
class StalledLinkWindow final : public support::CopyingThreadWindow {
 public:
  explicit StalledLinkWindow(std::filesystem::path stall) : stall_(std::move(stall)) {}

 private:
  void Watch(const measure::RunningCopy& running, const EndedWithin& endedWithin) override {
    std::optional<Clock::time_point> stalled;
    std::optional<Clock::time_point> stopped;
    while (!endedWithin(100ms)) {
      const Clock::time_point asked = Clock::now();
      if (lastAsked_) longestGap_ = std::max(longestGap_, SecondsSince(*lastAsked_));
      lastAsked_ = asked;
      const std::int64_t copied = running.copied().bytes;
      longest_ = std::max(longest_, SecondsSince(asked));
      std::error_code unknown;
      if (!stalled && std::filesystem::exists(stall_ / "down", unknown)) stalled = Clock::now();
      readings_ += std::to_string(copied >> 20) + (stalled ? "s@" : "@") +
                   std::to_string(static_cast<int>(SecondsSince(*running.began()) * 10)) + " ";
      // Starting a process takes seconds in a busy emulated guest: the one that stops the link
      // is waiting already and is only told to, and says when the link is down.
      if (!asked_ && copied >= running.total / 4) {
        asked_ = true;
        std::ofstream(stall_ / "now").flush();
      }
      if (stalled && !stopped && Clock::now() - *stalled >= 2s) {
        stopped = Clock::now();
        running.stop();
      }
      if (stopped && Clock::now() - *stopped >= lifetime::kCloseGrace) Abandon(running, *stopped);
    }
    std::cout << "readings=" << readings_ << "\nlongest_gap=" << longestGap_
              << "\nlongest_reading=" << longest_ << "\nended=stopped\n"
              << "stop_seconds=" << (stopped ? SecondsSince(*stopped) : -1) << "\n";
  }

  [[noreturn]] void Abandon(const measure::RunningCopy& running, Clock::time_point stopped) {
    std::cout << "readings=" << readings_ << "\nlongest_gap=" << longestGap_
              << "\nlongest_reading=" << longest_ << "\nended=abandoned\n"
              << "stop_seconds=" << SecondsSince(stopped) << std::endl;
    auto undone = std::make_shared<std::binary_semaphore>(0);
    std::thread([discard = running.discard, undone] {
      discard();
      undone->release();
    }).detach();
    undone->try_acquire_for(lifetime::kAbandonGrace);
    std::_Exit(0);
  }

  // Where the link's stopper waits for "now" and answers "down".
  std::filesystem::path stall_;
  bool asked_ = false;
  double longest_ = 0;
  // The longest time between two readings, as the window's beat would see it.
  double longestGap_ = 0;
  std::optional<Clock::time_point> lastAsked_;
  // The count at every reading in MiB, those since the stall marked s.
  std::string readings_;
};

// Watches the copy as the window's beat does, and beside each reading the size of the server's
// own copy of the file (the server being this machine): the progress shown must never run ahead
// of what the server has by more than what is on its way.
class ServerWatchingWindow final : public support::CopyingThreadWindow {
 public:
  explicit ServerWatchingWindow(std::string serverFile) : serverFile_(std::move(serverFile)) {}

 private:
  void Watch(const measure::RunningCopy& running, const EndedWithin& endedWithin) override {
    std::int64_t aheadMost = 0;
    int risen = 0;
    std::int64_t last = 0;
    while (!endedWithin(100ms)) {
      if (!running.began()) continue;
      const std::int64_t copied = running.copied().bytes;
      std::error_code unknown;
      const auto onServer =
          static_cast<std::int64_t>(std::filesystem::file_size(serverFile_, unknown));
      if (!unknown) aheadMost = std::max(aheadMost, copied - onServer);
      if (copied > last) ++risen;
      last = std::max(last, copied);
    }
    std::cout << "ahead_most=" << aheadMost << "\nrisen=" << risen << "\n";
  }

  std::string serverFile_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool stall = argc == 4 && mode == "--stall";
  const bool beside = argc == 5 && mode == "--beside";
  if (argc != 3 && !stall && !beside) {
    std::cerr << "usage: lab_copy [--stall | --beside SERVER-FILE] FROM TO\n";
    return 2;
  }
  const std::filesystem::path from = argv[argc - 2];
  const std::filesystem::path to = argv[argc - 1];
  std::cout << "from=" << StorageName(from) << "\n"
            << "to=" << StorageName(to.parent_path().empty() ? "." : to.parent_path()) << "\n";
  support::RecordingWindow plain;
  std::unique_ptr<support::CopyingThreadWindow> watched;
  if (stall) {
    const char* stallFolder = std::getenv("LAB_STALL");
    watched = std::make_unique<StalledLinkWindow>(stallFolder ? stallFolder : "/nonexistent");
  } else if (beside) {
    watched = std::make_unique<ServerWatchingWindow>(argv[2]);
  }
  support::RecordingWindow& recorded = watched ? watched->recorded() : plain;
  recorded.SetPaths(from.string(), to.string());
  OpenersPrintingFileSystem fileSystem;
  measure::SystemClock clock;
  measure::MeasurementState state;
  try {
    measure::RunCopy(state, watched ? static_cast<measure::CopyWindow&>(*watched) : plain,
                     fileSystem, clock, {':', '.'});
  } catch (const measure::Exception& error) {
    std::cout << "error=" << error.what() << "\n";
    if (!error.detail().empty()) std::cout << "failed_call=" << error.detail() << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cout << "error=" << error.what() << "\n";
    return 1;
  }
  const double seconds = measure::ElapsedToSeconds(state.EndTime - state.StartTime);
  std::cout << std::fixed << std::setprecision(3) << "seconds=" << seconds << "\n"
            << "mbps=" << static_cast<double>(state.SourceSize) / seconds / 1e6 << "\n"
            << "shown=" << recorded.Results().at(measure::Box::EditSpeed) << "\n";
  return 0;
}
