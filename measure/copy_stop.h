// Stopping a copy that runs on another thread, also in the middle of a long kernel call.
#pragma once

#include <pthread.h>

#include <atomic>
#include <mutex>

namespace measure {

/// The stop of one copy at a time: the copying thread checks it between its calls, and a request
/// interrupts the call it is in.
class CopyStop {
 public:
  /// Readies the signal that interrupts a copy, so that a copy's timed part never does it.
  CopyStop();
  /// Asks the copy under way to stop; from any thread, as often as needed. A request made before
  /// a copy starts is not kept: whoever stops a copy repeats the request until it has ended.
  void Request() noexcept;
  /// Whether the copy under way was asked to stop.
  bool Requested() const noexcept { return requested_; }

  /// Marks the calling thread as the one that copies, for the lifetime of this object.
  class Copying {
   public:
    explicit Copying(CopyStop& stop);
    Copying(const Copying&) = delete;
    Copying& operator=(const Copying&) = delete;
    ~Copying();

   private:
    CopyStop& stop_;
  };

 private:
  std::atomic<bool> requested_{false};
  std::mutex mutex_;  // guards copier_ against the copy ending while a request interrupts it
  bool copying_ = false;
  pthread_t copier_{};
};

}  // namespace measure
