// A system call of the copy that failed, as the port's units hand it on until it becomes the
// user's error.
#pragma once

#include <cerrno>

namespace measure {

/// A copy call that failed, with its errno; ECANCELED for a copy that was asked to stop.
struct CopyDataFailure {
  int errorNumber;
};

/// Throws CopyDataFailure with errno where a call returned other than 0.
inline void ThrowIfFailed(int result) {
  if (result != 0) throw CopyDataFailure{errno};
}

}  // namespace measure
