// The program's lifetime policy, handed to the control layer.
#pragma once

#include "shell/vcl/ending_policy.h"

/// The control layer's ending as the program's lifetime has it (shell/lifetime/endings.h): the
/// session-end signals end the session, Qt's teardown has kTeardownLimit, a close button's click
/// is a close request also during busy work, and a close request that stopped a handler's work
/// closes its window once the handler has unwound.
vcl::EndingPolicy& ProgramEnding();
