#!/usr/bin/env bash
# Installs what the build and the tests need (when missing) and builds into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake make libgtest-dev libbenchmark-dev python3 python3-pytest python3-pyte
          python3-pexpect python3-dbfread python3-dbf socat lrzsz zip unzip tmux telnet faketime
          clang clang-format libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Usage: setup.sh [BUILD_DIR [--programs | --fuzz] [CMAKE OPTIONS...]]
# --fuzz builds only the fuzz targets (give -DPYX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ too).
build_dir=${1:-build}
shift || true
targets=()
if [ "${1:-}" = "--programs" ]; then
  targets=(--target pyx pyxpl mrk pyxsysop pyxdat mrkcat)
  shift
elif [ "${1:-}" = "--fuzz" ]; then
  targets=(--target fuzz_targets)
  shift
fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
echo "Building in $build_dir (log: $build_dir/build.log)..."
if ! cmake --build "$build_dir" -j"$(nproc)" "${targets[@]}" >"$build_dir/build.log" 2>&1; then
  cat "$build_dir/build.log"
  exit 1
fi
grep -E 'warning:' "$build_dir/build.log" || true
