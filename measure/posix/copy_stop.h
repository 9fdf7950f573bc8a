// Stopping a copy that runs on another thread, also in the middle of a long kernel call.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <mutex>

#include "measure/posix/system_calls.h"

namespace measure {

/// The stop of the copy into one destination: the copying thread checks it between its calls,
/// and a request interrupts the call it is in, again every few milliseconds until it has left
/// the copy.
class CopyStop {
 public:
  /// A stop not yet requested, interrupting through the given calls.
  explicit CopyStop(const SystemCalls& calls = RealSystemCalls()) : calls_(calls) {}
  ~CopyStop();
  CopyStop(const CopyStop&) = delete;
  CopyStop& operator=(const CopyStop&) = delete;
  /// Asks the copy to stop, whether it is under way or still to come; from any thread, and once
  /// is enough. Where the call under way cannot be interrupted, the copy stops at its next check.
  void Request() noexcept;
  /// Whether the copy was asked to stop.
  bool Requested() const noexcept { return requested_; }

  /// A scope guard: for its lifetime the calling thread is the one that copies, and a request
  /// interrupts it. Throws CopyDataFailure where it could not be interrupted (no timer left, the
  /// signal's handler refused): such a copy does not begin. The timer is made for the first
  /// thread marked and kept for it, so that readying the source before the copy's first stamp
  /// makes it, and the copy between the stamps finds it.
  class CopyScope {
   public:
    explicit CopyScope(CopyStop& stop);
    CopyScope(const CopyScope&) = delete;
    CopyScope& operator=(const CopyScope&) = delete;
    ~CopyScope();

   private:
    CopyStop& stop_;
  };

 private:
  void Interrupt() noexcept;

  const SystemCalls& calls_;
  std::atomic<bool> requested_{false};
  std::mutex mutex_;  // guards the timer against the copy ending while a request arms it
  bool copying_ = false;
  pid_t timerThread_ = 0;  // the thread the timer signals, 0 while there is no timer
  timer_t interrupter_{};
};

}  // namespace measure
