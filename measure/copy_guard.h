// A second process that undoes an unfinished copy when this one ends without undoing it.
#pragma once

#include <sys/types.h>

#include <functional>

#include "measure/descriptor.h"
#include "measure/system_calls.h"

namespace measure {

/// Holds a watcher process for as long as it lives. The watcher waits on a socket whose other end
/// only this process holds: when the guard is let go it ends without touching anything; when this
/// process ends first, however it ends (SIGKILL, a crash, a platform plugin's `_exit` as the
/// display goes), it runs the undo it was started with.
class CopyGuard {
 public:
  /// No watcher.
  CopyGuard() = default;
  CopyGuard(Descriptor release, pid_t watcher, const SystemCalls& calls);
  CopyGuard(CopyGuard&& other) noexcept;
  CopyGuard& operator=(CopyGuard&& other) noexcept;
  CopyGuard(const CopyGuard&) = delete;
  CopyGuard& operator=(const CopyGuard&) = delete;
  /// Lets the watcher go and waits for it to end.
  ~CopyGuard();

  /// Whether a watcher is held.
  bool Watching() const { return watcher_ > 0; }

 private:
  friend CopyGuard GuardCopy(const std::function<void()>& undo, int keep, const SystemCalls& calls);
  void LetGo() noexcept;

  Descriptor release_{-1};
  pid_t watcher_ = -1;
  const SystemCalls* calls_ = nullptr;
};

/// Starts a watcher that calls undo, keeping only the descriptor keep (and its socket) open, if
/// this process ends before the guard is let go. undo runs in a forked copy of this process, so
/// it may only make async-signal-safe calls and must not allocate. Returns once the watcher is
/// ready. Where no process can be started the guard watches nothing and the copy goes on as it
/// would without it.
CopyGuard GuardCopy(const std::function<void()>& undo, int keep, const SystemCalls& calls);
}  // namespace measure
