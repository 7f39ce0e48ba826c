#!/usr/bin/env bash
# Checks the Windows installer scripts/package.sh made, in a fresh Wine prefix
# of its own (scripts/wine-env.sh), as a user meets it:
#   - the prefix first gets a .tga association of another program, as a
#     user's machine has one;
#   - setup.exe /S installs silently: the four files and the uninstaller in
#     "C:\Program Files\ZEV and TGA Viewer", the Start menu shortcut, the
#     Add or Remove Programs entry (name, version, publisher, size, uninstall
#     string), the .zev ProgID and its open command, the viewer among .tga's
#     "Open with" programs while .tga stays the other program's;
#   - "wine start" of a .zev file (ShellExecute, through the association)
#     opens the viewer with the file: its caption is checked; the "Open with"
#     entry's command for .tga opens the viewer with a .tga file;
#   - the uninstaller's /S removes every file, the shortcut and every key it
#     made: HKLM\Software\Classes is exported before and after and must be
#     the same, the other program's .tga association included.
#
#   check_installer.sh SETUP.EXE VERSION SAMPLES_FOLDER PACKAGED_FILES_FOLDER
set -euo pipefail
setup="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
version="$2"
samples="$(cd "$3" && pwd)"
packaged="$(cd "$4" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/zev-installer.XXXXXX")"
. "$root/scripts/wine-env.sh"
trap 'wine_env_stop; rm -rf "$work"' EXIT
. "$root/tests/package/check_helpers.sh"
wine_env_start

# One registry value as reg query prints it: the text after its type.
value() {  # value KEY NAME ("" for the default value)
  local flag=(/v "$2")
  [ -n "$2" ] || flag=(/ve)
  wine reg query "$1" "${flag[@]}" </dev/null 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *[^ ].*  *REG_[A-Z_]*  *\(.*\)$/\1/p' | head -1
}
classes='HKLM\Software\Classes'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZEVViewer'
folder="$WINEPREFIX/drive_c/Program Files/ZEV and TGA Viewer"
windows_folder='C:\Program Files\ZEV and TGA Viewer'

# The user's own program for .tga, which the install must leave in place.
wine reg add "$classes\\.tga" /ve /d OtherViewer.tga /f </dev/null >/dev/null 2>&1
wine reg add "$classes\\.tga\\OpenWithProgids" /v OtherViewer.tga /d "" /f </dev/null >/dev/null 2>&1
wine reg add "$classes\\OtherViewer.tga\\shell\\open\\command" /ve /d 'notepad.exe "%1"' /f </dev/null >/dev/null 2>&1
wine reg export "$classes" "$(winepath -w "$work/before.reg")" </dev/null >/dev/null 2>&1

# ---------------------------------------------------------------- install
timeout 120 wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "setup.exe /S exited with $?"
same "installed files" "LICENSE-zlib.txt
LICENSE.txt
README.txt
uninstall.exe
zevconv.exe
zevview.exe" "$(ls "$folder" 2>/dev/null)"
cmp -s "$folder/zevview.exe" "$packaged/zevview.exe" || fail "the installed zevview.exe is not the packaged one"
cmp -s "$folder/README.txt" "$packaged/README.txt" || fail "the installed README.txt is not the packaged one"
shortcut="$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/ZEV and TGA Viewer.lnk' | head -1)"
[ -n "$shortcut" ] || fail "no Start menu shortcut"
grep -qa 'zevview.exe' "$shortcut" || fail "the shortcut does not name zevview.exe"
echo "ok: Start menu shortcut $shortcut"

same "Add or Remove Programs: name" "ZEV and TGA Viewer" "$(value "$uninstall" DisplayName)"
same "Add or Remove Programs: version" "$version" "$(value "$uninstall" DisplayVersion)"
same "Add or Remove Programs: publisher" "The ZEV and TGA Viewer developers" "$(value "$uninstall" Publisher)"
same "Add or Remove Programs: uninstall string" "\"$windows_folder\\uninstall.exe\"" "$(value "$uninstall" UninstallString)"
size="$(value "$uninstall" EstimatedSize)"
[ -n "$size" ] && [ $((size)) -ge $(( $(du -sk "$folder" | cut -f1) / 2 )) ] || fail "EstimatedSize $size KB for $(du -sk "$folder" | cut -f1) KB installed"
echo "ok: Add or Remove Programs: size $((size)) KB"

command="\"$windows_folder\\zevview.exe\" \"%1\""
same ".zev names the ProgID" "ZEVViewer.zev" "$(value "$classes\\.zev" "")"
same ".zev opens the viewer" "$command" "$(value "$classes\\ZEVViewer.zev\\shell\\open\\command" "")"
same ".zev's icon is the program's" "$windows_folder\\zevview.exe,0" "$(value "$classes\\ZEVViewer.zev\\DefaultIcon" "")"
same ".tga stays the other program's" "OtherViewer.tga" "$(value "$classes\\.tga" "")"
listed="$(wine reg query "$classes\\.tga\\OpenWithProgids" </dev/null 2>/dev/null | tr -d '\r' | awk '/REG_/ {print $1}' | sort)"
same ".tga's Open with lists both programs" "OtherViewer.tga
ZEVViewer.tga" "$listed"
same "Applications\\zevview.exe opens the viewer" "$command" \
  "$(value "$classes\\Applications\\zevview.exe\\shell\\open\\command" "")"

# ---------------------------------------------------------------- opening
# Waits for the viewer's window under the expected caption, then closes it.
expect_viewer() {  # expect_viewer NAME CAPTION
  local window
  window="$(timeout 60 xdotool search --sync --onlyvisible --name "^$2\$" 2>/dev/null | head -1)" ||
    fail "$1: no window captioned \"$2\""
  echo "ok: $1: \"$2\""
  wine taskkill /IM zevview.exe </dev/null >/dev/null 2>&1 || true
  local tries=0
  while xdotool search --onlyvisible --name "^$2\$" >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -lt 150 ] || fail "$1: the viewer did not close"
    sleep 0.2
  done
}
mkdir "$work/pictures"
cp "$samples/sample-24.zev" "$work/pictures/opened by association.zev"
size_of() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(5); w,h,b=struct.unpack("<HHB",d); print(f"{w}x{h}x{b}")' "$1"; }
wine start /unix "$work/pictures/opened by association.zev" </dev/null >/dev/null 2>&1 &
starter=$!
expect_viewer "wine start file.zev" "ZEV converter - opened by association.zev   $(size_of "$samples/sample-24.zev")"
wait "$starter" || true  # the viewer ended by taskkill

# "Open with" > ZEV and TGA Viewer on a .tga runs the ProgID's command.
tga="$(ls "$samples"/*.tga | head -1)"
cp "$tga" "$work/pictures/open with.tga"
tga_command="$(value "$classes\\ZEVViewer.tga\\shell\\open\\command" "")"
same ".tga's Open with entry opens the viewer" "$command" "$tga_command"
wine "$folder/zevview.exe" "$(winepath -w "$work/pictures/open with.tga")" </dev/null >/dev/null 2>&1 &
starter=$!
tga_size="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(18); print(f"{d[12]|d[13]<<8}x{d[14]|d[15]<<8}x{d[16]}")' "$tga")"
expect_viewer "Open with on a .tga" "ZEV converter - open with.tga   $tga_size"
wait "$starter" || true  # the viewer ended by taskkill

# ---------------------------------------------------------------- uninstall
wine "$folder/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "uninstall.exe /S exited with $?"
# The uninstaller runs on from a copy of itself: wait until it is done.
tries=0
while [ -e "$folder" ] || [ -n "$(value "$uninstall" DisplayName)" ]; do
  tries=$((tries + 1))
  [ $tries -lt 300 ] || fail "after the uninstall: $(ls -A "$folder" 2>/dev/null | tr '\n' ' ') left in $folder"
  sleep 0.2
done
echo "ok: the program folder is gone"
[ -z "$(find "$WINEPREFIX/drive_c" -name 'ZEV and TGA Viewer*' -print -quit)" ] ||
  fail "left after the uninstall: $(find "$WINEPREFIX/drive_c" -name 'ZEV and TGA Viewer*')"
echo "ok: the shortcut is gone"
wine reg query "$uninstall" </dev/null >/dev/null 2>&1 && fail "the Add or Remove Programs entry is left"
echo "ok: the Add or Remove Programs entry is gone"
wine reg export "$classes" "$(winepath -w "$work/after.reg")" </dev/null >/dev/null 2>&1
if ! cmp -s "$work/before.reg" "$work/after.reg"; then
  diff <(iconv -f UTF-16 -t UTF-8 "$work/before.reg") <(iconv -f UTF-16 -t UTF-8 "$work/after.reg") | head -20 >&2 || true
  fail "HKLM\\Software\\Classes differs from before the install"
fi
echo "ok: HKLM\\Software\\Classes is as before the install, the other program's .tga included"
