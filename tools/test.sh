#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and end-to-end, then once more under
# AddressSanitizer and UndefinedBehaviorSanitizer, once more built by Clang, builds and installs
# the programs without the test stack, and runs the fuzz targets for a few seconds each. Every
# build treats compiler warnings as errors (PYX_WERROR); clang-tidy's checks (.clang-tidy) run
# last, over the Clang build's files.
# The layout clang-format asks for is checked after the build; the benchmarks are built too
# (so they keep compiling), not run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs=$(nproc)
tools/setup.sh build -DPYX_WERROR=ON
tools/format.sh
cmake --build build -j"$jobs" --target benchmarks
(cd build && ctest --output-on-failure -j"$jobs")
tools/setup.sh build-sanitize -DPYX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DPYX_WERROR=ON
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$jobs")
# The whole tree built by Clang as well as by GCC, and every test run on its programs.
tools/setup.sh build-clang -DCMAKE_CXX_COMPILER=clang++ -DPYX_WERROR=ON
cmake --build build-clang -j"$jobs" --target benchmarks
(cd build-clang && ctest --output-on-failure -j"$jobs")
# The programs alone, without the test stack (GoogleTest and the benchmark library hidden from
# the build), installed into a scratch prefix.
tools/setup.sh build-programs --programs-only -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DPYX_WERROR=ON
programs_prefix=$(mktemp -d)
cmake --install build-programs --prefix "$programs_prefix" >/dev/null
for p in pyx pyxpl mrk pyxsysop pyxdat mrkcat pyxtrans; do
  test -x "$programs_prefix/bin/$p" || { echo "build-programs: $p not installed" >&2; exit 1; }
done
rm -rf "$programs_prefix"
# The fuzz targets, built with clang, each run for a few seconds over its checked-in corpus.
tools/setup.sh build-fuzz --fuzz -DPYX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DPYX_WERROR=ON
(cd build-fuzz && ctest --output-on-failure -j"$jobs" -L fuzz)
tools/tidy.sh build-clang
