// The file-system port over POSIX.
#include "file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "descriptor.h"
#include "errors.h"
#include "whole_file_copy.h"

namespace measure {
namespace {

[[noreturn]] void ThrowCannotOpen(const std::string& path) {
  throw EFOpenError(FormatMessage("ファイル %s は開けません", {path}));
}

// While we hold a lease, another opener makes the kernel signal us with SIGIO,
// whose default action would end the program; for that short time it is ignored.
class IgnoredLeaseBreak {
 public:
  IgnoredLeaseBreak() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGIO, &ignore, &previous_);
  }
  IgnoredLeaseBreak(const IgnoredLeaseBreak&) = delete;
  IgnoredLeaseBreak& operator=(const IgnoredLeaseBreak&) = delete;
  ~IgnoredLeaseBreak() { ::sigaction(SIGIO, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

// A write lease is granted only while no other descriptor has the file open,
// which is how we tell that the file is not in use elsewhere. Where the kernel
// refuses leases for another reason (someone else's file, a file system
// without leases) that check is not available and the open goes ahead.
bool HeldOpenElsewhere(int fd) {
  IgnoredLeaseBreak ignoreBreak;
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return errno == EAGAIN;
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return false;
}

}  // namespace

bool PosixFileSystem::FileExists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

void PosixFileSystem::DeleteFile(const std::string& path) { ::unlink(path.c_str()); }

SourceInfo PosixFileSystem::OpenForSize(const std::string& path) {
  // Non-blocking, so that a FIFO or a device never hangs the window.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) ThrowCannotOpen(path);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) ThrowCannotOpen(path);
  if (HeldOpenElsewhere(file.get())) ThrowCannotOpen(path);
  return {static_cast<std::int64_t>(status.st_size), status.st_dev, status.st_ino};
}

bool PosixFileSystem::IsSameFile(const std::string& path, const SourceInfo& file) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && status.st_dev == file.device &&
         status.st_ino == file.inode;
}

void PosixFileSystem::CopyFile(const std::string& fromPath, const std::string& toPath) {
  CopyWholeFile(fromPath, toPath);
}

}  // namespace measure
