// Size and throughput texts, checked against the values they must produce to the byte.
#include "measure/figure_text.h"

#include <gtest/gtest.h>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "compiled_locale.h"
#include "measure/copy_run.h"

namespace {

using measure::SizeText;
using measure::ThroughputText;

TEST(SizeText, WritesPlainDecimalDigits) {
  const struct {
    std::int64_t count;
    const char* text;
  } cases[] = {
      {0, "0"},
      {104'857'600, "104857600"},
      {2'147'483'647, "2147483647"},
      {-1, "-1"},
      {-2'147'483'648LL, "-2147483648"},
      {5'000'000'000LL, "5000000000"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.count), c.text) << c.count;
}

struct ThroughputCase {
  double value;
  const char* text;
};

// The input in the fewest digits that read back as it, so that two inputs with one text tell
// apart.
std::string Exact(double value) {
  char text[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return std::signbit(value) && !std::string(text).starts_with("-") ? "-" + std::string(text)
                                                                    : std::string(text);
}

void PrintTo(const ThroughputCase& c, std::ostream* out) {
  *out << Exact(c.value) << " as " << c.text;
}

// A case's name is its input, spelt in the letters a test name may hold.
std::string NameOf(const testing::TestParamInfo<ThroughputCase>& info) {
  std::string name;
  for (const char c : Exact(info.param.value)) {
    if (c == '-') {
      name += "minus_";
    } else if (c == '.') {
      name += '_';
    } else if (c != '+') {
      name += c;
    }
  }
  return name;
}

class ThroughputTextTable : public testing::TestWithParam<ThroughputCase> {};

TEST_P(ThroughputTextTable, MatchesWithFullStop) {
  EXPECT_EQ(ThroughputText(GetParam().value, '.'), GetParam().text);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Values, ThroughputTextTable,
    testing::Values(
        ThroughputCase{12.5, "12.5"}, ThroughputCase{-12.5, "-12.5"}, ThroughputCase{100, "100"},
        ThroughputCase{1, "1"}, ThroughputCase{0.1, "0.1"}, ThroughputCase{0.0, "0"},
        ThroughputCase{-0.0, "0"}, ThroughputCase{1.0 / 3, "0.333333333333333"},
        ThroughputCase{2.0 / 3, "0.666666666666667"},
        ThroughputCase{8 * (1.0 / 3), "2.66666666666667"},
        ThroughputCase{12345678901234.5, "12345678901234.5"},
        ThroughputCase{999999999999999, "999999999999999"},
        ThroughputCase{100000000000000.5, "100000000000001"},
        // Just under a half at the 16th digit, but its 18-digit approximation
        // ends in 500, so it goes up.
        ThroughputCase{100.0000000000055, "100.000000000006"},
        ThroughputCase{999999999999999.5, "1E15"}, ThroughputCase{1e15, "1E15"},
        ThroughputCase{1234567890123456, "1.23456789012346E15"},
        ThroughputCase{123456789012345678.0, "1.23456789012346E17"},
        ThroughputCase{1.23e20, "1.23E20"}, ThroughputCase{1e100, "1E100"},
        ThroughputCase{0.001234, "0.001234"}, ThroughputCase{0.0001, "0.0001"},
        ThroughputCase{0.00012345, "0.00012345"}, ThroughputCase{0.00009999999999999999, "0.0001"},
        ThroughputCase{0.000095, "9.5E-5"}, ThroughputCase{0.00001, "1E-5"},
        ThroughputCase{0.000001, "1E-6"}, ThroughputCase{1.5e-7, "1.5E-7"},
        ThroughputCase{-1.5e-7, "-1.5E-7"},
        ThroughputCase{std::numeric_limits<double>::max(), "1.79769313486232E308"},
        ThroughputCase{std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        ThroughputCase{kInf, "INF"}, ThroughputCase{-kInf, "-INF"},
        ThroughputCase{std::numeric_limits<double>::quiet_NaN(), "NAN"},
        ThroughputCase{-std::numeric_limits<double>::quiet_NaN(), "NAN"},
        // The decimal exponent of the 18-digit estimate comes out one too high
        // here; the text must keep the value's true magnitude.
        ThroughputCase{std::ldexp(1.0, -877), "9.9241610332961E-265"}),
    NameOf);

TEST(ThroughputText, UsesTheDecimalSeparatorAndNothingElseChanges) {
  EXPECT_EQ(ThroughputText(12.5, ','), "12,5");
  EXPECT_EQ(ThroughputText(0.0001, ','), "0,0001");
  EXPECT_EQ(ThroughputText(1.5e-7, ','), "1,5E-7");
  EXPECT_EQ(ThroughputText(84.97374392220422, ','), "84,9737439222042");
  EXPECT_EQ(ThroughputText(1e15, ','), "1E15");
}

// A process locale that groups digits and writes decimals with a comma changes
// neither text: the separator is the one passed, and digits are never grouped.
TEST(FigureTexts, IgnoreTheProcessLocale) {
  const support::CompiledLocale finnish("fi_FI");
  if (!finnish.available()) GTEST_SKIP() << "localedef cannot build fi_FI.UTF-8 here";
  ASSERT_NE(std::setlocale(LC_ALL, finnish.name().c_str()), nullptr);
  const std::string size = SizeText(104'857'600);
  const std::string throughput = ThroughputText(1234567.5, '.');
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(size, "104857600");
  EXPECT_EQ(throughput, "1234567.5");
}

// Every decimal magnitude the doubles span reads back within 15 digits, which
// catches an exponent that drifts from the digits anywhere in the range.
TEST(ThroughputText, ReadsBackWithinFifteenDigitsAcrossTheWholeRange) {
  for (int exponent = -1074; exponent <= 1023; ++exponent) {
    for (double mantissa : {1.0, 1.2345678901234567, 1.9999999999999998}) {
      const double value = std::ldexp(mantissa, exponent);
      if (value == 0 || std::isinf(value)) continue;
      const std::string text = ThroughputText(value, '.');
      const long double back = std::strtold(text.c_str(), nullptr);
      EXPECT_NEAR(static_cast<double>(back / value), 1.0, 6e-15) << text << " for 2^" << exponent;
    }
  }
}

// Where only the texts are known, the values themselves are not compared.
constexpr double kTextOnly = std::numeric_limits<double>::quiet_NaN();

TEST(ThroughputOf, KeepsSixtyFourBitIntermediates) {
  const struct {
    std::int64_t size;
    double seconds;
    double megabytes;
    double megabits;
    const char* megabytesText;
    const char* megabitsText;
  } cases[] = {
      {1'000'000, 0.1, 10, 80, "10", "80"},
      {1'000'000, 0.104, 9.615384615384615, 76.92307692307692, "9.61538461538461",
       "76.9230769230769"},
      {104'857'600, 1.234, 84.97374392220422, 679.7899513776338, "84.9737439222042",
       "679.789951377634"},
      {734'003'200, 12.345, kTextOnly, kTextOnly, "59.457529364115", "475.66023491292"},
      {1'073'741'824, 10, 107.3741824, 858.9934592, "107.3741824", "858.9934592"},
      {0, 0.1, 0, 0, "0", "0"},
      {123, 0.1, 0.00123, 0.00984, "0.00123", "0.00984"},
      {10, 0.2, kTextOnly, kTextOnly, "5E-5", "0.0004"},
      {1, 1, 1e-6, 8e-6, "1E-6", "8E-6"},
      {2'147'483'647, 0.1, 21474.83647, 171798.69176, "21474.83647", "171798.69176"},
  };
  for (const auto& c : cases) {
    const measure::Throughput t = measure::ThroughputOf(c.size, c.seconds);
    if (!std::isnan(c.megabytes)) {
      EXPECT_EQ(t.megabytes, c.megabytes) << c.size << " in " << c.seconds;
      EXPECT_EQ(t.megabits, c.megabits) << c.size << " in " << c.seconds;
    }
    EXPECT_EQ(ThroughputText(t.megabytes, '.'), c.megabytesText);
    EXPECT_EQ(ThroughputText(t.megabits, '.'), c.megabitsText);
  }
}

}  // namespace
