// The running system's calls behind the seam.
#include "measure/system_calls.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace measure {
namespace {

// open itself is variadic; this fixed signature always passes a mode, which the kernel ignores
// unless the flags can create a file, so OpenSource passes 0.
int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int SystemFstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int SystemClose(int fd) { return ::close(fd); }
// With a null offset the kernel reads from inFd's own position and advances it; a call may move
// fewer bytes than count.
ssize_t SystemSendFile(int outFd, int inFd, off_t* offset, std::size_t count) {
  return ::sendfile(outFd, inFd, offset, count);
}
ssize_t SystemRead(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
ssize_t SystemWrite(int fd, const void* buffer, std::size_t count) {
  return ::write(fd, buffer, count);
}

}  // namespace

const SystemCalls& RealSystemCalls() {
  // Static, so the returned reference outlives the call; the entries are matched by position.
  static constexpr SystemCalls calls{SystemOpen,     SystemFstat, SystemClose,
                                     SystemSendFile, SystemRead,  SystemWrite};
  return calls;
}

}  // namespace measure
