// Busy work stopped and undone when the process ends in the middle of its wait.
#pragma once

#include "shell/lifetime/work_in_progress.h"

namespace lifetime {

/// For its lifetime, the process's end (exit, as Qt calls it when the display goes away) stops
/// the work, waits for its end as a close would (StopOrAbandon), and undoes what it left
/// (BusyWork::abandon) before the process goes: the stack of the wait is never unwound then.
class WorkEndedAtExit {
 public:
  explicit WorkEndedAtExit(WorkInProgress& work);
  WorkEndedAtExit(const WorkEndedAtExit&) = delete;
  WorkEndedAtExit& operator=(const WorkEndedAtExit&) = delete;
  ~WorkEndedAtExit();
};

}  // namespace lifetime
