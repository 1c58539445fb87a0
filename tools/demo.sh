#!/usr/bin/env bash
# Sets up, builds, and runs the order entry door in local mode on a fresh copy of the sample
# installation; it pays through the paper-check door, found on PATH. The copy stays behind for a
# look at its log, sales log and table.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh" build --programs
dir=$(mktemp -d /tmp/pyx-sample.XXXXXX)
"$root/tools/new_installation.sh" "$dir" >/dev/null
cd "$dir"
status=0
PATH="$root/build/bin:$PATH" "$root/build/bin/mrk" LOCAL || status=$?
echo "Exit code $status. The installation is in $dir (activity log PYXLOG.1, sales log SALESLOG.1)."
