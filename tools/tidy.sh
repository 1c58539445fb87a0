#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every C++ file a build compiles (its
# compile_commands.json) and the headers they include; any finding fails. About two minutes
# on six cores.
# Usage: tools/tidy.sh [BUILD_DIR]   (default build/; tools/setup.sh writes the database)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
if [ ! -f "$build_dir/compile_commands.json" ]; then
  echo "$build_dir/compile_commands.json is missing: configure with tools/setup.sh $build_dir" >&2
  exit 1
fi
log="$build_dir/tidy.log"
# The sources of the tree only: not GoogleTest's or CMake's own files in the build tree.
if run-clang-tidy -p "$build_dir" -j "${PYX_TIDY_JOBS:-$(nproc)}" -quiet "^$PWD/(?!build)" >"$log" 2>&1; then
  exit 0
fi
sed -E 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '(warning|error):' | sort -u >&2 || true
echo "clang-tidy found the above (full output: $log)" >&2
exit 1
