// Blitter throughput: pixels per second of each group of draw loops at
// 16 x 16 and 64 x 64, the slowest and fastest single loop, and a "busy
// frame": a list whose modelled drawing time fills a whole 16.66 ms frame
// (mostly transparent copies, some tinted and blended), drawn inline on one
// core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "blitter/draw.h"
#include "blitter/ep1c12.h"
#include "blitter/timing.h"
#include "blitter/worker.h"
#include "core/scheduler.h"

namespace {

constexpr uint32_t RAM_SIZE = 0x1000000;

// One started blitter (lists inline) with sprite sheets in rows 0-255.
struct bench_blitter {
    emu_scheduler sched;
    std::vector<uint64_t> ram = std::vector<uint64_t>(RAM_SIZE / 8);
    ep1c12_blitter b;
    bench_blitter() {
        emu_sched_init(&sched);
        setenv("CV1K_BLIT_THREAD", "0", 1);
        b.ram_size = RAM_SIZE;
        b.ram_mask = RAM_SIZE - 1;
        blit_start(&b, &sched);
        b.ram = ram.data();
        blit_reset(&b);
        // The screen window the sprites land on, paged in.
        for (int y = 992; y < 1400; y++)
            std::memset(b.vram.pixels + size_t(y) * VRAM_WIDTH, 0, VRAM_WIDTH * 4);
        std::mt19937 rng(1);
        // Sprites: three quarters opaque, in runs as drawn art has them.
        for (int y = 0; y < 256; y++) {
            bool opaque = true;
            for (int x = 0; x < VRAM_WIDTH; x++) {
                if (rng() % 8 == 0)
                    opaque = rng() % 4 != 0;
                const uint32_t v = rng();
                b.vram.pixels[size_t(y) * VRAM_WIDTH + size_t(x)] =
                    (opaque ? VRAM_OPAQUE : 0) | (v & 0xF8F8F8);
            }
        }
    }
    void put(uint32_t addr, uint16_t w) {
        std::memcpy(reinterpret_cast<uint8_t*>(ram.data()) + ((addr & (RAM_SIZE - 1) & ~1u) ^ 6), &w, 2);
    }
    uint16_t get(uint32_t addr) const {
        uint16_t w;
        std::memcpy(&w, reinterpret_cast<const uint8_t*>(ram.data()) + ((addr & (RAM_SIZE - 1) & ~1u) ^ 6), 2);
        return w;
    }
};

bench_blitter& rig() {
    static bench_blitter r;
    return r;
}
// Built before any benchmark runs, so no timing includes the set-up.
const bool rig_ready = (rig(), true);

// Draws `size` x `size` sprites with one loop: sources from a 1024 x 192
// sheet, destinations over a 384 x 272 screen window (as a game draws),
// which never overlaps the sheet.
void draw_many(blit_draw_fn fn, int size, int count, uint32_t* seed) {
    bench_blitter& r = rig();
    for (int i = 0; i < count; i++) {
        *seed = *seed * 1664525u + 1013904223u;
        const uint32_t s = *seed >> 8;
        fn(&r.b.vram, &BLIT_RECT_VRAM, r.b.vram.pixels, s % (1024 - 64), (s >> 12) % 128,
           int32_t(1024 + s % (384 - 64)), int32_t(1024 + (s >> 4) % (272 - 64)), size, size, int(s & 1),
           uint8_t(s % 32), uint8_t((s >> 5) % 32), blit_tint{uint8_t(20 + s % 30), uint8_t(40), uint8_t(s % 64)});
    }
}

const blit_draw_fn copies[8] = {
    blit_copy_tinted_opaque, blit_copy_tinted_opaque_flipx, blit_copy_tinted_trans, blit_copy_tinted_trans_flipx,
    blit_copy_plain_opaque, blit_copy_plain_opaque_flipx, blit_copy_plain_trans, blit_copy_plain_trans_flipx,
};
const char* group_names[9] = {
    "tinted_trans", "tinted_opaque", "tinted_trans_flipx", "tinted_opaque_flipx", "plain_trans",
    "plain_opaque", "plain_trans_flipx", "plain_opaque_flipx", "direct_copies",
};

// Groups 0-7: the 64 blending loops of each table group in turn; 8: the
// eight direct copies.
void BM_Group(benchmark::State& state) {
    const int group = int(state.range(0)), size = int(state.range(1));
    state.SetLabel(group_names[group]);
    uint32_t seed = 7;
    int64_t pixels = 0;
    for (auto _ : state) {
        if (group < 8) {
            for (int v = 0; v < 64; v++)
                draw_many(blit_draw_table[size_t(group * 64 + v)], size, 4, &seed);
            pixels += 64 * 4 * size * size;
        } else {
            for (blit_draw_fn fn : copies)
                draw_many(fn, size, 32, &seed);
            pixels += 8 * 32 * size * size;
        }
    }
    state.counters["px/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Group)->ArgsProduct({benchmark::CreateDenseRange(0, 8, 1), {16, 64}})->Unit(benchmark::kMicrosecond);

// Single loops: the opaque and transparent untinted copies.
void BM_Copy(benchmark::State& state) {
    const int which = int(state.range(0)), size = int(state.range(1));
    static const char* const names[4] = {"plain_opaque", "plain_opaque_flipx", "plain_trans", "plain_trans_flipx"};
    blit_draw_fn fn = copies[4 + which];
    state.SetLabel(names[which]);
    uint32_t seed = 3;
    for (auto _ : state)
        draw_many(fn, size, 64, &seed);
    state.counters["px/s"] =
        benchmark::Counter(double(state.iterations()) * 64 * size * size, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Copy)->ArgsProduct({{0, 1, 2, 3}, {16, 64}})->Unit(benchmark::kMicrosecond);

// Every one of the 520 loops timed on its own, best of five short runs (so
// a busy machine's preemptions drop out): the slowest and fastest rates
// (px/s) and the slowest loop's table index (512-519: the copies).
void BM_SlowestLoop(benchmark::State& state) {
    const int size = int(state.range(0));
    const int draws = size == 16 ? 4000 : 400;
    double slowest = 1e300, fastest = 0;
    int slowest_index = -1;
    uint32_t seed = 11;
    for (auto _ : state) {
        for (int v = 0; v < 520; v++) {
            blit_draw_fn fn = v < 512 ? blit_draw_table[size_t(v)] : copies[v - 512];
            draw_many(fn, size, draws / 10, &seed);  // warm up
            double secs = 1e300;
            for (int run = 0; run < 5; run++) {
                const auto t0 = std::chrono::steady_clock::now();
                draw_many(fn, size, draws / 5, &seed);
                secs = std::min(secs, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            }
            const double rate = double(draws / 5) * size * size / secs;
            if (rate < slowest) {
                slowest = rate;
                slowest_index = v;
            }
            fastest = std::max(fastest, rate);
        }
    }
    state.counters["slowest_px/s"] = slowest;
    state.counters["fastest_px/s"] = fastest;
    state.counters["slowest_index"] = slowest_index;
}
BENCHMARK(BM_SlowestLoop)->Arg(16)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

// A list whose modelled time fills one 60 Hz frame: 32 x 32 sprites over
// the screen, 85 % transparent copies, 10 % tinted, 5 % blended.
void BM_BusyFrame(benchmark::State& state) {
    bench_blitter& r = rig();
    const uint32_t base = 0x100000;
    std::mt19937 rng(5);
    std::vector<uint32_t> starts;
    uint32_t p = base;
    for (int n = 0; n < 4000; n++) {
        starts.push_back(p);
        const int kind = int(rng() % 100);
        uint16_t attr = uint16_t(0x1000 | BLIT_ATTR_TRANS | (rng() % 2 ? BLIT_ATTR_FLIPX : 0));
        uint16_t tint_r = 0x80, tint_gb = 0x8080;
        if (kind >= 85 && kind < 95) {
            tint_r = uint16_t((rng() % 64) << 2);
            tint_gb = uint16_t((rng() % 64) << 10 | (rng() % 64) << 2);
        } else if (kind >= 95) {
            attr = uint16_t(attr | BLIT_ATTR_BLEND | (rng() % 8) << 4 | rng() % 8);
        }
        const uint16_t w[10] = {attr, uint16_t(rng()), uint16_t(rng() % 8000), uint16_t(rng() % 224),
                                uint16_t(1024 - 32 + rng() % 352), uint16_t(1024 - 32 + rng() % 272), 31, 31,
                                tint_r, tint_gb};
        for (uint16_t v : w) {
            r.put(p, v);
            p += 2;
        }
    }
    starts.push_back(p);
    r.b.scroll1_x = r.b.snap_scroll1_x = 1024;
    r.b.scroll1_y = r.b.snap_scroll1_y = 1024;
    r.b.list_addr = base;
    // The shortest prefix whose modelled time reaches 16.66 ms.
    auto modelled = [&](size_t n) {
        const uint16_t first = r.get(starts[n]);
        r.put(starts[n], 0);
        r.b.delay_ns = 0;
        r.b.idle_ops = 0;
        blit_timing_pass(&r.b);
        r.put(starts[n], first);
        return blit_add_overhead(r.b.delay_ns);
    };
    size_t lo = 1, hi = starts.size() - 1;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (modelled(mid) >= 16666667)
            hi = mid;
        else
            lo = mid + 1;
    }
    const uint64_t frame_ns = modelled(lo);
    r.put(starts[lo], 0);

    double host = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        blit_write_reg(&r.b, BLIT_REG_EXEC, 1, 0xFFFFFFFF);
        blit_wait_idle(&r.b);
        host += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["commands"] = double(lo);
    state.counters["modelled_ms"] = double(frame_ns) / 1e6;
    state.counters["host_share_of_frame"] = host / double(state.iterations()) / (1.0 / 60.0);
    state.counters["px/s"] = benchmark::Counter(double(state.iterations()) * double(lo) * 32 * 32,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BusyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
