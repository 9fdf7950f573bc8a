// The progress of a running copy from its readings: the percent, the rate over the last two
// seconds, the time left at it, and the text the window shows of them.
#include "measure/copy_progress.h"

#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace {

using measure::CopyProgress;
using measure::RateText;

constexpr std::int64_t kMB = 1'000'000;

struct Readings {
  const char* name;
  std::int64_t total;
  std::vector<std::pair<double, std::int64_t>> readings;  // seconds, bytes
  int percent;
  std::optional<double> rate;  // bytes per second
  std::optional<double> secondsLeft;
};

void PrintTo(const Readings& c, std::ostream* out) { *out << c.name; }

class CopyProgressTest : public testing::TestWithParam<Readings> {};

TEST_P(CopyProgressTest, TellsPercentRateAndTimeLeft) {
  const Readings& c = GetParam();
  CopyProgress progress(c.total);
  for (const auto& [seconds, bytes] : c.readings) progress.Read(seconds, bytes);
  EXPECT_EQ(progress.Percent(), c.percent);
  EXPECT_GE(progress.Share() * 100, c.percent - 1e-9);
  EXPECT_LT(progress.Share() * 100, c.percent + 1);
  ASSERT_EQ(progress.Rate().has_value(), c.rate.has_value());
  if (c.rate) {
    EXPECT_DOUBLE_EQ(*progress.Rate(), *c.rate);
  }
  ASSERT_EQ(progress.SecondsLeft().has_value(), c.secondsLeft.has_value());
  if (c.secondsLeft) {
    EXPECT_DOUBLE_EQ(*progress.SecondsLeft(), *c.secondsLeft);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readings, CopyProgressTest,
    testing::Values(
        Readings{"Nothing read yet", 100 * kMB, {}, 0, std::nullopt, std::nullopt},
        // Whole percent, never rounded up: 99.9 % is not yet done.
        Readings{"Within the first second",
                 100 * kMB,
                 {{0.5, 37'900'000}},
                 37,
                 std::nullopt,
                 std::nullopt},
        Readings{"At the first second",
                 100 * kMB,
                 {{0.5, 5 * kMB}, {1.0, 10 * kMB}},
                 10,
                 10.0 * kMB,
                 9.0},
        Readings{"Almost done", 1000, {{1.5, 999}}, 99, 666.0, 1 / 666.0},
        Readings{"Done", 1000, {{1.5, 1000}}, 100, 1000.0 / 1.5, 0.0},
        // The rate is that of the last two seconds: a device that slowed down shows its new speed.
        Readings{"Slowed down",
                 100 * kMB,
                 {{1, 20 * kMB}, {2, 40 * kMB}, {3, 42 * kMB}, {4, 44 * kMB}},
                 44,
                 2.0 * kMB,
                 28.0},
        // Readings between lie inside the span: the last one at least two seconds old begins it.
        Readings{"Uneven beat",
                 100 * kMB,
                 {{0.9, 9 * kMB}, {1.3, 13 * kMB}, {3.0, 30 * kMB}, {3.2, 31 * kMB}},
                 31,
                 22.0 * kMB / 2.3,
                 69.0 * 2.3 / 22.0},
        Readings{
            "Unknown counts left out", 100 * kMB, {{1, 10 * kMB}, {1.5, -1}}, 10, 10.0 * kMB, 9.0},
        // A device that stalls has a rate of 0 and no time left.
        Readings{"Stalled", 100 * kMB, {{1, 0}, {2, 0}}, 0, 0.0, std::nullopt},
        // A count beyond the size (a source that grew) is shown as done.
        Readings{"Beyond the size", 10, {{1, 11}}, 100, 11.0, 0.0},
        Readings{"Empty source", 0, {{1, 0}}, 0, 0.0, std::nullopt}),
    [](const testing::TestParamInfo<Readings>& info) {
      std::string name;
      for (const char c : std::string(info.param.name)) {
        if (c != ' ') name += c;
      }
      return name;
    });

TEST(RateText, ShowsThreeDigitsAndTheTimeLeftRoundedUp) {
  const struct {
    double bytesPerSecond;
    std::optional<double> secondsLeft;
    char decimalSeparator;
    const char* text;
  } cases[] = {
      {12'345'678, 17.2, '.', "12.3 MegByte/sec、残り 18 秒"},
      {1'234'567, 59.5, ',', "1,23 MegByte/sec、残り 1 分 0 秒"},
      {9'994'000, 185, '.', "9.99 MegByte/sec、残り 3 分 5 秒"},
      {9'995'000, 3599.2, '.', "10.0 MegByte/sec、残り 1 時間 0 分"},
      {99'950'000, 3600, '.', "100 MegByte/sec、残り 1 時間 0 分"},
      {1'234'567'890, 7384, '.', "1235 MegByte/sec、残り 2 時間 4 分"},
      {0, std::nullopt, '.', "0.00 MegByte/sec"},
      {20'000, 0, '.', "0.02 MegByte/sec、残り 0 秒"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RateText(c.bytesPerSecond, c.secondsLeft, c.decimalSeparator), c.text)
        << c.bytesPerSecond << " B/s";
  }
}

}  // namespace
