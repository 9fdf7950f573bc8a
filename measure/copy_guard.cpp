// The watcher process behind the copy guard.
#include "measure/copy_guard.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <utility>

namespace measure {
namespace {

// The most descriptors a watcher keeps besides its socket.
constexpr std::size_t kMostKept = 4;

// Closes every descriptor but the first count of kept: the watcher holds nothing else of this
// process (display connections, the source, sockets), so none stays open because of it.
void CloseAllBut(std::array<int, kMostKept + 1> kept, std::size_t count) {
  for (std::size_t i = 1; i < count; ++i) {
    for (std::size_t j = i; j > 0 && kept[j - 1] > kept[j]; --j) std::swap(kept[j - 1], kept[j]);
  }
  unsigned int from = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto fd = static_cast<unsigned int>(kept[i]);
    if (fd > from) ::close_range(from, fd - 1, 0);
    from = fd + 1;
  }
  ::close_range(from, UINT_MAX, 0);
}

// The watcher: says it is ready, then waits until its socket ends and undoes the copy unless it
// was let go first.
[[noreturn]] void Watch(int socket, const std::function<void()>& undo,
                        std::initializer_list<int> keep, const SystemCalls& calls) {
  // A logout signals the whole session: the watcher outlives this process to do its job.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::sigaction(signal, &ignore, nullptr);
  std::array<int, kMostKept + 1> kept{socket};
  std::size_t count = 1;
  for (const int fd : keep) {
    if (fd >= 0 && count < kept.size()) kept[count++] = fd;
  }
  CloseAllBut(kept, count);
  const char ready = 1;
  char letGo = 0;
  ssize_t got = calls.write(socket, &ready, 1);
  if (got == 1) {
    do {
      got = calls.read(socket, &letGo, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 0) undo();
  }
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

CopyGuard GuardCopy(const std::function<void()>& undo, std::initializer_list<int> keep,
                    const SystemCalls& calls) {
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
  char ready = 0;
  ssize_t got = 0;
  do {
    got = calls.read(guard.release_.get(), &ready, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) return {};
  return guard;
}

}  // namespace measure
