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
  /// Readies the signal that interrupts a copy, so that a copy's timed part never does it.
  CopyStop();
  ~CopyStop();
  CopyStop(const CopyStop&) = delete;
  CopyStop& operator=(const CopyStop&) = delete;
  /// Asks the copy to stop, whether it is under way or still to come; from any thread, and once
  /// is enough.
  void Request() noexcept;
  /// Whether the copy was asked to stop.
  bool Requested() const noexcept { return requested_; }

  /// Marks the calling thread as the one that copies, for the lifetime of this object; throws
  /// CopyDataFailure where the system has no timer left to interrupt it with. The timer is made
  /// for the first thread marked and kept for it, so that readying the source before the copy's
  /// first stamp makes it, and the copy between the stamps finds it.
  class Copying {
   public:
    Copying(CopyStop& stop, const SystemCalls& calls);
    Copying(const Copying&) = delete;
    Copying& operator=(const Copying&) = delete;
    ~Copying();

   private:
    CopyStop& stop_;
  };

 private:
  void Interrupt() noexcept;

  std::atomic<bool> requested_{false};
  std::mutex mutex_;  // guards the timer against the copy ending while a request arms it
  bool copying_ = false;
  pid_t interrupted_ = 0;  // the thread the timer signals, 0 while there is none
  timer_t interrupter_{};
};

}  // namespace measure
