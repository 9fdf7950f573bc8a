// The system clock reads local wall-clock time, not UTC, to the truncated millisecond.
#include "measure/posix/system_clock.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <ctime>

namespace {

std::int64_t RealtimeMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// The tests run with TZ=Asia/Tokyo, nine hours ahead of UTC all year round:
// the reading, taken back to UTC, lies between two readings of the real-time
// clock truncated to the millisecond.
TEST(SystemClock, ReadsTheLocalTimeOfTheTimeZoneToTheMillisecond) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::int64_t before = RealtimeMilliseconds();
    const measure::ClockReading reading = measure::SystemClock().Now();
    const std::int64_t after = RealtimeMilliseconds();
    std::tm local{};
    local.tm_year = reading.year - 1900;
    local.tm_mon = reading.month - 1;
    local.tm_mday = reading.day;
    local.tm_hour = reading.hour;
    local.tm_min = reading.minute;
    local.tm_sec = reading.second;
    const std::int64_t asUtc =
        (std::int64_t{timegm(&local)} - 9 * 3600) * 1000 + reading.millisecond;
    EXPECT_GE(asUtc, before);
    EXPECT_LE(asUtc, after);
  }
}

}  // namespace
