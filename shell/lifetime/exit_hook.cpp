// The exit handler that ends busy work the process leaves behind.
#include "shell/lifetime/exit_hook.h"

#include <atomic>
#include <cstdlib>

#include "shell/lifetime/abandon.h"

namespace lifetime {
namespace {

// The work whose wait is under way, or null.
std::atomic<WorkInProgress*> current{nullptr};

void EndWorkAtExit() {
  WorkInProgress* const work = current.exchange(nullptr);
  if (work == nullptr) return;
  StopOrAbandon(*work);
  work->work().abandon();
}

}  // namespace

WorkEndedAtExit::WorkEndedAtExit(WorkInProgress& work) {
  static const bool registered = std::atexit(EndWorkAtExit) == 0;
  (void)registered;
  current = &work;
}

WorkEndedAtExit::~WorkEndedAtExit() { current = nullptr; }

}  // namespace lifetime
