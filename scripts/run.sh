#!/usr/bin/env bash
# Installs what is needed, builds an optimised program and starts it.
# Any arguments are handed to the program (for example a ROM set path).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORB_TESTS=OFF >/dev/null
cmake --build build
exec build/app/korvane-orbrenn "$@"
