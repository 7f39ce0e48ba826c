#!/usr/bin/env bash
# Runs a suite again and again on a loaded machine (a busy loop on every
# core), to show that no test waits in vain. Not part of the suite.
#
#   tests/repeat_loaded.sh native N [ctest args]   the linux preset's suite twice at
#                                                  once, N rounds
#   tests/repeat_loaded.sh windows N [ctest args]  the windows preset's tests under
#                                                  Wine, N runs (e.g. -R zevconv)
#
# Both presets must be built. Each failed run's ctest output is kept in a
# folder of its own under TMPDIR, which the summary names.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-}"
runs="${2:-}"
case "$mode" in native | windows) ;; *) echo "usage: $0 native|windows N [ctest args]" >&2; exit 2 ;; esac
shift 2
logs="$(mktemp -d "${TMPDIR:-/tmp}/zev-repeat-loaded.XXXXXX")"
cd "$root"

loops=()
cleanup() {
  local p
  for p in "${loops[@]}"; do kill "$p" 2>/dev/null; done
  [ "$mode" = windows ] && wine_env_stop
}
trap cleanup EXIT
if [ "$mode" = windows ]; then
  . scripts/wine-env.sh
  wine_env_start || exit 1
fi
for _ in $(seq "$(nproc)"); do
  timeout 3600 sh -c 'while :; do :; done' &
  loops+=($!)
done

failed=0
for i in $(seq "$runs"); do
  if [ "$mode" = native ]; then
    ctest --preset linux -j4 --output-on-failure "$@" </dev/null >"$logs/run-$i.a.log" 2>&1 &
    first=$!
    ctest --preset linux -j4 --output-on-failure "$@" </dev/null >"$logs/run-$i.b.log" 2>&1
    second=$?
    wait "$first"
    status=$(( $? | second ))
  else
    ctest --preset windows --output-on-failure "$@" </dev/null >"$logs/run-$i.log" 2>&1
    status=$?
  fi
  if [ "$status" -eq 0 ]; then
    rm -f "$logs"/run-"$i".*log
    echo "run $i: passed"
  else
    failed=$((failed + 1))
    echo "run $i: FAILED (logs in $logs)"
  fi
done
echo "$((runs - failed)) of $runs runs passed"
[ "$failed" -eq 0 ] && rmdir "$logs" 2>/dev/null
[ "$failed" -eq 0 ]
