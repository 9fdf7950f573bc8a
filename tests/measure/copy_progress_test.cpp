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
        // Read ten times a second, the rate is that of the last two seconds: a device that slowed
        // down shows its new speed.
        Readings{"Slowed down",
                 100 * kMB,
                 {{0.1, 2 * kMB},
                  {1.0, 20 * kMB},
                  {1.1, 20'200'000},
                  {2.0, 22 * kMB},
                  {2.9, 23'800'000},
                  {3.0, 24 * kMB}},
                 24,
                 2.0 * kMB,
                 38.0},
        // A slow device reached every three seconds keeps its rate between two steps, and the
        // rate is taken over three steps, however long they took.
        Readings{"Between two slow steps",
                 100 * kMB,
                 {{3, 60'000}, {6, 120'000}, {9, 180'000}, {12, 240'000}, {14, 240'000}},
                 0,
                 20'000.0,
                 (100.0 * kMB - 240'000) / 20'000},
        // Once the next step is overdue, the rate falls with each moment it is late.
        Readings{"A step overdue",
                 100 * kMB,
                 {{3, 60'000}, {6, 120'000}, {9, 180'000}, {12, 240'000}, {16, 240'000}},
                 0,
                 180'000.0 / 10,
                 (100.0 * kMB - 240'000) / 18'000},
        Readings{
            "Unknown counts left out", 100 * kMB, {{1, 10 * kMB}, {1.5, -1}}, 10, 10.0 * kMB, 9.0},
        // Nothing arrived since the start: no rate, rather than 0.
        Readings{"Nothing arrived", 100 * kMB, {{1, 0}, {2, 0}}, 0, std::nullopt, std::nullopt},
        // A count beyond the size (a source that grew) is shown as done.
        Readings{"Beyond the size", 10, {{1, 11}}, 100, 11.0, 0.0},
        Readings{"Empty source", 0, {{1, 0}}, 0, std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<Readings>& info) {
      std::string name;
      for (const char c : std::string(info.param.name)) {
        if (c != ' ') name += c;
      }
      return name;
    });

// Stalled once nothing arrived for some seconds and for several of the steps' usual gaps; a slow
// device whose steps come seconds apart is not.
TEST(CopyProgress, TellsAStallFromASlowDevice) {
  const struct {
    const char* name;
    std::vector<std::pair<double, std::int64_t>> readings;
    bool stalled;
  } cases[] = {
      {"fast, then nothing for 4 s", {{0.1, kMB}, {1, 10 * kMB}, {5, 10 * kMB}}, true},
      {"fast, then nothing for 3 s", {{0.1, kMB}, {1, 10 * kMB}, {4, 10 * kMB}}, false},
      {"nothing at all for 4 s", {{4, 0}}, true},
      {"steps 3 s apart, 5 s since the last", {{3, 1}, {6, 2}, {11, 2}}, false},
      {"steps 3 s apart, 9 s since the last", {{3, 1}, {6, 2}, {15, 2}}, true},
  };
  for (const auto& c : cases) {
    CopyProgress progress(100 * kMB);
    for (const auto& [seconds, bytes] : c.readings) progress.Read(seconds, bytes);
    EXPECT_EQ(progress.Stalled(), c.stalled) << c.name;
    if (c.stalled) {
      EXPECT_FALSE(progress.Rate()) << c.name;
    }
  }
}

// Each time left shown lies within a fifth (or two seconds) of the one before, less the time
// since; none without a time left, and the next one then starts afresh.
TEST(SteadyTimeLeft, HoldsEachFigureNearTheOneBefore) {
  measure::SteadyTimeLeft steady;
  EXPECT_EQ(steady.Show(1, 100.0), 100.0);
  EXPECT_EQ(steady.Show(2, 98.0), 98.0);
  EXPECT_DOUBLE_EQ(*steady.Show(3, 300.0), 97 * 1.2);
  EXPECT_DOUBLE_EQ(*steady.Show(4, 10.0), 97 * 1.2 * 0.8 - 0.8);
  EXPECT_EQ(steady.Show(5, std::nullopt), std::nullopt);
  EXPECT_EQ(steady.Show(6, 5.0), 5.0);
  EXPECT_EQ(steady.Show(7, 0.5), 2.0);
}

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
      {20'000, 359'940, '.', "0.02 MegByte/sec、残り 99 時間 59 分"},
      {20'000, 359'941, '.', "0.02 MegByte/sec、残り 100 時間以上"},
      {0, std::nullopt, '.', "0.00 MegByte/sec"},
      {20'000, 0, '.', "0.02 MegByte/sec、残り 0 秒"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RateText(c.bytesPerSecond, c.secondsLeft, c.decimalSeparator), c.text)
        << c.bytesPerSecond << " B/s";
  }
}

}  // namespace
