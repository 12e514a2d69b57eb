#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (when present) in a build folder of
# their own and runs each for a while on a copy of its committed corpus.
#   tools/run-fuzzers.sh [build folder] [seconds per target] [jobs]
# New inputs gather in <build>/corpus/<target>; a failing input is written to
# <build>/artifacts/<target>/ and should be fixed and committed to
# fuzz/corpus/<target>/ so that the corpus replay test keeps it fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${3:-$(nproc)}
if ! command -v clang++ > /dev/null; then
  echo "clang is not installed: no fuzzers built"
  exit 0
fi
mkdir -p "$build"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g" -DCMAKE_C_FLAGS_RELEASE="-O1 -g" -DZID_FUZZ=ON \
  > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target fuzzers
status=0
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$name for ${seconds}s"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  if ! ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
      -rss_limit_mb=4096 -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}" 2>&1 \
      | grep -E "^(stat::number_of_executed_units|stat::new_units_added|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)"; then
    :
  fi
  if ls "$artifacts"/* > /dev/null 2>&1; then
    echo "   findings in $artifacts"
    status=1
  fi
done
exit $status
