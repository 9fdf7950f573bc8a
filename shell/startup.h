// The program's start-up, event loop and end.
#pragma once

/// Runs the program: the data module, then the main window, then the event loop until the
/// window closes. Returns 0, or 1 after an error that no handler caught.
int RunLuminaka(int argc, char** argv);
