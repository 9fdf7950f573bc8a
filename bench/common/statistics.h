// Summaries of repeated measurements, and the clock they are taken with.
#pragma once

#include <chrono>
#include <vector>

namespace bench {

/// The middle and the extremes of a series of samples.
struct Summary {
  double median;
  double minimum;
  double maximum;
};

/// Median (mean of the middle two for an even count), minimum and maximum of at least one sample.
Summary Summarise(std::vector<double> samples);

/// Seconds on the monotonic clock, from an arbitrary origin.
double MonotonicSeconds();
/// A moment on the same clock, in the same seconds.
double MonotonicSeconds(std::chrono::steady_clock::time_point at);

}  // namespace bench
