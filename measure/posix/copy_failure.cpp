// How a report names a failed call of the copy.
#include "measure/posix/copy_failure.h"

#include <string.h>

namespace measure {

std::string FailureDetail(const CopyDataFailure& failure) {
  const char* name = strerrorname_np(failure.errorNumber);
  return std::string(failure.call) + ": " +
         (name != nullptr ? std::string(name) : "errno " + std::to_string(failure.errorNumber));
}

}  // namespace measure
