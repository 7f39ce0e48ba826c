#!/usr/bin/env bash
# Builds the fuzz preset and runs each fuzz target for a bounded time.
#
#   scripts/fuzz.sh [SECONDS] [WORKERS]
#
# SECONDS per target (default 60), WORKERS parallel processes per target
# (default: the number of cores, at most 8; each takes about 450 MB). The corpus grows in build/fuzz/corpus/ from
# run to run; seeds are made afresh in build/fuzz/seeds/. Any finding (crash,
# failed check, leak, timeout, memory limit) leaves its input in
# build/fuzz/findings/TARGET/ and makes the script fail. Prints the executions
# each target ran.
set -euo pipefail

seconds=${1:-60}
cores=$(nproc)
workers=${2:-$((cores < 8 ? cores : 8))}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz

cmake --preset fuzz -S "$root" >/dev/null
cmake --build --preset fuzz >/dev/null

rm -rf "$build/seeds"
mkdir -p "$build/seeds/zev" "$build/seeds/tga"
"$build/fuzz/make_seeds" "$build/seeds/zev" "$build/seeds/tga"

failed=0
for reader in zev tga; do
  target=fuzz_${reader}_load
  corpus=$build/corpus/$reader
  findings=$build/findings/$reader
  logs=$build/logs/$reader
  rm -rf "$logs"
  mkdir -p "$corpus" "$findings" "$logs"
  echo "fuzz: $target, $workers workers, $seconds s"
  status=0
  # Each worker writes fuzz-N.log in the current folder.
  # -malloc_limit_mb: no input may make the core ask for a large block; the
  # target itself skips blocks over 64 KiB, and headers beyond the 2 GiB limit
  # must be refused without allocating.
  (cd "$logs" && "$build/fuzz/$target" "$corpus" "$build/seeds/$reader" \
      -jobs="$workers" -workers="$workers" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=64 \
      -artifact_prefix="$findings/" -print_final_stats=1 >"$logs/driver.log" 2>&1) || status=$?
  runs=$(grep -h 'stat::number_of_executed_units' "$logs"/fuzz-*.log | awk '{s += $2} END {print s + 0}')
  echo "fuzz: $target ran $runs inputs in $seconds s"
  found=$(find "$findings" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    echo "fuzz: $target FAILED (status $status, $found findings in $findings)"
    grep -h -B2 -A30 -E '^==[0-9]+==ERROR|round trip:|runtime error' "$logs"/fuzz-*.log | head -80 || true
    failed=1
  fi
done
exit $failed
