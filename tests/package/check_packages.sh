#!/usr/bin/env bash
# Checks the packages scripts/package.sh made:
#   - the ZIP holds exactly zevview.exe, zevconv.exe and README.md, and the
#     viewer unpacked from it passes the end-to-end test in a fresh Wine prefix;
#   - the TGZ and the DEB hold exactly zevconv and its manual page;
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
fail() { echo "FAIL: $*" >&2; exit 1; }
same() {  # same NAME EXPECTED ACTUAL
  [ "$2" = "$3" ] || fail "$1: expected
$2
got
$3"
  echo "ok: $1"
}

zip="$packages/zev-viewer-$version-win32.zip"
tgz="$packages/zevconv-$version-Linux.tar.gz"
deb="$(ls "$packages"/zevconv_"$version"_*.deb)"
[ -f "$zip" ] && [ -f "$tgz" ] && [ -f "$deb" ] || fail "missing packages in $packages: $(ls "$packages")"

same "ZIP contents" "README.md
zevconv.exe
zevview.exe" "$(unzip -Z1 "$zip" | sort)"
same "TGZ contents" "zevconv-$version-Linux/bin/zevconv
zevconv-$version-Linux/share/man/man1/zevconv.1" "$(tar -tzf "$tgz" | grep -v '/$' | sort)"
same "DEB contents" "./usr/bin/zevconv
./usr/share/man/man1/zevconv.1" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)"
same "DEB package and version" "zevconv $version" "$(dpkg-deb -f "$deb" Package Version | awk '{print $2}' | paste -sd' ')"

# The installed converter, from a temporary prefix.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
same "installed files" "bin/zevconv
share/man/man1/zevconv.1" "$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)"
same "installed --version" "zevconv $version" "$("$work/prefix/bin/zevconv" --version)"
"$work/prefix/bin/zevconv" "$root/samples/sample-24.tga" "$work/converted.zev"
cmp "$work/converted.zev" "$root/samples/sample-24.zev" || fail "the installed zevconv's ZEV differs from the sample"
echo "ok: the installed zevconv converts sample-24.tga to sample-24.zev"
man -l "$work/prefix/share/man/man1/zevconv.1" 2>/dev/null | grep -q "zevconv - convert an image" ||
  fail "the manual page does not render"
echo "ok: the manual page renders"

# The viewer from the ZIP, in a fresh prefix of its own.
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip"
. "$root/scripts/wine-env.sh"
unset ZEV_WINEPREFIX
trap 'wine_env_stop; rm -rf "$work"' EXIT
wine_env_start
bash "$root/tests/shell/e2e_test.sh" "$work/zip/zevview.exe" "$root/samples"
echo "ok: the viewer from the ZIP passes the end-to-end test"
