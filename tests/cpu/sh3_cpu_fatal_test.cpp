// The fatal-error path: every case of the CPU device, the interrupt
// controller and the peripherals ends the process with "core: fatal
// error: " and its message first on standard error.
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_machine.h"

#include <gtest/gtest.h>

namespace {

using sh3_test::machine;

// Raising input 32 dies at once instead of queueing a request. Every pattern here is anchored with
// ^, so the fatal prefix must be the first thing on standard error.
TEST(Sh3CpuFatalDeathTest, NmiLine) {
    machine m;
    EXPECT_DEATH(sh3_set_input(m.cpu.get(), 32, 1), "^core: fatal error: SH3 NMI Unimplemented\n");
}

// The test gives source 43 a level through the priority table, then lets it be taken. The message
// prints that source number in hex, so 43 becomes 2b.
TEST(Sh3CpuFatalDeathTest, AcceptingASourceWithoutEventCode) {
    machine m;
    m.regs().sr = 0x40000000;
    m.cpu->priority_table[43] = 0x000D05D4;  // line 4 given a level
    sh3_set_input(m.cpu.get(), 4, 1);
    ASSERT_EQ(m.regs().m_test_irq, 1u);
    m.mem.code(0, {0x0009});
    // A budget of 1 runs only the nop at address 0, and the pending request is taken during that
    // slice.
    m.regs().icount = 1;
    EXPECT_DEATH(sh3_run_slice(m.cpu.get()),
                 "^core: fatal error: sh3_intevt2_exception_codes unpopulated for exception 2b\n");
}

TEST(Sh3CpuFatalDeathTest, TocrTstrWordWidths) {
    machine m;
    const char* read_msg = "^core: fatal error: SH3_TOCR_TSTR_ADDR unused bits accessed \\(read\\)\n";
    const char* write_msg = "^core: fatal error: SH3_TOCR_TSTR_ADDR unused bits accessed \\(write\\)\n";
    // Only the byte lanes at offsets 0 and 2 exist. Long accesses, the byte at offset 1 and the
    // word at offset 2 all die.
    EXPECT_DEATH(m.read(0xFFFFFE90, 4), read_msg);
    EXPECT_DEATH(m.read(0xFFFFFE91, 1), read_msg);
    EXPECT_DEATH(m.read(0xFFFFFE92, 2), read_msg);
    EXPECT_DEATH(m.write(0xFFFFFE90, 4, 0x01000100), write_msg);
    EXPECT_DEATH(m.write(0xFFFFFE93, 1, 0), write_msg);
    // The lanes that exist are fine.
    m.write(0xFFFFFE90, 1, 1);
    m.write(0xFFFFFE92, 1, 1);
    EXPECT_EQ(m.read(0xFFFFFE92, 1), 1u);
}

TEST(Sh3CpuFatalDeathTest, Irr0UnusedLanes) {
    machine m;
    m.regs().pc = 0x8C001236;
    // The message prints the PC with its top three bits cleared, so 0x8C001236 becomes 0c001236. A
    // byte read at 04000005 is reported against the word 04000004 with lane mask 00ff0000.
    EXPECT_DEATH(m.read(0x04000005, 1),
                 "^core: fatal error: ':maincpu' \\(0c001236\\): unmapped internal read from 04000004 "
                 "mask 00ff0000 \\(IRR0/1 unused bits\\)\n");
    EXPECT_DEATH(m.write(0x04000004, 4, 0x0F00FF00),
                 "^core: fatal error: ':maincpu' \\(0c001236\\): unmapped internal write to 04000004 = "
                 "0f00ff00 & ffffffff \\(IRR0/1 unused bits\\)\n");
    // The halfword at offset 2 reads back as 0 without dying.
    EXPECT_EQ(m.read(0x04000006, 2), 0u);  // IRR1 is readable
}

TEST(Sh3CpuFatalDeathTest, RefreshTimer) {
    machine m;
    EXPECT_DEATH(sh3_refresh_timer_cb(m.cpu.get(), 0),
                 "^core: fatal error: sh4_refresh_timer_callback uses m_m\\[\\] with SH3\n");
}

// sh3_fatal takes printf-style arguments. The trailing $ shows that nothing is printed after the
// formatted message.
TEST(Sh3CpuFatalDeathTest, FormattedForms) {
    EXPECT_DEATH(sh3_fatal("plain\n"), "^core: fatal error: plain\n$");
    EXPECT_DEATH(sh3_fatal("one %08x\n", 0xABCu), "^core: fatal error: one 00000abc\n$");
    EXPECT_DEATH(sh3_fatal("'%s' %x %x %x %x\n", "t", 1u, 2u, 3u, 4u), "^core: fatal error: 't' 1 2 3 4\n$");
}

}  // namespace
