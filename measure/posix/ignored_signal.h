// A signal ignored for the lifetime of an object, its earlier handling restored afterwards.
#pragma once

#include <csignal>

namespace measure {

/// Ignores one signal from construction to destruction; moving hands the restoring on.
class IgnoredSignal {
 public:
  /// Starts ignoring the signal.
  explicit IgnoredSignal(int signal) : signal_(signal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(signal_, &ignore, &previous_);
  }
  IgnoredSignal(IgnoredSignal&& other) noexcept
      : signal_(other.signal_), previous_(other.previous_) {
    other.signal_ = 0;
  }
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;
  ~IgnoredSignal() {
    if (signal_ != 0) ::sigaction(signal_, &previous_, nullptr);
  }

 private:
  int signal_;
  struct sigaction previous_ {};
};

}  // namespace measure
