#!/usr/bin/env bash
# Installs what the build and the tests need (when missing) and builds into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

# Usage: setup.sh [BUILD_DIR [--programs | --programs-only | --fuzz] [CMAKE OPTIONS...]]
# --programs builds only the programs; --programs-only installs nothing but a compiler, CMake and
# the SSH library and builds the programs without the test stack (-DPYX_BUILD_TESTS=OFF), for a
# BBS machine;
# --fuzz builds only the fuzz targets (give -DPYX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ too).
build_dir=${1:-build}
shift || true
mode=${1:-}
case "$mode" in
  --programs | --programs-only | --fuzz) shift ;;
  *) mode= ;;
esac

packages=(g++ cmake make libgtest-dev libbenchmark-dev python3 python3-pytest python3-pyte
          python3-pexpect python3-dbfread python3-dbf socat lrzsz zip unzip tmux telnet faketime
          clang clang-format clang-tidy libclang-rt-14-dev man-db libssh-dev openssh-server)
if [ "$mode" = "--programs-only" ]; then
  # The control center's SFTP delivery needs the SSH library's headers; nothing else does.
  packages=(g++ cmake make libssh-dev)
fi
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

targets=()
case "$mode" in
  --programs) targets=(--target pyx pyxpl mrk pyxsysop pyxdat mrkcat pyxtrans) ;;
  --programs-only) set -- -DPYX_BUILD_TESTS=OFF "$@" ;;
  --fuzz) targets=(--target fuzz_targets) ;;
esac
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
echo "Building in $build_dir (log: $build_dir/build.log)..."
if ! cmake --build "$build_dir" -j"$(nproc)" "${targets[@]}" >"$build_dir/build.log" 2>&1; then
  cat "$build_dir/build.log"
  exit 1
fi
grep -E 'warning:' "$build_dir/build.log" || true
