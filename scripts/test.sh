#!/usr/bin/env bash
# Builds and runs every test on a fresh Debian 12 machine: the native build
# (unit, converter and interoperability tests), then the 32-bit Windows build
# under Wine (the image core's unit tests again, and the viewer's tests).
#   bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake --preset linux
cmake --build --preset linux -j "$jobs"
ZEV_REQUIRE_PEERS=1 ctest --preset linux -j "$jobs"

bash scripts/test-windows.sh
