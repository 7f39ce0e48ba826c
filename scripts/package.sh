#!/usr/bin/env bash
# Builds the packages from clean build folders and checks them:
#   build/packages/zev-viewer-VERSION-win32.zip   zev-viewer-VERSION/: zevview.exe, zevconv.exe,
#                                                 README.txt, LICENSE.txt, LICENSE-zlib.txt
#   build/packages/zevconv-VERSION-Linux.tar.gz   bin/zevconv, share/man/man1/zevconv.1.gz,
#                                                 share/doc/zevconv/{copyright,changelog.gz,LICENSE}
#   build/packages/zevconv_VERSION_ARCH.deb       the same under /usr
#   build/packages/zev-viewer-VERSION-setup.exe   the Windows installer of the ZIP's
#                                                 files and the thumbnail handler of both
#                                                 widths (installer/zevview.nsi, makensis)
# then runs tests/package/check_packages.sh on them (the viewer from the ZIP
# through the end-to-end test in a fresh Wine prefix, the installed zevconv)
# and tests/package/check_installer.sh on the installer (silent install,
# opening by association, silent uninstall, in a fresh prefix of its own).
#
#   bash scripts/package.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
work="$root/build/package"
out="$root/build/packages"
rm -rf "$work" "$out"
mkdir -p "$out"

echo "== Windows ZIP"
cmake -S . -B "$work/windows" -G Ninja --toolchain "$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZEV_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/windows" -j "$jobs"
(cd "$work/windows" && cpack -G ZIP -B "$out")
# CPack names the archive after its one folder; the file name says the platform.
version="$(sed -n 's/^#define ZEV_VERSION "\(.*\)"$/\1/p' "$work/windows/generated/version.h")"
mv "$out/zev-viewer-$version.zip" "$out/zev-viewer-$version-win32.zip"

echo "== Windows installer"
# The 64-bit thumbnail handler, for 64-bit Explorer (the 32-bit one is the
# 32-bit build's), and the thumbnail test host of each width for the check.
for width in i686 x86_64; do
  cmake -S . -B "$work/thumbnails-$width" -G Ninja --toolchain "$root/cmake/mingw-$width.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZEV_THUMBNAIL_ONLY=ON >/dev/null
  cmake --build "$work/thumbnails-$width" -j "$jobs"
done
mkdir -p "$work/installer"
unzip -q "$out/zev-viewer-$version-win32.zip" -d "$work/installer"
makensis -V2 -DVERSION="$version" -DSOURCE="$work/installer/zev-viewer-$version" \
  -DTHUMBNAILS_X86="$work/windows/thumbnail/zevthumb.dll" \
  -DTHUMBNAILS_X64="$work/thumbnails-x86_64/thumbnail/zevthumb.dll" \
  -DOUTFILE="$out/zev-viewer-$version-setup.exe" installer/zevview.nsi

echo "== Linux TGZ and DEB"
cmake -S . -B "$work/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEV_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$work/linux" -j "$jobs"
(cd "$work/linux" && cpack -G TGZ -B "$out" && cpack -G DEB -B "$out")
rm -rf "$out/_CPack_Packages"

bash tests/package/check_packages.sh "$out" "$work/linux"
# The installer's check in a 32-bit prefix (32-bit Windows: the 32-bit
# handler alone) and in a 64-bit one (both handlers), each with the thumbnail
# test host of its width(s).
for arch in win32 win64; do
  ZEV_WINEARCH=$arch bash tests/package/check_installer.sh "$out/zev-viewer-$version-setup.exe" "$version" samples \
    "$work/installer/zev-viewer-$version" "$work/thumbnails-i686/tests/thumbnail/thumbnail_host.exe" \
    "$work/thumbnails-x86_64/tests/thumbnail/thumbnail_host.exe"
done
ls -l "$out"
