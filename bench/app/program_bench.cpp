// The whole program on the synthetic game (tests/board/support/synth_game.h)
// and its two CPU-bound variants (game-like work in a few routines, and
// spread over 5,000 distinct routines), headless (SDL's dummy video and audio
// drivers): the app record handed to the frontend, the ROM set loaded from
// a folder, the game started with --no-menu and run for a number of
// frames through the frontend's main loop (inputs, the adapter's frame and
// audio, picture upload, render and present every frame).
//
// The frontend's clock is a virtual one that advances only by the loop's
// own sleeps, so the loop runs one emulated frame per iteration exactly as
// at real-time pacing, but never waits. Start-up (SDL, the ROM set, the
// reset) costs the same for every length of run: each measurement is two
// runs, of SHORT and LONG frames, and the frame's cost is their difference
// over LONG - SHORT frames.
//
// Translated code and the interpreter are measured in turn, ROUNDS times,
// so the machine's changing load reaches both alike; the counters are the
// median frames per second of each as a multiple of real time (60.024 per
// second) and the recompiler's speed-up, and the same frames through the
// adapter's callbacks alone (no frontend, no SDL) for comparison. The
// reported time is the recompiled program's time per frame.
//
// BM_ProgramCpu puts the CPU time of the process (all its threads) per frame
// of the whole program beside that of the adapter alone, in alternating
// rounds, on the synthetic game with translated code: with the dummy video
// driver SDL draws with its software renderer, so what the frontend adds,
// presenting every frame included, is the ratio of the two. The program's
// time is taken inside one run, from the loop iteration that reaches frame
// SHORT to the one that reaches frame LONG (the clock is asked in every
// iteration), so start-up and shutdown stay out of it. Two builds side by
// side (this same file built against each, in its own build folder):
// bench/app/compare_builds.py OLD/bench/app/app_program_bench
// build/bench/app/app_program_bench.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/adapter.h"
#include "app/app.h"
#include "frontend/clock.h"
#include "frontend/state.h"
#include "tests/board/support/synth_game.h"
#include "tests/support/fixture.h"

namespace {

using orb_test::synth_variant;
using clock_type = std::chrono::steady_clock;

constexpr double FRAME_SECONDS = 1.0 / 60.024;
constexpr int SHORT = 30;
constexpr int LONG = 330;
constexpr int ROUNDS = 3;
constexpr int CPU_ROUNDS = 5;

// The process's CPU time (all threads) in seconds.
double cpu_seconds() {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return double(cpu.tv_sec) + double(cpu.tv_nsec) * 1e-9;
}

// CPU time at the first clock reading with SHORT and with LONG frames run,
// while `armed`.
struct frame_window {
    bool armed;
    double start, end;
} window;

uint64_t virtual_us = 1;
uint64_t virtual_now() {
    if (window.armed) {
        if (window.start < 0 && g_fe.frame_counter >= uint64_t(SHORT)) window.start = cpu_seconds();
        if (window.end < 0 && g_fe.frame_counter >= uint64_t(LONG)) window.end = cpu_seconds();
    }
    return virtual_us += 250;
}
void virtual_sleep(uint32_t ms) { virtual_us += uint64_t(ms) * 1000; }

const std::string& set_path(synth_variant variant) {
    static std::map<synth_variant, std::string> paths;
    std::string& p = paths[variant];
    if (p.empty()) p = orb_test::synth_game_set(0, orb_test::romset_form::folder, variant);
    return p;
}

// Seconds for one run of the program over `frames` frames.
double run_program(const std::string& set, int frames, bool interpreter) {
    static orb_test::temp_dir data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const fe_clock virtual_clock{virtual_now, 1000000, virtual_sleep};
    fe_set_clock(&virtual_clock);
    std::vector<std::string> words = {"korvane-orbrenn", "--rom", set, "--no-menu", "--frames", std::to_string(frames)};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    adapter_interpreter = interpreter ? 1 : 0;

    // The log goes to standard error: keep it out of the report.
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    const clock_type::time_point start = clock_type::now();
    fe_run(app_record(), int(words.size()), argv.data());
    adapter_shutdown();
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    dup2(saved, 2);
    close(saved);
    close(null);
    fe_set_clock(nullptr);
    return seconds;
}

double frame_seconds(const std::string& set, bool interpreter) {
    const double a = run_program(set, SHORT, interpreter);
    const double b = run_program(set, LONG, interpreter);
    return std::max(b - a, 1e-9) / (LONG - SHORT);
}

// CPU seconds per frame of the program with translated code, between
// frames SHORT and LONG of one run.
double program_frame_cpu(const std::string& set) {
    window = {true, -1.0, -1.0};
    run_program(set, LONG, false);
    window.armed = false;
    return window.start < 0 || window.end < window.start ? 1e9 : (window.end - window.start) / (LONG - SHORT);
}

// Seconds per frame through the adapter's callbacks alone, as the
// frontend's frame step calls them, without the frontend around them
// (elapsed, or with `cpu` the process's CPU time).
double adapter_frame_seconds(const std::string& set, bool interpreter, bool cpu = false) {
    adapter_interpreter = interpreter ? 1 : 0;
    char err[512];
    if (!adapter_load_rom(0, set.c_str(), err, sizeof err)) return 1e9;
    adapter_reset();
    std::vector<int16_t> samples(2 * ADAPTER_MAX_AUDIO_FRAMES + 16);
    std::vector<uint32_t> pixels(320 * 240);
    int32_t n = 0;
    const auto frame = [&] {
        adapter_set_inputs(0);
        adapter_run_frame(samples.data(), &n, err, sizeof err);
        adapter_get_frame(pixels.data());
    };
    for (int i = 0; i < SHORT; i++) frame();  // boot and first translations
    const clock_type::time_point start = clock_type::now();
    const double cpu_start = cpu_seconds();
    for (int i = SHORT; i < LONG; i++) frame();
    const double seconds =
        cpu ? cpu_seconds() - cpu_start : std::chrono::duration<double>(clock_type::now() - start).count();
    adapter_shutdown();
    return seconds / (LONG - SHORT);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_Program(benchmark::State& state, synth_variant variant) {
    const std::string& set = set_path(variant);
    if (set.empty()) {
        state.SkipWithError("the synthetic game's set was not made (see the messages above)");
        return;
    }
    for (auto _ : state) {
        std::vector<double> rec, interp, rec_alone, interp_alone;
        for (int r = 0; r < ROUNDS; r++) {
            rec.push_back(frame_seconds(set, false));
            interp.push_back(frame_seconds(set, true));
            rec_alone.push_back(adapter_frame_seconds(set, false));
            interp_alone.push_back(adapter_frame_seconds(set, true));
        }
        const double rec_frame = median(rec), interp_frame = median(interp);
        state.SetIterationTime(rec_frame);
        state.counters["recompiler_x_realtime"] = FRAME_SECONDS / rec_frame;
        state.counters["interpreter_x_realtime"] = FRAME_SECONDS / interp_frame;
        state.counters["speedup"] = interp_frame / rec_frame;
        // The same frames through the adapter alone: what the frontend adds
        // is the difference.
        state.counters["adapter_recompiler_x_realtime"] = FRAME_SECONDS / median(rec_alone);
        state.counters["adapter_interpreter_x_realtime"] = FRAME_SECONDS / median(interp_alone);
    }
}

void BM_ProgramCpu(benchmark::State& state) {
    const std::string& set = set_path(synth_variant::game);
    if (set.empty()) {
        state.SkipWithError("the synthetic game's set was not made (see the messages above)");
        return;
    }
    for (auto _ : state) {
        std::vector<double> program, adapter, ratio;
        for (int r = 0; r < CPU_ROUNDS; r++) {
            program.push_back(program_frame_cpu(set));
            adapter.push_back(adapter_frame_seconds(set, false, true));
            ratio.push_back(program.back() / adapter.back());
        }
        state.SetIterationTime(median(program));
        state.counters["program_cpu_ms"] = 1000 * median(program);
        state.counters["adapter_cpu_ms"] = 1000 * median(adapter);
        state.counters["program_over_adapter"] = median(ratio);
    }
}

BENCHMARK(BM_ProgramCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, game, synth_variant::game)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, cpu_bound, synth_variant::cpu_bound)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, large_code, synth_variant::large_code)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
