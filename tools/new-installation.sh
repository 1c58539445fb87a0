#!/usr/bin/env bash
# Makes a fresh copy of the sample installation in DIR, with its PYX.DAT built from the
# readable source. Usage: tools/new-installation.sh DIR [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir=${1:?usage: new-installation.sh DIR [BUILD_DIR]}
bin="${2:-$root/build}/bin"
mkdir -p "$dir"
cp -r "$root/sample/." "$dir/"
"$bin/pyxdat" build "$dir/pyxdat.txt" "$dir/PYX.DAT"
rm -f "$dir/pyxdat.txt"
"$bin/mrkcat" build "$dir/catalog.txt" "$dir/CATALOG.MRK"; rm -f "$dir/catalog.txt"
echo "$dir"
