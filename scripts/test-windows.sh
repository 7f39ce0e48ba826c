#!/usr/bin/env bash
# Builds the 32-bit Windows preset and runs all its tests (the image core's and
# the viewer's) under Wine, in a headless session of its own: Xvfb, a fresh
# 32-bit prefix and a 1024x768 virtual desktop. Exits nonzero when a test fails.
#
#   bash scripts/test-windows.sh [extra ctest arguments]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
cmake --preset windows
cmake --build --preset windows

. scripts/wine-env.sh
trap wine_env_stop EXIT
wine_env_start
# Each test's line as it ends, and a failing test's output at once, so the
# first failure of this long phase is seen when it happens.
ctest --preset windows --progress --output-on-failure "$@" </dev/null
