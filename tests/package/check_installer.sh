#!/usr/bin/env bash
# Checks the Windows installer scripts/package.sh made, in a fresh Wine prefix
# of its own (scripts/wine-env.sh; 32-bit, or 64-bit with ZEV_WINEARCH=win64,
# where both thumbnail handlers are installed), as a user meets it. Two rounds:
#
# 1. The prefix first gets another program's .tga association (a .tga key
#    holding only its default value), another program's .png association
#    with its "Open with" entry, and a PATH with entries that resemble the
#    install folder. setup.exe /S installs silently; checked, each value read
#    back: the files (the thumbnail handler of each width in x86\ and x64\),
#    the Start menu shortcut, the Add or Remove Programs entry, the ProgIDs
#    of .zev, .tga and .png (names, icons, commands), .zev taken, .tga and
#    .png left to the other program with the viewer among their "Open with"
#    programs, the handlers' classes and their .zev and .tga entries in each
#    registry view, PATH with the install folder added at its end, the icon
#    resources read back from the installed zevview.exe (wrestool). The
#    thumbnail test host of each width (tests/thumbnail) then loads the
#    installed handlers through the registry as Explorer does. "wine start"
#    of a .zev file opens the viewer with it; .tga's "Open with" command opens
#    a .tga. The uninstaller's /S removes every file, the shortcut and every
#    key it made: HKLM\Software\Classes, the property handlers and the
#    system environment are exported before and after and must be the same.
# 2. The prefix has another program's thumbnail and property handler on .tga.
#    setup.exe /S /NOPATH leaves PATH alone and keeps that handler (ours is
#    not registered for .tga then; .zev gets ours). After the install another
#    program takes .zev; the uninstaller leaves .zev to it, and everything
#    else as before the install.
# 3. A PATH longer than the installer can read whole is left as it is.
#
#   check_installer.sh SETUP.EXE VERSION SAMPLES_FOLDER PACKAGED_FILES_FOLDER HOST32.EXE HOST64.EXE
set -euo pipefail
setup="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
version="$2"
samples="$(cd "$3" && pwd)"
packaged="$(cd "$4" && pwd)"
host32="$(cd "$(dirname "$5")" && pwd)/$(basename "$5")"
host64="$(cd "$(dirname "$6")" && pwd)/$(basename "$6")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/zev-installer.XXXXXX")"
. "$root/scripts/wine-env.sh"
trap 'wine_env_stop; rm -rf "$work"' EXIT
. "$root/tests/package/check_helpers.sh"
wine_env_start
arch="${ZEV_WINEARCH:-win32}"
echo "== the installer in a $arch prefix"

# One registry value as reg query prints it: the text after its type.
value() {  # value KEY NAME ("" for the default value) [32|64: the registry view]
  local flag=(/v "$2")
  [ -n "$2" ] || flag=(/ve)
  [ -z "${3:-}" ] || flag+=("/reg:$3")
  wine reg query "$1" "${flag[@]}" </dev/null 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *[^ ].*  *REG_[A-Z_]*  *\(.*\)$/\1/p' | head -1
}
has_key() {  # has_KEY KEY [view]
  local flag=()
  [ -z "${2:-}" ] || flag=("/reg:$2")
  wine reg query "$1" "${flag[@]}" </dev/null >/dev/null 2>&1
}
classes='HKLM\Software\Classes'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZEVViewer'
handlers='HKLM\Software\Microsoft\Windows\CurrentVersion\PropertySystem\PropertyHandlers'
environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
thumbnail_shellex='ShellEx\{E357FCCD-A995-4576-B01F-234630154E96}'
zev_class='{B906D63C-CD10-414E-9606-A926B655E9A7}'
tga_class='{0B64B623-1684-4473-9505-903F60D474F3}'
foreign_class='{11111111-2222-3333-4444-555555555555}'
if [ "$arch" = win64 ]; then
  program_files='Program Files (x86)'
  views="32 64"
else
  program_files='Program Files'
  views="32"
fi
folder="$WINEPREFIX/drive_c/$program_files/ZEV and TGA Viewer"
windows_folder="C:\\$program_files\\ZEV and TGA Viewer"

# The keys the installer may touch, exported (each view); a key that is not
# there exports as nothing.
export_state() {  # export_state FILE
  local key view n=0
  : >"$1"
  for key in "$classes" "$handlers" "$environment"; do
    for view in $views; do
      n=$((n + 1))
      if wine reg export "$key" "$(winepath -w "$work/part-$n.reg")" /reg:$view /y </dev/null >/dev/null 2>&1; then
        iconv -f UTF-16 -t UTF-8 "$work/part-$n.reg" | tr -d '\r' >>"$1"
      fi
      echo "-- $key /reg:$view" >>"$1"
    done
  done
}
same_state() {  # same_state BEFORE NAME
  export_state "$work/after.reg"
  if ! cmp -s "$1" "$work/after.reg"; then
    diff "$1" "$work/after.reg" | head -20 >&2 || true
    fail "$2: the registry differs from before the install"
  fi
  echo "ok: $2: HKLM\\Software\\Classes, the property handlers and the environment are as before the install"
}

run_setup() {  # run_setup ARGUMENTS...
  timeout 120 wine "$setup" /S "$@" </dev/null >/dev/null 2>&1 || fail "setup.exe /S $* exited with $?"
}
uninstall_all() {
  wine "$folder/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "uninstall.exe /S exited with $?"
  # The uninstaller runs on from a copy of itself: wait until it is done.
  local tries=0
  while [ -e "$folder" ] || [ -n "$(value "$uninstall" DisplayName)" ]; do
    tries=$((tries + 1))
    [ $tries -lt 300 ] || fail "after the uninstall: $(ls -A "$folder" 2>/dev/null | tr '\n' ' ') left in $folder"
    sleep 0.2
  done
  echo "ok: the program folder is gone"
}

# ================================================================ round 1
# Another program's .tga: a key holding only its default value. Its .png, with
# an "Open with" entry. A PATH whose entries resemble the install folder.
wine reg add "$classes\\.tga" /ve /d OtherViewer.tga /f </dev/null >/dev/null 2>&1
wine reg add "$classes\\OtherViewer.tga\\shell\\open\\command" /ve /d 'notepad.exe "%1"' /f </dev/null >/dev/null 2>&1
wine reg add "$classes\\.png" /ve /d OtherViewer.png /f </dev/null >/dev/null 2>&1
wine reg add "$classes\\.png\\OpenWithProgids" /v OtherViewer.png /d "" /f </dev/null >/dev/null 2>&1
path_before="$(value "$environment" Path);C:\\Tools;;$windows_folder Extra;$windows_folder\\bin"
wine reg add "$environment" /v Path /t REG_EXPAND_SZ /d "$path_before" /f </dev/null >/dev/null 2>&1
export_state "$work/before.reg"

run_setup
x64_files=""
[ "$arch" = win64 ] && x64_files="
x64/zevthumb.dll"
same "installed files" "LICENSE-zlib.txt
LICENSE.txt
README.txt
uninstall.exe$x64_files
x86/zevthumb.dll
zevconv.exe
zevview.exe" "$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
cmp -s "$folder/zevview.exe" "$packaged/zevview.exe" || fail "the installed zevview.exe is not the packaged one"
cmp -s "$folder/README.txt" "$packaged/README.txt" || fail "the installed README.txt is not the packaged one"
shortcut="$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/ZEV and TGA Viewer.lnk' | head -1)"
[ -n "$shortcut" ] || fail "no Start menu shortcut"
grep -qa 'zevview.exe' "$shortcut" || fail "the shortcut does not name zevview.exe"
echo "ok: Start menu shortcut $shortcut"

command="\"$windows_folder\\zevview.exe\" \"%1\""
preview_details='prop:System.Image.Dimensions;System.Image.BitDepth;System.Size;System.DateModified'
full_details='prop:System.PropGroup.Image;System.Image.Dimensions;System.Image.HorizontalSize;System.Image.VerticalSize;System.Image.BitDepth;System.PropGroup.FileSystem;System.ItemNameDisplay;System.ItemType;System.ItemFolderPathDisplay;System.Size;System.DateCreated;System.DateModified'
# Every value the installer writes, read back: key, name ("" the default), value.
while IFS='|' read -r key name expected; do
  same "$key ${name:-(default)}" "$expected" "$(value "$key" "$name")"
done <<EOF_VALUES
$uninstall|DisplayName|ZEV and TGA Viewer
$uninstall|DisplayVersion|$version
$uninstall|Publisher|The ZEV and TGA Viewer developers
$uninstall|DisplayIcon|$windows_folder\\zevview.exe,0
$uninstall|InstallLocation|$windows_folder
$uninstall|UninstallString|"$windows_folder\\uninstall.exe"
$uninstall|QuietUninstallString|"$windows_folder\\uninstall.exe" /S
$uninstall|NoModify|0x1
$uninstall|NoRepair|0x1
$uninstall|PathAdded|0x1
$classes\\.zev||ZEVViewer.zev
$classes\\.zev\\OpenWithProgids|ZEVViewer.zev|
$classes\\ZEVViewer.zev||ZEV image
$classes\\ZEVViewer.zev\\DefaultIcon||$windows_folder\\zevview.exe,-2
$classes\\ZEVViewer.zev\\shell\\open\\command||$command
$classes\\.tga||OtherViewer.tga
$classes\\ZEVViewer.tga||TGA image
$classes\\ZEVViewer.tga\\DefaultIcon||$windows_folder\\zevview.exe,0
$classes\\ZEVViewer.tga\\shell\\open\\command||$command
$classes\\.png||OtherViewer.png
$classes\\ZEVViewer.png||PNG image
$classes\\ZEVViewer.png\\DefaultIcon||$windows_folder\\zevview.exe,0
$classes\\ZEVViewer.png\\shell\\open\\command||$command
$classes\\Applications\\zevview.exe|FriendlyAppName|ZEV and TGA Viewer
$classes\\Applications\\zevview.exe\\shell\\open\\command||$command
$environment|Path|$path_before;$windows_folder
$classes\\SystemFileAssociations\\.zev|PreviewDetails|$preview_details
$classes\\SystemFileAssociations\\.tga|PreviewDetails|$preview_details
$classes\\SystemFileAssociations\\.zev|FullDetails|$full_details
$classes\\SystemFileAssociations\\.tga|FullDetails|$full_details
$classes\\SystemFileAssociations\\.zev|InfoTip|prop:System.ItemType;System.Image.Dimensions;System.Size
$classes\\SystemFileAssociations\\.tga|InfoTip|prop:System.ItemType;System.Image.Dimensions;System.Size
EOF_VALUES
size="$(value "$uninstall" EstimatedSize)"
[ -n "$size" ] && [ $((size)) -ge $(( $(du -sk "$folder" | cut -f1) / 2 )) ] || fail "EstimatedSize $size KB for $(du -sk "$folder" | cut -f1) KB installed"
echo "ok: Add or Remove Programs: size $((size)) KB"
listed() { wine reg query "$1" </dev/null 2>/dev/null | tr -d '\r' | awk '/REG_/ {print $1}' | LC_ALL=C sort | tr '\n' ' '; }
same ".tga's Open with lists the viewer" "ZEVViewer.tga " "$(listed "$classes\\.tga\\OpenWithProgids")"
same ".png's Open with lists both programs" "OtherViewer.png ZEVViewer.png " "$(listed "$classes\\.png\\OpenWithProgids")"
same "Applications\\zevview.exe supports" ".png .tga .zev " "$(listed "$classes\\Applications\\zevview.exe\\SupportedTypes")"

# The handlers, in the view of each width.
for view in $views; do
  width=x86
  [ "$view" = 64 ] && width=x64
  for entry in ".zev $zev_class ZEV" ".tga $tga_class TGA"; do
    set -- $entry
    same "/reg:$view $1's class" "$3 picture handler" "$(value "$classes\\CLSID\\$2" "" "$view")"
    same "/reg:$view $1's server" "$windows_folder\\$width\\zevthumb.dll" "$(value "$classes\\CLSID\\$2\\InprocServer32" "" "$view")"
    same "/reg:$view $1's threading model" "Apartment" "$(value "$classes\\CLSID\\$2\\InprocServer32" ThreadingModel "$view")"
    same "/reg:$view $1's thumbnail handler" "$2" "$(value "$classes\\$1\\$thumbnail_shellex" "" "$view")"
    same "/reg:$view $1's property handler" "$2" "$(value "$handlers\\$1" "" "$view")"
  done
done

# The icons, read back from the installed program: the program's (resource 1,
# the first) and the .zev document's (2), each at 16 to 256 pixels.
for icon in 1 2; do
  wrestool -x -t 14 -n $icon "$folder/zevview.exe" -o "$work/icon-$icon.ico" 2>/dev/null || fail "zevview.exe has no icon $icon"
  same "icon $icon's sizes" "16 24 32 48 64 128 256 " \
    "$(icotool -l "$work/icon-$icon.ico" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')"
done

# The installed handlers as Explorer loads them, by the test host of each width.
hosts=("$host32")
[ "$arch" = win64 ] && hosts+=("$host64")
for host in "${hosts[@]}"; do
  # Its last line says it passed: a crash under Wine may end it with status 0.
  if ! timeout 600 wine "$host" </dev/null >"$work/host.log" 2>&1 ||
     [ "$(tail -1 "$work/host.log" | tr -d '\r')" != "0 failed" ]; then
    cat "$work/host.log" >&2
    fail "the thumbnail test host $host failed"
  fi
  echo "ok: thumbnails and properties through the installed handlers: $(tail -1 "$work/host.log" | tr -d '\r') ($host)"
done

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
wine "$folder/zevview.exe" "$(winepath -w "$work/pictures/open with.tga")" </dev/null >/dev/null 2>&1 &
starter=$!
tga_size="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(18); print(f"{d[12]|d[13]<<8}x{d[14]|d[15]<<8}x{d[16]}")' "$tga")"
expect_viewer "Open with on a .tga" "ZEV converter - open with.tga   $tga_size"
wait "$starter" || true  # the viewer ended by taskkill

# ---------------------------------------------------------------- uninstall
uninstall_all
[ -z "$(find "$WINEPREFIX/drive_c" -name 'ZEV and TGA Viewer*' -print -quit)" ] ||
  fail "left after the uninstall: $(find "$WINEPREFIX/drive_c" -name 'ZEV and TGA Viewer*')"
echo "ok: the shortcut is gone"
has_key "$uninstall" && fail "the Add or Remove Programs entry is left"
echo "ok: the Add or Remove Programs entry is gone"
same "PATH after the uninstall" "$path_before" "$(value "$environment" Path)"
same_state "$work/before.reg" "round 1"

# ================================================================ round 2
# Another program's thumbnail and property handler on .tga (in each view).
for view in $views; do
  wine reg add "$classes\\.tga\\$thumbnail_shellex" /ve /d "$foreign_class" /f /reg:$view </dev/null >/dev/null 2>&1
  wine reg add "$handlers\\.tga" /ve /d "$foreign_class" /f /reg:$view </dev/null >/dev/null 2>&1
done
export_state "$work/before-2.reg"
run_setup /NOPATH
same "/NOPATH: PATH" "$path_before" "$(value "$environment" Path)"
same "/NOPATH: PathAdded" "" "$(value "$uninstall" PathAdded)"
for view in $views; do
  same "/reg:$view .tga's other thumbnail handler is kept" "$foreign_class" "$(value "$classes\\.tga\\$thumbnail_shellex" "" "$view")"
  same "/reg:$view .tga's other property handler is kept" "$foreign_class" "$(value "$handlers\\.tga" "" "$view")"
  same "/reg:$view .zev's thumbnail handler" "$zev_class" "$(value "$classes\\.zev\\$thumbnail_shellex" "" "$view")"
done
# Another program takes .zev after the install.
wine reg add "$classes\\.zev" /ve /d OtherViewer.zev /f </dev/null >/dev/null 2>&1
uninstall_all
same ".zev stays the other program's" "1 key, (Default)=OtherViewer.zev" \
  "$(wine reg query "$classes\\.zev" /s </dev/null 2>/dev/null | tr -d '\r' |
     awk '/^HKEY/ {k++} /REG_/ {v = v $1 "=" $3} END {print k " key, " v}')"
wine reg delete "$classes\\.zev" /f </dev/null >/dev/null 2>&1
same_state "$work/before-2.reg" "round 2 (the other program's .zev taken away by the test)"

# ================================================================ round 3
# A PATH longer than the installer can read whole (NSIS_MAX_STRLEN, 1024
# characters) is left exactly as it is, by the install and the uninstall.
long_path="$path_before"
while [ ${#long_path} -lt 1100 ]; do long_path="$long_path;C:\\Some Tool\\bin"; done
wine reg add "$environment" /v Path /t REG_EXPAND_SZ /d "$long_path" /f </dev/null >/dev/null 2>&1
run_setup
same "a PATH of ${#long_path} characters after the install" "$long_path" "$(value "$environment" Path)"
same "a PATH too long: PathAdded" "" "$(value "$uninstall" PathAdded)"
uninstall_all
same "a PATH of ${#long_path} characters after the uninstall" "$long_path" "$(value "$environment" Path)"
