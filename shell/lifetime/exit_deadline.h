// A time limit on the last steps of a program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lifetime {

/// Ends the process with an exit code if the object still lives when a time limit is up.
///
/// What runs while it lives may wait without end, such as a platform plugin's teardown waiting
/// for its own event thread, or the close of a file on a file system that stopped answering.
/// The process then ends at once with the code (no exit handlers, no destructors), so what may
/// still run by then must be something the program can leave unfinished.
class ExitDeadline {
 public:
  /// Starts the clock.
  ExitDeadline(int exitCode, std::chrono::milliseconds limit);
  /// Stops the clock; the process goes on.
  ~ExitDeadline();

  ExitDeadline(const ExitDeadline&) = delete;
  ExitDeadline& operator=(const ExitDeadline&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread watch_;
};

}  // namespace lifetime
