// The system clock reads local wall-clock time, not UTC.
#include "measure/clock.h"

#include <gtest/gtest.h>
#include <ctime>

namespace {

// The tests run with TZ=Asia/Tokyo, nine hours ahead of UTC all year round.
TEST(SystemClock, ReadsTheLocalTimeOfTheTimeZone) {
  const std::time_t before = std::time(nullptr);
  const measure::ClockReading reading = measure::SystemClock().Now();
  const std::time_t after = std::time(nullptr);
  if (before != after) GTEST_SKIP() << "the second changed during the reading";
  std::tm utc{};
  gmtime_r(&before, &utc);
  EXPECT_EQ(reading.hour, (utc.tm_hour + 9) % 24);
  EXPECT_EQ(reading.minute, utc.tm_min);
  EXPECT_EQ(reading.second, utc.tm_sec);
  EXPECT_LT(reading.millisecond, 1000);
  EXPECT_GE(reading.year, 2026);
}

}  // namespace
