// A system call of the copy that failed, as the port's units hand it on until it becomes the
// user's error.
#pragma once

#include <cerrno>
#include <string>

namespace measure {

/// A copy call that failed, with its errno; ECANCELED for a copy that was asked to stop.
struct CopyDataFailure {
  CopyDataFailure(int errorNumber, const char* call) : errorNumber(errorNumber), call(call) {}

  int errorNumber;
  /// The call that failed, as its manual page names it ("fdatasync"), or "the stop"; for
  /// reports, never part of the user's message.
  const char* call;
};

/// Throws CopyDataFailure with errno and the call's name where a call returned other than 0.
inline void ThrowIfFailed(int result, const char* call) {
  if (result != 0) throw CopyDataFailure{errno, call};
}

/// The failure as a report names it: the call and its errno's name ("fdatasync: EIO").
std::string FailureDetail(const CopyDataFailure& failure);

}  // namespace measure
