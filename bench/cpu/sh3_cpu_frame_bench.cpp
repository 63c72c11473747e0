// Whole emulated frames on the interpreter: the CPU device with its
// execution unit and the real scheduler runs a busy SH-3 loop (loads,
// ALU work and stores in 16 MB of RAM) while TMU channel 0 interrupts it
// every millisecond; one iteration is one frame of 1/60 s (1,706,666
// cycles at 102.4 MHz). Reported as emulated frames per second.
#include "core/exec_unit.h"
#include "core/scheduler.h"
#include "cpu/sh3.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t RAM_BASE = 0x0C000000;
constexpr uint32_t RAM_SIZE = 16u << 20;
constexpr uint32_t CLOCK = 102400000;
constexpr int64_t FRAME_ATTOS = 16666666666666666LL;

// Main RAM plus the on-chip register blocks, routed as the board does.
struct bench_machine {
    std::vector<uint8_t> ram = std::vector<uint8_t>(RAM_SIZE);
    emu_scheduler sched;
    exec_unit unit;
    std::unique_ptr<sh3_cpu> cpu{new sh3_cpu()};
    bool frame_done = false;
};

bool in_ram(uint32_t a) { return (a & 0xFF000000u) == RAM_BASE; }
bool in_upper(uint32_t a) { return a >= 0xFFFFD000u; }
bool in_lower(uint32_t a) { return (a & 0xFC000000u) == 0x04000000u; }

template <int Size>
uint64_t space_read(void* user, uint32_t a) {
    auto* m = static_cast<bench_machine*>(user);
    if (in_ram(a)) {
        const uint8_t* p = &m->ram[a & (RAM_SIZE - 1) & ~(uint32_t)(Size - 1)];
        if (Size == 1) return p[0];
        if (Size == 2) return (uint32_t)p[0] << 8 | p[1];
        uint32_t v;
        std::memcpy(&v, p, 4);
        return __builtin_bswap32(v);
    }
    const uint32_t shift = (uint32_t)(4 - Size - (int)(a & 3)) * 8;
    const uint32_t lanes = Size == 4 ? 0xFFFFFFFFu : (Size == 2 ? 0xFFFFu : 0xFFu);
    if (in_upper(a)) return (sh3_upper_read(m->cpu.get(), (a - 0xFFFFD000u) / 4, lanes << shift) >> shift) & lanes;
    if (in_lower(a)) return (sh3_lower_read(m->cpu.get(), (a - 0x04000000u) / 4, lanes << shift) >> shift) & lanes;
    return 0;
}

template <int Size>
void space_write(void* user, uint32_t a, uint64_t d) {
    auto* m = static_cast<bench_machine*>(user);
    if (in_ram(a)) {
        uint8_t* p = &m->ram[a & (RAM_SIZE - 1) & ~(uint32_t)(Size - 1)];
        for (int i = Size - 1; i >= 0; i--, d >>= 8) p[i] = (uint8_t)d;
        return;
    }
    const uint32_t shift = (uint32_t)(4 - Size - (int)(a & 3)) * 8;
    const uint32_t lanes = Size == 4 ? 0xFFFFFFFFu : (Size == 2 ? 0xFFFFu : 0xFFu);
    const uint32_t data = ((uint32_t)d & lanes) << shift;
    if (in_upper(a)) sh3_upper_write(m->cpu.get(), (a - 0xFFFFD000u) / 4, data, lanes << shift);
    if (in_lower(a)) sh3_lower_write(m->cpu.get(), (a - 0x04000000u) / 4, data, lanes << shift);
}

uint64_t no_read(void*, uint32_t) { return 0; }
void no_write(void*, uint32_t, uint64_t) {}

void run_cpu(void* c) { sh3_run_slice(static_cast<sh3_cpu*>(c)); }
void set_line(void* c, int32_t line, int32_t level) { sh3_set_input(static_cast<sh3_cpu*>(c), line, level); }
void end_frame(void* user, int32_t) { static_cast<bench_machine*>(user)->frame_done = true; }

// Sets VBR, IPRA (TMU0 level 10), TCOR0 = TCNT0 = 6399 with UNIE (1 ms),
// starts the channel, unblocks interrupts, then loops: mov.l @r1+,r2;
// add r2,r3; xor r3,r4; shlr2 r4; mov.l r3,@r6; add #4,r6; cmp/eq r2,r3;
// dt r7; bf/s loop; add #1,r8, over 4096 words, forever.
const uint16_t main_program[] = {
    0xD010, 0x402E, 0xD110, 0x902B, 0x2101, 0xD110, 0x9029, 0x2102, 0x1101, 0xE020, 0x8114,
    0xD10E, 0xE001, 0x2100, 0xD90D, 0xDA0E, 0x9B20, 0xD00E, 0x400E, 0x6193, 0x66A3, 0x67B3,
    0x6216, 0x332C, 0x243A, 0x4409, 0x2632, 0x7604, 0x3320, 0x4710, 0x8FF6, 0x7801, 0xAFF1,
    0x0009, 0x8C00, 0x0000, 0xFFFF, 0xFEE2, 0xFFFF, 0xFE94, 0xFFFF, 0xFE92, 0x8C10, 0x0000,
    0x8C20, 0x0000, 0x4000, 0x0000, 0xA000, 0x18FF, 0x1000};
// At VBR + 0x600: add #1,r12; clear UNF in TCR0; rte; nop.
const uint16_t handler[] = {0x7C01, 0xD103, 0x6011, 0x9205, 0x2029, 0x2101, 0x002B,
                            0x0009, 0xFFFF, 0xFE9C, 0xFEFF};

void BM_EmulatedFramesWithTmuInterrupt(benchmark::State& state) {
    bench_machine m;
    for (size_t i = 0; i < sizeof main_program / 2; i++) space_write<2>(&m, RAM_BASE + 2 * (uint32_t)i, main_program[i]);
    for (size_t i = 0; i < sizeof handler / 2; i++) space_write<2>(&m, RAM_BASE + 0x600 + 2 * (uint32_t)i, handler[i]);
    for (uint32_t i = 0; i < 4096; i++) space_write<4>(&m, 0x0C100000 + 4 * i, i * 2654435761u);

    emu_sched_init(&m.sched);
    exec_unit_init(&m.unit, &m.sched, "maincpu", CLOCK);
    m.unit.icount_ptr = &m.cpu->regs.icount;
    m.unit.run_fn = run_cpu;
    m.unit.set_line_fn = set_line;
    m.unit.reset_fn = [](void* c) { sh3_reset(static_cast<sh3_cpu*>(c)); };
    m.unit.callback_context = m.cpu.get();
    sh3_init(m.cpu.get());
    m.cpu->unit = &m.unit;
    m.cpu->program = {&m, space_read<1>, space_read<2>, space_read<4>, no_read,
                      space_write<1>, space_write<2>, space_write<4>, no_write};
    m.cpu->io = {&m, no_read, no_read, no_read, no_read, no_write, no_write, no_write, no_write};
    m.cpu->md[5] = m.cpu->md[7] = 1;
    m.cpu->input_clock = (int32_t)CLOCK;
    sh3_start(m.cpu.get());
    sched_timer* frame = emu_sched_alloc_timer(&m.sched, end_frame, &m, 13);
    exec_unit_pre_reset(&m.unit);
    sh3_reset(m.cpu.get());
    exec_unit_post_reset(&m.unit);
    m.cpu->regs.pc = 0x8C000000;
    emu_sched_rebuild_exec_list(&m.sched);
    emu_sched_add_quantum(&m.sched, FRAME_ATTOS, EMU_TIME_NEVER);

    int64_t frames = 0;
    for (auto _ : state) {
        m.frame_done = false;
        sched_timer_adjust(frame, emu_time{0, FRAME_ATTOS}, 0, EMU_TIME_NEVER);
        while (!m.frame_done) emu_sched_run_slice(&m.sched);
        frames++;
    }
    state.counters["emulated_fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    state.counters["interrupts_per_frame"] = (double)m.cpu->regs.r[12] / (double)frames;
    state.counters["emulated_Mcycles"] = benchmark::Counter((double)m.unit.total_cycles / 1e6, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_EmulatedFramesWithTmuInterrupt)->Unit(benchmark::kMillisecond);

}  // namespace
