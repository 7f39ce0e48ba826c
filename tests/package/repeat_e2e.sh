#!/usr/bin/env bash
# Runs the viewer's end-to-end test N times in one Wine session, to show that
# it does not flake: with every core kept busy (loaded), or with the test,
# Xvfb and Wine pinned to two cores (twocore). Not part of the suite.
#
#   tests/package/repeat_e2e.sh VIEWER.EXE loaded|twocore N
#
# Each failed run keeps its output and the driver's log (xdotool's errors)
# in a folder of its own under TMPDIR, which the summary names.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
viewer="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
mode="$2"
runs="$3"
case "$mode" in loaded | twocore) ;; *) echo "mode must be loaded or twocore" >&2; exit 2 ;; esac
logs="$(mktemp -d "${TMPDIR:-/tmp}/zev-repeat-e2e.XXXXXX")"
cd "$root"

pin=()
[ "$mode" = twocore ] && pin=(taskset -c 0,1)
. scripts/wine-env.sh
loops=()
cleanup() {
  local p
  for p in "${loops[@]}"; do kill "$p" 2>/dev/null; done
  wine_env_stop
}
trap cleanup EXIT
"${pin[@]}" true || exit 1
wine_env_start || exit 1
if [ "$mode" = loaded ]; then
  for _ in $(seq "$(nproc)"); do
    timeout 3600 sh -c 'while :; do :; done' &
    loops+=($!)
  done
fi

passed=0
for i in $(seq "$runs"); do
  log="$logs/run-$i.drive.log"
  : >"$log"
  if ZEV_DRIVE_LOG="$log" "${pin[@]}" bash tests/shell/e2e_test.sh "$viewer" samples >"$logs/run-$i.out" 2>&1; then
    passed=$((passed + 1))
    echo "run $i: passed"
    rm -f "$log" "$logs/run-$i.out"
  else
    echo "run $i: FAILED (output and driver log in $logs)"
  fi
done
echo "$mode: $passed of $runs passed"
[ "$passed" -eq "$runs" ]
