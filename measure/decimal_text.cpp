// Fixed decimals through std::to_chars, which reads no locale, unlike printf once Qt has set one.
#include "measure/decimal_text.h"

#include <algorithm>
#include <charconv>

namespace measure {

std::string FixedDecimals(double value, int decimals, char decimalSeparator) {
  // Room for the 309 whole digits of the largest double and the decimals asked for.
  std::string text(320 + static_cast<std::size_t>(std::max(decimals, 0)), '\0');
  const std::to_chars_result written = std::to_chars(text.data(), text.data() + text.size(), value,
                                                     std::chars_format::fixed, decimals);
  text.resize(static_cast<std::size_t>(written.ptr - text.data()));
  std::replace(text.begin(), text.end(), '.', decimalSeparator);
  return text;
}

}  // namespace measure
