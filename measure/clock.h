// The clock port: where the copy run takes its wall-clock readings.
#pragma once

#include "measure/elapsed_time.h"

namespace measure {

/// A source of local wall-clock readings.
class Clock {
 public:
  virtual ~Clock() = default;
  /// The current local date and time, milliseconds truncated.
  virtual ClockReading Now() = 0;
};

/// The system's real-time clock in the local time zone.
class SystemClock final : public Clock {
 public:
  /// Reads CLOCK_REALTIME and breaks it down with localtime_r.
  ClockReading Now() override;
};

}  // namespace measure
