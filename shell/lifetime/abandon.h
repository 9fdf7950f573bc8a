// The way out for busy work that does not end after a stop.
#pragma once

#include "shell/lifetime/busy_work.h"
#include "shell/lifetime/work_in_progress.h"

namespace lifetime {

/// Ends the process with exit code 0 while the work still runs: the windows go first, then what
/// the work left half-done is undone on a thread of its own (BusyWork::abandon), for kAbandonGrace
/// at most, also where the undoing hangs in its turn.
[[noreturn]] void Abandon(const BusyWork& work);

/// Stops the work and waits for its end, handling no event meanwhile; abandons it where it has
/// not ended kCloseGrace after the stop.
void StopOrAbandon(WorkInProgress& work);

}  // namespace lifetime
