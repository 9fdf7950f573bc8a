#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark, printing their tables:
# copy throughput, copies onto external storage and the write path onto it (as root), timing
# overhead, figure texts, start-up and the window's copy time.
#   bash scripts/bench.sh           the full run (several minutes; 3 GiB where the disk has room)
#   bash scripts/bench.sh --quick   64 MiB only, 3 rounds, within a minute once built
set -euo pipefail
cd "$(dirname "$0")/.."

quick=()
case "${1:-}" in
  "") ;;
  --quick) quick=(--quick) ;;
  *)
    echo "usage: bash scripts/bench.sh [--quick]" >&2
    exit 2
    ;;
esac

bash scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! cmake --build build/release -j "$(nproc)" \
  --target bench_copy bench_external bench_write_path bench_overhead bench_texts bench_startup bench_window >build/release/bench-build.log 2>&1; then
  cat build/release/bench-build.log
  exit 1
fi

bench=build/release/bench
files=build/release/bench-files
mkdir -p "$files"
"$bench/copy/bench_copy" "$files" "${quick[@]}"
"$bench/external/bench_external" "$files" "${quick[@]}"
"$bench/write_path/bench_write_path" "$files" "${quick[@]}"
"$bench/overhead/bench_overhead" "$files" "${quick[@]}"

echo "## Figure texts (ns per call)"
echo
if ((${#quick[@]})); then min_time=0.05; else min_time=0.5; fi
"$bench/texts/bench_texts" --benchmark_min_time="$min_time"
echo

# The start-up benchmark needs an X server of its own: Xvfb on a free display,
# without a window manager, ended again when this script ends.
source scripts/x_session.sh
trap x_session_stop EXIT
x_server_start 1280x1024
"$bench/startup/bench_startup" "${quick[@]}"
"$bench/window/bench_window" "$files" "${quick[@]}"
