#!/usr/bin/env bash
# Runs a Windows test program under Wine beside small file systems of its
# own, made when it runs as root: a tmpfs filled to the last byte, and a
# read-only mount, each holding one existing file, existing.bin; and a tmpfs
# with one page (4096 bytes) left, where a larger save stops partway; and a
# FUSE file system (tests/faults/test_read_errors.py --serve, which needs
# /dev/fuse and fusepy) showing the files of a plain folder, whose reads
# from byte 100000 on fail with EIO. Their folders reach the program as
# Windows paths, with a trailing backslash, in ZEV_FULL_FOLDER,
# ZEV_READONLY_FOLDER, ZEV_PARTLY_FULL_FOLDER, and ZEV_FAILING_READS_FOLDER
# with ZEV_FAILING_READS_SOURCE (the plain folder, where the program writes
# the files it then reads through the mount); without root, or when mounting
# fails, they stay unset and the program skips what needs them, saying so.
# All are unmounted on every way out.
#
#   with-fault-mounts.sh PROGRAM.EXE [arguments]
#
# ZEV_GUARD_SECONDS: hang guard for the program (default 560 s, within
# ctest's TIMEOUT of 600 s: ctest's own time-out kills the script with
# SIGKILL, which no trap sees, and the mounts would stay); the program's exit
# code is the script's, 124 when the guard stopped it.
set -euo pipefail
program="$1"
shift

work="$(mktemp -d "${TMPDIR:-/tmp}/zev-faults.XXXXXX")"
mounted=()
server=""
cleanup() {
  local m
  for m in "${mounted[@]}"; do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || echo "could not unmount $m" >&2
  done
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

windows_folder() { printf '%s\\' "$(winepath -w "$1" 2>/dev/null)"; }

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: no full or read-only file system; those cases are skipped"
else
  mkdir "$work/full" "$work/readonly"
  if mount -t tmpfs -o size=64k,mode=0777 zev-full "$work/full"; then
    mounted+=("$work/full")
    printf 'kept on the full disk\n' >"$work/full/existing.bin"
    # Fill every last block; dd stops at "No space left on device".
    dd if=/dev/zero of="$work/full/filler" bs=4096 2>/dev/null || true
    dd if=/dev/zero of="$work/full/filler-tail" bs=1 2>/dev/null || true
    export ZEV_FULL_FOLDER="$(windows_folder "$work/full")"
    echo "full file system: $work/full ($ZEV_FULL_FOLDER), $(df --output=avail -B1 "$work/full" | tail -1) bytes free"
  else
    echo "mounting a tmpfs failed: the full file system cases are skipped"
  fi
  mkdir "$work/partly-full"
  if mount -t tmpfs -o size=64k,mode=0777 zev-partly-full "$work/partly-full"; then
    mounted+=("$work/partly-full")
    dd if=/dev/zero of="$work/partly-full/filler" bs=4096 count=15 2>/dev/null || true
    export ZEV_PARTLY_FULL_FOLDER="$(windows_folder "$work/partly-full")"
    echo "partly full file system: $work/partly-full ($ZEV_PARTLY_FULL_FOLDER), $(df --output=avail -B1 "$work/partly-full" | tail -1) bytes free"
  else
    echo "mounting a tmpfs failed: the partly full file system cases are skipped"
  fi
  if mount -t tmpfs -o size=64k,mode=0777 zev-readonly "$work/readonly"; then
    mounted+=("$work/readonly")
    printf 'kept on the read-only disk\n' >"$work/readonly/existing.bin"
    if mount -o remount,ro "$work/readonly"; then
      export ZEV_READONLY_FOLDER="$(windows_folder "$work/readonly")"
      echo "read-only file system: $work/readonly ($ZEV_READONLY_FOLDER)"
    else
      echo "remounting read-only failed: the read-only cases are skipped"
    fi
  else
    echo "mounting a tmpfs failed: the read-only cases are skipped"
  fi
  # The FUSE server ends when its mount is unmounted (cleanup above).
  python=/usr/bin/python3
  [ -x "$python" ] || python=python3
  serve="$(dirname "$0")/../faults/test_read_errors.py"
  mkdir "$work/failing" "$work/failing-source"
  if [ -e /dev/fuse ] && "$python" -c 'import fusepy' 2>/dev/null; then
    "$python" -B "$serve" --serve "$work/failing" "$work/failing-source" </dev/null &
    server=$!
    # A poll for the mount (at most 30 s), not a wait for a fixed time.
    tries=0
    until mountpoint -q "$work/failing"; do
      tries=$((tries + 1))
      if [ $tries -ge 300 ] || ! kill -0 "$server" 2>/dev/null; then
        break
      fi
      sleep 0.1
    done
    if mountpoint -q "$work/failing"; then
      mounted+=("$work/failing")
      chmod 0777 "$work/failing-source"
      export ZEV_FAILING_READS_FOLDER="$(windows_folder "$work/failing")"
      export ZEV_FAILING_READS_SOURCE="$(windows_folder "$work/failing-source")"
      echo "failing reads: $work/failing ($ZEV_FAILING_READS_FOLDER) over $work/failing-source"
    else
      echo "no FUSE mount could be made: the read-error cases are skipped"
    fi
  else
    echo "no /dev/fuse or no fusepy: the read-error cases are skipped"
  fi
fi

# In the background, so that a TERM (the session's Ctrl+C, a kill) is
# handled at once: the program is stopped first, then the exit trap unmounts.
timeout --kill-after=10 "${ZEV_GUARD_SECONDS:-560}" wine "$program" "$@" </dev/null &
child=$!
trap 'kill "$child" 2>/dev/null; wait "$child" 2>/dev/null; exit 143' TERM INT
code=0
wait "$child" || code=$?
[ "$code" -ne 124 ] || echo "hang guard: $program ran for more than ${ZEV_GUARD_SECONDS:-560} s" >&2
exit "$code"
