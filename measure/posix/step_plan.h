// How much of a written-through copy goes to the device in one step, and in what parts: what it
// takes in a fraction of a second at the rate it has shown.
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
/// The rate from which a device is sent whole steps: a disk that fast needs a deep queue to keep
/// its rate, and does not fall to a stick's rate; a stick may fall twentyfold once its own cache
/// is full.
inline constexpr double kWholeStepsBytesPerSecond = 100e6;
/// The smallest step whose rate tells that a device that has been slower is that fast: a stick's
/// cache, and the block throttle, pass a few MiB at once.
inline constexpr std::int64_t kTellingStep = std::int64_t{4} << 20;
/// The most a slower device may have on its way: what it takes half a second for at 1 MiB/s, so
/// that a stick that has just fallen to that rate still stops within a second.
inline constexpr std::int64_t kMostInFlight = std::int64_t{512} << 10;
/// The parts a slower device's steps are sent on in, a stop looked for between them.
inline constexpr std::int64_t kPart = kMostInFlight / 4;

/// The sizes of a written-through copy's steps, from the rate the device showed for the last one.
class StepPlan {
 public:
  /// Bytes of the next step.
  std::int64_t Next() const { return next_; }
  /// Whether the next step goes to the device in parts of kPart, with no more than InFlight() on
  /// its way; else it goes whole once written, and the step before it is awaited then. Steps go
  /// whole until one shows less than a fast disk's rate, and then in parts until one of
  /// kTellingStep or more shows that rate again.
  bool InParts() const { return inParts_; }
  /// Bytes that may be on their way where the steps go in parts: a step, so that with the next
  /// one written no more than two wait in memory, as with whole steps; yet no more than
  /// kMostInFlight.
  std::int64_t InFlight() const { return std::min(next_, kMostInFlight); }
  /// The device took nanoseconds for a whole step of bytes. The next step is sized by that rate,
  /// but grows to at most twice the last, since a rate measured over a short step says little.
  void Took(std::int64_t bytes, std::int64_t nanoseconds);

 private:
  std::int64_t next_ = kFirstStep;
  bool inParts_ = false;
};

}  // namespace measure
