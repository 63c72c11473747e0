// The interpreter with the native-code hook installed against the
// interpreter alone, on the SH-3 programs (bench/cpu/programs). The hook
// never finds code: it does what the recompiler's lookup does for an
// address it has already queued (a directory entry that is empty, a state
// byte that says "queued"), so every instruction runs on the interpreter
// while the hook is asked at every boundary, as untranslated code runs in
// the default mode. Each round runs the program once each way, the order
// alternating from round to round; the reported ratio is the median of
// the rounds' ratios (hooked speed / plain speed), so changes in the
// host's speed reach both alike. The outputs must agree.
#include "bench/cpu/program_machine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// About this many instructions per run.
constexpr uint64_t TARGET_INSNS = 20000000;

// A directory with one slot per halfword of ROM (4 MB from address 0) and
// main RAM (16 MB from 0x0C000000), as the recompiler keeps it.
struct miss_directory {
    static constexpr uint32_t ROM_SIZE = 4u << 20, RAM_BASE = 0x0C000000, RAM_SIZE = 16u << 20;
    std::vector<uint32_t> dir = std::vector<uint32_t>((ROM_SIZE + RAM_SIZE) / 2);
    std::vector<uint8_t> state = std::vector<uint8_t>((ROM_SIZE + RAM_SIZE) / 2, 2);
    volatile int32_t exit_req = 0;
};

sh3_block_fn never_finds(void* context, uint32_t pc, int32_t*) {
    auto* d = static_cast<miss_directory*>(context);
    d->exit_req = 0;
    if (pc & 1) return nullptr;
    const uint32_t p = pc & 0x1FFFFFFF;
    uint32_t slot;
    if (p < miss_directory::ROM_SIZE) slot = p / 2;
    else if (p - miss_directory::RAM_BASE < miss_directory::RAM_SIZE) slot = (miss_directory::ROM_SIZE + p - miss_directory::RAM_BASE) / 2;
    else return nullptr;
    if (d->dir[slot] != 0) return nullptr;  // never: the directory is empty
    if (d->state[slot] == 0) d->state[slot] = 2;
    return nullptr;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs the program once; the seconds it took, or a negative value when
// it did not exit.
double timed_run(const std::vector<uint8_t>& image, uint32_t reps, miss_directory* hook, std::string* out) {
    sh3_bench::machine m(image, reps);
    if (hook) {
        m.cpu->block_lookup = never_finds;
        m.cpu->block_context = hook;
    }
    const clock_type::time_point t0 = clock_type::now();
    const bool exited = m.run();
    const double seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
    *out = m.output;
    return exited ? seconds : -1;
}

void BM_HookNeverFinds(benchmark::State& state, const char* name) {
    const std::vector<uint8_t> image = sh3_bench::read_image(name);
    if (image.empty()) {
        state.SkipWithError("program image missing");
        return;
    }
    const sh3_bench::instruction_count count = sh3_bench::count_program(image);
    const uint32_t reps = (uint32_t)std::max<uint64_t>(1, TARGET_INSNS / count.per_rep);
    const double insns = (double)count.at(reps);
    miss_directory directory;

    std::vector<double> plain, hooked, ratio;
    int round = 0;
    for (auto _ : state) {
        double t_plain = 0, t_hooked = 0;
        std::string out_plain, out_hooked;
        for (int k = 0; k < 2; k++) {
            if ((k == 0) == (round % 2 == 0)) t_plain = timed_run(image, reps, nullptr, &out_plain);
            else t_hooked = timed_run(image, reps, &directory, &out_hooked);
        }
        round++;
        if (t_plain < 0 || t_hooked < 0 || out_plain != out_hooked) {
            state.SkipWithError(("runs differ: plain '" + out_plain + "', hooked '" + out_hooked + "'").c_str());
            return;
        }
        plain.push_back(insns / t_plain / 1e6);
        hooked.push_back(insns / t_hooked / 1e6);
        ratio.push_back(t_plain / t_hooked);
    }
    state.counters["plain_Minsn/s"] = median(plain);
    state.counters["hooked_Minsn/s"] = median(hooked);
    state.counters["hooked/plain"] = median(ratio);
}

#define HOOK_BENCH(name) \
    BENCHMARK_CAPTURE(BM_HookNeverFinds, name, #name)->Unit(benchmark::kMillisecond)->Iterations(9)
HOOK_BENCH(crc);
HOOK_BENCH(sort);
HOOK_BENCH(matrix);
HOOK_BENCH(recursive);
HOOK_BENCH(memmove);
HOOK_BENCH(large);

}  // namespace
