#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite; the tests that
# run worker threads run once more in a ThreadSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}



# Threaded tests under ThreadSanitizer first, when there are any, so the
# full suite's summary is the last thing printed.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORB_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs"
# (grep reads the whole listing: with -q it could stop early, and under
# pipefail ctest's broken pipe would then skip these tests.)
if ctest --test-dir build-tsan -N | grep 'Test *#' >/dev/null; then
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 900
fi

# ---- Fuzzing: the readers of outside input (settings.ini, game profiles,
# save-state containers, input movies) ----
# libFuzzer targets in their own clang build under AddressSanitizer and
# UndefinedBehaviorSanitizer, each run for a bounded time; a finding stops
# the script with the fuzzer's report.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DORB_FUZZ=ON -DORB_TESTS=OFF -DORB_SANITIZE=address >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_settings fuzz_profile fuzz_state fuzz_movie
for target in settings profile state movie; do
  mkdir -p "build-fuzz/corpus-$target"
  if ! "build-fuzz/tests/fuzz/fuzz_$target" -max_total_time=20 -rss_limit_mb=2048 \
      -artifact_prefix="build-fuzz/$target-" "build-fuzz/corpus-$target" "tests/fuzz/corpus/$target" \
      >"build-fuzz/fuzz-$target.log" 2>&1; then
    tail -n 60 "build-fuzz/fuzz-$target.log"
    echo "fuzz_$target found a fault (input saved under build-fuzz/$target-*)"
    exit 1
  fi
  echo "fuzz_$target: $(grep -E '^Done [0-9]+ runs' "build-fuzz/fuzz-$target.log")"
done
# ---- end of fuzzing ----

# Everything under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORB_SANITIZE=address >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900
