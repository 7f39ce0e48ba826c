#!/usr/bin/env bash
# The viewer's placement and size at other desktop sizes and DPIs than the
# test session's 1024x768 at 96: a fresh Wine prefix of its own, set to each
# row of the table in turn (virtual desktop size, LogPixels), runs the
# ViewerGeometry test of viewer_windows.exe against the real zevview.exe.
# Needs an X display (skipped with exit 77 without one).
#
#   geometry_test.sh VIEWER_WINDOWS.EXE ZEVVIEW.EXE
set -euo pipefail
# Within ctest's TIMEOUT of 300 s, so that Xvfb and the prefix's programs are
# ended on a time-out too.
. "$(dirname "$0")/limit_time.sh" 270 "$@"
driver="$1"
export ZEV_VIEWER_EXE="$2"
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [ -z "${DISPLAY:-}" ] || ! timeout 5 xdpyinfo >/dev/null 2>&1; then
  echo "no X display: skipped (run it through scripts/test-windows.sh)"
  exit 77
fi
. "$root/scripts/wine-env.sh"
unset ZEV_WINEPREFIX
trap wine_env_stop EXIT
ZEV_DISPLAY="$DISPLAY" wine_env_start

# desktop   DPI  outer corner: (screen - 512) * 0.5 truncated toward zero
cases=(
  "1024x768  144  256 128"
  "1023x767   96  255 127"
  "1025x769  144  256 128"
  "511x509    96  0 -1"
)
failed=0
for row in "${cases[@]}"; do
  read -r desktop dpi x y <<<"$row"
  echo "== desktop $desktop at $dpi DPI"
  timeout 60 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$desktop" /f >/dev/null 2>&1
  timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  timeout 60 wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
    /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  # The desktop and the DPI are read when the session starts.
  timeout 30 wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
  wineserver -p || true
  if ! ZEV_EXPECT_GEOMETRY="$dpi $x $y" timeout 120 wine "$driver" \
       --gtest_filter='ViewerGeometry.*' </dev/null; then
    failed=1
  fi
done
exit $failed
