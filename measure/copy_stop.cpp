// The stop request and the signal that interrupts the copying thread's kernel call.
//
// A signal whose handler does nothing and does not restart the call makes a
// long sendfile return early with what it moved so far, or fail with EINTR;
// the copy then sees the request. A request can still fall between the
// copy's check and its next call, which is why it is repeated until the copy
// has ended.
#include "measure/copy_stop.h"

#include <csignal>

namespace measure {
namespace {

void Interrupted(int /*signal*/) {}

int InterruptSignal() {
  static const int signal = [] {
    const int chosen = SIGRTMIN;
    struct sigaction action {};
    action.sa_handler = Interrupted;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the call returns to the copy
    ::sigaction(chosen, &action, nullptr);
    return chosen;
  }();
  return signal;
}

}  // namespace

CopyStop::CopyStop() { InterruptSignal(); }

void CopyStop::Request() noexcept {
  requested_ = true;
  const std::lock_guard lock(mutex_);
  if (copying_) ::pthread_kill(copier_, InterruptSignal());
}

CopyStop::Copying::Copying(CopyStop& stop) : stop_(stop) {
  const std::lock_guard lock(stop_.mutex_);
  stop_.requested_ = false;
  stop_.copying_ = true;
  stop_.copier_ = ::pthread_self();
}

CopyStop::Copying::~Copying() {
  const std::lock_guard lock(stop_.mutex_);
  stop_.copying_ = false;
}

}  // namespace measure
