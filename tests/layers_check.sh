#!/usr/bin/env bash
# Checks that every folder includes only the layers below it: the measurement core neither its
# POSIX port nor Qt nor the shell; the port not Qt nor the shell; the program's lifetime neither
# the control layer nor the core; the control layer neither the lifetime, which the shell hands
# it as a policy, nor the windows above it; and that no two files of the core, or of its port,
# include each other. A header reached across the line compiles, since each folder's headers sit
# in the source tree, so only this check keeps the tree's layers those of the code.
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

# Within the core and within its port one file's header or source may include another's header only where that other
# includes nothing of the first: two files leaning on each other are one purpose split in two, or
# a type kept away from the file that owns it.
for folder in measure measure/posix; do
  declare -A leansOn=()
  for file in "$folder"/*.h "$folder"/*.cpp; do
    [[ -f $file ]] || continue
    module=${file%.*}
    while read -r included; do
      [[ ${included%.h} == "$module" ]] || leansOn["$module ${included%.h}"]=1
    done < <(grep -oE "^#include \"$folder/[a-zA-Z0-9_]+\.h\"" "$file" | cut -d'"' -f2)
  done
  for pair in "${!leansOn[@]}"; do
    read -r first second <<<"$pair"
    if [[ $first < $second && -n ${leansOn["$second $first"]:-} ]]; then
      echo "FAIL: $first and $second include each other" >&2
      failures=$((failures + 1))
    fi
  done
  unset leansOn
done

((failures == 0)) || exit 1
echo "layers: the core, its POSIX port, the lifetime and the control layer include only what lies below them, and no two files of the core or of its port include each other"
