#!/usr/bin/env bash
# Builds the figure-text fuzzer with clang in build/fuzz and runs it for a bounded
# time; fails on a finding. Skipped, with a message, where clang is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed; the fuzzer is skipped"
  exit 0
fi
cmake -S tests/fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "$(nproc)"

# The corpus stays in the build folder, so later runs start where earlier ones got to.
mkdir -p build/fuzz/corpus build/fuzz/findings
log=build/fuzz/figure_text_fuzzer.log
if ! build/fuzz/figure_text_fuzzer -max_total_time=60 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix=build/fuzz/findings/ build/fuzz/corpus >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "fuzz: figure_text_fuzzer found a fault (input saved in build/fuzz/findings/)"
  exit 1
fi
echo "fuzz: figure_text_fuzzer: $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)"
