/*
 * Tests the execution unit against the scheduler: the cycle and time conversion set up by
 * exec_unit_init, suspension from inside a slice, queued input-line changes delivered through
 * one-shot timers, the reset and halt lines, reset preparation, and spin-until-trigger waits. Most
 * tests use the shared harness, whose fake processor records each run_fn entry in slices and each
 * set_line_fn call in line_calls, so the tests read the scheduler's decisions from those logs.
 * Line changes made outside a slice only take effect once their timer fires, and fire_due forces
 * that without running the unit.
 */
#include "core/exec_unit.h"
#include "core/scheduler.h"
#include "tests/core/core_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace core_test;

namespace {

// Fires the pending one-shot line timers (they are due now) without
// running the unit: a slice with the base time already at the timer.
void fire_due(harness& h) {
    emu_sched_fire_timers(&h.sched);
}

}  // namespace

// Each row traces a clock to attoseconds per cycle (10^18 / clock, e.g. 10^18 / 102400000 =
// 9765625000), then to the right shift needed to bring that value within 31 bits, and to the
// shifted divisor: 9765625000 >> 3 = 1220703125. 2147483644 already fits, 2147483649 needs one
// shift, a clock of 1 needs 29, and a clock of 0 leaves all three at 0.
TEST(ExecUnit, CycleConversion) {
    struct row {
        uint32_t clock;
        int64_t attos_per_cycle;
        uint8_t shift;
        uint32_t divisor;
    };
    const row rows[] = {
        {102400000, 9765625000, 3, 1220703125},
        {1000000000, 1000000000, 0, 1000000000},
        {465661288, 2147483644, 0, 2147483644},  // above the limit: no shift
        {465661287, 2147483649, 1, 1073741824},  // at it: one shift
        {1, ATTOS_PER_SECOND, 29, 1862645149},
        {0, 0, 0, 0},
    };
    for (const row& r : rows) {
        emu_scheduler s;
        exec_unit u;
        exec_unit_init(&u, &s, "u", r.clock);
        EXPECT_EQ(u.attos_per_cycle, r.attos_per_cycle) << r.clock;
        EXPECT_EQ(u.cycle_shift, r.shift) << r.clock;
        EXPECT_EQ(u.cycle_divisor, r.divisor) << r.clock;
        EXPECT_EQ(u.cycle_rate, r.clock);
        EXPECT_EQ(u.suspend, SUSPEND_RESET);
        EXPECT_EQ(u.lines[34].number, 34);
        ASSERT_EQ(s.units.size(), 1u);
        EXPECT_EQ(s.units[0], &u);
    }
    emu_scheduler s;
    exec_unit u;
    exec_unit_init(&u, &s, "maincpu", CPU_CLOCK);
    // Conversion truncates: one attosecond short of a cycle gives 0, and a frame of
    // 16666666666666666 attoseconds is 1706666.66 cycles, so 1706666, the longest slice seen
    // throughout these tests.
    EXPECT_EQ(exec_unit_attos_to_cycles(&u, 9765624999), 0u);
    EXPECT_EQ(exec_unit_attos_to_cycles(&u, 9765625000), 1u);
    EXPECT_EQ(exec_unit_attos_to_cycles(&u, FRAME_ATTOS), 1706666u);
    EXPECT_EQ(exec_unit_attos_to_cycles(&u, ATTOS_PER_SECOND - 1), CPU_CLOCK - 1);
}

TEST(ExecUnit, SuspendInsideTheSliceEndsIt) {
    harness h;
    emu_sched_add_quantum(&h.sched, FRAME_ATTOS, EMU_TIME_NEVER);
    sched_timer* t = emu_sched_alloc_timer(&h.sched, nullptr, nullptr, 10);
    sched_timer_adjust(t, emu_time{0, FRAME_ATTOS}, 0, emu_time{0, FRAME_ATTOS});
    h.hook = [&] {
        // The hook runs after each one-cycle step, so the suspend lands at exactly 500 cycles; the
        // slice must end there instead of running to the frame timer, and with eat 0 the unit's
        // time stays at 500 cycles.
        if (h.slice_cycles_ran() == 500)
            exec_unit_suspend(&h.unit, SUSPEND_HALT, 0);
    };
    emu_sched_run_slice(&h.sched);
    // Ran 500 cycles, then stayed put without eating until the timer.
    ASSERT_EQ(h.slices.size(), 1u);
    EXPECT_EQ(h.unit.total_cycles, 500u);
    EXPECT_TRUE(emu_time_eq(h.unit.local_time, cycles_time(500)));
    EXPECT_EQ(h.unit.suspend, SUSPEND_HALT);
    EXPECT_EQ(h.unit.eat, 0);
}

TEST(ExecUnit, HoldIsReleasedByTheAcknowledgement) {
    harness h;
    // The change is queued and a one-shot timer (id 1, param = line number) is armed for the
    // current time to deliver it.
    exec_unit_set_line(&h.unit, 2, LINE_HOLD);
    EXPECT_TRUE(h.line_calls.empty()) << "nothing happens before the timer fires";
    ASSERT_NE(h.sched.active_head, nullptr);
    EXPECT_EQ(h.sched.active_head->id, 1);
    EXPECT_EQ(h.sched.active_head->param, 2);
    fire_due(h);
    ASSERT_EQ(h.line_calls.size(), 1u);
    EXPECT_EQ(h.line_calls[0].line, 2);
    EXPECT_EQ(h.line_calls[0].level, 1);
    EXPECT_EQ(h.unit.lines[2].state, LINE_HOLD);

    // Acknowledging a held line drops it: the unit sees level 0 and the state returns to
    // LINE_CLEAR, and the call returns 0 here.
    EXPECT_EQ(exec_unit_irq_ack(&h.unit, 2), 0);
    ASSERT_EQ(h.line_calls.size(), 2u);
    EXPECT_EQ(h.line_calls[1].level, 0);
    EXPECT_EQ(h.unit.lines[2].state, LINE_CLEAR);

    // An asserted line stays asserted through acknowledgements.
    exec_unit_set_line(&h.unit, 3, LINE_ASSERT);
    fire_due(h);
    // Acknowledging an asserted line makes no set_line_fn call, which is why the count stays at 3.
    exec_unit_irq_ack(&h.unit, 3);
    ASSERT_EQ(h.line_calls.size(), 3u);
    EXPECT_EQ(h.line_calls[2].level, 1);
    EXPECT_EQ(h.unit.lines[3].state, LINE_ASSERT);
    exec_unit_set_line(&h.unit, 3, LINE_CLEAR);
    fire_due(h);
    ASSERT_EQ(h.line_calls.size(), 4u);
    EXPECT_EQ(h.line_calls[3].level, 0);
}

TEST(ExecUnit, QueueOf33ChangesAppliesTheFirst32Early) {
    harness h;
    for (int i = 0; i < 33; ++i)
        exec_unit_set_line(&h.unit, 5, i % 2 == 0 ? LINE_ASSERT : LINE_CLEAR);
    // The 33rd call drained the 32 queued changes; the 33rd waits.
    ASSERT_EQ(h.line_calls.size(), 32u);
    // The drained changes reach set_line_fn in the order they were queued, alternating 1 and 0
    // from the first assert.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(h.line_calls[i].level, i % 2 == 0 ? 1 : 0) << i;
    EXPECT_EQ(h.unit.lines[5].queue_length, 1);
    fire_due(h);
    ASSERT_EQ(h.line_calls.size(), 33u);
    EXPECT_EQ(h.line_calls[32].level, 1);
    EXPECT_EQ(h.unit.lines[5].queue_length, 0);
    // Two one-shot timers were used (the first and the re-armed one) and
    // both went back to the pool; a timer with an empty queue does nothing.
    EXPECT_EQ(h.sched.pool.size(), 2u);
}

TEST(ExecUnit, LineChangeFromATimerCallbackTakesForceInTheSamePass) {
    harness h;
    emu_sched_add_quantum(&h.sched, FRAME_ATTOS, EMU_TIME_NEVER);
    sched_timer* vblank = emu_sched_alloc_timer(
        &h.sched, [](void* user, int32_t) { exec_unit_set_line(static_cast<exec_unit*>(user), 2, LINE_HOLD); },
        &h.unit, 12);
    sched_timer_adjust(vblank, ms(1), 0, EMU_TIME_NEVER);
    // The vblank callback fires at 1 ms inside run_slice and arms a line timer due at that same
    // moment; the same pass fires it, and with vblank's period of never no timer is left active.
    emu_sched_run_slice(&h.sched);
    ASSERT_EQ(h.line_calls.size(), 1u);
    EXPECT_EQ(h.line_calls[0].line, 2);
    EXPECT_EQ(h.sched.active_head, nullptr);
}

TEST(ExecUnit, LineNumbersOutOfRangeAreIgnored) {
    harness h;
    // The copy is compared byte for byte after the loop, so an out-of-range line that changed any
    // of the unit's state fails the test.
    const exec_unit before = h.unit;
    // Valid line numbers are 0 to 34; both extremes of int32_t are included as well.
    const int32_t bad[] = {-1, 35, 36, 1000, INT32_MIN, INT32_MAX};
    for (int32_t line : bad) {
        exec_unit_set_line(&h.unit, line, LINE_ASSERT);
        exec_unit_drain_line(&h.unit, line);
        exec_unit_line_timer_cb(&h.unit, line);  // as a restored timer would
        EXPECT_EQ(exec_unit_irq_ack(&h.unit, line), 0);
    }
    EXPECT_TRUE(h.line_calls.empty());
    EXPECT_EQ(h.sched.active_head, nullptr);
    EXPECT_EQ(std::memcmp(&before, &h.unit, sizeof before), 0);

    // A restored queue length outside 0..32 never indexes past the queue.
    h.unit.lines[6].queue_length = 1000;
    exec_unit_set_line(&h.unit, 6, LINE_ASSERT);
    EXPECT_EQ(h.unit.lines[6].queue_length, 1);
    h.unit.lines[7].queue_length = -5;
    exec_unit_set_line(&h.unit, 7, LINE_ASSERT);
    EXPECT_EQ(h.unit.lines[7].queue_length, 1);
}

TEST(ExecUnit, ResetLine) {
    harness h;
    emu_sched_add_quantum(&h.sched, FRAME_ATTOS, EMU_TIME_NEVER);
    sched_timer* t = emu_sched_alloc_timer(&h.sched, nullptr, nullptr, 10);
    // A periodic 1 ms timer bounds each slice, so one slice covers 1 ms, which is 102400 cycles at
    // 102.4 MHz.
    sched_timer_adjust(t, ms(1), 0, ms(1));
    h.unit.lines[4].stored_vector = 0;
    h.unit.lines[4].current_vector = 77;

    exec_unit_set_line(&h.unit, EXEC_LINE_RESET, LINE_ASSERT);
    emu_sched_run_slice(&h.sched);  // the line timer fires at time 0
    EXPECT_EQ(h.unit.next_suspend, SUSPEND_RESET);
    EXPECT_EQ(h.unit.next_eat, 1);
    h.slices.clear();
    emu_sched_run_slice(&h.sched);
    EXPECT_TRUE(h.slices.empty()) << "held in reset";
    EXPECT_EQ(h.unit.total_cycles, 102400u) << "but eating its cycles";

    exec_unit_set_line(&h.unit, EXEC_LINE_RESET, LINE_CLEAR);
    fire_due(h);
    EXPECT_EQ(h.resets, 1);
    EXPECT_EQ(h.unit.next_suspend, 0u);
    EXPECT_EQ(h.unit.total_cycles, 0u);
    EXPECT_EQ(h.unit.lines[4].current_vector, 0);
    emu_sched_run_slice(&h.sched);
    EXPECT_EQ(h.slices.size(), 1u) << "running again";

    // A second release does nothing.
    exec_unit_set_line(&h.unit, EXEC_LINE_RESET, LINE_CLEAR);
    fire_due(h);
    EXPECT_EQ(h.resets, 1);
    EXPECT_TRUE(h.line_calls.empty()) << "reset and halt never reach set_line_fn";
}

TEST(ExecUnit, HaltLineAndResetPreparation) {
    harness h;
    exec_unit_set_line(&h.unit, EXEC_LINE_HALT, LINE_ASSERT);
    fire_due(h);
    EXPECT_EQ(h.unit.next_suspend, SUSPEND_HALT);
    EXPECT_EQ(h.unit.next_eat, 1);
    exec_unit_set_line(&h.unit, EXEC_LINE_HALT, LINE_HOLD);  // neither 0 nor 1
    fire_due(h);
    // The halt stays in force for LINE_HOLD; only LINE_CLEAR lifts it.
    EXPECT_EQ(h.unit.next_suspend, SUSPEND_HALT);
    exec_unit_set_line(&h.unit, EXEC_LINE_HALT, LINE_CLEAR);
    fire_due(h);
    EXPECT_EQ(h.unit.next_suspend, 0u);

    // Reset preparation: every reason cleared at once, or DISABLE for a
    // disabled unit, or nothing at all with a clock of 0.
    h.unit.next_suspend = SUSPEND_HALT | SUSPEND_TRIGGER;
    h.unit.total_cycles = 9;
    // The pending counter is zeroed so the test can see pre_reset record exactly one suspend
    // change, and later none with a clock of 0.
    h.sched.suspend_changes_pending = 0;
    exec_unit_pre_reset(&h.unit);
    EXPECT_EQ(h.unit.next_suspend, 0u);
    EXPECT_EQ(h.unit.total_cycles, 0u);
    EXPECT_EQ(h.sched.suspend_changes_pending, 1);
    h.unit.disabled = 1;
    exec_unit_pre_reset(&h.unit);
    EXPECT_EQ(h.unit.next_suspend, SUSPEND_DISABLE);
    h.unit.disabled = 0;
    h.unit.clock = 0;
    h.unit.next_suspend = SUSPEND_HALT;
    h.sched.suspend_changes_pending = 0;
    exec_unit_pre_reset(&h.unit);
    EXPECT_EQ(h.unit.next_suspend, SUSPEND_HALT);
    EXPECT_EQ(h.sched.suspend_changes_pending, 0);

    // Every line's vectors are set to 3 so that post_reset is seen to clear them on all lines.
    for (exec_input_line& l : h.unit.lines)
        l.current_vector = l.stored_vector = 3;
    exec_unit_post_reset(&h.unit);
    for (const exec_input_line& l : h.unit.lines)
        EXPECT_EQ(l.current_vector + l.stored_vector, 0);
}

TEST(ExecUnit, SpinAndTrigger) {
    harness h;
    // The frame timer bounds the slices; the spin timer calls exec_unit_trigger with its param,
    // which exec_unit_spin sets to the trigger number the unit waits for.
    emu_sched_add_quantum(&h.sched, FRAME_ATTOS, EMU_TIME_NEVER);
    sched_timer* frame = emu_sched_alloc_timer(&h.sched, nullptr, nullptr, 10);
    sched_timer_adjust(frame, emu_time{0, FRAME_ATTOS}, 0, emu_time{0, FRAME_ATTOS});
    h.unit.spin_timer = emu_sched_alloc_timer(
        &h.sched, [](void* user, int32_t param) { exec_unit_trigger(static_cast<exec_unit*>(user), param); },
        &h.unit, 11);

    // The counter numbers spins modulo 256.
    exec_trigger_counter_set(254);
    const emu_time us10{0, 10000000000000};
    exec_unit_spin(&h.unit, us10);
    const int32_t first = h.unit.wait_trigger;
    EXPECT_EQ(first, SPIN_TRIGGER_BASE + 254);
    exec_unit_spin(&h.unit, us10);
    const int32_t second = h.unit.wait_trigger;
    EXPECT_EQ(second, SPIN_TRIGGER_BASE + 255);
    // After 255 the counter wraps to 0.
    EXPECT_EQ(exec_trigger_counter_get(), 0);
    EXPECT_EQ(h.unit.spin_timer->param, second);

    // Only the second number ends the wait.
    exec_unit_trigger(&h.unit, first);
    EXPECT_NE(h.unit.next_suspend & SUSPEND_TRIGGER, 0u);
    exec_unit_trigger(&h.unit, second);
    EXPECT_EQ(h.unit.next_suspend & SUSPEND_TRIGGER, 0u);
    // Meeting the trigger also resets wait_trigger to 0.
    EXPECT_EQ(h.unit.wait_trigger, 0);

    // A spin from inside the slice: the unit stops running, eats its cycles
    // while it waits, and runs again once the spin timer has fired.
    exec_trigger_counter_set(0);
    bool spun = false;
    h.hook = [&] {
        if (!spun && h.slice_cycles_ran() == 100) {
            spun = true;
            exec_unit_spin(&h.unit, us10);
        }
    };
    emu_sched_run_slice(&h.sched);  // to the spin timer (100 cycles + 10 us)
    EXPECT_EQ(exec_trigger_counter_get(), 1);
    // When the spin timer fires it clears SUSPEND_TRIGGER in next_suspend, but suspend keeps the
    // bit until the next slice applies the change; the 10 us are 102400000 * 10^-5 = 1024 cycles
    // eaten while waiting.
    EXPECT_EQ(h.unit.next_suspend & SUSPEND_TRIGGER, 0u);
    EXPECT_EQ(h.unit.suspend & SUSPEND_TRIGGER, SUSPEND_TRIGGER);
    EXPECT_EQ(h.unit.total_cycles, 100u + 1024u) << "the 10 us were eaten";
    EXPECT_TRUE(emu_time_eq(h.sched.base_time, emu_time_add(cycles_time(100), us10)));
    h.slices.clear();
    emu_sched_run_slice(&h.sched);  // to the frame timer
    EXPECT_EQ(h.slices.size(), 1u);
    // The frame timer stands at 1706666 cycles from 0, so after resuming the unit runs exactly up
    // to it: 1706666 - 1124 = 1705542 cycles in one slice.
    EXPECT_EQ(h.unit.total_cycles, 1706666u);
}
