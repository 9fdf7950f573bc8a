// The self-pipe behind the termination signals.
#include "shell/vcl/session_end.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace vcl {
namespace {

constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};

// The write end of the socket, for the handler; -1 while no object takes the signals.
volatile sig_atomic_t writeEnd = -1;
std::array<struct sigaction, kSignals.size()> previous{};

sigset_t SignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kSignals) sigaddset(&set, signal);
  return set;
}

void OnSignal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  // A full socket already holds a request; this one adds nothing.
  if (writeEnd >= 0) (void)!::write(writeEnd, &byte, 1);
  errno = saved;
}

}  // namespace

SessionEndSignals::SessionEndSignals() {
  // Without a socket the signals keep their default handling: they end the program at once.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets_) == 0) {
    writeEnd = sockets_[1];
    notifier_ = std::make_unique<QSocketNotifier>(sockets_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SessionEndSignals::Drain);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      ::sigaction(kSignals[i], &action, &previous[i]);
    }
  }
  // Signals held back since the start arrive now.
  const sigset_t set = SignalSet();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

SessionEndSignals::~SessionEndSignals() {
  if (!notifier_) return;
  for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  writeEnd = -1;
  notifier_.reset();
  ::close(sockets_[0]);
  ::close(sockets_[1]);
}

void SessionEndSignals::Drain() {
  char bytes[64];
  while (::read(sockets_[0], bytes, sizeof bytes) > 0) {
  }
  emit Received();
}

void HoldSessionEndSignals() {
  const sigset_t set = SignalSet();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace vcl
