// Fuzzes the figure texts: every double and every count must give a text that reads back.
//
// The input's first eight bytes are the bits of a double, the next eight those
// of a count; shorter inputs are padded with zeros. A finding prints the value
// in hexadecimal floating point and aborts, which libFuzzer reports and saves.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "measure/figure_text.h"

namespace {

// The 15 digits are rounded once from an 18-digit approximation, so the text
// lies within half a unit of the 15th digit, plus a hair for the approximation.
constexpr long double kRelativeTolerance = 5.01e-15L;

[[noreturn]] void Fail(const char* problem, const std::string& input, const std::string& text) {
  std::fprintf(stderr, "figure text fault: %s: %s gives \"%s\"\n", problem, input.c_str(),
               text.c_str());
  std::abort();
}

std::string HexOf(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

void CheckThroughputText(double value, char separator) {
  const std::string text = measure::ThroughputText(value, separator);
  const std::string input = HexOf(value) + " with '" + separator + "'";
  if (text.size() > 22) Fail("longer than 22 characters", input, text);
  if (std::isnan(value)) {
    if (text != "NAN") Fail("a NaN is not NAN", input, text);
    return;
  }
  if (std::isinf(value)) {
    if (text != (value < 0 ? "-INF" : "INF")) Fail("an infinity is not [-]INF", input, text);
    return;
  }
  std::string readable = text;
  for (char& c : readable) {
    const bool allowed = (c >= '0' && c <= '9') || c == '-' || c == 'E' || c == separator;
    if (!allowed) Fail("a character outside digits, '-', 'E' and the separator", input, text);
    if (c == separator) c = '.';
  }
  char* end = nullptr;
  const long double back = std::strtold(readable.c_str(), &end);
  if (readable.empty() || *end != '\0') Fail("does not read back as a number", input, text);
  const long double exact = value;
  if (std::fabs(back - exact) > kRelativeTolerance * std::fabs(exact)) {
    Fail("reads back outside the 15-digit precision", input, text);
  }
}

void CheckSizeText(std::int64_t count) {
  const std::string text = measure::SizeText(count);
  const std::string input = std::to_string(count);
  if (text.size() > 20) Fail("longer than 20 characters", input, text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool allowed = (text[i] >= '0' && text[i] <= '9') || (i == 0 && text[i] == '-');
    if (!allowed) Fail("a character outside the digits and a leading '-'", input, text);
  }
  std::int64_t back = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
  if (error != std::errc() || end != text.data() + text.size() || back != count) {
    Fail("does not read back exactly", input, text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
  double value;
  std::int64_t count;
  std::memcpy(&value, bytes, sizeof value);
  std::memcpy(&count, bytes + 8, sizeof count);
  CheckThroughputText(value, '.');
  CheckThroughputText(value, ',');
  CheckSizeText(count);
  return 0;
}
