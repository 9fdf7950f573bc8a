// The watcher process behind the copy guard.
//
// The watcher is a fork of a process with threads: until it ends it may only
// make system calls, on data laid out before the fork, and must not allocate,
// lock or run anything of the parent's. It leaves the program's session and
// process group, so that a signal to the group (Ctrl+\ in the terminal, a
// job-control signal, the SIGKILL a process manager or a closing terminal
// emulator may send the group) does not reach it, and ignores what a logout
// sends the whole session: only a SIGKILL of the watcher itself (or a power
// cut) defeats it.
#include "measure/posix/copy_guard.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <utility>

namespace measure {
namespace {

// Descriptors past this are not closed one by one where close_range is refused.
constexpr rlim_t kMostClosedOneByOne = rlim_t{1} << 20;

// Closes every descriptor but the kept ones (-1 keeps nothing): the watcher
// holds nothing else of this process (display connections, the source,
// sockets), so none stays open because of it. Where close_range is refused
// (before Linux 5.9, under some sandboxes' filters) they go one by one.
void CloseAllBut(std::array<int, 4> kept, const SystemCalls& calls) {
  std::sort(kept.begin(), kept.end());
  bool refused = false;
  unsigned int from = 0;
  for (const int fd : kept) {
    if (fd < 0 || static_cast<unsigned int>(fd) < from) continue;
    if (static_cast<unsigned int>(fd) > from) {
      refused = calls.closeRange(from, static_cast<unsigned int>(fd) - 1, 0) != 0 || refused;
    }
    from = static_cast<unsigned int>(fd) + 1;
  }
  refused = calls.closeRange(from, UINT_MAX, 0) != 0 || refused;
  if (!refused) return;
  rlimit limit{};
  const rlim_t last = calls.getrlimit(RLIMIT_NOFILE, &limit) == 0
                          ? std::min(limit.rlim_cur, kMostClosedOneByOne)
                          : kMostClosedOneByOne;
  for (rlim_t fd = 0; fd < last; ++fd) {
    if (std::find(kept.begin(), kept.end(), static_cast<int>(fd)) == kept.end()) {
      calls.close(static_cast<int>(fd));
    }
  }
}

// One byte from the socket: 1 once it came, 0 once the other end is closed, -1 on an error.
ssize_t ReadByte(int socket, const SystemCalls& calls) {
  char byte = 0;
  ssize_t got = 0;
  do {
    got = calls.read(socket, &byte, 1);
  } while (got < 0 && errno == EINTR);
  return got;
}

// Puts a removal on the device as the copy's name is put there: its folder synced, or the whole
// file system where the folder cannot be synced on its own.
void SyncRemoval(const GuardedCopy& copy, const SystemCalls& calls) {
  if (copy.syncedFolder >= 0 && (calls.fsync(copy.syncedFolder) == 0 || errno != EINVAL)) return;
  (void)!calls.syncfs(copy.keep);
}

// Removes the file the run created under each name that still stands for it
// (the one it was made under, or the one it was given once complete); empties
// the file of the user's that it wrote into. On external storage a device
// pulled before its cache is written out would keep the removed file.
void Undo(const GuardedCopy& copy, const SystemCalls& calls) {
  if (copy.folder < 0) {
    (void)!calls.ftruncate(copy.keep, 0);
    return;
  }
  bool removed = false;
  for (const char* name : {copy.name, copy.renamedTo}) {
    struct stat entry {};
    if (name != nullptr && calls.fstatat(copy.folder, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        entry.st_dev == copy.device && entry.st_ino == copy.inode) {
      removed = calls.unlinkat(copy.folder, name, 0) == 0 || removed;
    }
  }
  if (removed && copy.writtenThrough) SyncRemoval(copy, calls);
}

// The watcher: says it is ready, then waits until its socket ends and undoes
// the copy unless it was let go first. The program's end of the socket goes
// first of all: a watcher that held it would never see it close.
[[noreturn]] void Watch(int socket, int programsEnd, const GuardedCopy& copy,
                        const SystemCalls& calls) {
  calls.close(programsEnd);
  calls.setsid();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) {
    calls.sigaction(signal, &ignore, nullptr);
  }
  CloseAllBut({socket, copy.keep, copy.folder, copy.syncedFolder}, calls);
  const char ready = 1;
  if (calls.write(socket, &ready, 1) == 1 && ReadByte(socket, calls) == 0) Undo(copy, calls);
  // Straight to the kernel: nothing of this copy of the process may run its exit handlers. The
  // one call the seam does not carry: a fake of it would return into a copy of the program.
  ::syscall(SYS_exit_group, 0);
  __builtin_unreachable();
}

}  // namespace

CopyGuard::CopyGuard(Descriptor release, pid_t watcher, const SystemCalls& calls)
    : release_(std::move(release)), watcher_(watcher), calls_(&calls) {}

CopyGuard::CopyGuard(CopyGuard&& other) noexcept
    : release_(std::move(other.release_)), watcher_(other.watcher_), calls_(other.calls_) {
  other.watcher_ = -1;
}

CopyGuard& CopyGuard::operator=(CopyGuard&& other) noexcept {
  if (this != &other) {
    LetGo();
    release_ = std::move(other.release_);
    watcher_ = other.watcher_;
    calls_ = other.calls_;
    other.watcher_ = -1;
  }
  return *this;
}

CopyGuard::~CopyGuard() { LetGo(); }

void CopyGuard::LetGo() noexcept {
  if (watcher_ <= 0) return;
  const char letGo = 1;
  // A watcher that is gone (killed from a task manager, by the OOM killer)
  // reads nothing, and the socket would raise SIGPIPE, ending the program;
  // the wait below ends it all the same.
  (void)!calls_->send(release_.get(), &letGo, 1, MSG_NOSIGNAL);
  release_ = Descriptor(-1);
  while (calls_->waitpid(watcher_, nullptr, 0) < 0 && errno == EINTR) {
  }
  watcher_ = -1;
}

CopyGuard GuardCopy(const GuardedCopy& copy, const SystemCalls& calls) {
  int ends[2] = {-1, -1};
  if (calls.socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
  Descriptor ours(ends[0], calls);
  Descriptor theirs(ends[1], calls);
  const pid_t watcher = calls.fork();
  if (watcher < 0) return {};
  if (watcher == 0) Watch(theirs.get(), ours.get(), copy, calls);
  theirs = Descriptor(-1);
  CopyGuard guard(std::move(ours), watcher, calls);
  // The watcher is ready before the copy begins: its start takes nothing from the time between
  // the stamps.
  if (ReadByte(guard.release_.get(), calls) != 1) return {};
  return guard;
}

}  // namespace measure
