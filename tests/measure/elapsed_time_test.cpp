// Stamps, the elapsed time text and the elapsed seconds.
#include "measure/elapsed_time.h"

#include <gtest/gtest.h>
#include <cstdint>

#include "measure/errors.h"

namespace {

using measure::ClockReading;
using measure::ElapsedToSeconds;
using measure::StampOf;
using measure::TimeText;

ClockReading At(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour = 0,
                std::uint16_t minute = 0, std::uint16_t second = 0, std::uint16_t millisecond = 0) {
  return {year, month, day, hour, minute, second, millisecond};
}

// The elapsed value between a reading and one the given milliseconds later
// within the same day, as the copy run forms it from two stamps.
double ElapsedOf(std::int64_t milliseconds) {
  const ClockReading start = At(2026, 12, 16, 0, 0, 0, 0);
  const std::int64_t hour = milliseconds / 3'600'000 % 24;
  const std::int64_t minute = milliseconds / 60'000 % 60;
  const std::int64_t second = milliseconds / 1000 % 60;
  const auto end =
      At(2026, 12, static_cast<std::uint16_t>(16 + milliseconds / 86'400'000),
         static_cast<std::uint16_t>(hour), static_cast<std::uint16_t>(minute),
         static_cast<std::uint16_t>(second), static_cast<std::uint16_t>(milliseconds % 1000));
  return StampOf(end) - StampOf(start);
}

TEST(StampOf, CountsDaysFromTheEndOf1899) {
  EXPECT_EQ(StampOf(At(1899, 12, 30)), 0.0);
  EXPECT_EQ(StampOf(At(1900, 1, 1)), 2.0);
  EXPECT_EQ(StampOf(At(1899, 12, 29)), -1.0);
  EXPECT_EQ(StampOf(At(2000, 3, 1)), 36586.0);  // after 29 February of a 400-year leap year
  EXPECT_EQ(StampOf(At(1, 1, 1)), -693593.0);
  EXPECT_EQ(StampOf(At(9999, 12, 31)), 2958465.0);
  EXPECT_EQ(StampOf(At(1900, 1, 1, 12)), 2.5);
  EXPECT_EQ(StampOf(At(2026, 12, 16, 6, 0, 0, 1)),
            static_cast<double>(46372LL * 86'400'000 + 21'600'001) / 86'400'000);
}

TEST(StampOf, RefusesAYearBeyond9999) {
  try {
    StampOf(At(10000, 1, 1));
    FAIL() << "no error";
  } catch (const measure::EConvertError& error) {
    EXPECT_STREQ(error.what(), "日付に変換できない値が渡されました");
  }
  EXPECT_THROW(StampOf(At(0, 1, 1)), measure::EConvertError);
  EXPECT_THROW(StampOf(At(2023, 2, 29)), measure::EConvertError);
}

struct ElapsedCase {
  std::int64_t milliseconds;
  const char* text;
  double seconds;
};

void PrintTo(const ElapsedCase& c, std::ostream* out) {
  *out << c.milliseconds << " ms as " << c.text;
}

class ElapsedTable : public testing::TestWithParam<ElapsedCase> {};

TEST_P(ElapsedTable, TextAndSecondsAgree) {
  const double elapsed = ElapsedOf(GetParam().milliseconds);
  EXPECT_EQ(TimeText(elapsed, ':'), GetParam().text);
  EXPECT_EQ(ElapsedToSeconds(elapsed), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Durations, ElapsedTable,
    testing::Values(ElapsedCase{0, "00:00:00.00", 0}, ElapsedCase{5, "00:00:00.05", 0.005},
                    ElapsedCase{50, "00:00:00.50", 0.05}, ElapsedCase{99, "00:00:00.99", 0.099},
                    ElapsedCase{100, "00:00:00.100", 0.1}, ElapsedCase{500, "00:00:00.500", 0.5},
                    ElapsedCase{1000, "00:00:01.00", 1}, ElapsedCase{1118, "00:00:01.118", 1.118},
                    ElapsedCase{1234, "00:00:01.234", 1.234},
                    ElapsedCase{61'050, "00:01:01.50", 61.05},
                    ElapsedCase{3'725'500, "01:02:05.500", 3725.5},
                    ElapsedCase{86'399'999, "23:59:59.999", 86399.999},
                    ElapsedCase{86'400'000, "00:00:00.00", 0},
                    ElapsedCase{90'000'500, "01:00:00.500", 3600.5}),
    // A case's name is its input: a whole day and none show the same text.
    [](const testing::TestParamInfo<ElapsedCase>& info) {
      return std::to_string(info.param.milliseconds) + "_ms";
    });

TEST(ElapsedToSeconds, IsTheDoubleNearestTheMillisecondCount) {
  int multipliedMisses = 0;
  for (std::int64_t ms = 0; ms < 86'400'000; ms += 997) {
    const double elapsed = ElapsedOf(ms);
    const double nearest = static_cast<double>(ms) / 1000.0;
    EXPECT_EQ(ElapsedToSeconds(elapsed), nearest) << ms;
    if (elapsed * 86'400.0 != nearest) ++multipliedMisses;
  }
  // For many of these durations the elapsed days multiplied out to seconds is
  // not the nearest double, so a conversion that did only that would fail above.
  EXPECT_GT(multipliedMisses, 1000);
}

TEST(Elapsed, StampsCarryTheDateAndTheWallClock) {
  const struct {
    ClockReading start, end;
    const char* text;
    double seconds;
  } cases[] = {
      // across midnight, the end of a month and of a year
      {At(2026, 12, 16, 23, 59, 59, 900), At(2026, 12, 17, 0, 0, 0, 100), "00:00:00.200", 0.2},
      {At(2024, 2, 29, 23, 59, 59, 900), At(2024, 3, 1, 0, 0, 0, 100), "00:00:00.200", 0.2},
      {At(2026, 12, 31, 23, 59, 59, 900), At(2027, 1, 1, 0, 0, 0, 100), "00:00:00.200", 0.2},
      // the clock put forward by an hour during a 2 s copy, and back
      {At(2026, 3, 1, 1, 59, 59, 0), At(2026, 3, 1, 3, 0, 1, 0), "01:00:02.00", 3602},
      {At(2026, 3, 1, 2, 59, 59, 0), At(2026, 3, 1, 2, 0, 1, 0), "00:59:58.00", 3598},
      // put back by 1.5 s during a copy that took no measurable time
      {At(2026, 3, 1, 12, 0, 1, 500), At(2026, 3, 1, 12, 0, 0, 0), "00:00:01.500", 1.5},
      // the same reading a whole day apart, in year 9999 where doubles are coarsest
      {At(9999, 12, 30, 12, 0, 0, 1), At(9999, 12, 31, 12, 0, 0, 2), "00:00:00.01", 0.001},
  };
  for (const auto& c : cases) {
    const double elapsed = StampOf(c.end) - StampOf(c.start);
    EXPECT_EQ(TimeText(elapsed, ':'), c.text);
    EXPECT_EQ(ElapsedToSeconds(elapsed), c.seconds) << c.text;
  }
}

TEST(TimeText, WritesTheTimeSeparatorButKeepsTheFullStop) {
  EXPECT_EQ(TimeText(ElapsedOf(1234), '.'), "00.00.01.234");
  EXPECT_EQ(ElapsedToSeconds(ElapsedOf(1234)), 1.234);
  EXPECT_EQ(measure::FormatElapsed("h n s zz", ElapsedOf(3'725'005), ':'), "1 2 5 05");
}

}  // namespace
