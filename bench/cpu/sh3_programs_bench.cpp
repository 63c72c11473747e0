// SH-3 programs compiled from C (bench/cpu/programs: a table-driven
// checksum, a sort, an integer matrix product, recursive calls, a
// memory-move routine and a generated program of a few thousand lines
// with many functions), each run on the interpreter and under
// qemu-sh4eb in turn in every iteration, so that changes in the host's
// speed reach both alike. Reports emulated instructions per second of
// both and their ratio. The instruction counts come from counted runs
// (one instruction per time slice) of one and two repetitions; qemu's
// rate is taken between runs of R and 25 R repetitions, which cancels
// its start-up. The outputs (a checksum of the work) must agree.
#include "bench/cpu/program_machine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;

// About this many instructions per interpreted run.
constexpr uint64_t TARGET_INSNS = 30000000;
// qemu runs R and QEMU_FACTOR x R repetitions, R making about TARGET_INSNS.
constexpr uint32_t QEMU_FACTOR = 25;

// Runs the program's ELF under qemu-sh4eb; returns the seconds it took
// and stores its standard output.
double run_qemu(const std::string& name, uint32_t reps, std::string* out) {
    const std::string command = "qemu-sh4eb " + sh3_bench::program_elf(name) + " " + std::to_string(reps);
    const clock_type::time_point t0 = clock_type::now();
    FILE* p = popen(command.c_str(), "r");
    out->clear();
    if (!p) return 0;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    const int status = pclose(p);
    const double seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
    if (status != 0) out->clear();
    return seconds;
}

void BM_Program(benchmark::State& state, const char* name) {
    const std::vector<uint8_t> image = sh3_bench::read_image(name);
    if (image.empty()) {
        state.SkipWithError("program image missing");
        return;
    }
    static std::map<std::string, sh3_bench::instruction_count> counts;
    if (!counts.count(name)) counts[name] = sh3_bench::count_program(image);
    const sh3_bench::instruction_count count = counts[name];
    const uint32_t reps = (uint32_t)std::max<uint64_t>(1, TARGET_INSNS / count.per_rep);

    double interp_seconds = 0, qemu_seconds = 0;
    uint64_t interp_insns = 0, qemu_insns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sh3_bench::machine m(image, reps);
        state.ResumeTiming();
        const clock_type::time_point t0 = clock_type::now();
        const bool exited = m.run();
        interp_seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
        interp_insns += count.at(reps);
        std::string small, big;
        const double t_small = run_qemu(name, reps, &small);
        const double t_big = run_qemu(name, QEMU_FACTOR * reps, &big);
        if (!exited || small.empty() || big.empty() || m.output != small) {
            state.SkipWithError(("outputs differ: interpreter '" + m.output + "', qemu '" + small + "'").c_str());
            return;
        }
        qemu_seconds += t_big - t_small;
        qemu_insns += count.at(QEMU_FACTOR * reps) - count.at(reps);
    }
    const double interp_rate = (double)interp_insns / interp_seconds;
    const double qemu_rate = (double)qemu_insns / qemu_seconds;
    state.counters["interp_Minsn/s"] = interp_rate / 1e6;
    state.counters["qemu_Minsn/s"] = qemu_rate / 1e6;
    state.counters["qemu/interp"] = qemu_rate / interp_rate;
    state.counters["insns_per_rep"] = (double)count.per_rep;
}

BENCHMARK_CAPTURE(BM_Program, crc, "crc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, sort, "sort")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, matrix, "matrix")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, recursive, "recursive")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, memmove, "memmove")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, large, "large")->Unit(benchmark::kMillisecond);

}  // namespace
