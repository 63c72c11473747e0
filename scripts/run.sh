#!/usr/bin/env bash
# Installs what is needed, builds an optimised program and starts it.
# Any arguments are handed to the program (for example a ROM set path).
# Only the program is built here, but the tree is configured as a full
# one, so the benchmarks and tests can later be built in the same build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target korvane-orbrenn
exec build/app/korvane-orbrenn "$@"
