// The clock port over the system's real-time clock.
#pragma once

#include "measure/clock.h"

namespace measure {

/// The system's real-time clock in the local time zone.
class SystemClock final : public Clock {
 public:
  /// Reads CLOCK_REALTIME and breaks it down with localtime_r.
  ClockReading Now() override;
};

}  // namespace measure
