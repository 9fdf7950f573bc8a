// The size and throughput figures as the texts the window shows.
#pragma once

#include <cstdint>
#include <string>

namespace measure {

/// The count in plain decimal digits, "-" before a negative one, never grouped.
std::string SizeText(std::int64_t count);

/// At most 15 significant digits, fixed or with a decimal exponent, "INF"/"NAN" for specials.
std::string ThroughputText(double value, char decimalSeparator);

}  // namespace measure
