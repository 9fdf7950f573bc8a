// Every way the program can end, what cleans up after each, and the time each may take.
//
// The units of this folder, and the watcher of the file-system port, own every ending:
//
// - The main window closes without a copy under way (閉じる, Alt+F4, the close box, the window
//   manager or the task bar): the loop ends, the forms are destroyed and Qt is torn down, exit
//   code 0. Qt's teardown has kTeardownLimit; should it hang there (Qt's Wayland client waiting
//   for its event thread), the process ends with the code all the same (ExitDeadline, around the
//   teardown in vcl::RunProgram, as the shell's ProgramEnding hands it to the control layer).
// - SIGTERM, SIGINT or SIGHUP (a logout or shutdown, a desktop's "end process", Ctrl+C): a
//   handler taken at the start notes them (TakeSessionEndSignals) and the event loop reads the
//   notes (SessionEndSignals); the session then ends as a close of the main window does, after
//   the open dialogs and boxes are dismissed (TApplication). One the program was started with
//   ignored (nohup's SIGHUP, a background job's SIGINT) stays ignored and ends nothing. No thread
//   blocks them but the copy's own, so the processes the program starts begin with the mask and
//   the handling it began with.
// - Esc during a copy stops the copy (RunBusy asks the copy run once); the copy run removes the
//   partial copy, says so, and the window stays. A stop counts wherever it falls before the
//   copy's end stamp, the close and the last syncs included; one after the end stamp finds a
//   finished copy and changes nothing, and a close then keeps the copy.
// - A close request, or one of the signals, during a copy stops the copy the same way; once the
//   run has unwound, the partial copy removed, the window closes (CloseRequested, taken at
//   vcl::RunHandler's boundary through ProgramEnding). The close has kCloseGrace from there.
//   Work that has not ended kCloseGrace after the request (a file system that stopped
//   answering) is abandoned: the windows go, the partial copy is removed or emptied on a thread
//   of its own within kAbandonGrace, and the process ends with exit code 0 (Abandon).
// - The display goes away during a copy (the X server ends): Qt ends the process from inside the
//   wait, and the exit hook stops the work and removes the partial copy first (EndWorkAtExit).
// - The process ends without any of this (SIGKILL, SIGQUIT, a crash, the Wayland connection
//   lost, on which Qt ends at once): the watcher process of a copy onto external storage or a
//   network share, or of 256 MiB or more, in a session of its own, removes or empties the
//   partial copy (measure/posix/copy_guard), on a share once the server answers again. Only a
//   SIGKILL of the watcher too, or a power cut, leaves it.
// - An error that no handler caught ends the program with exit code 1 after the box for it.
#pragma once

#include <chrono>

namespace lifetime {

/// How long work may take to end after a close request before it is abandoned, and how long the
/// window then has to close.
inline constexpr std::chrono::seconds kCloseGrace{3};
/// How long the undoing of abandoned work may take before the process ends anyway.
inline constexpr std::chrono::seconds kAbandonGrace{1};
/// How long Qt's teardown may take once nothing of ours runs; it takes milliseconds, and this is
/// long enough for a loaded machine.
inline constexpr std::chrono::seconds kTeardownLimit{3};

}  // namespace lifetime
