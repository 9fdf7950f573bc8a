// The watch behind the time limit.
#include "shell/lifetime/exit_deadline.h"

#include <cstdlib>

namespace lifetime {

// watch_ is declared last, so its thread finds the other members constructed.
ExitDeadline::ExitDeadline(int exitCode, std::chrono::milliseconds limit)
    : watch_([this, exitCode, limit] {
        std::unique_lock lock(mutex_);
        // The flag is tested before waiting, so an earlier notify is not missed.
        if (!stopped_.wait_for(lock, limit, [this] { return stop_; })) std::_Exit(exitCode);
      }) {}

ExitDeadline::~ExitDeadline() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_one();
  // The thread uses the members, so it must end before they do.
  watch_.join();
}

}  // namespace lifetime
