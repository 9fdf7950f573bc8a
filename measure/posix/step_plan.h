// How much of a written-through copy goes to the device in one step: what it takes in a fraction
// of a second at the rate it has shown.
#pragma once

#include <algorithm>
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
/// What may be sent on to the device and not yet be on it, where a step is larger: what the
/// slowest device we measure (1 MiB/s) takes half a second for, so that a stick that just fell to
/// that rate from up to 16 MiB/s or so still stops within a second.
inline constexpr std::int64_t kMostInFlight = std::int64_t{512} << 10;

/// The sizes of a written-through copy's steps, from the rate the device showed for the last one.
class StepPlan {
 public:
  /// Bytes of the next step.
  std::int64_t Next() const { return next_; }
  /// Bytes that may be on their way to the device: a step, yet no more than kMostInFlight or a
  /// quarter of a step (what the device writes in 1/32 s), whichever is more, so that a device
  /// that slows down is left little of what was sent at its old rate, and a fast one is kept busy.
  std::int64_t InFlight() const { return std::min(next_, std::max(kMostInFlight, next_ / 4)); }
  /// Bytes of the next part sent on to the device: a quarter of what may be on its way, in whole
  /// units.
  std::int64_t Part() const { return std::max(InFlight() / 4 / kStepUnit * kStepUnit, kStepUnit); }
  /// The device took nanoseconds for a whole step or part of bytes. The next step is sized by
  /// that rate at once, but grows to at most twice the last, since a rate measured over a short
  /// step says little.
  void Took(std::int64_t bytes, std::int64_t nanoseconds);

 private:
  std::int64_t next_ = kFirstStep;
};

}  // namespace measure
