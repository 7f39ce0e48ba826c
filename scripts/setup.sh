#!/usr/bin/env bash
# Installs everything the project builds, runs and tests with, from Debian's
# archive. Safe to run again: it installs only what is missing. Needs root (or
# sudo) on a Debian 12 machine.
set -euo pipefail

packages=(
  cmake ninja-build make g++ clang libclang-rt-14-dev
  g++-multilib lib32asan8 lib32ubsan1
  googletest libgtest-dev libbenchmark-dev libstb-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386 wine64
  xvfb xauth xdotool x11-utils
  imagemagick python3 python3-pil
  unzip dpkg-dev man-db lintian
  zlib1g-dev zlib1g-dev:i386 libz-mingw-w64-dev libpng-dev pngcheck nsis
  slurm-wlm munge xxhash parallel
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  missing=("${packages[@]}")
else
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]}"
$sudo dpkg --add-architecture i386
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
