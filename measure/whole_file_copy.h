// Our whole-file copy: the kernel moves every byte, a read/write loop only where it must.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <string>

namespace measure {

/// The system calls the copy makes, replaceable so that tests can make them fail.
struct CopyCalls {
  ssize_t (*sendFile)(int outFd, int inFd, off_t* offset, std::size_t count);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
};

/// The calls of the running system.
const CopyCalls& SystemCopyCalls();

/// Size of the buffer of the read/write fall-back.
inline constexpr std::size_t kFallbackBufferSize = std::size_t{1} << 20;

/// Copies fromPath onto toPath (created with the source's permission bits, or an existing
/// entry truncated); on failure removes a destination it created and throws ECopyError.
void CopyWholeFile(const std::string& fromPath, const std::string& toPath,
                   const CopyCalls& calls = SystemCopyCalls());

/// The reason for errno in the user's words, for the copy failure message.
std::string ReasonText(int errorNumber);

}  // namespace measure
