#!/usr/bin/env bash
# A new version reaches the version resources of an existing build folder:
# builds the two programs' resource objects from a copy of the project, then
# changes only project(VERSION ...) and builds again, and checks that each
# object now carries the new version and not the old one (windres names no
# included file, so without their dependence on the generated version.h the
# objects would be left as they were).
#
#   version_rebuild_test.sh PROJECT_FOLDER TOOLCHAIN_FILE
set -euo pipefail
project="$(cd "$1" && pwd)"
toolchain="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/zev-version-rebuild.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The sources only: no build folders.
mkdir "$work/source"
tar -C "$project" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/source" -xf -
cmake -S "$work/source" -B "$work/build" -G Ninja --toolchain "$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DZEV_BUILD_TESTS=OFF >/dev/null

# Does every resource object hold VERSION as the UTF-16 text of its strings?
objects_carry() {
  local version="$1" object found=0
  while IFS= read -r object; do
    found=$((found + 1))
    python3 - "$object" "$version" <<'PY' || return 1
import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if sys.argv[2].encode("utf-16-le") in data else 1)
PY
  done < <(find "$work/build/resources" -name 'zev*.rc.*' -type f ! -name '*.d')
  [ "$found" -eq 2 ] || fail "found $found resource objects, not 2"
}

build_resources() {
  cmake --build "$work/build" --target zevview_resources zevconv_resources >/dev/null
}

build_resources
old="$(sed -n 's/^project(zev_viewer VERSION \([0-9.]*\) .*/\1/p' "$work/source/CMakeLists.txt")"
[ -n "$old" ] || fail "no project(VERSION ...) line found"
objects_carry "$old" || fail "the first build lacks version $old"
echo "ok: the first build carries $old"

new="98.76.54"
[ "$old" != "$new" ] || new="98.76.55"
sed -i "s/^project(zev_viewer VERSION $old /project(zev_viewer VERSION $new /" "$work/source/CMakeLists.txt"
build_resources
objects_carry "$new" || fail "after the version became $new the resources were not rebuilt"
if objects_carry "$old"; then fail "the rebuilt resources still carry $old"; fi
echo "ok: the rebuild carries $new and no longer $old"
