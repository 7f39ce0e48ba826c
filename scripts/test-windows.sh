#!/usr/bin/env bash
# Builds the 32-bit Windows preset and runs all its tests (the image core's,
# the viewer's and the thumbnail handler's) under Wine, in a headless session
# of its own: Xvfb, a fresh 32-bit prefix and a 1024x768 virtual desktop; then
# the 64-bit preset (the core and the thumbnail handler, as 64-bit Explorer
# loads it) and its test in a fresh 64-bit prefix. Exits nonzero when a test
# fails.
#
#   bash scripts/test-windows.sh [extra ctest arguments]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
cmake --preset windows
cmake --build --preset windows
cmake --preset windows64
cmake --build --preset windows64

. scripts/wine-env.sh
trap wine_env_stop EXIT
wine_env_start
# Each test's line as it ends, and a failing test's output at once, so the
# first failure of this long phase is seen when it happens.
ctest --preset windows --progress --output-on-failure "$@" </dev/null
wine_env_stop
ZEV_WINEARCH=win64 wine_env_start
ctest --preset windows64 --progress --output-on-failure "$@" </dev/null
