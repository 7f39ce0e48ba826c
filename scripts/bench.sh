#!/usr/bin/env bash
# Runs the benchmark on this machine: installs what is missing, builds the
# bench preset and runs zev_bench, which times every case at every level of
# the pixel kernels the machine has and prints the table of ratios, each
# against its target, last; then png_bench, PNG against its peers.
#
#   bash scripts/bench.sh [--memory] [--wine] [--batch] [zev_bench arguments]
#
# zev_bench arguments: --dir FOLDER, --sizes 4096,1024, --levels plain,avx2,
# and Google Benchmark's own flags; --dir, --sizes and --levels also go to
# plain_bench under --wine.
#   --memory  also measure the peak memory of zevconv saving a 16384 x 16384
#             image (a 1 GiB pixel block; needs 3 GiB of disk and 2 GiB of RAM)
#   --wine    also build the windows-bench preset and run plain_bench.exe
#             under Wine, in a 32-bit prefix of its own, then png_read_bench.exe
#             (PNG reading against stb_image on png_bench's kinds, written
#             natively by libpng) and view_bench.exe (the viewer's repaints)
#             on a virtual screen of its own
#   --batch   also time zevconv's batch form against xargs -P and mogrify
#             (bench/batch_bench.py; needs about 5 GB free in /dev/shm)
#   --records also time zevconv info against identify, the manifest's
#             hashing and compare (bench/records_bench.py; 2 GB in /dev/shm)
#
# The files go to /var/tmp (on disk, where /tmp may be a tmpfs); give
# --dir FOLDER to use another folder on a real disk.
set -euo pipefail
cd "$(dirname "$0")/.."

memory=0
wine=0
batch=0
records=0
args=()
for arg in "$@"; do
  case "$arg" in
    --memory) memory=1 ;;
    --wine) wine=1 ;;
    --batch) batch=1 ;;
    --records) records=1 ;;
    *) args+=("$arg") ;;
  esac
done

bash scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench
./build/bench/bench/zev_bench "${args[@]}"
# PNG against libpng, stb_image and convert (bench/png_bench.cpp).
./build/bench/bench/png_bench

if [ "$memory" -eq 1 ]; then
  folder=$(mktemp -d /var/tmp/zev-memory.XXXXXX)
  trap 'rm -rf "$folder"' EXIT
  # A 16384 x 16384 TGA of 32 bits, sparse: its pixels read as zeros.
  python3 - "$folder/big.tga" <<'PY'
import struct, sys
side = 16384
with open(sys.argv[1], "wb") as f:
    f.write(bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0]) + struct.pack("<HH", side, side) + bytes([32, 0]))
    f.truncate(18 + side * side * 4)
PY
  zevconv=./build/bench/tools/zevconv
  peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
  block=$((16384 * 16384 * 4 / 1024))
  idle=$(peak "$zevconv" --version)
  echo
  echo "Peak memory of zevconv on a 16384 x 16384 image (pixel block $block KiB, idle process $idle KiB)"
  printf '%-24s %12s %22s\n' "conversion" "peak KiB" "beyond block+idle KiB"
  for target in out.tga:32 out.tga:24 out.zev:32 out.zev:24 out.zev:8; do
    name=${target%%:*}
    depth=${target##*:}
    kib=$(peak "$zevconv" "$folder/big.tga" "$folder/$name" --depth "$depth")
    printf '%-24s %12s %22s\n' "tga 32 -> ${name##*.} $depth" "$kib" "$((kib - block - idle))"
    rm -f "$folder/$name"
  done
fi

if [ "$wine" -eq 1 ]; then
  # A prefix of this run's own, on disk like the files: plain_bench writes
  # them to its Temp folder.
  WINEPREFIX="$(mktemp -d /var/tmp/zev-bench-wine.XXXXXX)"
  rmdir "$WINEPREFIX"  # wineboot makes it, owned by us
  export WINEPREFIX WINEARCH=win32
  export WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
  trap 'wineserver -k 2>/dev/null; rm -rf "$WINEPREFIX" ${folder:+"$folder"} ${kinds:+"$kinds"}' EXIT
  cmake --preset windows-bench >/dev/null
  cmake --build --preset windows-bench
  wineboot -i >/dev/null 2>&1
  wineserver -w
  plain_args=()
  for ((i = 0; i + 1 < ${#args[@]}; i++)); do
    case "${args[$i]}" in
      --dir) plain_args+=(--dir "$(winepath -w "${args[$((i + 1))]}")") ;;
      --sizes|--levels) plain_args+=("${args[$i]}" "${args[$((i + 1))]}") ;;
    esac
  done
  wine ./build/windows-bench/bench/plain_bench.exe "${plain_args[@]}"
  wineserver -w
  # PNG reading in the 32-bit build: the kinds' files written by libpng
  # natively, read by both builds.
  kinds=$(mktemp -d /var/tmp/zev-png-kinds.XXXXXX)
  ./build/bench/bench/png_bench --keep-kinds "$kinds" --reps 0
  echo
  echo "PNG reading natively (png_read_bench) and in the 32-bit build under Wine"
  ./build/bench/bench/png_read_bench "$kinds"
  wine ./build/windows-bench/bench/png_read_bench.exe "$(winepath -w "$kinds")"
  wineserver -w
  # The viewer's repaints and reductions (bench/view_bench.cpp) need its
  # window on a display: a session of their own, Xvfb and a prefix with a
  # virtual desktop of 3840 x 2160 for full screen, ended when it ends.
  echo
  (
    unset WINEPREFIX
    export ZEV_DESKTOP_SIZE=3840x2160
    . scripts/wine-env.sh
    trap wine_env_stop EXIT
    wine_env_start
    wine ./build/windows-bench/bench/view_bench.exe </dev/null
  )
fi

if [ "$batch" -eq 1 ]; then
  echo
  python3 bench/batch_bench.py ./build/bench/tools/zevconv 3
fi

if [ "$records" -eq 1 ]; then
  echo
  python3 bench/records_bench.py ./build/bench/tools/zevconv 9
fi
