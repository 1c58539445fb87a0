#!/usr/bin/env bash
# Runs every benchmark once, one after the other, with the arguments the README's figures come
# from, and keeps each one's output in OUT_DIR (default bench-results/). Build them first:
#   cmake --build build --target benchmarks
# usage: bench/run_all.sh [BUILD_DIR] [OUT_DIR] [NAME ...]   (names: only those, e.g. zmodem acked)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$root/bench-results}"
shift $(($# < 2 ? $# : 2))
only=" $* "
mkdir -p "$out"
py=/usr/bin/python3

run() {
  local name=$1
  shift
  [ "$only" = "  " ] || [[ "$only" == *" $name "* ]] || return 0
  echo "== $name: $*" | tee "$out/$name.txt"
  "$@" 2>&1 | tee -a "$out/$name.txt"
}

cd "$root"
run door_output "$build/bin/door_output_bench" 3
run sz_reference $py bench/sz_reference.py 3
run door_display $py bench/door_display_bench.py --build "$build" --runs 7 --megabytes 3
run zmodem $py bench/zmodem_bench.py "$build" 20 64 7
run acked $py bench/acked_bench.py "$build" 128 3
run xfer "$build/bin/xfer_bench" 1024
run fs_calls $py bench/fs_calls_bench.py --build "$build" --latency-us 1000
run startup $py bench/startup_bench.py --build "$build" --runs 20 --items 10000
run catalog_load "$build/bin/catalog_load_bench"
run table_append "$build/bin/table_append_bench"
run response $py bench/response_bench.py --build "$build"
run idle $py bench/idle_door.py "$build"
run comm "$build/bin/comm_bench"
run line "$build/bin/line_bench"
echo "results in $out"
