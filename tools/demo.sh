#!/usr/bin/env bash
# Sets up, builds, and runs the paper-check door in local mode on a fresh copy of the sample
# installation. The copy stays behind for a look at its log and table.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh" build --programs
dir=$(mktemp -d /tmp/pyx-sample.XXXXXX)
"$root/tools/new-installation.sh" "$dir" >/dev/null
cd "$dir"
status=0
"$root/build/bin/pyx" LOCAL || status=$?
echo "Exit code $status. The installation is in $dir (activity log PYXLOG.1)."
