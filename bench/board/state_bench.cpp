// Machine-state and rewind benchmarks on the synthetic game: a full save
// and load, and a rewind capture and restore, each with its size. The
// game draws its scene every frame and otherwise changes little, as a
// game's quiet moments do: the capture aims at under 4 ms and 64 KiB, so
// that taking one every fourth frame costs little. A load aims at no more
// CPU time than two saves.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "blitter/worker.h"
#include "board/machine_state.h"
#include "tests/board/support/synth_game.h"

namespace {

using orb_test::synth_board;

std::unique_ptr<synth_board> boot(benchmark::State& st) {
    static std::string path = orb_test::synth_game_set(0, orb_test::romset_form::folder);
    if (path.empty()) {
        st.SkipWithError("the synthetic game's set was not made");
        return nullptr;
    }
    auto game = std::make_unique<synth_board>(0, path);
    if (!game->ok()) {
        st.SkipWithError(game->message.c_str());
        return nullptr;
    }
    game->reset(false, true);
    for (uint64_t f = 1; f <= 60; f++) {
        game->board->input_bits = orb_test::synth_game_input(f);
        board_run_frame(game->board.get());
    }
    return game;
}

void run_frames(cv1k_board* b, int n) {
    for (int i = 0; i < n; i++) {
        b->input_bits = orb_test::synth_game_input(b->frame_count + 1);
        board_run_frame(b);
    }
}

void BM_SaveState(benchmark::State& st) {
    auto game = boot(st);
    if (!game) return;
    std::vector<uint8_t> s;
    for (auto _ : st) board_save_state(game->board.get(), &s);
    st.counters["bytes"] = double(s.size());
}

void BM_LoadState(benchmark::State& st) {
    auto game = boot(st);
    if (!game) return;
    std::vector<uint8_t> s;
    board_save_state(game->board.get(), &s);
    for (auto _ : st)
        if (!board_state_load(game->board.get(), s.data(), s.size())) st.SkipWithError("load failed");
    st.counters["bytes"] = double(s.size());
}

double process_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A load against a save, side by side: each round runs two frames, saves,
// runs two more and loads what it saved, the save and the load each in
// process CPU time with the blitter's worker idle. The counters are the
// medians of both and their ratio.
void BM_LoadAgainstSave(benchmark::State& st) {
    auto game = boot(st);
    if (!game) return;
    cv1k_board* b = game->board.get();
    std::vector<uint8_t> s;
    std::vector<double> saves, loads;
    for (auto _ : st) {
        run_frames(b, 2);
        blit_wait_idle(&b->blitter);
        const double t0 = process_cpu_ms();
        board_save_state(b, &s);
        const double t1 = process_cpu_ms();
        run_frames(b, 2);
        blit_wait_idle(&b->blitter);
        const double t2 = process_cpu_ms();
        if (!board_state_load(b, s.data(), s.size())) st.SkipWithError("load failed");
        const double t3 = process_cpu_ms();
        saves.push_back(t1 - t0);
        loads.push_back(t3 - t2);
    }
    const double save_ms = median(saves), load_ms = median(loads);
    st.counters["save_cpu_ms"] = save_ms;
    st.counters["load_cpu_ms"] = load_ms;
    st.counters["load_per_save"] = save_ms > 0 ? load_ms / save_ms : 0;
}

// Capture every fourth frame; only the capture is timed.
void BM_RewindCapture(benchmark::State& st) {
    auto game = boot(st);
    if (!game) return;
    cv1k_board* b = game->board.get();
    std::vector<uint8_t> snap;
    board_rewind_capture(b, &snap);
    double bytes = 0;
    for (auto _ : st) {
        st.PauseTiming();
        run_frames(b, 4);
        st.ResumeTiming();
        board_rewind_capture(b, &snap);
        bytes += double(snap.size());
    }
    st.counters["bytes"] = bytes / double(st.iterations());
}

// Two captures with no emulated time between them: the machine state
// alone, the floor of every capture.
void BM_RewindCaptureStill(benchmark::State& st) {
    auto game = boot(st);
    if (!game) return;
    cv1k_board* b = game->board.get();
    std::vector<uint8_t> snap;
    board_rewind_capture(b, &snap);
    for (auto _ : st) board_rewind_capture(b, &snap);
    st.counters["bytes"] = double(snap.size());
}

// Restore newest first; each iteration captures a fresh pair untimed.
void BM_RewindRestore(benchmark::State& st) {
    auto game = boot(st);
    if (!game) return;
    cv1k_board* b = game->board.get();
    std::vector<uint8_t> snap;
    for (auto _ : st) {
        st.PauseTiming();
        b->rewind_baseline_valid = 0;
        board_rewind_capture(b, &snap);
        run_frames(b, 4);
        board_rewind_capture(b, &snap);
        run_frames(b, 2);
        st.ResumeTiming();
        if (!board_rewind_restore(b, snap.data(), snap.size(), true)) st.SkipWithError("restore failed");
    }
}

}  // namespace

BENCHMARK(BM_SaveState)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadState)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadAgainstSave)->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK(BM_RewindCapture)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_RewindCaptureStill)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_RewindRestore)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
