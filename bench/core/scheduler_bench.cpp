// One scheduler time slice with a timer firing, the way the board runs
// thousands of them per frame: the unit runs up to the timer, the timer
// fires. Allocations are counted with a replaced operator new and reported
// per slice (expected 0 in steady state).
#include "core/exec_unit.h"
#include "core/scheduler.h"

#include <benchmark/benchmark.h>

#include "tests/support/alloc_counter.h"

namespace {

constexpr int64_t FRAME_ATTOS = 16666666666666666;

struct machine {
    emu_scheduler sched;
    exec_unit unit;
    int32_t icount = 0;
    long fired = 0;
    bool raise_line = false;
};

void run_cpu(void* ctx) {
    machine* m = static_cast<machine*>(ctx);
    m->icount = 0;  // spend the budget at once
}

void set_line(void* ctx, int32_t line, int32_t level) {
    machine* m = static_cast<machine*>(ctx);
    if (level)
        exec_unit_irq_ack(&m->unit, line);
}

void tick(void* user, int32_t) {
    machine* m = static_cast<machine*>(user);
    m->fired++;
    if (m->raise_line)
        exec_unit_set_line(&m->unit, 2, LINE_HOLD);
}

// A timer every `period_cycles` CPU cycles; each slice runs up to it and
// fires it (and, with raise_line, the one-shot line timer it queues).
void slice(benchmark::State& state, bool raise_line) {
    machine m;
    m.raise_line = raise_line;
    emu_sched_init(&m.sched);
    exec_unit_init(&m.unit, &m.sched, "maincpu", 102400000);
    m.unit.icount_ptr = &m.icount;
    m.unit.run_fn = run_cpu;
    m.unit.set_line_fn = set_line;
    m.unit.callback_context = &m;
    sched_timer* frame = emu_sched_alloc_timer(&m.sched, nullptr, nullptr, 12);
    sched_timer_adjust(frame, emu_time{0, FRAME_ATTOS}, 0, emu_time{0, FRAME_ATTOS});
    sched_timer* t = emu_sched_alloc_timer(&m.sched, tick, &m, 10);
    const int64_t period_cycles = state.range(0);
    sched_timer_adjust(t, EMU_TIME_ZERO, 0, emu_time_from_ticks(static_cast<uint64_t>(period_cycles), 102400000));
    exec_unit_pre_reset(&m.unit);
    emu_sched_rebuild_exec_list(&m.sched);
    emu_sched_add_quantum(&m.sched, FRAME_ATTOS, EMU_TIME_NEVER);
    for (int i = 0; i < 100; ++i)
        emu_sched_run_slice(&m.sched);

    const long before = orb_test::allocations.load();
    const long fired_before = m.fired;
    for (auto _ : state)
        emu_sched_run_slice(&m.sched);
    const double slices = static_cast<double>(state.iterations());
    state.counters["allocs_per_slice"] = static_cast<double>(orb_test::allocations.load() - before) / slices;
    state.counters["timers_per_slice"] = static_cast<double>(m.fired - fired_before) / slices;
    emu_sched_destroy(&m.sched);
}

void BM_SliceWithTimer(benchmark::State& state) {
    slice(state, false);
}
void BM_SliceWithTimerAndLineChange(benchmark::State& state) {
    slice(state, true);
}

}  // namespace

BENCHMARK(BM_SliceWithTimer)->Arg(100)->Arg(10000);
BENCHMARK(BM_SliceWithTimerAndLineChange)->Arg(100)->Arg(10000);
