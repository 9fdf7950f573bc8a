// One copy as the window makes it, for the device lab's checks: prints what the window would
// show and the storage the port tells for the source and the destination folder.
//
//   lab_copy FROM TO
//
// prints key=value lines: from= and to= (internal, external or network), then either
// seconds=, mbps= (decimal megabytes per second, from the run's own stamps) and shown= (the speed
// box's text), or error= with the message the error box would show. Exits 0 after a copy, 1
// after an error, 2 on wrong use.
#include <fcntl.h>
#include <unistd.h>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>

#include "copy_fakes.h"
#include "measure/copy_run.h"
#include "measure/elapsed_time.h"
#include "measure/posix/descriptor.h"
#include "measure/posix/posix_file_system.h"
#include "measure/posix/storage_kind.h"
#include "measure/posix/system_calls.h"
#include "measure/posix/system_clock.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: lab_copy FROM TO\n";
    return 2;
  }
  const std::filesystem::path from = argv[1];
  const std::filesystem::path to = argv[2];
  std::cout << "from=" << StorageName(from) << "\n"
            << "to=" << StorageName(to.parent_path().empty() ? "." : to.parent_path()) << "\n";
  support::RecordingWindow window;
  window.SetPaths(from.string(), to.string());
  measure::PosixFileSystem fileSystem;
  measure::SystemClock clock;
  measure::MeasurementState state;
  try {
    measure::RunCopy(state, window, fileSystem, clock, {':', '.'});
  } catch (const std::exception& error) {
    std::cout << "error=" << error.what() << "\n";
    return 1;
  }
  const double seconds = measure::ElapsedToSeconds(state.EndTime - state.StartTime);
  std::cout << std::fixed << std::setprecision(3) << "seconds=" << seconds << "\n"
            << "mbps=" << static_cast<double>(state.SourceSize) / seconds / 1e6 << "\n"
            << "shown=" << window.Results().at(measure::Box::EditSpeed) << "\n";
  return 0;
}
