// The state of busy work as its wait, its stop and the process's end see it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "shell/lifetime/busy_work.h"

namespace lifetime {

/// Busy work that has started: whether it was asked to stop and whether it has ended, shared by
/// the thread that waits for it, the thread that runs it and the process's end.
class WorkInProgress {
 public:
  explicit WorkInProgress(const BusyWork& work) : work_(work) {}
  WorkInProgress(const WorkInProgress&) = delete;
  WorkInProgress& operator=(const WorkInProgress&) = delete;

  /// What was handed to RunBusy, for the ends that undo work which did not stop (Abandon).
  const BusyWork& work() const { return work_; }
  /// Asks the work to stop; only the first call asks.
  void Stop();
  /// Marks the work as ended; from the thread that ran it.
  void End();
  /// Whether End was called; asked from any thread, without the lock.
  bool Ended() const { return ended_; }
  /// Waits until the work has ended, for the given time at most; true once it has.
  bool WaitForEnd(std::chrono::milliseconds limit);

 private:
  const BusyWork& work_;
  std::atomic<bool> ended_{false};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable over_;
};

}  // namespace lifetime
