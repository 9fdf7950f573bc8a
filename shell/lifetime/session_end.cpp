// The termination signals, noted by a handler and read by the event loop of the thread that
// takes them.
//
// The handler only writes the signal's number into a pipe that the event loop watches; the
// session then ends from the loop, where anything may be done. Blocking the signals instead, in
// every thread, and reading them from a signalfd would leave every process the program starts
// with them blocked: a mask survives fork and exec, whichever library forks (libdbus starting
// dbus-launch without a session bus) and however (posix_spawn, QProcess), and no hook of ours
// runs in all of those children. A handler is reset to the default as the child starts its
// program, and a signal ignored at the start is left ignored.
#include "shell/lifetime/session_end.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace lifetime {
namespace {

constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};

// The handler writes into notes[1], the event loop reads notes[0]; -1 where no pipe was had.
int notes[2] = {-1, -1};
// The process whose handler writes the notes.
pid_t program = 0;

sigset_t SignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kSignals) sigaddset(&set, signal);
  return set;
}

void Noted(int signal) {
  // A child forked from here has not started a program of its own yet: the signal is its own.
  if (::getpid() != program) return;
  const int saved = errno;
  const char number = static_cast<char>(signal);
  // A full pipe holds a note already, and one is enough.
  (void)!::write(notes[1], &number, 1);
  errno = saved;
}

// Reads every note that is waiting; true when there was one.
bool ReadAll() {
  bool read = false;
  char numbers[16];
  ssize_t got = 0;
  while ((got = ::read(notes[0], numbers, sizeof numbers)) > 0 || (got < 0 && errno == EINTR)) {
    read = read || got > 0;
  }
  return read;
}

}  // namespace

void TakeSessionEndSignals() {
  static const bool taken = [] {
    // Without the pipe the signals keep their handling; by default they end the program at once.
    if (::pipe2(notes, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    program = ::getpid();
    struct sigaction noting {};
    noting.sa_handler = Noted;
    noting.sa_mask = SignalSet();
    noting.sa_flags = SA_RESTART;
    for (const int signal : kSignals) {
      struct sigaction atStart {};
      if (::sigaction(signal, nullptr, &atStart) != 0 || atStart.sa_handler == SIG_IGN) continue;
      ::sigaction(signal, &noting, nullptr);
    }
    return true;
  }();
  (void)taken;
}

void KeepSessionEndSignalsOffThisThread() {
  const sigset_t set = SignalSet();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SessionEndSignals::SessionEndSignals() {
  TakeSessionEndSignals();
  if (notes[0] < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(notes[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &SessionEndSignals::Drain);
}

SessionEndSignals::~SessionEndSignals() {
  if (!notifier_) return;
  notifier_.reset();
  ReadAll();
}

void SessionEndSignals::Drain() {
  // Two signals before one drain end the session once.
  if (ReadAll()) emit Received();
}

}  // namespace lifetime
