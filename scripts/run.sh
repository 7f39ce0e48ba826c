#!/usr/bin/env bash
# Builds the viewer and starts it under Wine.
#
#   bash scripts/run.sh
#   bash scripts/run.sh --screenshot docs/viewer.png
#
# With a working X display the viewer simply opens there (in the samples
# folder, so the first Load shows the sample images). With none, it runs on a
# virtual screen (Xvfb), loads samples/sample-24.zev through its own menu and
# Open dialog, saves a screenshot to build/viewer-screenshot.png and quits.
# --screenshot FILE always takes the virtual screen, and saves only the
# viewer's window there as a small PNG (the README's picture, docs/viewer.png).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
window_shot=""
if [ "${1:-}" = "--screenshot" ] && [ -n "${2:-}" ]; then
  window_shot="$(realpath -m "$2")"
fi

bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target zevview
viewer="$root/build/windows/shell/zevview.exe"

if [ -z "$window_shot" ] && [ -n "${DISPLAY:-}" ] && timeout 5 xdpyinfo >/dev/null 2>&1; then
  echo "Starting the viewer on $DISPLAY"
  cd samples
  exec wine "$viewer"
fi

echo "No X display found: running the viewer on a virtual screen (Xvfb) instead,"
echo "loading a sample image and saving a screenshot."
. scripts/wine-env.sh
. scripts/drive-viewer.sh
trap wine_env_stop EXIT
wine_env_start

(cd samples && exec wine "$viewer") &
viewer_pid=$!
window="$(viewer_find_window)"
viewer_pick "$window" Load 2
viewer_answer_dialog "Open image" "$(winepath -w "$root/samples/sample-24.zev")"
viewer_wait_caption "$window" "ZEV converter - sample-24.zev   96x64x24"
sleep 0.5
mkdir -p build
import -display "$DISPLAY" -window root build/viewer-screenshot.png
if [ -n "$window_shot" ]; then
  mkdir -p "$(dirname "$window_shot")"
  import -display "$DISPLAY" -window "$window" png:- |
    convert - -strip -colors 64 "PNG8:$window_shot"
  echo "The viewer's window saved: $window_shot"
fi
viewer_pick "$window" Main 1
wait "$viewer_pid" || true
echo "Screenshot saved: $root/build/viewer-screenshot.png"
