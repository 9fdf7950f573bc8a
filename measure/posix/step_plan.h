// How much of a copy in steps goes to the device or the server in one step: what it takes in a
// fraction of a second at the rate it has shown, and never more than a slowed-down stick takes in
// half a second.
#pragma once

#include <cstdint>

namespace measure {

/// The first step: small enough for the slowest device we measure, which takes an eighth of a
/// second for it at 1 MiB/s.
inline constexpr std::int64_t kFirstStep = std::int64_t{128} << 10;
/// The smallest step; steps are whole multiples of it, so that no page is written twice and every
/// step of a direct copy is aligned as the device needs.
inline constexpr std::int64_t kStepUnit = std::int64_t{64} << 10;
/// The largest step onto a device, which is all of the copy a stop waits for: a stick that has
/// just fallen from 150 to 5 MiB/s, as fast sticks do once their own cache is full, writes it in
/// under half a second, however fast it was a moment before. Requests of this size keep a disk
/// at 400 MiB/s as busy as dd's 4 MiB.
inline constexpr std::int64_t kLargestStep = std::int64_t{2} << 20;
/// The largest step onto a share, whose client sends a step in requests of its own size.
inline constexpr std::int64_t kLargestShareStep = std::int64_t{16} << 20;
/// The time a step should take the device, so that a stop or the last sync waits for little.
inline constexpr std::int64_t kStepNanoseconds = 125'000'000;

/// The sizes of a copy's steps, from the rate the device or the server showed for the last one.
class StepPlan {
 public:
  /// Steps grow to at most largest bytes, a multiple of kStepUnit.
  explicit StepPlan(std::int64_t largest) : largest_(largest) {}
  /// Bytes of the next step.
  std::int64_t Next() const { return next_; }
  /// The device took nanoseconds for a whole step of bytes. The next step is sized by that rate,
  /// but grows to at most twice the last, since a rate measured over a short step says little.
  void Took(std::int64_t bytes, std::int64_t nanoseconds);

 private:
  std::int64_t largest_;
  std::int64_t next_ = kFirstStep;
};

}  // namespace measure
