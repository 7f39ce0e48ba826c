#!/usr/bin/env bash
# Builds the viewer and starts it under Wine.
#
#   bash scripts/run.sh
#
# With a working X display the viewer simply opens there (in the samples
# folder, so the first Load shows the sample images). With none, it runs on a
# virtual screen (Xvfb), loads samples/sample-24.zev through its own menu and
# Open dialog, saves a screenshot to build/viewer-screenshot.png and quits.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target zevview
viewer="$root/build/windows/shell/zevview.exe"
[ -f samples/sample-24.zev ] || python3 samples/make_samples.py

if [ -n "${DISPLAY:-}" ] && timeout 5 xdpyinfo >/dev/null 2>&1; then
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
viewer_pick "$window" Main 1
wait "$viewer_pid" || true
echo "Screenshot saved: $root/build/viewer-screenshot.png"
