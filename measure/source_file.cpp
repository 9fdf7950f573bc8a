// Opening the source: a regular file, not open elsewhere, read through the one descriptor sized.
#include "measure/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <csignal>

#include "measure/errors.h"
#include "measure/ignored_signal.h"
#include "measure/messages.h"

namespace measure {
namespace {

[[noreturn]] void ThrowCannotOpen(const std::string& path) {
  throw EFOpenError(CannotOpenMessage(path));
}

// A write lease is granted only while no other descriptor has the file open,
// which is how we tell that the file is not in use elsewhere. Where the kernel
// refuses leases for another reason (someone else's file, a file system
// without leases) that check is not available and the open goes ahead. While
// we hold the lease, another opener makes the kernel signal us with SIGIO,
// whose default action would end the program; for that short time it is ignored.
bool HeldOpenElsewhere(int fd, const SystemCalls& calls) {
  const IgnoredSignal ignoreBreak(SIGIO);
  if (calls.fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return errno == EAGAIN;
  calls.fcntl(fd, F_SETLEASE, F_UNLCK);
  return false;
}

SourceInfo InfoOf(const struct stat& status) {
  return {static_cast<std::int64_t>(status.st_size),
          status.st_dev,
          status.st_ino,
          status.st_nlink,
          status.st_mtim,
          static_cast<mode_t>(status.st_mode & 0777)};
}

}  // namespace

SourceFile OpenSource(const std::string& path, const SystemCalls& calls) {
  // Non-blocking, so that a FIFO or a device never hangs the window.
  Descriptor file(calls.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
  if (file.get() < 0) ThrowCannotOpen(path);
  struct stat status {};
  if (calls.fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) ThrowCannotOpen(path);
  if (HeldOpenElsewhere(file.get(), calls)) ThrowCannotOpen(path);
  // A regular file: from here on the descriptor reads like any other.
  const int flags = calls.fcntl(file.get(), F_GETFL, 0);
  if (flags < 0 || calls.fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ThrowCannotOpen(path);
  }
  return {path, std::move(file), InfoOf(status)};
}

nlink_t LinkCount(const SourceFile& source, const SystemCalls& calls) {
  struct stat status {};
  if (calls.fstat(source.descriptor.get(), &status) != 0) return source.info.links;
  return status.st_nlink;
}

}  // namespace measure
