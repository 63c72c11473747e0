// Board benchmarks on the synthetic game (tests/board/support/synth_game.h)
// and its two CPU-bound variants, whose SH-3 never idles: a full 102.4 MHz
// frame of game-like work every frame, in a few routines (cpu_bound) or
// spread over 5,000 distinct routines (large_code). The argument
// `variant` is 0 for the game, 1 for cpu_bound, 2 for large_code.
//
// RealTime: the interpreter and the recompiler run one frame each in turn,
// each timed, so that the host's changing speed reaches both alike; the
// counters are multiples of real time (60.024 frames per second) and the
// recompiler's speed-up. The blitter's worker thread is on, as in play.
// The recompiler's warm-up (from the reset until it has had nothing to do
// for 30 frames) is reported apart: its frames, its host seconds per
// emulated second, and the longest miss queue seen.
//
// Shares: one board with the blitter inline, so that all of a frame's work
// is on the timed thread, and probes around what the board calls: the
// blitter's execute register (timing pass, dirty marking and drawing),
// the sound pull (the 20 ms timer and the pull before each YMZ770 data
// write), the vblank (screen copy and interrupt). What is left is the
// CPU with the memory map and the scheduler. The probes replace the
// handler and callback pointers after the reset; the board itself is
// unchanged. Counters: each part's share of the frame's host time, the
// frame's host time in microseconds and the memory-map calls per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "recomp/recomp.h"
#include "tests/board/support/synth_game.h"

namespace {

using orb_test::synth_board;
using orb_test::synth_variant;
using clock_type = std::chrono::steady_clock;

constexpr double FRAME_SECONDS = 1.0 / 60.024;

const std::string& set_path(synth_variant variant) {
    static std::map<synth_variant, std::string> paths;
    std::string& p = paths[variant];
    if (p.empty()) p = orb_test::synth_game_set(0, orb_test::romset_form::folder, variant);
    return p;
}

// A board running the game, warmed up: the recompiler (when wanted) has
// translated what the game reaches.
struct running {
    std::unique_ptr<synth_board> game;
    uint64_t frame = 0;
    int warmup_frames = 0;
    double warmup_seconds = 0;
    size_t longest_queue = 0;

    bool boot(synth_variant variant, bool use_recompiler, bool blit_thread, std::string* error) {
        const std::string& path = set_path(variant);
        if (path.empty()) {
            *error = "the synthetic game's set was not made (see the messages above)";
            return false;
        }
        game.reset(new synth_board(0, path));
        if (!game->ok()) {
            *error = game->message;
            return false;
        }
        game->reset(use_recompiler, blit_thread);
        // Warm-up: until the recompiler has had nothing to do for 30
        // frames in a row (at most 900 frames), and at least 60 frames.
        int quiet = 0;
        const clock_type::time_point t0 = clock_type::now();
        for (int f = 0; f < 900 && (f < 60 || quiet < 30); f++) {
            run_frame();
            recompiler* rc = game->board->recompiler;
            const bool busy = use_recompiler && rc && (!rc->miss_queue.empty() || rc->job);
            quiet = busy ? 0 : quiet + 1;
            if (rc) longest_queue = std::max(longest_queue, rc->miss_queue.size());
            warmup_frames = f + 1;
        }
        warmup_seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
        return true;
    }

    void run_frame() {
        frame++;
        game->board->input_bits = orb_test::synth_game_input(frame);
        board_run_frame(game->board.get());
    }
};

synth_variant variant_of(const benchmark::State& state) {
    static const synth_variant variants[] = {synth_variant::game, synth_variant::cpu_bound,
                                             synth_variant::large_code};
    return variants[state.range(0)];
}

void BM_RealTime(benchmark::State& state) {
    const synth_variant variant = variant_of(state);
    running sides[2];  // interpreter, recompiler
    for (int k = 0; k < 2; k++) {
        std::string error;
        if (!sides[k].boot(variant, k == 1, true, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    double seconds[2] = {0, 0};
    uint64_t frames = 0;
    const uint64_t block0 = sides[1].game->board->cpu.block_cycles;
    const uint64_t interp0 = sides[1].game->board->cpu.interp_cycles;
    for (auto _ : state) {
        for (int k = 0; k < 2; k++) {
            const clock_type::time_point t0 = clock_type::now();
            sides[k].run_frame();
            seconds[k] += std::chrono::duration<double>(clock_type::now() - t0).count();
        }
        frames++;
    }
    const double emulated = double(frames) * FRAME_SECONDS;
    state.counters["interp_x_realtime"] = emulated / seconds[0];
    state.counters["recomp_x_realtime"] = emulated / seconds[1];
    state.counters["speedup"] = seconds[0] / seconds[1];
    const cv1k_board* rb = sides[1].game->board.get();
    const double block = double(rb->cpu.block_cycles - block0), stepped = double(rb->cpu.interp_cycles - interp0);
    state.counters["recomp_native_share"] = block + stepped > 0 ? block / (block + stepped) : 0;
    state.counters["cpu_MHz_emulated"] = (block + stepped) / emulated / 1e6;
    state.counters["recomp_warmup_frames"] = sides[1].warmup_frames;
    state.counters["recomp_warmup_x_realtime"] = sides[1].warmup_frames * FRAME_SECONDS / sides[1].warmup_seconds;
    state.counters["recomp_warmup_longest_queue"] = double(sides[1].longest_queue);
}

// ---- probes ----

struct probe_totals {
    double blitter = 0, sound = 0, vblank = 0;
    uint64_t map_calls = 0;
};

probe_totals totals;
sh3_space original_program;
sched_timer_fn original_sound_timer, original_vblank_timer;
ymz770_stream_fn original_stream;

struct timed {
    double& into;
    clock_type::time_point t0 = clock_type::now();
    explicit timed(double& d) : into(d) {}
    ~timed() { into += std::chrono::duration<double>(clock_type::now() - t0).count(); }
};

template <int W>
uint64_t probe_read(void* user, uint32_t a) {
    totals.map_calls++;
    switch (W) {
    case 8: return original_program.read8(user, a);
    case 16: return original_program.read16(user, a);
    case 32: return original_program.read32(user, a);
    default: return original_program.read64(user, a);
    }
}

template <int W>
void probe_write(void* user, uint32_t a, uint64_t d) {
    totals.map_calls++;
    // The execute register is the longword at 0x18000004.
    if ((a & ~7u) == 0x18000000 && (a & 7) + W / 8 > 4) {
        timed t(totals.blitter);
        W == 32 ? original_program.write32(user, a, d) : W == 64 ? original_program.write64(user, a, d)
                : W == 16 ? original_program.write16(user, a, d) : original_program.write8(user, a, d);
        return;
    }
    switch (W) {
    case 8: return original_program.write8(user, a, d);
    case 16: return original_program.write16(user, a, d);
    case 32: return original_program.write32(user, a, d);
    default: return original_program.write64(user, a, d);
    }
}

void probe_sound_timer(void* user, int32_t param) {
    timed t(totals.sound);
    original_sound_timer(user, param);
}
void probe_stream(void* user) {
    timed t(totals.sound);
    original_stream(user);
}
void probe_vblank_timer(void* user, int32_t param) {
    timed t(totals.vblank);
    original_vblank_timer(user, param);
}

void install_probes(cv1k_board* b) {
    original_program = b->cpu.program;
    b->cpu.program.read8 = probe_read<8>;
    b->cpu.program.read16 = probe_read<16>;
    b->cpu.program.read32 = probe_read<32>;
    b->cpu.program.read64 = probe_read<64>;
    b->cpu.program.write8 = probe_write<8>;
    b->cpu.program.write16 = probe_write<16>;
    b->cpu.program.write32 = probe_write<32>;
    b->cpu.program.write64 = probe_write<64>;
    original_sound_timer = b->sound_timer->callback;
    b->sound_timer->callback = probe_sound_timer;
    original_vblank_timer = b->vblank_timer->callback;
    b->vblank_timer->callback = probe_vblank_timer;
    original_stream = b->ymz.stream_callback;
    b->ymz.stream_callback = probe_stream;
}

// range(0): variant; range(1): 1 recompiler, 0 interpreter.
void BM_Shares(benchmark::State& state) {
    running side;
    std::string error;
    if (!side.boot(variant_of(state), state.range(1) != 0, false, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    install_probes(side.game->board.get());
    totals = probe_totals{};
    double seconds = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        const clock_type::time_point t0 = clock_type::now();
        side.run_frame();
        seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
        frames++;
    }
    const double cpu = seconds - totals.blitter - totals.sound - totals.vblank;
    state.counters["x_realtime"] = double(frames) * FRAME_SECONDS / seconds;
    state.counters["us_per_frame"] = seconds / double(frames) * 1e6;
    state.counters["share_cpu_map_sched"] = cpu / seconds;
    state.counters["share_blitter"] = totals.blitter / seconds;
    state.counters["share_sound"] = totals.sound / seconds;
    state.counters["share_vblank_screen"] = totals.vblank / seconds;
    state.counters["map_calls_per_frame"] = double(totals.map_calls) / double(frames);
}

// Frames per measurement; BOARD_BENCH_SCALE multiplies them (for
// profiling runs, where the boot must not dominate).
int64_t frames(int64_t n) {
    const char* scale = std::getenv("BOARD_BENCH_SCALE");
    const int64_t k = scale ? std::atoll(scale) : 1;
    return n * (k > 0 ? k : 1);
}

BENCHMARK(BM_RealTime)->ArgName("variant")->Arg(0)->Iterations(frames(600))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealTime)->ArgName("variant")->Arg(1)->Iterations(frames(120))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealTime)->ArgName("variant")->Arg(2)->Iterations(frames(120))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shares)
    ->ArgNames({"variant", "recomp"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Iterations(frames(600))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shares)
    ->ArgNames({"variant", "recomp"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Iterations(frames(120))
    ->Unit(benchmark::kMillisecond);

}  // namespace
