#!/usr/bin/env python3
"""Compares the whole program's CPU time per frame of two builds: runs both
builds' app_program_bench BM_ProgramCpu in turn, several rounds, so that
changes in the host's load reach both alike, and prints for each build the
program's and the adapter's CPU milliseconds per frame and their ratio
(medians over the rounds), and the program's new/base ratio (the median of
the per-round ratios).

Usage: compare_builds.py BASELINE_BENCH NEW_BENCH [ROUNDS]"""
import json
import statistics
import subprocess
import sys


def run(binary):
    out = subprocess.run([binary, '--benchmark_format=json', '--benchmark_filter=BM_ProgramCpu/'],
                         check=True, capture_output=True, text=True).stdout
    b = json.loads(out)['benchmarks'][0]
    return b['program_cpu_ms'], b['adapter_cpu_ms'], b['program_over_adapter']


base_bin, new_bin = sys.argv[1], sys.argv[2]
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
results = {'base': [], 'new': []}
for r in range(rounds):
    results['base'].append(run(base_bin))
    results['new'].append(run(new_bin))
    print(f'round {r + 1}: program/adapter base {results["base"][-1][2]:.2f}, new {results["new"][-1][2]:.2f}',
          flush=True)

print(f'{"build":<6} {"program ms":>10} {"adapter ms":>10} {"program/adapter":>16}')
for name, rows in results.items():
    print(f'{name:<6} {statistics.median(r[0] for r in rows):10.2f} {statistics.median(r[1] for r in rows):10.2f} '
          f'{statistics.median(r[2] for r in rows):16.2f}')
ratios = [n[0] / b[0] for b, n in zip(results['base'], results['new'])]
print(f'program new/base: {statistics.median(ratios):.2f}')
