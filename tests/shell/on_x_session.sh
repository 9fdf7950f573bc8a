#!/usr/bin/env bash
# Runs a command on a private X server with a window manager (Xvfb with
# openbox) and Qt's xcb platform, where frames, focus and input behave as on
# a desktop; exits with the command's exit code.
# Usage: on_x_session.sh COMMAND [ARGUMENT...]
set -uo pipefail
source "$(dirname "$0")/../../scripts/x_session.sh"
trap x_session_stop EXIT
x_session_start 1024x768 || exit 1
export QT_QPA_PLATFORM=xcb
"$@"
