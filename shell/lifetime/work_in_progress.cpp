// The flags of busy work and the wait for its end.
#include "shell/lifetime/work_in_progress.h"

namespace lifetime {

void WorkInProgress::Stop() {
  if (!stopped_.exchange(true)) work_.stop();
}

void WorkInProgress::End() {
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
  }
  over_.notify_all();
}

bool WorkInProgress::WaitForEnd(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return over_.wait_for(lock, limit, [this] { return ended_.load(); });
}

}  // namespace lifetime
