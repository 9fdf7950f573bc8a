// The clock port over the system's real-time clock.
#pragma once

#include "measure/clock.h"

namespace measure {

/// The system's real-time clock in the local time zone.
class SystemClock final : public Clock {
 public:
  /// The wall-clock time now in the local time zone, to the millisecond.
  ClockReading Now() override;
};

}  // namespace measure
