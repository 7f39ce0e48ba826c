#!/usr/bin/env bash
# End to end: starts the real zevview.exe under Wine and uses it as a person
# does, with the mouse and keyboard on the X display: opens the menus, types
# file names into the real Open and Save As dialogs, dismisses the real
# message boxes, and checks the caption, the files written and the pixels on
# screen. Needs the headless session of scripts/wine-env.sh (DISPLAY, the
# 1024x768 virtual desktop); without a display it is skipped (exit 77).
#
#   e2e_test.sh ZEVVIEW.EXE SAMPLES_FOLDER
set -euo pipefail
# Within ctest's TIMEOUT of 300 s, so that the viewer is ended on a time-out too.
. "$(dirname "$0")/limit_time.sh" 270 "$@"
viewer="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
samples="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null || ! timeout 5 xdpyinfo >/dev/null 2>&1; then
  echo "no X display: skipped (run it through scripts/test-windows.sh)"
  exit 77
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/zev-e2e.XXXXXX")"
# The driver's xdotool errors, shown with the screenshot when a step fails.
# Chosen before the driver is read, whose own default is standard error.
export ZEV_DRIVE_LOG="${ZEV_DRIVE_LOG:-$work/drive.log}"
: >"$ZEV_DRIVE_LOG"
. "$root/scripts/drive-viewer.sh"
viewer_pid=""
cleanup() {
  if [ -n "$viewer_pid" ] && kill -0 "$viewer_pid" 2>/dev/null; then
    kill "$viewer_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
cp "$samples"/sample-* "$work"/
win() { winepath -w "$1" 2>/dev/null; }
# Debian's Python, which has Pillow (python3-pil), before any other on PATH.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

fail() {
  echo "FAIL: $*" >&2
  import -window root "$PWD/zev-e2e-failure.png" 2>/dev/null || true
  echo "screenshot: $PWD/zev-e2e-failure.png; the driver's log:" >&2
  sed 's/^/  /' "$ZEV_DRIVE_LOG" >&2
  exit 1
}
step() { echo "-- $*"; }

start_viewer() {
  (cd "$work" && exec wine "$viewer") &
  viewer_pid=$!
  window="$(viewer_find_window)" || fail "the viewer did not open"
  [ "$(xdotool getwindowname "$window")" = "ZEV and TGA Viewer" ] || fail "start-up caption"
}

wait_viewer_exit() {
  local code=0
  wait "$viewer_pid" || code=$?
  viewer_pid=""
  [ "$code" -eq 0 ] || fail "exit code $code, not 0"
}

check_screen() {  # reference picture
  sleep 0.5
  import -window root "$work/shot.png"
  "$python" "$here/e2e_screen.py" "$work/shot.png" "$1" 256 128 || fail "the view does not show $1"
}

step "start"
start_viewer

step "load a 24-bit ZEV through Load > Load ZEV and the Open dialog"
viewer_pick "$window" Load 2 || fail "the Load menu did not open"
viewer_answer_dialog "Open image" "$(win "$work/sample-24.zev")" || fail "Open dialog"
viewer_wait_caption "$window" "ZEV converter - sample-24.zev   96x64x24" || fail "caption after the load"
check_screen "$samples/sample-24.tga"

step "convert: Save > Save TGA 24, then Save > Save ZEV 8 under a name without extension"
viewer_pick "$window" Save 1 || fail "the Save menu did not open"
viewer_answer_dialog "Save image" "$(win "$work/converted.tga")" || fail "Save As dialog"
timeout 20 bash -c "until [ -s '$work/converted.tga' ]; do sleep 0.2; done" || fail "no TGA written"
cmp "$work/converted.tga" "$samples/sample-24.tga" || fail "the TGA differs from the sample"
viewer_pick "$window" Save 3 || fail "the Save menu did not open"
viewer_answer_dialog "Save image" "$(win "$work/grey")" || fail "Save As dialog"
timeout 20 bash -c "until [ -s '$work/grey' ]; do sleep 0.2; done" || fail "no ZEV written"
"$python" - "$work/grey" "$samples/sample-24.zev" <<'PY' || fail "the 8-bit ZEV is not the red bytes of the picture"
import sys
grey, source = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
assert grey[:5] == source[:4] + bytes([8]), grey[:5]
assert grey[5:] == source[5::3], "pixels"
PY
[ "$(xdotool getwindowname "$window")" = "ZEV converter - sample-24.zev   96x64x24" ] || fail "a save changed the caption"

step "load a 32-bit TGA, save it as ZEV 32"
viewer_pick "$window" Load 1 || fail "the Load menu did not open"
viewer_answer_dialog "Open image" "$(win "$work/sample-32.tga")" || fail "Open dialog"
viewer_wait_caption "$window" "ZEV converter - sample-32.tga   96x64x32" || fail "caption after the TGA load"
check_screen "$samples/sample-24.tga"   # alpha plays no part on screen
viewer_pick "$window" Save 5 || fail "the Save menu did not open"
viewer_answer_dialog "Save image" "$(win "$work/converted.zev")" || fail "Save As dialog"
timeout 20 bash -c "until [ -s '$work/converted.zev' ]; do sleep 0.2; done" || fail "no ZEV written"
cmp "$work/converted.zev" "$samples/sample-32.zev" || fail "the ZEV differs from the sample"

step "load one TGA of each kind beyond true-colour 24 and 32: grey, grey + alpha, colour-mapped, 16-bit"
# Pillow writes the grey, grey + alpha and colour-mapped files from the
# sample, and the reference each must show (alpha plays no part on screen).
# The 16-bit file is made here from the sample cut to five bits a channel;
# its reference repeats each channel's top bits, as the viewer widens them.
"$python" - "$samples/sample-24.tga" "$work" <<'PY' || fail "could not make the TGA kinds"
import struct, sys
from PIL import Image
sample, work = Image.open(sys.argv[1]).convert("RGB"), sys.argv[2]
grey = sample.convert("L")
grey.save(work + "/grey.tga")
grey.convert("RGB").save(work + "/grey-ref.tga")
grey_alpha = grey.convert("LA")
grey_alpha.putalpha(Image.linear_gradient("L").resize(sample.size))
grey_alpha.save(work + "/grey-alpha.tga", rle=True)
mapped = sample.quantize(colors=32)
mapped.save(work + "/mapped.tga", rle=True)
mapped.convert("RGB").save(work + "/mapped-ref.tga")
w, h = sample.size
widen = lambda v: (v << 3) | (v >> 2)
words, reference = bytearray(), Image.new("RGB", sample.size)
for y in range(h):
    for x in range(w):
        r, g, b = (c >> 3 for c in sample.getpixel((x, y)))
        words += struct.pack("<H", b | g << 5 | r << 10 | (x & 1) << 15)
        reference.putpixel((x, y), (widen(r), widen(g), widen(b)))
header = bytes([0, 0, 2]) + bytes(9) + struct.pack("<HH", w, h) + bytes([16, 0x21])  # top-left, alpha bit
open(work + "/colour16.tga", "wb").write(header + words)
reference.save(work + "/colour16-ref.tga")
PY
for kind in "grey.tga 96x64x8 grey-ref.tga" "grey-alpha.tga 96x64x32 grey-ref.tga" \
            "mapped.tga 96x64x24 mapped-ref.tga" "colour16.tga 96x64x32 colour16-ref.tga"; do
  set -- $kind
  viewer_pick "$window" Load 1
  viewer_answer_dialog "Open image" "$(win "$work/$1")" || fail "Open dialog for $1"
  viewer_wait_caption "$window" "ZEV converter - $1   $2" || fail "caption after loading $1"
  check_screen "$work/$3"
done
viewer_pick "$window" Load 1
viewer_answer_dialog "Open image" "$(win "$work/sample-32.tga")" || fail "Open dialog"
viewer_wait_caption "$window" "ZEV converter - sample-32.tga   96x64x32" || fail "caption after the TGA load"

step "a failed load: depth 16 shows two messages and keeps the picture"
printf '\x02\x00\x02\x00\x10abcdefgh' > "$work/bad.zev"
viewer_pick "$window" Load 2 || fail "the Load menu did not open"
viewer_answer_dialog "Open image" "$(win "$work/bad.zev")" || fail "Open dialog"
viewer_dismiss_box "Not 8, 24 or 32 channels" || fail "first message"
viewer_dismiss_box "Couldnt load ZEV" || fail "second message"
sleep 0.5
[ "$(xdotool getwindowname "$window")" = "ZEV converter - sample-32.tga   96x64x32" ] || fail "the failed load changed the caption"
check_screen "$samples/sample-24.tga"

step "quit through Main > Quit"
viewer_pick "$window" Main 1 || fail "the Main menu did not open"
wait_viewer_exit

step "start again and close with the close box"
start_viewer
xdotool mousemove --window "$window" 505 11 click 1
wait_viewer_exit

step "start again and close through the system menu's Close"
start_viewer
xdotool mousemove --window "$window" 20 10 click 1
sleep 0.4
xdotool key c
wait_viewer_exit

echo "end-to-end: all steps passed"
