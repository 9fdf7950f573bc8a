// The system calls the port makes on files, replaceable so that tests can make them fail.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <csignal>
#include <cstddef>
#include <ctime>

namespace measure {

/// Every system call of the file-system port: those through which it opens, inspects, copies,
/// syncs, restores and removes files, raises the file-size limit for a restore, times the steps
/// of a copy, handles the signals that interrupt a copy or would end the program, and starts the
/// process that guards an unfinished copy.
struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*fstat)(int fd, struct stat* status);
  int (*close)(int fd);
  ssize_t (*sendFile)(int outFd, int inFd, off_t* offset, std::size_t count);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  int (*syncFileRange)(int fd, off_t offset, off_t count, unsigned int flags);
  int (*fdatasync)(int fd);
  int (*fsync)(int fd);
  int (*syncfs)(int fd);
  int (*fadvise)(int fd, off_t offset, off_t count, int advice);
  int (*fstatfs)(int fd, struct statfs* status);
  int (*lstat)(const char* path, struct stat* status);
  int (*stat)(const char* path, struct stat* status);
  int (*statx)(int dirFd, const char* path, int flags, unsigned int mask, struct statx* status);
  int (*unlink)(const char* path);
  int (*fstatat)(int dirFd, const char* name, struct stat* status, int flags);
  int (*unlinkat)(int dirFd, const char* name, int flags);
  int (*openat)(int dirFd, const char* name, int flags, mode_t mode);
  int (*renameat2)(int fromDirFd, const char* from, int toDirFd, const char* to,
                   unsigned int flags);
  /// fcntl with an integer argument (0 for the commands that take none).
  int (*fcntl)(int fd, int command, int argument);
  int (*ftruncate)(int fd, off_t length);
  int (*linkat)(int fromDirFd, const char* from, int toDirFd, const char* to, int flags);
  off_t (*lseek)(int fd, off_t offset, int whence);
  /// ioctl with a pointer argument.
  int (*ioctl)(int fd, unsigned long request, void* argument);
  int (*fchmod)(int fd, mode_t mode);
  int (*futimens)(int fd, const timespec times[2]);
  uid_t (*geteuid)();
  int (*socketpair)(int domain, int type, int protocol, int ends[2]);
  ssize_t (*send)(int socket, const void* buffer, std::size_t count, int flags);
  int (*closeRange)(unsigned int first, unsigned int last, int flags);
  pid_t (*fork)();
  pid_t (*waitpid)(pid_t process, int* status, int options);
  int (*clockGettime)(clockid_t clock, timespec* now);
  int (*timerCreate)(clockid_t clock, sigevent* event, timer_t* timer);
  int (*timerSettime)(timer_t timer, int flags, const itimerspec* value, itimerspec* old);
  int (*timerDelete)(timer_t timer);
  int (*sigaction)(int signal, const struct sigaction* action, struct sigaction* old);
  pid_t (*setsid)();
  pid_t (*gettid)();
  int (*getrlimit)(int resource, rlimit* limit);
  int (*setrlimit)(int resource, const rlimit* limit);
};

/// The calls of the running system.
const SystemCalls& RealSystemCalls();

}  // namespace measure
