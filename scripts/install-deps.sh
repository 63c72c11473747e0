#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need.
# Safe to run again: apt-get skips what is already there.
#
# When another package manager (an unattended upgrade, a software centre,
# a second apt-get) holds apt's or dpkg's lock, apt-get fails at once; this
# script then waits for the lock and tries again, for up to
# ORB_APT_LOCK_TIMEOUT seconds (default 600), and gives up with a message
# that says so. Any other apt-get failure ends the script at once.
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

lock_timeout=${ORB_APT_LOCK_TIMEOUT:-600}
if ! [[ $lock_timeout =~ ^[0-9]+$ ]]; then
  echo "ORB_APT_LOCK_TIMEOUT must be a number of seconds, not '$lock_timeout'" >&2
  exit 1
fi

# Runs apt-get with the given arguments; while it fails because another
# program holds the package lock, waits and runs it again, until the time
# is up. Its output is shown as it comes.
apt_get() {
  local start=$SECONDS out status told=0
  out=$(mktemp)
  while :; do
    status=0
    "${SUDO[@]}" apt-get "$@" 2>&1 | tee "$out" || status=$?
    if [ "$status" -eq 0 ]; then
      rm -f "$out"
      return 0
    fi
    if ! grep -Eq 'Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock' "$out"; then
      rm -f "$out"
      echo "apt-get $1 failed (exit status $status); see its messages above." >&2
      return "$status"
    fi
    if [ $((SECONDS - start)) -ge "$lock_timeout" ]; then
      rm -f "$out"
      echo "Another package manager still holds the package lock after ${lock_timeout} s; gave up." >&2
      echo "Let it finish (or stop it), then run this again. ORB_APT_LOCK_TIMEOUT sets how long to wait." >&2
      return 1
    fi
    if [ "$told" -eq 0 ]; then
      echo "Another package manager holds the package lock; waiting for it (up to ${lock_timeout} s)..." >&2
      told=1
    fi
    sleep 5
  done
}

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
