// Waiting for work on another thread while the windows stay drawn but take no input.
#pragma once

#include <functional>

namespace vcl {

/// Runs the work on a worker thread and waits for its end in an event loop of this thread's own.
/// Meanwhile the windows repaint and answer the window manager, the mouse pointer over them is
/// the busy cursor, and every input to the application is discarded, not queued: mouse buttons
/// and wheel, keys, shortcuts and close requests. Once the work has ended, input that was still
/// on its way is discarded as well, the cursor is restored, and what the work threw is rethrown
/// here.
void RunBusy(const std::function<void()>& work);

}  // namespace vcl
