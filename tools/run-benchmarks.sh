#!/usr/bin/env bash
# Runs every benchmark executable in the given folder, one result line per case.
set -euo pipefail
dir=$1
shopt -s nullglob
found=0
for b in "$dir"/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
[ $found -eq 1 ] || echo "No benchmarks are built."
