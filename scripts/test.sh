#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, the sanitizer
# build, the formatting check, the fuzzers and the real-X-server check.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test

jobs=$(nproc)
# A test that hangs fails on its own instead of holding up the whole run.
timeout=900
# Each run leaves a JUnit file; the summary at the end reads the skipped tests and
# their reasons from it, and output is kept whole for the skips inside passing tests.
report=(--test-output-size-passed 1000000 --output-junit)
echo "== formatting"
# The check runs with the clang-format that .clang-format names, as clang-format-N or as the
# system's clang-format; another version would find faults in a tree laid out by that one.
format_version=$(sed -n 's/^# clang-format-version: //p' .clang-format)
formatter=clang-format-$format_version
command -v "$formatter" >/dev/null || formatter=clang-format
found_version=none
[[ $("$formatter" --version 2>/dev/null) =~ version\ ([0-9]+)\. ]] && found_version=${BASH_REMATCH[1]}
format_skip=
if [[ $found_version == "$format_version" ]]; then
  mapfile -t sources < <(git ls-files '*.h' '*.cpp' 2>/dev/null || find measure shell tests bench -name '*.h' -o -name '*.cpp')
  "$formatter" --dry-run --Werror "${sources[@]}"
else
  format_skip="the tree is laid out by clang-format $format_version (.clang-format), and this system has clang-format $found_version, which lays out some declarations otherwise"
  echo "formatting: skipped: $format_skip"
fi

echo "== plain build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs"

# The fuzzers run for a set time on a core of their own, beside the tests; their report comes last.
# They run in a process group of their own, which is ended with everything in it (the fuzzers'
# build, the fuzzer) should this script end first, however it ends.
fuzz_log=build/fuzz-run.log
echo "== fuzzers (beside the tests, reported at the end)"
set -m
bash scripts/fuzz.sh >"$fuzz_log" 2>&1 &
fuzz=$!
set +m
trap 'kill -- "-$fuzz" 2>/dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout "$timeout" \
  "${report[@]}" "$PWD/build/release/test-results.xml"

echo "== sanitizer build (address, undefined)"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DLUMINAKA_SANITIZE=ON -DLUMINAKA_BENCH=OFF >/dev/null
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -LE no-sanitize --timeout "$timeout" \
    "${report[@]}" "$PWD/build/sanitize/test-results.xml"

echo "== fuzzers"
fuzz_status=0
wait "$fuzz" || fuzz_status=$?
trap - EXIT
cat "$fuzz_log"
((fuzz_status == 0)) || exit "$fuzz_status"
# Tests that need root or a tool the machine lacks pass as skipped; say which and why.
python3 scripts/skipped_tests.py plain build/release/test-results.xml
python3 scripts/skipped_tests.py sanitizer build/sanitize/test-results.xml
[[ -z $format_skip ]] || echo "== formatting check skipped: $format_skip"
echo "== all tests passed"
