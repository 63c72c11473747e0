// Steady-state emulation allocates nothing: one-shot line timers come from
// the scheduler's pool once it has filled. Counted with a replaced global
// operator new (this test binary only).
#include "core/exec_unit.h"
#include "core/scheduler.h"
#include "tests/core/core_harness.h"

#include <gtest/gtest.h>

#include "tests/support/alloc_counter.h"

using namespace core_test;

TEST(SchedulerAllocation, SteadyStateSlicesAllocateNothing) {
    harness h;
    emu_sched_add_quantum(&h.sched, FRAME_ATTOS, EMU_TIME_NEVER);
    struct board_like {
        harness* h;
        int vblanks = 0;
    } board{&h};
    // A frame timer that raises a held interrupt (a one-shot line timer),
    // and a 20 ms timer; the fake processor acknowledges the interrupt.
    sched_timer* vblank = emu_sched_alloc_timer(
        &h.sched,
        [](void* user, int32_t) {
            board_like* b = static_cast<board_like*>(user);
            b->vblanks++;
            exec_unit_set_line(&b->h->unit, 2, LINE_HOLD);
        },
        &board, 12);
    sched_timer* sound = emu_sched_alloc_timer(&h.sched, [](void*, int32_t) {}, nullptr, 10);
    sched_timer_adjust(vblank, emu_time{0, FRAME_ATTOS}, 0, emu_time{0, FRAME_ATTOS});
    sched_timer_adjust(sound, ms(20), 0, ms(20));
    h.unit.set_line_fn = [](void* ctx, int32_t line, int32_t level) {
        harness* hh = static_cast<harness*>(ctx);
        if (level)
            exec_unit_irq_ack(&hh->unit, line);
    };
    h.slices.reserve(4096);

    for (int i = 0; i < 20; ++i)  // warm up: the pool fills
        emu_sched_run_slice(&h.sched);
    const long before = orb_test::allocations.load();
    const int vblanks_before = board.vblanks;
    for (int i = 0; i < 1000; ++i)
        emu_sched_run_slice(&h.sched);
    EXPECT_EQ(orb_test::allocations.load() - before, 0);
    // The counter does see allocations.
    const long probe = orb_test::allocations.load();
    delete new emu_scheduler;
    EXPECT_GT(orb_test::allocations.load(), probe);
    EXPECT_GT(board.vblanks - vblanks_before, 100);
}
