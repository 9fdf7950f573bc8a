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

}  // namespace measure
