// Step sizes by the device's rate, in whole units, between the smallest and the largest.
#include "measure/posix/step_plan.h"

#include <algorithm>

namespace measure {

void StepPlan::Took(std::int64_t bytes, std::int64_t nanoseconds) {
  // In long double: a large step in a short time overflows 64 bits when scaled.
  const long double byRate =
      static_cast<long double>(bytes) * kStepNanoseconds / std::max<std::int64_t>(nanoseconds, 1);
  const std::int64_t grown = std::min(2 * next_, largest_);
  const std::int64_t size =
      byRate >= static_cast<long double>(grown) ? grown : static_cast<std::int64_t>(byRate);
  next_ = std::max(size / kStepUnit * kStepUnit, kStepUnit);
}

}  // namespace measure
