#!/usr/bin/env bash
# Runs bench_sql at 10k, 100k and 1M rows and writes its ratios (ours /
# SQLite, the median of ZID_BENCH_ROUNDS rounds, 5 by default) to
# baseline.txt beside this script, under a header with the date and the
# machine's load before and after the run.
#   bench/sql/write-baseline.sh [build folder, default build] [sizes] [bench arguments]
# e.g. --benchmark_filter=-_1M$ leaves out the cases of a size (the data
# changes at a million rows take minutes); the header names the arguments.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
sizes=${2:-10000,100000,1000000}
shift $(($# < 2 ? $# : 2))
bench=$build/bench/sql/bench_sql
[ -x "$bench" ] || bench=$build/bench/bench_sql
[ -x "$bench" ] || { echo "bench_sql is not built under $build" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date -u '+%Y-%m-%d %H:%M UTC')
ZID_BENCH_SIZES=$sizes "$bench" --benchmark_counters_tabular=true "$@" >"$out"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
{
  echo "# bench_sql ratios (ours / SQLite, median of ${ZID_BENCH_ROUNDS:-5} rounds, fresh keys each round, equal cache memory), sizes $sizes${*:+, arguments $*}"
  echo "# run $started on $(nproc) cores, commit $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  echo "# load average before: $load_before; after: $load_after"
  grep '^ratio ' "$out" | grep -v ' gap:' | awk '{ print $2, $3 }'
} >"$here/baseline.txt"
cat "$here/baseline.txt"
