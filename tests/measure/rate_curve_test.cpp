// The rate curve of a copy: its points within their budget, its stretches, where the rate fell,
// and the texts made of them.
#include "measure/rate_curve.h"

#include <gtest/gtest.h>
#include <clocale>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "compiled_locale.h"
#include "measure/copy_progress.h"

namespace {

using measure::CurvePoint;
using measure::RateCurve;
using measure::RateFall;

constexpr double kMB = 1'000'000;
constexpr double kBeat = 0.1;

// A device going at a rate for a time.
struct Leg {
  double seconds;
  double rate;  // bytes per second
};

// Reads a copy that goes through the legs on the window's beat. The device's count moves in steps
// of the given bytes (0: every byte at once), as a written-through copy's does, which the beat sees
// late.
RateCurve CurveOf(const std::vector<Leg>& legs, double stepBytes) {
  RateCurve curve;
  double deviceSeconds = 0;
  double bytes = 0;
  double seconds = 0;
  for (const Leg& leg : legs) {
    const double legEnd = deviceSeconds + leg.seconds;
    while (seconds < legEnd) {
      seconds += kBeat;
      const double reached = bytes + leg.rate * (std::min(seconds, legEnd) - deviceSeconds);
      const double counted = stepBytes > 0 ? std::floor(reached / stepBytes) * stepBytes : reached;
      curve.Read(seconds, static_cast<std::int64_t>(counted));
      if (seconds >= legEnd) break;
    }
    bytes += leg.rate * leg.seconds;
    deviceSeconds = legEnd;
  }
  curve.Finish(deviceSeconds, static_cast<std::int64_t>(bytes));
  return curve;
}

struct FallCase {
  const char* name;
  std::vector<Leg> legs;
  double stepBytes;
  std::optional<double> fallAt;  // bytes
  double before;                 // bytes per second, where it fell
  double after;
};

void PrintTo(const FallCase& c, std::ostream* out) { *out << c.name; }

class RateFallTest : public testing::TestWithParam<FallCase> {};

TEST_P(RateFallTest, MarksWhereTheRateFellAndStayedDown) {
  const FallCase& c = GetParam();
  const RateCurve curve = CurveOf(c.legs, c.stepBytes);
  const std::optional<RateFall> fall = curve.Fall();
  ASSERT_EQ(fall.has_value(), c.fallAt.has_value());
  if (!fall) return;
  EXPECT_NEAR(static_cast<double>(fall->at.bytes), *c.fallAt, *c.fallAt * 0.05);
  EXPECT_NEAR(fall->before, c.before, c.before * 0.05);
  EXPECT_NEAR(fall->after, c.after, c.after * 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, RateFallTest,
    testing::Values(
        FallCase{"Steady", {{30, 20 * kMB}}, 0, std::nullopt, 0, 0},
        // A stick whose cache is full after 64 MB.
        FallCase{"Cache full", {{3.2, 20 * kMB}, {20, 4 * kMB}}, 0, 64 * kMB, 20 * kMB, 4 * kMB},
        // The same in the steps of an eighth of a second a written-through copy sends, seen on a
        // beat that does not match them.
        FallCase{"Cache full in steps",
                 {{3.2, 20 * kMB}, {20, 4 * kMB}},
                 2.5 * kMB,
                 64 * kMB,
                 20 * kMB,
                 4 * kMB},
        FallCase{"Late in a long copy",
                 {{600, 80 * kMB}, {300, 10 * kMB}},
                 0,
                 48'000 * kMB,
                 80 * kMB,
                 10 * kMB},
        // Slow for a while, and fast again: the rate did not stay down.
        FallCase{"Recovered", {{5, 20 * kMB}, {10, 4 * kMB}, {5, 20 * kMB}}, 0, std::nullopt, 0, 0},
        FallCase{"Down to two thirds", {{5, 30 * kMB}, {20, 20 * kMB}}, 0, std::nullopt, 0, 0},
        // The end stamp comes after the last byte: the close, the name, a share's commit.
        FallCase{"Steady with a tail", {{30, 10 * kMB}, {0.6, 0}}, 0, std::nullopt, 0, 0},
        FallCase{"Steady with a long tail", {{10, 10 * kMB}, {3, 0}}, 0, std::nullopt, 0, 0},
        FallCase{"Cache full with a tail",
                 {{3.2, 20 * kMB}, {20, 4 * kMB}, {2, 0}},
                 0,
                 64 * kMB,
                 20 * kMB,
                 4 * kMB},
        // One slow stretch at the very end.
        FallCase{"Slow last stretch", {{30, 20 * kMB}, {1.2, 4 * kMB}}, 0, std::nullopt, 0, 0},
        FallCase{"Slow last stretch in steps",
                 {{30, 20 * kMB}, {1.2, 4 * kMB}},
                 2.5 * kMB,
                 std::nullopt,
                 0,
                 0}),
    [](const testing::TestParamInfo<FallCase>& info) {
      std::string name;
      for (const char c : std::string(info.param.name)) {
        if (c != ' ') name += c;
      }
      return name;
    });

struct ExtremesCase {
  const char* name;
  std::vector<Leg> legs;
  double stepBytes;
  double slowest;  // bytes per second
  double fastest;
};

void PrintTo(const ExtremesCase& c, std::ostream* out) { *out << c.name; }

class RateExtremesTest : public testing::TestWithParam<ExtremesCase> {};

TEST_P(RateExtremesTest, TellsTheDevicesSlowestAndFastestRates) {
  const ExtremesCase& c = GetParam();
  const std::optional<measure::RateExtremes> extremes = CurveOf(c.legs, c.stepBytes).Extremes();
  ASSERT_TRUE(extremes.has_value());
  // A few per cent: the steps a stretch holds, seen on the beat.
  EXPECT_NEAR(extremes->slowest.Rate(), c.slowest, c.slowest * 0.07);
  EXPECT_NEAR(extremes->fastest.Rate(), c.fastest, c.fastest * 0.07);
  EXPECT_GE(extremes->slowest.to.seconds - extremes->slowest.from.seconds, 2.0);
  EXPECT_GE(extremes->fastest.to.seconds - extremes->fastest.from.seconds, 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, RateExtremesTest,
    testing::Values(
        // A stick held at 4.19 MB/s after its cache, written through in eighths of a second.
        ExtremesCase{"Held in steps",
                     {{3.2, 20.97 * kMB}, {30, 4.19 * kMB}},
                     4.19 * kMB / 8,
                     4.19 * kMB,
                     20.97 * kMB},
        ExtremesCase{"Steady with a tail", {{30, 10 * kMB}, {0.6, 0}}, 0, 10 * kMB, 10 * kMB},
        // The short slow end goes with the two seconds or less before it.
        ExtremesCase{"Slow last second", {{30, 20 * kMB}, {1.2, 4 * kMB}}, 0, 13 * kMB, 20 * kMB},
        ExtremesCase{"Shorter than two stretches", {{3, 10 * kMB}}, 0, 10 * kMB, 10 * kMB}),
    [](const testing::TestParamInfo<ExtremesCase>& info) {
      std::string name;
      for (const char c : std::string(info.param.name)) {
        if (c != ' ') name += c;
      }
      return name;
    });

TEST(RateCurveTest, KeepsItsBudgetOverManyGigabytes) {
  // Ten hours at 100 MB/s, 3.6 TB, read on every beat.
  constexpr double kRate = 100 * kMB;
  constexpr int kBeats = 360'000;
  RateCurve curve;
  for (int beat = 1; beat <= kBeats; ++beat) {
    curve.Read(beat * kBeat, static_cast<std::int64_t>(beat * kBeat * kRate));
    ASSERT_LE(curve.Points().size(), RateCurve::kPoints + 1) << "at beat " << beat;
  }
  const std::vector<CurvePoint>& points = curve.Points();
  EXPECT_GE(points.size(), RateCurve::kPoints / 2);
  EXPECT_EQ(points.front().seconds, 0);
  EXPECT_DOUBLE_EQ(points.back().seconds, kBeats * kBeat);
  // Merged points still give the rate between them.
  for (const measure::CurveStretch& stretch : curve.Stretches()) {
    EXPECT_NEAR(stretch.Rate(), kRate, kRate * 1e-6);
  }
}

TEST(RateCurveTest, FinishesWithTheCopysFigures) {
  RateCurve curve;
  curve.Read(0.1, 1'000'000);
  curve.Read(0.2, -1);         // unknown
  curve.Read(0.3, 1'000'000);  // no change
  curve.Read(1.0, 9'000'000);
  curve.Read(2.6, 20'000'000);  // past the end stamp on another clock
  EXPECT_FALSE(curve.Average());
  curve.Finish(2.5, 20'000'000);
  ASSERT_EQ(curve.Points().size(), 4U);
  EXPECT_DOUBLE_EQ(curve.Points()[1].seconds, 0.1);
  EXPECT_DOUBLE_EQ(curve.Points()[2].seconds, 1.0);
  EXPECT_DOUBLE_EQ(curve.Points()[3].seconds, 2.5);
  EXPECT_DOUBLE_EQ(*curve.Average(), 8'000'000);
  curve.Read(3.0, 30'000'000);
  EXPECT_EQ(curve.Points().size(), 4U);
}

TEST(RateCurveTest, ShortCopyKeepsNoCurve) {
  RateCurve curve;
  curve.Read(1.0, 5'000'000);
  curve.Finish(1.9, 9'000'000);
  EXPECT_TRUE(curve.Empty());
  EXPECT_FALSE(curve.Average());
  EXPECT_TRUE(curve.Stretches().empty());
}

TEST(RateCurveTest, SavesItsPointsAsCsv) {
  RateCurve curve;
  curve.Read(0.5, 1'000'000);
  curve.Read(2.0, 4'000'000);
  curve.Finish(2.5, 5'000'001);
  EXPECT_EQ(measure::CurveCsv(curve),
            "seconds,bytes,MB/s\n"
            "0.000,0,\n"
            "0.500,1000000,2.000\n"
            "2.000,4000000,2.000\n"
            "2.500,5000001,2.000\n");
}

// A locale that writes decimals with a comma changes neither the CSV, which spreadsheets and
// scripts read with a point and three fields, nor the figures given their separator.
TEST(RateCurveTest, WritesTheSameUnderCommaDecimalLocales) {
  for (const char* locale : {"de_DE", "fi_FI"}) {
    const support::CompiledLocale compiled(locale);
    if (!compiled.available()) GTEST_SKIP() << "localedef cannot build " << locale << " here";
    ASSERT_NE(std::setlocale(LC_ALL, compiled.name().c_str()), nullptr);
    RateCurve curve;
    curve.Read(0.1, 2'097'152);
    curve.Finish(2.5, 50'000'000);
    const std::string csv = measure::CurveCsv(curve);
    const std::string fall = measure::RateFallText({{3.2, 67'108'864}, 20.97e6, 4.194e6}, '.');
    const std::string rate = measure::RateText(20.97e6, 65, '.');
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(csv,
              "seconds,bytes,MB/s\n"
              "0.000,0,\n"
              "0.100,2097152,20.972\n"
              "2.500,50000000,19.960\n")
        << locale;
    EXPECT_EQ(fall, "67.1 MB の後 21.0 → 4.19 MB/秒") << locale;
    EXPECT_EQ(rate, "21.0 MegByte/sec、残り 1 分 5 秒") << locale;
  }
}

TEST(RateCurveTest, TellsTheFallInMegabytesOrGigabytes) {
  EXPECT_EQ(measure::RateFallText({{3.2, 67'108'864}, 20.97e6, 4.194e6}, '.'),
            "67.1 MB の後 21.0 → 4.19 MB/秒");
  EXPECT_EQ(measure::RateFallText({{30, 2'100'000'000}, 78e6, 14e6}, ','),
            "2,10 GB の後 78,0 → 14,0 MB/秒");
}

}  // namespace
