// The termination signals, read from a signalfd by the event loop of the thread that takes them.
//
// The three signals stay blocked in every thread for the whole run: HoldSessionEndSignals blocks
// them before the program starts any thread, and a thread inherits the mask of the thread that
// starts it, so every thread Qt or the copy starts later has them blocked as well. A signal that
// every thread blocks stays pending for the process, where the signalfd hands it to the event
// loop; no handler ever runs, and no thread is ever interrupted by one. Unblocking them only
// around the main thread's event loop would leave them open in every thread started from that
// loop (the copy's worker, Qt's D-Bus thread, pool threads) unless each blocked them first.
#include "shell/lifetime/session_end.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <tuple>

namespace lifetime {
namespace {

constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};

sigset_t SignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

SessionEndSignals::SessionEndSignals() {
  static_assert(kSignals.size() == std::tuple_size_v<decltype(previous_)>);
  const sigset_t set = SignalSet();
  ::pthread_sigmask(SIG_BLOCK, &set, &previousMask_);
  descriptor_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (descriptor_ < 0) {
    // Without the descriptor the signals keep their earlier handling; by default they end the
    // program at once.
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return;
  }
  // A shell starts a program in the background with SIGINT ignored, and nohup SIGHUP: an
  // ignored signal is dropped as it is sent and would never reach the descriptor.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    ::sigaction(kSignals[i], &byDefault, &previous_[i]);
  }
  notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &SessionEndSignals::Drain);
}

SessionEndSignals::~SessionEndSignals() {
  if (!notifier_) return;
  notifier_.reset();
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
  // Signals that came after the last drain are for no one; unblocked, they would end the program.
  ReadAll();
  ::close(descriptor_);
  ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

bool SessionEndSignals::ReadAll() {
  bool read = false;
  signalfd_siginfo info;
  while (::read(descriptor_, &info, sizeof info) == sizeof info) read = true;
  return read;
}

void SessionEndSignals::Drain() {
  // Two signals before one drain end the session once.
  if (ReadAll()) emit Received();
}

void HoldSessionEndSignals() {
  const sigset_t set = SignalSet();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace lifetime
