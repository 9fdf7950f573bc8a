// The whole-file copy the measurement times.
//
// The kernel moves the data with sendfile, which copies between any two file
// systems and never clones: a clone or a server-side copy would finish without
// moving the data, and the figure would stop being a transfer speed. Each call
// asks for all that is left, as cp does: copies of 3 GiB made in calls of
// 8 MiB took twice as long as in the kernel's largest calls (just under 2 GiB)
// on the virtual machines we measure on, and how far a long copy got is read
// from the size of its destination instead. Only where the kernel refuses
// sendfile for these files do we move the data ourselves. The copy never moves
// more than it is allowed, so a source that never ends (a pseudo file) cannot
// fill the disk.
#include "measure/posix/whole_file_copy.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace measure {
namespace {

std::size_t NextChunk(std::int64_t copied, std::int64_t limit, std::size_t largest) {
  return static_cast<std::size_t>(std::min<std::int64_t>(limit - copied, largest));
}

std::int64_t ReadWriteLoop(int inFd, int outFd, std::int64_t copied, std::int64_t limit,
                           const SystemCalls& calls, const CopyStop& stop) {
  const auto buffer = std::make_unique<char[]>(kFallbackBufferSize);
  while (copied < limit) {
    const ssize_t got =
        calls.read(inFd, buffer.get(), NextChunk(copied, limit, kFallbackBufferSize));
    ThrowIfStopped(stop);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw CopyDataFailure{errno, "read"};
    }
    if (got == 0) break;
    WriteAll(outFd, buffer.get(), static_cast<std::size_t>(got), calls, stop);
    copied += got;
  }
  return copied;
}

}  // namespace

void WriteAll(int fd, const char* data, std::size_t count, const SystemCalls& calls,
              const CopyStop& stop) {
  while (count > 0) {
    const ssize_t written = calls.write(fd, data, count);
    ThrowIfStopped(stop);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw CopyDataFailure{errno, "write"};
    }
    data += written;
    count -= static_cast<std::size_t>(written);
  }
}

void ThrowIfStopped(const CopyStop& stop) {
  if (stop.Requested()) throw CopyDataFailure{ECANCELED, "the stop"};
}

// Both descriptors advance with every call, so the fall-back carries on
// exactly where sendfile stopped. A stop interrupts the call under way, which
// then returns early; the request is seen right after.
std::int64_t CopyData(int inFd, int outFd, std::int64_t limit, const SystemCalls& calls,
                      const CopyStop& stop) {
  std::int64_t copied = 0;
  while (copied < limit) {
    // All that is left; the kernel moves what it can in one call.
    const ssize_t sent =
        calls.sendFile(outFd, inFd, nullptr, static_cast<std::size_t>(limit - copied));
    ThrowIfStopped(stop);
    if (sent > 0) {
      copied += sent;
      continue;
    }
    if (sent == 0) break;
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      return ReadWriteLoop(inFd, outFd, copied, limit, calls, stop);
    }
    throw CopyDataFailure{errno, "sendfile"};
  }
  return copied;
}

}  // namespace measure
