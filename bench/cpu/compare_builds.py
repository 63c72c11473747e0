#!/usr/bin/env python3
"""Compares the interpreter of two builds on the SH-3 benchmark programs:
runs both builds' cpu_sh3_programs_bench in turn, one program at a time
and several rounds, so that changes in the host's speed reach both alike,
and prints each program's emulated instructions per second in both, their
ratio (the median of the per-round ratios) and the geometric mean of the
ratios.

Usage: compare_builds.py BASELINE_BENCH NEW_BENCH [ROUNDS]"""
import json
import math
import statistics
import subprocess
import sys


PROGRAMS = ['crc', 'sort', 'matrix', 'recursive', 'memmove', 'large']


def run(binary, program):
    out = subprocess.run([binary, '--benchmark_format=json', f'--benchmark_filter=BM_Program/{program}$'],
                         check=True, capture_output=True, text=True).stdout
    rates = {}
    for b in json.loads(out)['benchmarks']:
        if 'interp_Minsn/s' in b:
            rates[b['name'].split('/')[-1]] = (b['interp_Minsn/s'], b['qemu_Minsn/s'])
    return rates


base_bin, new_bin = sys.argv[1], sys.argv[2]
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
ratios, base_rates, new_rates, qemu_ratio = {}, {}, {}, {}
for r in range(rounds):
    base, new = {}, {}
    for program in PROGRAMS:
        base.update(run(base_bin, program))
        new.update(run(new_bin, program))
    for name in new:
        ratios.setdefault(name, []).append(new[name][0] / base[name][0])
        base_rates.setdefault(name, []).append(base[name][0])
        new_rates.setdefault(name, []).append(new[name][0])
        qemu_ratio.setdefault(name, []).append(new[name][1] / new[name][0])
    print(f'round {r + 1}: ' + ' '.join(f'{n} {ratios[n][-1]:.2f}' for n in ratios), flush=True)

print(f'{"program":<10} {"base Minsn/s":>12} {"new Minsn/s":>12} {"new/base":>9} {"qemu/new":>9}')
for name in ratios:
    print(f'{name:<10} {statistics.median(base_rates[name]):12.1f} {statistics.median(new_rates[name]):12.1f} '
          f'{statistics.median(ratios[name]):9.2f} {statistics.median(qemu_ratio[name]):9.1f}')
geo = math.exp(sum(math.log(statistics.median(v)) for v in ratios.values()) / len(ratios))
print(f'geometric mean of new/base: {geo:.2f}')
