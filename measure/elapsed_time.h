// Wall-clock stamps as date-time values, and the elapsed time as a text and as seconds.
#pragma once

#include <cstdint>
#include <string>

#include "measure/errors.h"

namespace measure {

/// The local date and time to the millisecond, as the clock reports it.
struct ClockReading {
  std::uint16_t year, month, day, hour, minute, second, millisecond;
};

/// Days since 30 December 1899 plus the time of day; throws EConvertError outside years 1..9999.
double StampOf(const ClockReading& reading);

/// The elapsed value (days) by the pattern "hh:nn:ss.zz", ":" written as timeSeparator.
std::string TimeText(double elapsed, char timeSeparator);

/// The elapsed value as whole milliseconds in seconds, the double nearest the exact count / 1000.
double ElapsedToSeconds(double elapsed);

/// The elapsed value formatted by a pattern of the runs h, hh, n, nn, s, ss, zz and ":".
std::string FormatElapsed(const std::string& pattern, double elapsed, char timeSeparator);

}  // namespace measure
