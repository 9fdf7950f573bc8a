// Our whole-file copy: the kernel moves every byte, a read/write loop only where it must.
#pragma once

#include <cstddef>
#include <cstdint>

#include "measure/system_calls.h"

namespace measure {

/// Size of the buffer of the read/write fall-back.
inline constexpr std::size_t kFallbackBufferSize = std::size_t{1} << 20;

/// A copy call that failed, with its errno.
struct CopyDataFailure {
  int errorNumber;
};

/// Moves the bytes from inFd's position onwards to outFd until the end of the input or limit
/// bytes; returns the number moved; throws CopyDataFailure.
std::int64_t CopyData(int inFd, int outFd, std::int64_t limit, const SystemCalls& calls);

}  // namespace measure
