// The program's start-up, event loop and end.
#pragma once

#include "shell/vcl/application.h"

/// Gives the application the program icon and the separators of the user's locale, read now and
/// again at every change of locale.
void PrepareApplication(vcl::TApplication& application);

/// Creates the program's components in the application: the data module, then the main window.
void CreateComponents(vcl::TApplication& application);

/// Runs the program: its components, then the event loop until the main window closes, then
/// their end in reverse order. Returns 0, or 1 after an error that no handler caught.
int RunLuminaka(int argc, char** argv);
