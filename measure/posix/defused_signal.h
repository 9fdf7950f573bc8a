// A signal defused for the lifetime of an object: it does nothing to this process, its earlier
// handling restored afterwards.
#pragma once

#include <cerrno>
#include <csignal>

#include "measure/posix/system_calls.h"

namespace measure {

/// Makes one signal do nothing to this process from construction to destruction; moving hands the
/// restoring on. A handler that does nothing stands in for ignoring it: processes started
/// meanwhile take the signal's default, as they would from the program, where an ignored signal
/// would stay ignored in them for good. A signal that was ignored already is left so. Where the
/// system refuses the handler, the signal keeps its earlier handling and failure() says why.
class DefusedSignal {
 public:
  /// Starts letting the signal pass.
  explicit DefusedSignal(int signal, const SystemCalls& calls = RealSystemCalls())
      : signal_(signal), calls_(&calls) {
    struct sigaction pass {};
    pass.sa_handler = Passed;
    sigemptyset(&pass.sa_mask);
    pass.sa_flags = SA_RESTART;
    if (calls_->sigaction(signal_, nullptr, &previous_) != 0 ||
        (previous_.sa_handler != SIG_IGN && calls_->sigaction(signal_, &pass, nullptr) != 0)) {
      failure_ = errno;
    }
    if (failure_ != 0 || previous_.sa_handler == SIG_IGN) signal_ = 0;
  }
  DefusedSignal(DefusedSignal&& other) noexcept
      : signal_(other.signal_),
        failure_(other.failure_),
        calls_(other.calls_),
        previous_(other.previous_) {
    other.signal_ = 0;
  }
  DefusedSignal(const DefusedSignal&) = delete;
  DefusedSignal& operator=(const DefusedSignal&) = delete;
  ~DefusedSignal() {
    if (signal_ != 0) calls_->sigaction(signal_, &previous_, nullptr);
  }

  /// The errno of the refused handler, 0 where the signal does nothing to this process.
  int failure() const { return failure_; }

 private:
  static void Passed(int /*signal*/) {}

  int signal_;
  int failure_ = 0;
  const SystemCalls* calls_;
  struct sigaction previous_ {};
};

}  // namespace measure
