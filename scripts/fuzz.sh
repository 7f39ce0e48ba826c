#!/usr/bin/env bash
# Builds the fuzz presets (64-bit and 32-bit) and runs each fuzz target of
# each width for a bounded time.
#
#   scripts/fuzz.sh [SECONDS] [WORKERS]
#
# SECONDS per target (default 60), WORKERS parallel processes per run
# (default: the number of cores, at most 8; each takes about 450 MB). A target
# is one line of RUNS below: its name, its preset, its reader, and any
# environment of its own (NAME=value ...), so further targets are one line
# each. Each target runs once per level of the pixel kernels in ZEV_FUZZ_LEVELS
# (default "avx2 ssse3 sse2 plain"; ZEV_SIMD caps the level, and a level the
# machine lacks runs as its highest), sharing its SECONDS equally. The corpus of each
# reader grows in build/fuzz/corpus/READER/ from run to run and is shared by
# both widths; seeds are made afresh in build/fuzz/seeds/. Any finding (crash,
# failed check, leak, timeout, memory limit) leaves its input in
# build/fuzz/findings/RUN/ and makes the script fail. Prints the executions
# each run made.
set -euo pipefail

seconds=${1:-60}
cores=$(nproc)
workers=${2:-$((cores < 8 ? cores : 8))}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz

RUNS=(
  "zev64 fuzz zev"
  "tga64 fuzz tga"
  "zev32 fuzz32 zev"
  "tga32 fuzz32 tga"
  "png64 fuzz png"
  "png32 fuzz32 png"
  "thumbnail64 fuzz thumbnail"
  "thumbnail32 fuzz32 thumbnail"
  "inflate64 fuzz inflate"
  "inflate32 fuzz32 inflate"
)

for preset in fuzz fuzz32; do
  cmake --preset "$preset" -S "$root" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done

rm -rf "$build/seeds"
mkdir -p "$build/seeds/zev" "$build/seeds/tga" "$build/seeds/png"
"$build/fuzz/make_seeds" "$build/seeds/zev" "$build/seeds/tga" "$build/seeds/png"
/usr/bin/python3 -B "$root/fuzz/make_png_seeds.py" "$build/seeds/png"
mkdir -p "$build/seeds/inflate"
/usr/bin/python3 -B "$root/fuzz/make_inflate_seeds.py" "$build/seeds/inflate"
# The thumbnail's seeds: every ZEV seed after a 0, every TGA seed after a 1.
mkdir -p "$build/seeds/thumbnail"
for reader in zev tga; do
  mark='\000'
  [ "$reader" = tga ] && mark='\001'
  for seed in "$build/seeds/$reader"/*; do
    { printf "$mark"; cat "$seed"; } >"$build/seeds/thumbnail/$reader-$(basename "$seed")"
  done
done

levels=(${ZEV_FUZZ_LEVELS:-avx2 ssse3 sse2 plain})
share=$((seconds / ${#levels[@]}))
[ "$share" -ge 1 ] || share=1
expanded=()
for line in "${RUNS[@]}"; do
  read -r name preset reader environment <<<"$line"
  for level in "${levels[@]}"; do
    expanded+=("$name-$level $preset $reader ZEV_SIMD=$level${environment:+ $environment}")
  done
done

failed=0
for line in "${expanded[@]}"; do
  read -r name preset reader environment <<<"$line"
  target=$root/build/$preset/fuzz/fuzz_${reader}_load
  corpus=$build/corpus/$reader
  findings=$build/findings/$name
  logs=$build/logs/$name
  rm -rf "$logs"
  mkdir -p "$corpus" "$findings" "$logs"
  echo "fuzz: $name ($preset fuzz_${reader}_load${environment:+, $environment}), $workers workers, $share s"
  status=0
  # Each worker writes fuzz-N.log in the current folder.
  # -malloc_limit_mb: no input may make the core ask for a large block; the
  # target itself skips blocks over 64 KiB, and headers beyond the 2 GiB limit
  # must be refused without allocating.
  # shellcheck disable=SC2086  # the environment is words NAME=value
  (cd "$logs" && env $environment "$target" "$corpus" "$build/seeds/$reader" \
      -jobs="$workers" -workers="$workers" -max_total_time="$share" \
      -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=64 \
      -artifact_prefix="$findings/" -print_final_stats=1 >"$logs/driver.log" 2>&1) || status=$?
  runs=$(grep -h 'stat::number_of_executed_units' "$logs"/fuzz-*.log | awk '{s += $2} END {print s + 0}')
  echo "fuzz: $name ran $runs inputs in $share s"
  found=$(find "$findings" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    echo "fuzz: $name FAILED (status $status, $found findings in $findings)"
    grep -h -B2 -A30 -E '^==[0-9]+==ERROR|round trip:|runtime error' "$logs"/fuzz-*.log | head -80 || true
    failed=1
  fi
done
exit $failed
