#!/usr/bin/env bash
# Runs the long run of the viewer (viewer_longrun.exe) under Wine beside the
# full and read-only file systems of with-fault-mounts.sh, with a hang guard
# that grows with the number of operations (3 s each, against about 0.4 s
# needed). Needs a Wine session (scripts/wine-env.sh), as ctest has in
# scripts/test-windows.sh.
#
#   longrun.sh VIEWER_LONGRUN.EXE
#   ZEV_LONGRUN_OPS=1000 ZEV_LONGRUN_SEED=12345 longrun.sh VIEWER_LONGRUN.EXE
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export ZEV_GUARD_SECONDS=$((120 + 3 * ${ZEV_LONGRUN_OPS:-200}))
exec bash "$here/../shell/with-fault-mounts.sh" "$1"
