#!/usr/bin/env bash
# Runs one fuzz target for a few seconds over its checked-in corpus. Inputs it finds go to a
# scratch directory, so the corpus in the tree stays as checked in; an input that fails is saved
# in the scratch directory and named in the output.
# Usage: run_target.sh TARGET CORPUS_DIR SCRATCH_DIR SECONDS
set -euo pipefail
target=$1 corpus=$2 scratch=$3 seconds=$4
rm -rf "$scratch"
mkdir -p "$scratch/found"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$scratch/" "$scratch/found" "$corpus"
