#!/usr/bin/env bash
# Makes a door directory from the sample installation, or brings an existing one up to date
# without touching what the SysOp made of it: a file already there (in any letter case) is kept,
# a missing one is added, and PYX.DAT and CATALOG.MRK are built from the directory's own
# readable sources pyxdat.txt and catalog.txt when they are missing (the sources stay, for the
# next edit).
#
# Usage: new_installation.sh DIR [BUILD_DIR]
#   From the source tree the sample is sample/ and the tools are in BUILD_DIR/bin (build/ by
#   default); installed (as bin/pyx-new-installation, also called through a symlink) they are
#   found beside it, and a new PYX.CFG names the installed payment door by its path.
#   Exit code 1 when a binary file could not be built from its source (after the summary).
set -euo pipefail
usage="usage: $(basename "$0") DIR [BUILD_DIR]"
case "${1:-}" in
  --help) echo "$usage"; echo "Makes DIR a door directory from the sample installation; on an existing one it only adds what is missing."; exit 0 ;;
  --version) echo "$(basename "$0") (pyx suite)"; exit 0 ;;
  "") echo "$usage" >&2; exit 2 ;;
esac
dir=$1
# Where the script really is: called through a symlink (/usr/local/bin/pyx-new-installation),
# the sample and the tools are still found beside the installed script.
here="$(cd "$(dirname "$(readlink -f "$0")")" && pwd)"
installed=
if [ -d "$here/../share/pyx/sample" ]; then
  installed=yes
  sample="$(cd "$here/../share/pyx/sample" && pwd)"
  bin="${2:+$2/bin}"
  bin="${bin:-$here}"
  bin="$(cd "$bin" && pwd)"
else
  root="$(cd "$here/.." && pwd)"
  sample="$root/sample"
  bin="${2:-$root/build}/bin"
fi

# The path of $2 under $1 as spelled on disk: each component is found in any letter case, as the
# doors find files; a missing component is spelled as given.
on_disk() {
  local path=$1 part found
  local -a parts
  IFS=/ read -ra parts <<< "$2"
  for part in "${parts[@]}"; do
    found=$(find "$path" -mindepth 1 -maxdepth 1 -iname "$part" -print -quit 2>/dev/null || true)
    path=${found:-$path/$part}
  done
  printf '%s\n' "$path"
}

added=()
kept=()
failed=()
notes=()
mkdir -p "$dir"
while IFS= read -r rel; do
  target=$(on_disk "$dir" "$rel")
  if [ -e "$target" ]; then
    kept+=("${target#"$dir"/}")
  else
    mkdir -p "$(dirname "$target")"
    cp -p "$sample/$rel" "$target"
    chmod u+w "$target"
    added+=("${target#"$dir"/}")
    # Installed, the payment door is named by its path: the BBS's PATH seldom holds the
    # installation's bin directory, and the order entry door would fail at its first checkout.
    # A command is split at blanks, so a path with one cannot name it.
    if [ -n "$installed" ] && [ "$rel" = PYX.CFG ]; then
      if [[ "$bin" == *" "* ]]; then
        notes+=("PYX.CFG: MRKPROGRAM left as the sample has it: $bin has a blank; put the doors on PATH")
      else
        sed -i "s|^MRKPROGRAM=\([^/\\][^ ]*\)|MRKPROGRAM=$bin/\1|" "$target"
      fi
    fi
  fi
done < <(cd "$sample" && find . -type f | sed 's|^\./||' | sort)

# build TOOL SOURCE TARGET: the binary file from the directory's readable source, unless it is there.
build() {
  local target source
  target=$(on_disk "$dir" "$3")
  if [ -e "$target" ]; then
    kept+=("${target#"$dir"/}")
    return
  fi
  source=$(on_disk "$dir" "$2")
  if "$bin/$1" build "$source" "$target"; then
    added+=("$3 (built from ${source#"$dir"/})")
  else
    failed+=("$3: not built, mend ${source#"$dir"/} (the line named above) and run this again")
  fi
}
build pyxdat pyxdat.txt PYX.DAT
build mrkcat catalog.txt CATALOG.MRK

if [ ${#added[@]} -gt 0 ]; then
  echo "Added to $dir:"
  printf '  %s\n' "${added[@]}"
fi
if [ ${#kept[@]} -gt 0 ]; then
  echo "Kept as they were (yours, not changed):"
  printf '  %s\n' "${kept[@]}"
fi
if [ ${#notes[@]} -gt 0 ]; then
  echo "Note:"
  printf '  %s\n' "${notes[@]}"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "Not done:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
