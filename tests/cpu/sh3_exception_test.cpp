// Request flags, default priority words, interrupt selection and the
// exception entry.
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_test_support.h"

#include <gtest/gtest.h>

namespace {

using sh3_test::test_cpu;

TEST(Sh3Exceptions, DefaultPriorityWords) {
    test_cpu t;
    const uint32_t* p = t.cpu->priority_table;
    EXPECT_EQ(p[0], 0x030E00FFu);
    EXPECT_EQ(p[22], 0x020500E9u);
    EXPECT_EQ(p[23], 0x010F10E8u);  // NMI, level 16
    EXPECT_EQ(p[24], 0x000D0FE7u);  // IRL level 15
    EXPECT_EQ(p[38], 0x000D01D9u);  // IRL level 1
    EXPECT_EQ(p[39], 0x000D0DD8u);  // IRQ0 13
    EXPECT_EQ(p[40], 0x000D0AD7u);  // IRQ1 10
    EXPECT_EQ(p[41], 0x000D07D6u);  // IRQ2 7
    EXPECT_EQ(p[42], 0x000D04D5u);  // IRQ3 4
    // The DMA ends and the timer unit start at level 0 (IPRA/IPRC raise
    // them), so with the defaults their requests never signal an interrupt.
    for (int source : {43, 45, 46, 47, 48, 56, 57, 58, 73})
        EXPECT_EQ((p[source] >> 8) & 0xFF, 0u) << source;
    EXPECT_EQ(p[73], 0x000D0000u + 255 - 73);
    EXPECT_EQ(p[74], 0u);
}

TEST(Sh3Exceptions, DmaEndAtDefaultLevelNeverSignals) {
    test_cpu t;
    t.regs().sr = 0;  // I = 0, not blocked
    sh3_request_exception(t.cpu.get(), 45);
    EXPECT_EQ(t.regs().m_pending_irq, 1u);
    EXPECT_EQ(t.regs().m_test_irq, 0u);
    sh3_request_exception(t.cpu.get(), 45);  // already set: no second count
    EXPECT_EQ(t.regs().m_pending_irq, 1u);
}

TEST(Sh3Exceptions, SelectionTakesTheGreatestWord) {
    test_cpu t;
    EXPECT_EQ(sh3_select_interrupt(t.cpu.get()), -1);
    sh3_request_exception(t.cpu.get(), 42);
    sh3_request_exception(t.cpu.get(), 40);
    sh3_request_exception(t.cpu.get(), 45);
    EXPECT_EQ(sh3_select_interrupt(t.cpu.get()), 40);
    sh3_withdraw_exception(t.cpu.get(), 40);
    EXPECT_EQ(sh3_select_interrupt(t.cpu.get()), 42);
    EXPECT_EQ(t.regs().m_pending_irq, 2u);
}

TEST(Sh3Exceptions, EntrySavesContextAndConsumesOnlyNmiAndDmaEnds) {
    test_cpu t;
    S_& s = t.regs();
    s.pc = 0x0C000456;
    s.sr = 0x00000061;
    s.vbr = 0x0C000000;
    s.r[15] = 0x0C0FFFF0;
    s.r[4] = 4;
    s.m_rbnk[1][4] = 44;
    sh3_request_exception(t.cpu.get(), 41);
    sh3_request_exception(t.cpu.get(), 46);
    sh3_enter_exception(t.cpu.get(), 46, 0x600);
    EXPECT_EQ(s.m_spc, 0x0C000456u);
    EXPECT_EQ(s.m_ssr, 0x00000061u);
    EXPECT_EQ(s.m_sgr, 0x0C0FFFF0u);
    EXPECT_EQ(s.sr, 0x70000061u);
    EXPECT_EQ(s.pc, 0x0C000600u);
    EXPECT_EQ(s.r[4], 44u);
    EXPECT_EQ(s.m_rbnk[0][4], 4u);
    EXPECT_EQ(t.cpu->request_flags[46], 0);
    EXPECT_EQ(t.cpu->request_flags[41], 1);
    EXPECT_EQ(s.m_test_irq, 0u);  // blocked now
    EXPECT_EQ(t.cpu->exception_taken, 1);
}

}  // namespace
