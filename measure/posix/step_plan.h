// How much of a written-through copy goes to the device in one step: what it takes in a fraction
// of a second at the rate it has shown.
#pragma once

#include <cstdint>

namespace measure {

/// The first step: small enough for the slowest device we measure, which takes an eighth of a
/// second for it at 1 MiB/s.
inline constexpr std::int64_t kFirstStep = std::int64_t{128} << 10;
/// The smallest step; steps are whole multiples of it, so that no page is written twice.
inline constexpr std::int64_t kStepUnit = std::int64_t{64} << 10;
/// The largest step: the two steps on their way are all of the copy that waits in memory.
inline constexpr std::int64_t kLargestStep = std::int64_t{16} << 20;
/// The time a step should take the device, so that a stop or the last sync waits for no more than
/// two of them.
inline constexpr std::int64_t kStepNanoseconds = 125'000'000;

/// The sizes of a written-through copy's steps, from the rate the device showed for the last one.
class StepPlan {
 public:
  /// Bytes of the next step.
  std::int64_t Next() const { return next_; }
  /// The device took nanoseconds for a whole step of bytes. The next step is sized by that rate,
  /// but grows to at most twice the last, since a rate measured over a short step says little.
  void Took(std::int64_t bytes, std::int64_t nanoseconds);

 private:
  std::int64_t next_ = kFirstStep;
};

}  // namespace measure
