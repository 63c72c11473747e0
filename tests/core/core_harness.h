// A scheduler with one execution unit driven by a fake processor, shared by
// the core tests. The fake processor runs `step` cycles per "instruction"
// until its budget is spent and calls an optional hook after each one, so a
// test can act from inside a slice (arm timers, suspend, read the time).
#pragma once

#include "core/exec_unit.h"
#include "core/scheduler.h"

#include <functional>
#include <vector>

namespace core_test {

constexpr uint32_t CPU_CLOCK = 102400000;
constexpr int64_t ATTOS_PER_CYCLE = 9765625000;  // 10^18 / CPU_CLOCK
constexpr int64_t FRAME_ATTOS = 16666666666666666;

inline emu_time cycles_time(int64_t cycles) {
    return emu_time{static_cast<int32_t>(cycles / CPU_CLOCK), (cycles % CPU_CLOCK) * ATTOS_PER_CYCLE};
}

inline emu_time ms(int64_t n) {
    return emu_time{static_cast<int32_t>(n / 1000), (n % 1000) * 1000000000000000LL};
}

struct line_call {
    int32_t line;
    int32_t level;
};

struct harness {
    emu_scheduler sched;
    exec_unit unit;
    int32_t icount = 0;
    int32_t step = 1;
    std::function<void()> hook;         // after every fake instruction
    std::vector<int32_t> slices;        // slice_cycles at each run_fn entry
    std::vector<line_call> line_calls;  // set_line_fn calls
    int resets = 0;

    explicit harness(uint32_t clock = CPU_CLOCK) {
        emu_sched_init(&sched);
        exec_unit_init(&unit, &sched, "maincpu", clock);
        unit.icount_ptr = &icount;
        unit.callback_context = this;
        unit.run_fn = [](void* ctx) {
            harness* h = static_cast<harness*>(ctx);
            h->slices.push_back(h->unit.slice_cycles);
            if (!h->hook && h->step == 1 && h->icount > 0)
                h->icount = 0;  // nothing to watch: spend the budget at once
            while (h->icount > 0) {
                h->icount -= h->step;
                if (h->hook)
                    h->hook();
            }
        };
        unit.set_line_fn = [](void* ctx, int32_t line, int32_t level) {
            static_cast<harness*>(ctx)->line_calls.push_back({line, level});
        };
        unit.reset_fn = [](void* ctx) { static_cast<harness*>(ctx)->resets++; };
        exec_unit_pre_reset(&unit);
        emu_sched_rebuild_exec_list(&sched);
    }
    // Cycles the fake processor has run so far in the current slice.
    int32_t slice_cycles_ran() const { return unit.slice_cycles - icount; }

    harness(const harness&) = delete;
    harness& operator=(const harness&) = delete;
};

}  // namespace core_test
