// Our whole-file copy: the kernel moves every byte, a read/write loop only where it must.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "measure/posix/copy_failure.h"
#include "measure/posix/copy_stop.h"
#include "measure/posix/system_calls.h"

namespace measure {

/// Size of the buffer of the read/write fall-back.
inline constexpr std::size_t kFallbackBufferSize = std::size_t{1} << 20;

/// Moves the bytes from inFd's position onwards to outFd until the end of the input or limit
/// bytes; returns the number moved; throws CopyDataFailure, also once stop is requested.
std::int64_t CopyData(int inFd, int outFd, std::int64_t limit, const SystemCalls& calls,
                      const CopyStop& stop);

/// Writes all count bytes of data to fd, going on after a short or interrupted write; throws
/// CopyDataFailure, also once stop is requested.
void WriteAll(int fd, const char* data, std::size_t count, const SystemCalls& calls,
              const CopyStop& stop);

/// Throws CopyDataFailure{ECANCELED} where the copy was asked to stop.
void ThrowIfStopped(const CopyStop& stop);

}  // namespace measure
