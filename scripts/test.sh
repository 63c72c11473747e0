#!/usr/bin/env bash
# Installs what is needed, then builds and tests in four stages, each in a
# build tree of its own:
#   tsan  the tests that run worker threads, under ThreadSanitizer (build-tsan)
#   make  an optimised parallel build with CMake's default generator, Unix
#         Makefiles, which the README's benchmark command gets in a new
#         build/ (build-make)
#   fuzz  the readers of outside input under libFuzzer, each for a bounded
#         time (build-fuzz; seeded from the AddressSanitizer build)
#   asan  every test under AddressSanitizer and UndefinedBehaviorSanitizer
#         (build-asan), run last so its summary is the last thing printed
# With no arguments every stage runs, in that order. Naming stages runs just
# those (in that order); options after "--" go to every ctest run, for
# example "bash scripts/test.sh asan -- -L frontend" runs one label.
# "--jobs N" caps the parallel jobs of every stage (the builds and the test
# runs; the fuzzers run one at a time) at N; the default is one per core.
set -euo pipefail
cd "$(dirname "$0")/.."

all_stages=(tsan make fuzz asan)
stages=()
ctest_args=()
jobs=$(nproc)
while [ $# -gt 0 ]; do
  case $1 in
    --) shift; ctest_args=("$@"); break ;;
    --jobs|--jobs=*)
      if [ "$1" = --jobs ]; then jobs=${2-}; shift; else jobs=${1#--jobs=}; fi
      if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
        echo "--jobs needs a whole number of parallel jobs, 1 or more (got '$jobs')" >&2; exit 2
      fi ;;
    tsan|make|fuzz|asan) stages+=("$1") ;;
    *) echo "unknown stage '$1': the stages are ${all_stages[*]} (options for ctest go after --)" >&2; exit 2 ;;
  esac
  shift
done
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")
wants() { [[ " ${stages[*]} " == *" $1 "* ]]; }

bash scripts/install-deps.sh
echo "parallel jobs: $jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

# ---- tsan: threaded tests under ThreadSanitizer ----
if wants tsan; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORB_SANITIZE=thread >/dev/null
  cmake --build build-tsan -j "$jobs"
  # (grep reads the whole listing: with -q it could stop early, and under
  # pipefail ctest's broken pipe would then skip these tests.)
  if ctest --test-dir build-tsan -N "${ctest_args[@]}" | grep 'Test *#' >/dev/null; then
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 900 "${ctest_args[@]}"
  fi
fi

# ---- make: the default generator (Unix Makefiles), optimised and in
# parallel, as the README's benchmark command builds in a new build/:
# every target must build however make orders its jobs ----
if wants make; then
  cmake -S . -B build-make -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release >/dev/null
  # A file that the rules of several targets make is made by each of them,
  # concurrently in a parallel build, however rarely that shows: each
  # generated file must have one owning target that the others depend on.
  shared=$(find build-make -name build.make -exec sh -c 'grep -o "^[^ #:.\$][^ :]*:" "$1" | sort -u' _ {} \; |
    sed '/^cmake_force:$/d' | sort | uniq -d)
  if [ -n "$shared" ]; then
    echo "files made by the rules of several targets (one target must own each):"
    echo "$shared"
    exit 1
  fi
  if ! cmake --build build-make -j "$jobs" >build-make/build.log 2>&1; then
    tail -n 60 build-make/build.log
    echo "parallel Makefile build failed (log: build-make/build.log)"
    exit 1
  fi
  echo "parallel Makefile build: ok"
fi

# The AddressSanitizer and UndefinedBehaviorSanitizer build: the fuzz
# stage takes its machine-state seeds from it, the asan stage runs it.
if wants fuzz || wants asan; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORB_SANITIZE=address >/dev/null
  cmake --build build-asan -j "$jobs"
fi

# ---- fuzz: the readers of outside input (settings.ini, game profiles,
# save-state containers, input movies, machine states) ----
# libFuzzer targets in their own clang build under AddressSanitizer and
# UndefinedBehaviorSanitizer, each run for a bounded time; a finding stops
# the script with the fuzzer's report. The machine-state target is seeded
# with real states of the synthetic game, written by a board test along
# with the board file that makes the target's board accept them.
if wants fuzz; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DORB_FUZZ=ON -DORB_TESTS=OFF -DORB_SANITIZE=address >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz_settings fuzz_profile fuzz_state fuzz_movie fuzz_machine_state
  seeds=build-fuzz/seeds-machine_state
  rm -rf "$seeds" && mkdir -p "$seeds"
  ORB_FUZZ_SEED_DIR="$PWD/$seeds" build-asan/tests/board/board_machine_state_test \
    --gtest_filter='*WritesFuzzSeeds*' >"$seeds.log" 2>&1 || { cat "$seeds.log"; exit 1; }
  export ORB_FUZZ_BOARD="$PWD/$seeds/board.bin"
  for target in settings profile state movie machine_state; do
    mkdir -p "build-fuzz/corpus-$target"
    seed_dir="tests/fuzz/corpus/$target"
    if [ "$target" = machine_state ]; then seed_dir="$seeds/seeds"; fi
    if ! "build-fuzz/tests/fuzz/fuzz_$target" -max_total_time=20 -rss_limit_mb=4096 -malloc_limit_mb=1024 \
        -timeout=30 -artifact_prefix="build-fuzz/$target-" "build-fuzz/corpus-$target" "$seed_dir" \
        >"build-fuzz/fuzz-$target.log" 2>&1; then
      tail -n 60 "build-fuzz/fuzz-$target.log"
      echo "fuzz_$target found a fault (input saved under build-fuzz/$target-*)"
      exit 1
    fi
    echo "fuzz_$target: $(grep -E '^Done [0-9]+ runs' "build-fuzz/fuzz-$target.log")"
  done
fi

# ---- asan: the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer ----
if wants asan; then
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 "${ctest_args[@]}"
fi
