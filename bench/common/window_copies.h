// Copy runs as the program's window makes them, for the benchmarks: whole, and stopped midway.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace bench {

/// One copy run as the window makes it, with the real file system and clock; returns the time
/// between its stamps.
double CopyAsTheWindowDoes(const std::filesystem::path& from, const std::filesystem::path& to);

/// What a stopped copy run is told: the share of the file on the device when it is stopped and,
/// where the device is to slow down first, how it slows down and how long after that the stop
/// comes.
struct StopPlan {
  double share;
  std::function<void()> slowDown = {};
  std::chrono::milliseconds afterSlowing{0};
};

/// One stopped copy run: seconds from the request to the end of the timed part and to the end of
/// the run.
struct StopSample {
  double untilEnded;
  double untilReturned;
};

/// Runs a copy as the window does (the timed part on a thread of its own) and stops it as the
/// window does when Esc is pressed: the request is made once; throws bench::Failure where the
/// copy ended first or left its partial copy behind.
StopSample StopOnce(const std::filesystem::path& from, const std::filesystem::path& to,
                    const StopPlan& plan);

}  // namespace bench
