// Creation, start and reset of the CPU device: reset values, the nine
// timers and the clocks derived from the mode pins.
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_machine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using sh3_test::machine;

// A timer counts as stopped when its expiry is the never value; its period is not consulted.
bool stopped(const sched_timer* t) { return emu_time_is_never(t->expire); }

TEST(Sh3CpuReset, ResetValues) {
    machine m;
    sh3_cpu* cpu = m.cpu.get();
    // Reset reads R15 from the word at address 4, so this value must be in memory before sh3_reset
    // runs.
    m.mem.put(4, 4, 0x8C0FFFF0);  // the word at address 4 becomes R15
    // Dirty everything the reset must clear, and what it must keep.
    S_& s = m.regs();
    s.r[3] = 5;
    s.vbr = 0x1000;
    s.m_delay = 0x2000;
    s.m_fpu_pr = 1;
    s.icount = 77;
    s.sleep_mode = 1;
    cpu->request_flags[41] = 1;
    s.m_pending_irq = 1;
    cpu->irq_line_levels[2] = 1;
    cpu->priority_table[41] = 0;
    cpu->tstr = 1;
    cpu->upper_regs[100] = 9;
    cpu->lower_regs[100] = 9;
    cpu->dma_active[2] = 1;
    cpu->mmu_flag = 1;
    cpu->exception_taken = 1;
    cpu->interp_cycles = 1234;
    // Arming TMU1 lets the checks below show that reset stops a running timer.
    sched_timer_adjust(cpu->tmu_timers[1], sh3_test::us(5), 1, EMU_TIME_NEVER);

    // The checks after this call split the state into what reset clears (registers, requests,
    // levels, peripheral blocks, the MMU flag) and what it keeps (icount, exception_taken,
    // interp_cycles).
    sh3_reset(cpu);

    EXPECT_EQ(s.pc, 0xA0000000u);
    EXPECT_EQ(s.sr, 0x700000F0u);
    EXPECT_EQ(s.r[15], 0x8C0FFFF0u);
    EXPECT_EQ(s.r[3], 0u);
    EXPECT_EQ(s.vbr, 0u);
    EXPECT_EQ(s.m_delay, 0u);
    EXPECT_EQ(s.m_fpscr, 0x00040001u);
    EXPECT_EQ(s.m_fpu_pr, 0);
    EXPECT_EQ(s.m_fpu_sz, 0);
    EXPECT_EQ(s.sleep_mode, 0);
    EXPECT_EQ(s.m_pending_irq, 0u);
    EXPECT_EQ(s.m_test_irq, 0u);
    EXPECT_EQ(s.icount, 77);  // the slice budget is the unit's
    EXPECT_EQ(cpu->request_flags[41], 0);
    EXPECT_EQ(cpu->irq_line_levels[2], 0);
    EXPECT_EQ(cpu->priority_table[41], 0x000D07D6u);
    EXPECT_EQ(cpu->tstr, 0u);
    EXPECT_EQ(cpu->upper_regs[100], 0u);
    EXPECT_EQ(cpu->lower_regs[100], 0u);
    EXPECT_EQ(cpu->dma_active[2], 0u);
    EXPECT_EQ(cpu->mmu_flag, 0);
    EXPECT_EQ(cpu->irl_level, 15);
    EXPECT_EQ(cpu->reserved_a, 0xFFFFFFFFu);
    EXPECT_EQ(cpu->exception_taken, 1);
    EXPECT_EQ(cpu->interp_cycles, 1234u);
    // 25600000 matches the board case of ClocksFromModePins: a 102400000 input divided by 4.
    EXPECT_EQ(cpu->periph_clock, 25600000);

    // TCOR0-2 and TCNT0-2 read 0xFFFFFFFF through the register block.
    for (uint32_t a : {0xFFFFFE94u, 0xFFFFFE98u, 0xFFFFFEA0u, 0xFFFFFEA4u, 0xFFFFFEACu, 0xFFFFFEB0u})
        EXPECT_EQ(m.read(a, 4), 0xFFFFFFFFu) << std::hex << a;

    // Every timer stands still except the RTC's, due 1/128 s from now.
    for (int n = 0; n < 3; n++) EXPECT_TRUE(stopped(cpu->tmu_timers[n]));
    for (int n = 0; n < 4; n++) EXPECT_TRUE(stopped(cpu->dma_timers[n]));
    EXPECT_TRUE(stopped(cpu->refresh_timer));
    // 7812500000000000 is 10^18 divided by 128, so this fraction with 0 seconds is the 1/128 s
    // expiry.
    EXPECT_TRUE(emu_time_eq(cpu->rtc_timer->expire, emu_time{0, 7812500000000000LL}));
    // A never period makes the RTC timer one-shot, which the next test confirms by running past
    // its expiry.
    EXPECT_TRUE(emu_time_is_never(cpu->rtc_timer->period));
}

TEST(Sh3CpuReset, RtcTimerFiresOnceAndStops) {
    machine m;
    m.mem.code(0, {0xAFFE, 0x0009});  // bra self; nop
    // 20000 us is well past the 7812.5 us expiry. After it fires, the timer is disabled, start
    // keeps the time it fired, and expire returns to never.
    ASSERT_TRUE(m.run_until(sh3_test::us(20000)));
    EXPECT_FALSE(m.cpu->rtc_timer->enabled);
    EXPECT_TRUE(emu_time_eq(m.cpu->rtc_timer->start, emu_time{0, 7812500000000000LL}));  // fired then
    EXPECT_TRUE(emu_time_is_never(m.cpu->rtc_timer->expire));
}

TEST(Sh3CpuReset, NineTimersCreatedInOrder) {
    machine m;
    sh3_cpu* cpu = m.cpu.get();
    // The machine allocates nothing before the CPU starts, so the CPU's
    // timers are the scheduler's first nine, in the board's order.
    ASSERT_GE(m.sched.owned_timers.size(), 9u);
    const sched_timer* expected[9] = {cpu->tmu_timers[0], cpu->tmu_timers[1], cpu->tmu_timers[2],
                                      cpu->dma_timers[0], cpu->dma_timers[1], cpu->dma_timers[2],
                                      cpu->dma_timers[3], cpu->refresh_timer, cpu->rtc_timer};
    const sched_timer_fn callbacks[9] = {sh3_tmu_timer_cb, sh3_tmu_timer_cb, sh3_tmu_timer_cb,
                                         sh3_dma_timer_cb, sh3_dma_timer_cb, sh3_dma_timer_cb,
                                         sh3_dma_timer_cb, sh3_refresh_timer_cb, sh3_rtc_tick};
    // The param is the channel index for the TMU and DMA timers, and 0 for the refresh and RTC
    // timers.
    const int32_t params[9] = {0, 1, 2, 0, 1, 2, 3, 0, 0};
    for (int i = 0; i < 9; i++) {
        SCOPED_TRACE(i);
        const sched_timer* t = m.sched.owned_timers[i].get();
        EXPECT_EQ(t, expected[i]);
        // Ids run from 100 in creation order, so the RTC timer, ninth, has id 108.
        EXPECT_EQ(t->id, 100 + i);
        EXPECT_EQ(t->param, params[i]);
        EXPECT_EQ(t->callback, callbacks[i]);
        EXPECT_EQ(t->user, cpu);
    }
}

// Each case gives the pins MD0, MD1, MD2 and MD7 and the input clock, then the expected CPU, bus
// and peripheral clocks and slave_mode.
struct clock_case {
    int md0, md1, md2, md7;
    int32_t input;
    int32_t cpu, bus, periph, slave;
};

TEST(Sh3CpuReset, ClocksFromModePins) {
    const int32_t c = 60000000;
    // The mode number is md0 + 2*md1 + 4*md2. For example, pins 0,1,0 give mode 2, where the bus
    // runs at c/3 and the peripheral clock at c/6. MD7 at 0 gives slave mode, except in the cases
    // whose input clock is not positive.
    const clock_case cases[] = {
        {0, 0, 0, 1, c, c, c / 4, c / 4, 0},
        {1, 0, 0, 1, c, c, c / 6, c / 6, 0},
        {0, 1, 0, 1, c, c, c / 3, c / 6, 0},
        {1, 1, 0, 0, c, c, c / 3, c / 6, 1},
        {0, 0, 1, 1, c, c, c / 2, c / 4, 0},
        {1, 0, 1, 0, c, c, c / 2, c / 4, 1},
        {0, 1, 1, 1, c, 0, 0, 0, 0},  // modes 6 and 7 leave the clocks as they were
        {1, 1, 1, 0, c, 0, 0, 0, 1},
        {0, 0, 0, 0, 0, 200000000, 100000000, 50000000, 0},  // no input clock: defaults
        {1, 1, 1, 0, -5, 200000000, 100000000, 50000000, 0},
        {0, 0, 0, 1, 102400000, 102400000, 25600000, 25600000, 0},  // the board
    };
    for (const clock_case& k : cases) {
        SCOPED_TRACE(testing::Message() << "md " << k.md0 << k.md1 << k.md2 << " md7 " << k.md7
                                        << " input " << k.input);
        // Each case builds its own scheduler, unit and CPU, so no clock or pin state carries over
        // from one mode to the next.
        emu_scheduler sched;
        emu_sched_init(&sched);
        exec_unit unit;
        exec_unit_init(&unit, &sched, "maincpu", 102400000);
        std::unique_ptr<sh3_cpu> cpu(new sh3_cpu());
        sh3_init(cpu.get());
        EXPECT_EQ(cpu->m_cpu_type, 2);
        cpu->unit = &unit;
        cpu->md[0] = k.md0;
        cpu->md[1] = k.md1;
        cpu->md[2] = k.md2;
        cpu->md[5] = 1;
        cpu->md[7] = k.md7;
        // A zero or negative input clock gives the fixed 200/100/50 MHz defaults whatever the pins
        // say.
        cpu->input_clock = k.input;
        sh3_start(cpu.get());
        EXPECT_EQ(cpu->cpu_clock, k.cpu);
        EXPECT_EQ(cpu->bus_clock, k.bus);
        EXPECT_EQ(cpu->periph_clock, k.periph);
        EXPECT_EQ(cpu->slave_mode, k.slave);
        // The IRL level and the priority of source 41 come out the same in every mode, including
        // those with no input clock.
        EXPECT_EQ(cpu->irl_level, 15);
        EXPECT_EQ(cpu->priority_table[41], 0x000D07D6u);
    }
}

}  // namespace
