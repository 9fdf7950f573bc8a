#!/usr/bin/env bash
# Checks that every folder includes only the layers below it: the measurement core neither its
# POSIX port nor Qt nor the shell; the port not Qt nor the shell; the program's lifetime neither
# the control layer nor the core; the control layer neither the lifetime, which the shell hands
# it as a policy, nor the windows above it. A header reached across the line compiles, since each
# folder's headers sit in the source tree, so only this check keeps the tree's layers those of
# the code.
# Usage: layers_check.sh SOURCE-ROOT
set -uo pipefail
cd "$1" || exit 1
failures=0

# forbid FILES-PATTERN WHAT REGEX: no file of the pattern may include what the regex matches.
forbid() {
  local files=$1 what=$2 regex=$3 found
  # shellcheck disable=SC2086 # the pattern is a glob on purpose
  found=$(grep -nE "^#include [<\"]($regex)" $files 2>/dev/null)
  if [[ -n $found ]]; then
    echo "FAIL: $files includes $what:" >&2
    echo "$found" >&2
    failures=$((failures + 1))
  fi
}

forbid 'measure/*.h measure/*.cpp' 'its POSIX port, Qt or the shell' 'measure/posix/|Q|shell/'
forbid 'measure/posix/*.h measure/posix/*.cpp' 'Qt or the shell' 'Q|shell/'
forbid 'shell/lifetime/*.h shell/lifetime/*.cpp' 'the control layer, the window or the core' \
  'shell/vcl/|shell/[^l/]|shell/l[^i]|measure/'
forbid 'shell/vcl/*.h shell/vcl/*.cpp' 'the lifetime, the windows above it or the core' \
  'shell/[^v/]|shell/v[^c]|measure/'

((failures == 0)) || exit 1
echo "layers: the core, its POSIX port, the lifetime and the control layer include only what lies below them"
