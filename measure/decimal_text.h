// Numbers with a fixed count of decimals, written the same way whatever the process's locale.
#pragma once

#include <string>

namespace measure {

/// The value rounded to the given decimals, with the separator between its whole and its
/// decimals, never grouped: 20.967 at three decimals with ',' is "20,967" in every locale.
std::string FixedDecimals(double value, int decimals, char decimalSeparator);

}  // namespace measure
