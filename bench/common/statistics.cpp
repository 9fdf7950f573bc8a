// Median, minimum and maximum, and the monotonic clock.
#include "bench/common/statistics.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace bench {

// Sorts its own copy of the samples, so the extremes stand at the ends and the caller's order is
// kept: 4, 1, 3, 2 gives median 2.5, minimum 1, maximum 4. The clock functions below give seconds
// meant for subtracting.
Summary Summarise(std::vector<double> samples) {
  if (samples.empty()) throw std::invalid_argument("no samples to summarise");
  std::sort(samples.begin(), samples.end());
  const std::size_t middle = samples.size() / 2;
  const double median =
      samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
  return {median, samples.front(), samples.back()};
}

double MonotonicSeconds() { return MonotonicSeconds(std::chrono::steady_clock::now()); }

double MonotonicSeconds(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

}  // namespace bench
