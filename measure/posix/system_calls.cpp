// The running system's calls behind the seam.
#include "measure/posix/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

namespace measure {
namespace {

// open is variadic, so its address does not fit a table member with a fixed mode; this wrapper
// gives it one. The kernel looks at mode only with O_CREAT or O_TMPFILE.
int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
// The struct keyword is required here, since a function of the same name hides the type.
int SystemFstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int SystemClose(int fd) { return ::close(fd); }
// With a null offset, as CopyData passes, the kernel reads from inFd's own position and advances
// it, which lets the read/write loop take over midway. With an offset given, that position would
// stay put.
ssize_t SystemSendFile(int outFd, int inFd, off_t* offset, std::size_t count) {
  return ::sendfile(outFd, inFd, offset, count);
}
ssize_t SystemRead(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
// May take fewer bytes than count, so WriteAll calls it again for the rest.
ssize_t SystemWrite(int fd, const void* buffer, std::size_t count) {
  return ::write(fd, buffer, count);
}
// Writes back pages only: neither the file's size nor the device's own cache is flushed, so a data
// sync must still follow before the data counts as durable. A count of 0 reaches to the end of the
// file.
int SystemSyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) {
  return ::sync_file_range(fd, offset, count, flags);
}
int SystemFdatasync(int fd) { return ::fdatasync(fd); }
int SystemFsync(int fd) { return ::fsync(fd); }
int SystemSyncfs(int fd) { return ::syncfs(fd); }
// posix_fadvise returns its error instead of setting errno; the seam sets errno like the others.
int SystemFadvise(int fd, off_t offset, off_t count, int advice) {
  // On a pipe, for instance, the call returns ESPIPE, and the caller sees -1 with errno set to
  // ESPIPE. A count of 0 means up to the end of the file, which is how Drop(0, 0) covers the whole
  // copy.
  const int error = ::posix_fadvise(fd, offset, count, advice);
  if (error == 0) return 0;
  errno = error;
  return -1;
}
int SystemFstatfs(int fd, struct statfs* status) { return ::fstatfs(fd, status); }
int SystemLstat(const char* path, struct stat* status) { return ::lstat(path, status); }
int SystemStat(const char* path, struct stat* status) { return ::stat(path, status); }
int SystemStatx(int dirFd, const char* path, int flags, unsigned int mask, struct statx* status) {
  return ::statx(dirFd, path, flags, mask, status);
}
int SystemUnlink(const char* path) { return ::unlink(path); }
int SystemFstatat(int dirFd, const char* name, struct stat* status, int flags) {
  return ::fstatat(dirFd, name, status, flags);
}
int SystemUnlinkat(int dirFd, const char* name, int flags) {
  return ::unlinkat(dirFd, name, flags);
}
int SystemOpenat(int dirFd, const char* name, int flags, mode_t mode) {
  return ::openat(dirFd, name, flags, mode);
}
// With RENAME_NOREPLACE an existing target gives EEXIST instead of being overwritten; a file
// system that does not support a flag answers EINVAL.
int SystemRenameat2(int fromDirFd, const char* from, int toDirFd, const char* to,
                    unsigned int flags) {
  return ::renameat2(fromDirFd, from, toDirFd, to, flags);
}
// Commands that take a pointer, such as the record locks, cannot go through this signature.
int SystemFcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int SystemFtruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int SystemLinkat(int fromDirFd, const char* from, int toDirFd, const char* to, int flags) {
  return ::linkat(fromDirFd, from, toDirFd, to, flags);
}
off_t SystemLseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int SystemIoctl(int fd, unsigned long request, void* argument) {
  return ::ioctl(fd, request, argument);
}
int SystemFchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
// times[0] is the access time and times[1] the modification time; null sets both to now.
int SystemFutimens(int fd, const timespec times[2]) { return ::futimens(fd, times); }
uid_t SystemGeteuid() { return ::geteuid(); }
int SystemSocketpair(int domain, int type, int protocol, int ends[2]) {
  return ::socketpair(domain, type, protocol, ends);
}
ssize_t SystemSend(int socket, const void* buffer, std::size_t count, int flags) {
  return ::send(socket, buffer, count, flags);
}
// last is included in the range.
int SystemCloseRange(unsigned int first, unsigned int last, int flags) {
  return ::close_range(first, last, flags);
}
// The child has only the calling thread, so locks held by other threads stay locked in it.
pid_t SystemFork() { return ::fork(); }
pid_t SystemWaitpid(pid_t process, int* status, int options) {
  return ::waitpid(process, status, options);
}
int SystemClockGettime(clockid_t clock, timespec* now) { return ::clock_gettime(clock, now); }
int SystemTimerCreate(clockid_t clock, sigevent* event, timer_t* timer) {
  return ::timer_create(clock, event, timer);
}
// A zero it_value disarms the timer.
int SystemTimerSettime(timer_t timer, int flags, const itimerspec* value, itimerspec* old) {
  return ::timer_settime(timer, flags, value, old);
}
int SystemTimerDelete(timer_t timer) { return ::timer_delete(timer); }
int SystemSigaction(int signal, const struct sigaction* action, struct sigaction* old) {
  return ::sigaction(signal, action, old);
}
// Fails with EPERM for a process group leader, which a freshly forked child is not.
pid_t SystemSetsid() { return ::setsid(); }
pid_t SystemGettid() { return ::gettid(); }
int SystemGetrlimit(int resource, rlimit* limit) {
  // glibc declares the parameter as an enum for C++, and an int does not convert to one
  // implicitly; the cast lets the table keep plain int.
  return ::getrlimit(static_cast<__rlimit_resource_t>(resource), limit);
}
int SystemSetrlimit(int resource, const rlimit* limit) {
  return ::setrlimit(static_cast<__rlimit_resource_t>(resource), limit);
}

}  // namespace

const SystemCalls& RealSystemCalls() {
  // Built at compile time, so the first call runs no initialisation and the reference stays valid
  // for the whole program. The designated initialisers must follow the member order of
  // SystemCalls, and a member left out would be a null pointer that crashes when called.
  static constexpr SystemCalls calls{
      .open = SystemOpen,
      .fstat = SystemFstat,
      .close = SystemClose,
      .sendFile = SystemSendFile,
      .read = SystemRead,
      .write = SystemWrite,
      .syncFileRange = SystemSyncFileRange,
      .fdatasync = SystemFdatasync,
      .fsync = SystemFsync,
      .syncfs = SystemSyncfs,
      .fadvise = SystemFadvise,
      .fstatfs = SystemFstatfs,
      .lstat = SystemLstat,
      .stat = SystemStat,
      .statx = SystemStatx,
      .unlink = SystemUnlink,
      .fstatat = SystemFstatat,
      .unlinkat = SystemUnlinkat,
      .openat = SystemOpenat,
      .renameat2 = SystemRenameat2,
      .fcntl = SystemFcntl,
      .ftruncate = SystemFtruncate,
      .linkat = SystemLinkat,
      .lseek = SystemLseek,
      .ioctl = SystemIoctl,
      .fchmod = SystemFchmod,
      .futimens = SystemFutimens,
      .geteuid = SystemGeteuid,
      .socketpair = SystemSocketpair,
      .send = SystemSend,
      .closeRange = SystemCloseRange,
      .fork = SystemFork,
      .waitpid = SystemWaitpid,
      .clockGettime = SystemClockGettime,
      .timerCreate = SystemTimerCreate,
      .timerSettime = SystemTimerSettime,
      .timerDelete = SystemTimerDelete,
      .sigaction = SystemSigaction,
      .setsid = SystemSetsid,
      .gettid = SystemGettid,
      .getrlimit = SystemGetrlimit,
      .setrlimit = SystemSetrlimit,
  };
  return calls;
}

}  // namespace measure
