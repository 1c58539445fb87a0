#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and end-to-end, then once more under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for a few seconds each.
# The layout clang-format asks for is checked after the build; the benchmarks are built too
# (so they keep compiling), not run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs=$(nproc)
tools/setup.sh build
tools/format.sh
cmake --build build -j"$jobs" --target benchmarks
(cd build && ctest --output-on-failure -j"$jobs")
tools/setup.sh build-sanitize -DPYX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$jobs")
# The fuzz targets, built with clang, each run for a few seconds over its checked-in corpus.
tools/setup.sh build-fuzz --fuzz -DPYX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
(cd build-fuzz && ctest --output-on-failure -j"$jobs" -L fuzz)
