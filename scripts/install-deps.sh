#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libtcc-dev zlib1g-dev libzip-dev
  fonts-inter libfreetype-dev libstb-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  binutils-sh4-linux-gnu gcc-sh4-linux-gnu qemu-user
  twolame ffmpeg mpg123 sox zip unzip pngcheck libpng-tools
  csmith clang libclang-rt-14-dev xvfb xauth python3
  # SDL's OpenGL renderer in a window on Xvfb (Mesa's software rasteriser)
  libgl1 libglx-mesa0 libgl1-mesa-dri
)

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
