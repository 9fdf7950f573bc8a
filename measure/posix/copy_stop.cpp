// The stop request and the signal that interrupts the copying thread's kernel call.
//
// A signal whose handler does nothing and does not restart the call makes a
// long sendfile return early with what it moved so far, or fail with EINTR;
// the copy then sees the request. A request can still fall between the
// copy's check and its next call, so a timer of the copying thread's own
// sends the signal again until the copy has ended: whoever stops a copy asks
// once. A timer's signal is queued once however often it fires, so the
// thread is never flooded, and deleting the timer takes back one still
// pending. A timer that is never armed sends nothing, and one made for a
// thread that has ended signals no other.
#include "measure/posix/copy_stop.h"

#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "measure/posix/copy_failure.h"

namespace measure {
namespace {

// Often enough that a stop is never felt to wait, seldom enough to cost the
// copy nothing.
constexpr long kRepeatNanoseconds = 20'000'000;

void Interrupted(int /*signal*/) {}

// The signal's handler is set before any timer can send it: by default the
// signal would end the program. Processes started later do not inherit a
// handler, only its default.
int InterruptSignal(const SystemCalls& calls) {
  struct sigaction action {};
  action.sa_handler = Interrupted;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the call returns to the copy
  if (calls.sigaction(SIGRTMIN, &action, nullptr) != 0) throw CopyDataFailure{errno, "sigaction"};
  return SIGRTMIN;
}

// The calling thread's id, asked of the kernel once per thread: readying the
// source asks it before the first stamp, and the copy, whose scope is entered
// again between the stamps, finds it.
pid_t ThisThread(const SystemCalls& calls) {
  thread_local const pid_t thread = calls.gettid();
  return thread;
}

}  // namespace

CopyStop::~CopyStop() {
  if (timerThread_ != 0) calls_.timerDelete(interrupter_);
}

void CopyStop::Request() noexcept {
  requested_ = true;
  const std::lock_guard lock(mutex_);
  if (copying_) Interrupt();
}

// The first signal goes at once, the next ones at the repeat's pace.
void CopyStop::Interrupt() noexcept {
  const itimerspec repeat{{0, kRepeatNanoseconds}, {0, 1}};
  (void)calls_.timerSettime(interrupter_, 0, &repeat, nullptr);
}

CopyStop::CopyScope::CopyScope(CopyStop& stop) : stop_(stop) {
  const pid_t thread = ThisThread(stop_.calls_);
  const std::lock_guard lock(stop_.mutex_);
  if (stop_.timerThread_ != thread) {
    if (stop_.timerThread_ != 0) stop_.calls_.timerDelete(stop_.interrupter_);
    stop_.timerThread_ = 0;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = InterruptSignal(stop_.calls_);
    event._sigev_un._tid = thread;
    if (stop_.calls_.timerCreate(CLOCK_MONOTONIC, &event, &stop_.interrupter_) != 0) {
      throw CopyDataFailure{errno, "timer_create"};
    }
    stop_.timerThread_ = thread;
  }
  stop_.copying_ = true;
  if (stop_.requested_) stop_.Interrupt();
}

// Only a copy that was asked to stop has its timer running.
CopyStop::CopyScope::~CopyScope() {
  const std::lock_guard lock(stop_.mutex_);
  stop_.copying_ = false;
  if (stop_.requested_) {
    const itimerspec disarmed{};
    (void)stop_.calls_.timerSettime(stop_.interrupter_, 0, &disarmed, nullptr);
  }
}

}  // namespace measure
