// Input lines through the execution unit, acceptance with the SH-3 event
// codes, masking by SR.BL and SR.I, re-taking an asserted line after RTE,
// and SLEEP woken by an interrupt.
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_machine.h"

#include <gtest/gtest.h>

namespace {

using sh3_test::machine;

constexpr uint16_t NOP = 0x0009, RTE = 0x002B, SLEEP = 0x001B;

// Drains queued line changes: their one-shot timers are due now, so a
// slice fires them before it runs the CPU.
void deliver_lines(machine& m) { emu_sched_run_slice(&m.sched); }

void run(machine& m, int32_t budget) {
    m.regs().icount = budget;
    sh3_run_slice(m.cpu.get());
}

// IPRC = 0x0700 gives IRQ2 (line 2, source 41) level 7.
void irq2_at_level_7(machine& m) { m.write(0x04000016, 2, 0x0700); }

TEST(Sh3IrqLines, RaisedLineWaitsWhileBlockedAfterReset) {
    machine m;
    S_& s = m.regs();
    ASSERT_EQ(s.sr, 0x700000F0u);
    exec_unit_set_line(&m.unit, 2, LINE_HOLD);
    deliver_lines(m);
    EXPECT_EQ(m.cpu->request_flags[41], 1);
    EXPECT_EQ(s.m_pending_irq, 1u);
    EXPECT_EQ(s.m_test_irq, 0u);
    // Clearing BL alone is not enough while I (15) is not below the level.
    s.sr = 0x600000F0;
    sh3_recompute_irq(m.cpu.get());
    EXPECT_EQ(s.m_test_irq, 0u);
    s.sr = 0x60000000;
    sh3_recompute_irq(m.cpu.get());
    EXPECT_EQ(s.m_test_irq, 1u);
}

TEST(Sh3IrqLines, HeldLine2AcceptedAtTheNextBoundary) {
    machine m;
    S_& s = m.regs();
    m.mem.code(0, {NOP, NOP, NOP});
    irq2_at_level_7(m);
    s.sr = 0x40000061;  // MD, bank 0, I = 6, T
    s.vbr = 0x8C000000;
    s.r[15] = 0x0C0FFF00;
    s.r[0] = 0xAAAA;                // bank 0
    s.m_rbnk[1][0] = 0xBBBB;        // bank 1, waiting
    exec_unit_set_line(&m.unit, 2, LINE_HOLD);
    deliver_lines(m);
    ASSERT_EQ(s.m_test_irq, 1u);

    run(m, 1);
    EXPECT_EQ(m.cpu->exception_taken, 1);
    EXPECT_EQ(m.read(0x04000000, 4), 0x640u);    // INTEVT2
    EXPECT_EQ(m.read(0xFFFFFFD4, 4), 0x300u);    // EXPEVT
    EXPECT_EQ(m.read(0xFFFFFFD8, 4), 0x300u);    // INTEVT: 0x3E0 - 7 x 0x20
    EXPECT_EQ(s.m_spc, 0xA0000002u);             // the next instruction
    EXPECT_EQ(s.m_ssr, 0x40000061u);
    EXPECT_EQ(s.m_sgr, 0x0C0FFF00u);
    EXPECT_EQ(s.sr, 0x70000061u);
    EXPECT_EQ(s.r[0], 0xBBBBu);                  // bank 1 selected
    EXPECT_EQ(s.m_rbnk[0][0], 0xAAAAu);
    EXPECT_EQ(s.pc, 0x8C000600u);
    // The acknowledgement released the held line and withdrew its request.
    EXPECT_EQ(m.unit.lines[2].state, LINE_CLEAR);
    EXPECT_EQ(m.cpu->irq_line_levels[2], 0);
    EXPECT_EQ(m.cpu->request_flags[41], 0);
    EXPECT_EQ(s.m_pending_irq, 0u);
    EXPECT_EQ(s.m_test_irq, 0u);
}

TEST(Sh3IrqLines, AssertedLineIsTakenAgainAfterRte) {
    machine m;
    S_& s = m.regs();
    m.mem.code(0, {NOP, 0x7801, NOP});  // nop; add #1,r8; nop
    m.mem.code(0x600, {RTE, NOP});
    s.sr = 0x40000000;
    s.vbr = 0x8C000000;
    exec_unit_set_line(&m.unit, 0, LINE_ASSERT);  // IRQ0, level 13
    deliver_lines(m);

    run(m, 1);
    ASSERT_EQ(s.pc, 0x8C000600u);
    ASSERT_EQ(s.m_spc, 0xA0000002u);
    // RTE (2 cycles) and its slot return to 0xA0000002, where the still
    // asserted line is accepted again before the add can run.
    for (int i = 0; i < 5; i++) {
        m.cpu->exception_taken = 0;
        run(m, 3);
        EXPECT_EQ(m.cpu->exception_taken, 1);
        EXPECT_EQ(s.pc, 0x8C000600u);
        EXPECT_EQ(s.m_spc, 0xA0000002u);
    }
    EXPECT_EQ(s.r[8], 0u);
    EXPECT_EQ(m.cpu->request_flags[39], 1);

    exec_unit_set_line(&m.unit, 0, LINE_CLEAR);
    deliver_lines(m);
    EXPECT_EQ(m.cpu->request_flags[39], 0);
    run(m, 4);  // rte, slot, add
    EXPECT_EQ(s.r[8], 1u);
    EXPECT_EQ(s.pc, 0xA0000004u);
}

TEST(Sh3IrqLines, BlockBitAndMaskHoldTheInterrupt) {
    struct mask_case {
        uint32_t sr;
        bool taken;
    };
    const mask_case cases[] = {
        {0x50000000, false},  // BL set, mask 0
        {0x40000070, false},  // mask 7 = the level
        {0x400000F0, false},  // mask 15
        {0x40000060, true},   // mask 6 < 7
        {0x40000000, true},
    };
    for (const mask_case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "sr " << k.sr);
        machine m;
        S_& s = m.regs();
        m.mem.code(0, {NOP, NOP, NOP, NOP});
        irq2_at_level_7(m);
        s.sr = k.sr;
        s.vbr = 0x8C000000;
        sh3_set_input(m.cpu.get(), 2, 1);
        run(m, 4);
        EXPECT_EQ(m.cpu->request_flags[41], 1);
        EXPECT_EQ(s.pc, k.taken ? 0x8C000600u + 6 : 0xA0000008u);
        EXPECT_EQ(s.m_spc, k.taken ? 0xA0000002u : 0u);
    }
}

TEST(Sh3IrqLines, SameLevelAgainChangesNothing) {
    machine m;
    S_& s = m.regs();
    sh3_set_input(m.cpu.get(), 2, 1);
    ASSERT_EQ(s.m_test_irq, 0u);  // blocked after reset
    s.sr = 0x40000000;            // unblocked, but no pending test ran
    sh3_set_input(m.cpu.get(), 2, 1);
    EXPECT_EQ(s.m_test_irq, 0u);
    EXPECT_EQ(s.m_pending_irq, 1u);
    sh3_set_input(m.cpu.get(), 2, 0);
    EXPECT_EQ(m.cpu->request_flags[41], 0);
    EXPECT_EQ(s.m_pending_irq, 0u);
}

TEST(Sh3IrqLines, LinesWithoutASourceAreIgnored) {
    machine m;
    for (int32_t line : {-1, 17, 31, 33, 34, 1000}) sh3_set_input(m.cpu.get(), line, 1);
    EXPECT_EQ(m.regs().m_pending_irq, 0u);
    for (int i = 0; i < 128; i++) EXPECT_EQ(m.cpu->request_flags[i], 0) << i;
    // Line 16 is the last with a source (55).
    sh3_set_input(m.cpu.get(), 16, 1);
    EXPECT_EQ(m.cpu->request_flags[55], 1);
}

TEST(Sh3IrqLines, SourcesBelow24AreNeverAccepted) {
    machine m;
    S_& s = m.regs();
    s.sr = 0x40000000;
    sh3_take_interrupt(m.cpu.get(), "", 5);
    sh3_take_interrupt(m.cpu.get(), "", 23);
    sh3_take_interrupt(m.cpu.get(), "", 74);
    EXPECT_EQ(m.cpu->exception_taken, 0);
    EXPECT_EQ(s.pc, 0xA0000000u);
}

TEST(Sh3IrqLines, SleepWokenByAnInterruptContinuesAfterRte) {
    machine m;
    S_& s = m.regs();
    m.mem.code(0, {SLEEP, 0x7801, 0xAFFE, NOP});  // sleep; add #1,r8; bra self; nop
    m.mem.code(0x600, {0x7901, RTE, NOP});         // add #1,r9; rte; nop
    s.sr = 0x40000000;
    s.vbr = 0x8C000000;

    run(m, 60);  // SLEEP repeats itself
    EXPECT_EQ(s.pc, 0xA0000000u);
    EXPECT_EQ(s.sleep_mode, 1);
    EXPECT_EQ(s.r[8], 0u);

    exec_unit_set_line(&m.unit, 0, LINE_HOLD);
    deliver_lines(m);
    run(m, 1);
    EXPECT_EQ(s.pc, 0x8C000600u);
    EXPECT_EQ(s.m_spc, 0xA0000000u);  // back onto the SLEEP
    EXPECT_EQ(s.sleep_mode, 2);

    run(m, 8);  // add, rte (2), slot, sleep completes (3), add
    EXPECT_EQ(s.r[9], 1u);
    EXPECT_EQ(s.r[8], 1u);
    EXPECT_EQ(s.sleep_mode, 0);
    EXPECT_EQ(s.pc, 0xA0000004u);
}

}  // namespace
