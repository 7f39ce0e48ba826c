#!/usr/bin/env bash
# Checks the packages scripts/package.sh made:
#   - the ZIP unpacks into one folder zev-viewer-VERSION/ holding exactly
#     zevview.exe, zevconv.exe, LICENSE.txt, LICENSE-zlib.txt (zlib's
#     licence: both programs hold zlib) and README.txt, the texts with CRLF
#     line ends, the licence the project's, the README naming every menu
#     item, ZEV, zevconv.exe and the limits; the viewer unpacked from it passes
#     the end-to-end test in a fresh Wine prefix;
#   - the TGZ and the DEB hold exactly zevconv, its compressed manual page,
#     the copyright file (naming zlib's licence), the compressed changelog and
#     the licence; lintian
#     reports no error and no warning on the DEB, whose Maintainer is a name
#     and a deliverable address and whose Description has a synopsis and an
#     extended text;
#   - cmake --install of the native build into a temporary prefix gives a
#     zevconv that converts a file, and its manual page.
#
#   check_packages.sh PACKAGES_FOLDER NATIVE_BUILD_FOLDER
set -euo pipefail
packages="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
version="$(sed -n 's/^#define ZEV_VERSION "\(.*\)"$/\1/p' "$build/generated/version.h")"
work="$(mktemp -d "${TMPDIR:-/tmp}/zev-packages.XXXXXX")"
trap 'rm -rf "$work"' EXIT
. "$root/tests/package/check_helpers.sh"

zip="$packages/zev-viewer-$version-win32.zip"
tgz="$packages/zevconv-$version-Linux.tar.gz"
deb="$(ls "$packages"/zevconv_"$version"_*.deb)"
[ -f "$zip" ] && [ -f "$tgz" ] && [ -f "$deb" ] || fail "missing packages in $packages: $(ls "$packages")"

folder="zev-viewer-$version"
same "ZIP contents" "$folder/LICENSE-zlib.txt
$folder/LICENSE.txt
$folder/README.txt
$folder/zevconv.exe
$folder/zevview.exe" "$(unzip -Z1 "$zip" | sort)"
for text in LICENSE.txt LICENSE-zlib.txt README.txt; do
  lines="$(unzip -p "$zip" "$folder/$text" | wc -l)"
  crlf="$(unzip -p "$zip" "$folder/$text" | grep -c $'\r$' || true)"
  [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "$text: $crlf of $lines lines end in CRLF"
  echo "ok: $text has CRLF line ends"
done
same "LICENSE.txt is the project's licence" "$(cat "$root/LICENSE")" "$(unzip -p "$zip" "$folder/LICENSE.txt" | tr -d '\r')"
grep -q "^MIT License" "$root/LICENSE" || fail "LICENSE is not the MIT licence"
unzip -p "$zip" "$folder/LICENSE-zlib.txt" | grep -q "Jean-loup Gailly and Mark Adler" ||
  fail "LICENSE-zlib.txt is not zlib's licence"
grep -q "zlib licence" "$root/tools/debian/copyright" || fail "the copyright file does not name zlib's licence"
readme="$(unzip -p "$zip" "$folder/README.txt" | tr -d '\r')"
# Every menu item of the viewer, as the menu template spells it.
while IFS= read -r item; do
  grep -qF "$item" <<<"$readme" || fail "README.txt does not explain the menu item \"$item\""
done < <(sed -n 's/^ *\(POPUP\|MENUITEM\) "&\{0,1\}\([^"]*\)".*/\2/p' "$root/resources/menu.rc")
for topic in "What ZEV is" "zevconv.exe photo.tga photo.zev" "Limits" "LICENSE.txt"; do
  grep -qF "$topic" <<<"$readme" || fail "README.txt lacks \"$topic\""
done
if grep -qiE "cmake|build/|docs/|screenshot" <<<"$readme"; then fail "README.txt speaks of building or images it does not hold"; fi
echo "ok: README.txt explains the menu, ZEV, zevconv.exe and the limits"

docs="share/doc/zevconv"
same "TGZ contents" "zevconv-$version-Linux/bin/zevconv
zevconv-$version-Linux/$docs/LICENSE
zevconv-$version-Linux/$docs/changelog.gz
zevconv-$version-Linux/$docs/copyright
zevconv-$version-Linux/share/man/man1/zevconv.1.gz" "$(tar -tzf "$tgz" | grep -v '/$' | sort)"
same "DEB contents" "./usr/bin/zevconv
./usr/$docs/LICENSE
./usr/$docs/changelog.gz
./usr/$docs/copyright
./usr/share/man/man1/zevconv.1.gz" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)"
same "DEB package and version" "zevconv $version" "$(dpkg-deb -f "$deb" Package Version | awk '{print $2}' | paste -sd' ')"
same "DEB section and priority" "graphics optional" "$(dpkg-deb -f "$deb" Section Priority | awk '{print $2}' | paste -sd' ')"
maintainer="$(dpkg-deb -f "$deb" Maintainer)"
[[ "$maintainer" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\.[a-z]+\>$ ]] || fail "Maintainer \"$maintainer\" is not a name and an address"
[[ "$maintainer" != *localhost* && "$maintainer" != *example* ]] || fail "Maintainer \"$maintainer\" is a placeholder"
echo "ok: Maintainer $maintainer"
description="$(dpkg-deb -f "$deb" Description)"
[ "$(wc -l <<<"$description")" -ge 2 ] || fail "the Description has no extended text"
echo "ok: the Description has a synopsis and $(($(wc -l <<<"$description") - 1)) lines of text"
mkdir "$work/deb"
dpkg-deb -x "$deb" "$work/deb"
gzip -t "$work/deb/usr/share/man/man1/zevconv.1.gz" "$work/deb/usr/$docs/changelog.gz" || fail "a compressed file is not gzip"
same "DEB changelog version" "$version" "$(dpkg-parsechangelog -l "$work/deb/usr/$docs/changelog.gz" -S Version)"
grep -q "^License: Expat" "$work/deb/usr/$docs/copyright" || fail "the copyright file names no MIT (Expat) licence"
same "DEB licence" "$(cat "$root/LICENSE")" "$(cat "$work/deb/usr/$docs/LICENSE")"
# lintian's own exit status: nonzero on any error or warning.
lintian --fail-on error,warning "$deb" || fail "lintian reports errors or warnings on $deb"
echo "ok: lintian reports no error and no warning"

# The installed converter, from a temporary prefix.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
same "installed files" "bin/zevconv
$docs/LICENSE
$docs/changelog.gz
$docs/copyright
share/man/man1/zevconv.1.gz" "$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)"
same "installed --version" "zevconv $version" "$("$work/prefix/bin/zevconv" --version)"
"$work/prefix/bin/zevconv" "$root/samples/sample-24.tga" "$work/converted.zev"
cmp "$work/converted.zev" "$root/samples/sample-24.zev" || fail "the installed zevconv's ZEV differs from the sample"
echo "ok: the installed zevconv converts sample-24.tga to sample-24.zev"
man -l "$work/prefix/share/man/man1/zevconv.1.gz" 2>/dev/null | grep -q "zevconv - convert an image" ||
  fail "the manual page does not render"
echo "ok: the manual page renders"

# The viewer from the ZIP, in a fresh prefix of its own.
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip"
. "$root/scripts/wine-env.sh"
unset ZEV_WINEPREFIX
trap 'wine_env_stop; rm -rf "$work"' EXIT
wine_env_start
bash "$root/tests/shell/e2e_test.sh" "$work/zip/$folder/zevview.exe" "$root/samples"
echo "ok: the viewer from the ZIP passes the end-to-end test"
