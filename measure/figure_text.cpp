// The figure texts: decimal counts and 15-digit throughput values.
//
// The throughput digits come from an 18-digit integer approximation of the
// value, computed in 80-bit extended arithmetic and then rounded half up to 15
// digits. That two-stage rounding decides the last digit in a few cases (a
// value just under a half at the 16th digit still goes up), so the steps are
// followed exactly rather than delegated to printf.
#include "measure/figure_text.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "measure/extended.h"

namespace measure {
namespace {

// Powers of ten as the nearest extended values; GCC rounds these literals
// correctly, and up to 10^27 they are exact.
constexpr std::array<Extended, 32> kSmallPowers = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L,
    1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L,
    1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L, 1e28L, 1e29L, 1e30L, 1e31L};
constexpr std::array<Extended, 11> kLargePowers = {1e0L,   1e32L,  1e64L,  1e96L,  1e128L, 1e160L,
                                                   1e192L, 1e224L, 1e256L, 1e288L, 1e320L};

constexpr std::uint64_t kFifteenDigits = 1'000'000'000'000'000;  // 10^15

// log10(2) as 19728 / 2^16 (0.301025..., just below it): the binary exponent
// times it estimates the decimal one without floating-point work.
constexpr int kLog10Of2Numerator = 19728;
constexpr int kLog10Of2Denominator = 65536;

// The significant digits a text keeps, and the digits N the value is first
// scaled to: three more, so that the rounding to 15 sees the digits after them.
constexpr int kKeptDigits = 15;
constexpr int kScaledDigits = 18;

// The decimal exponents e (the value is about 0.D x 10^e) written without an
// exponent: up to 15 whole digits, and down to three zeros after the separator.
constexpr int kLargestPlainExponent = 15;
constexpr int kSmallestPlainExponent = -3;

struct DecimalForm {
  std::uint64_t digits;  // D: 1 to 15 digits, no trailing zero
  int exponent;          // e: the value is about 0.D x 10^e
};

int FloorDiv(int numerator, int denominator) {
  int quotient = numerator / denominator;
  if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0))) --quotient;
  return quotient;
}

int FloorMod(int numerator, int denominator) {
  return numerator - FloorDiv(numerator, denominator) * denominator;
}

// |v| x 10^k, as the two roundings of a small and a large power.
Extended Scale(Extended magnitude, int k) {
  if (k >= 0) {
    Extended scaled = magnitude * kSmallPowers[FloorMod(k, 32)];
    if (k >= 32) scaled = scaled * kLargePowers[FloorDiv(k, 32)];
    return scaled;
  }
  const int m = -k;
  Extended scaled = magnitude / kSmallPowers[m % 32];
  if (m >= 32) scaled = scaled / kLargePowers[m / 32];
  return scaled;
}

int DigitCount(std::uint64_t n) {
  int count = 1;
  while (n >= 10) {
    n /= 10;
    ++count;
  }
  return count;
}

std::uint64_t PowerOfTen(int exponent) {
  std::uint64_t power = 1;
  while (exponent-- > 0) power *= 10;
  return power;
}

DecimalForm DecimalFormOf(double value) {
  const Extended magnitude = std::fabs(static_cast<Extended>(value));
  const int binaryExponent = std::ilogb(value);
  const int estimate = FloorDiv(binaryExponent * kLog10Of2Numerator, kLog10Of2Denominator) + 1;

  Extended x = std::nearbyint(Scale(magnitude, kScaledDigits - estimate));
  int exponent = estimate;
  if (x >= kSmallPowers[kScaledDigits]) {
    x = x / 10;
    exponent = estimate + 1;
  }
  const auto n = static_cast<std::uint64_t>(std::nearbyint(x));

  // The estimate can come out one too high for some tiny magnitudes, leaving N
  // with 17 digits; the exponent then follows N's own length so that the text
  // keeps the value's magnitude.
  const int length = DigitCount(n);
  exponent += length - kScaledDigits;
  std::uint64_t digits = n / PowerOfTen(length - kKeptDigits);
  if ((n / PowerOfTen(length - kKeptDigits - 1)) % 10 >= 5) ++digits;
  if (digits == kFifteenDigits) {
    digits /= 10;
    ++exponent;
  }
  while (digits % 10 == 0) digits /= 10;
  return {digits, exponent};
}

std::string Layout(bool negative, const DecimalForm& form, char decimalSeparator) {
  const std::string d = std::to_string(form.digits);
  const int e = form.exponent;
  std::string text = negative ? "-" : "";
  if (e > kLargestPlainExponent || e < kSmallestPlainExponent) {
    text += d[0];
    if (d.size() > 1) {
      text += decimalSeparator;
      text.append(d, 1);
    }
    text += 'E';
    text += std::to_string(e - 1);
  } else if (e <= 0) {
    text += '0';
    text += decimalSeparator;
    text.append(static_cast<std::size_t>(-e), '0');
    text += d;
  } else {
    const auto whole = static_cast<std::size_t>(e);
    if (d.size() <= whole) {
      text += d;
      text.append(whole - d.size(), '0');
    } else {
      text.append(d, 0, whole);
      text += decimalSeparator;
      text.append(d, whole);
    }
  }
  return text;
}

}  // namespace

std::string SizeText(std::int64_t count) { return std::to_string(count); }

std::string ThroughputText(double value, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  return Layout(std::signbit(value), DecimalFormOf(value), decimalSeparator);
}

}  // namespace measure
