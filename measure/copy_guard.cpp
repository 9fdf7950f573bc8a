// The watcher process behind the copy guard.
#include "measure/copy_guard.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <utility>

namespace measure {
namespace {

// Closes every descriptor but the two: the watcher holds nothing else of this process (display
// connections, the source, sockets), so none stays open because of it.
void CloseAllBut(int first, int second) {
  const auto one = static_cast<unsigned int>(first);
  const auto other = static_cast<unsigned int>(second);
  const auto [low, high] = std::minmax(one, other);
  if (low > 0) ::close_range(0, low - 1, 0);
  if (high > low + 1) ::close_range(low + 1, high - 1, 0);
  ::close_range(high + 1, UINT_MAX, 0);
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

// The watcher: says it is ready, then waits until its socket ends and undoes the copy unless it
// was let go first.
[[noreturn]] void Watch(int socket, const std::function<void()>& undo, int keep,
                        const SystemCalls& calls) {
  // A logout signals the whole session: the watcher outlives this process to do its job.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::sigaction(signal, &ignore, nullptr);
  CloseAllBut(socket, keep);
  const char ready = 1;
  if (calls.write(socket, &ready, 1) == 1 && ReadByte(socket, calls) == 0) undo();
  // Straight to the kernel: nothing of this copy of the process may run its exit handlers.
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
  // A watcher that is gone already reads nothing; the wait below ends it all the same.
  (void)!calls_->write(release_.get(), &letGo, 1);
  release_ = Descriptor(-1);
  while (calls_->waitpid(watcher_, nullptr, 0) < 0 && errno == EINTR) {
  }
  watcher_ = -1;
}

CopyGuard GuardCopy(const std::function<void()>& undo, int keep, const SystemCalls& calls) {
  int ends[2] = {-1, -1};
  if (calls.socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
  Descriptor ours(ends[0]);
  Descriptor theirs(ends[1]);
  const pid_t watcher = calls.fork();
  if (watcher < 0) return {};
  if (watcher == 0) Watch(theirs.get(), undo, keep, calls);
  theirs = Descriptor(-1);
  CopyGuard guard(std::move(ours), watcher, calls);
  // Its start is over before the copy's: it takes no time from between the stamps.
  if (ReadByte(guard.release_.get(), calls) != 1) return {};
  return guard;
}

}  // namespace measure
