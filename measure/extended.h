// The 80-bit extended format our figures are computed in.
#pragma once

#include <limits>

namespace measure {

/// The extended type: x87 80-bit on x86-64, with its 64-bit significand.
using Extended = long double;

static_assert(std::numeric_limits<Extended>::digits == 64,
              "the figures need long double with a 64-bit significand (x86-64 x87 format)");
static_assert(std::numeric_limits<Extended>::round_style == std::round_to_nearest);

}  // namespace measure
