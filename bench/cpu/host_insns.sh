#!/usr/bin/env bash
# Host instructions per emulated SH-3 instruction of the interpreter, for
# each benchmark program (these machines' virtual CPUs have no hardware
# counters, so valgrind counts them). Two runs per program, of A and B
# repetitions, under cachegrind; the difference of their host instruction
# counts over the difference of their emulated instruction counts leaves
# out the set-up and start-up, which both runs share.
# Usage: host_insns.sh BUILD_DIR [PROGRAM...]   (A=1, B=4 by default)
set -euo pipefail
build=$1
shift
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(crc sort matrix recursive memmove large)
run=$build/bench/cpu/cpu_sh3_program_run
a=${A:-1}
b=${B:-4}

host_insns() {  # program reps
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$run" "$1" "$2" 2>&1 >/dev/null |
    sed -n 's/.*I *refs: *//p' | tr -d ,
}
emulated_insns() {  # program reps
  "$run" "$1" "$2" --count | tail -n 1
}

printf '%-10s %14s %14s %8s\n' program emulated host host/emulated
for p in "${programs[@]}"; do
  ea=$(emulated_insns "$p" "$a")
  eb=$(emulated_insns "$p" "$b")
  ha=$(host_insns "$p" "$a")
  hb=$(host_insns "$p" "$b")
  awk -v p="$p" -v e=$((eb - ea)) -v h=$((hb - ha)) 'BEGIN { printf "%-10s %14d %14d %8.1f\n", p, e, h, h / e }'
done
