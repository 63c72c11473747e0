// The run loop: cycle accounting, the native-code hook and delayed
// branches, interrupts at instruction boundaries, aborted slices.
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_machine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sh3_test::machine;

constexpr uint16_t NOP = 0x0009;

TEST(Sh3CpuRun, IcountGoesNegativeByTheExtraCycles) {
    machine m;
    S_& s = m.regs();
    m.mem.code(0, {0x411B, NOP});  // tas.b @r1: 3 extra cycles
    s.r[1] = 0x0C000800;
    s.icount = 1;
    sh3_run_slice(m.cpu.get());
    EXPECT_EQ(s.icount, -3);
    EXPECT_EQ(m.cpu->interp_cycles, 4u);
    EXPECT_EQ(s.pc, 0xA0000002u);
    EXPECT_EQ(s.m_ppc, 0u);
    EXPECT_EQ(m.mem.get(0x800, 1), 0x80u);

    // Plain instructions cost one cycle each and stop exactly at 0.
    s.icount = 3;
    sh3_run_slice(m.cpu.get());
    EXPECT_EQ(s.icount, 0);
    EXPECT_EQ(m.cpu->interp_cycles, 7u);
    EXPECT_EQ(s.pc, 0xA0000008u);
}

TEST(Sh3CpuRun, StoppedCpuRunsNothing) {
    machine m;
    m.regs().m_cpu_off = 1;
    m.regs().icount = 50;
    sh3_run_slice(m.cpu.get());
    EXPECT_EQ(m.regs().icount, 0);
    EXPECT_EQ(m.regs().pc, 0xA0000000u);
    EXPECT_EQ(m.cpu->interp_cycles, 0u);
}

// A fake translation: the hook logs every PC it is asked for and returns a
// block for 0xA0000010 that sets R2, jumps to 0xA0000020 and costs 7.
std::vector<uint32_t> asked;
void fake_block(sh3_cpu*, S_* regs, int32_t entry) {
    regs->r[2] = 0x55 + (uint32_t)entry;
    regs->pc = 0xA0000020;
    regs->icount -= 7;
}
sh3_block_fn fake_lookup(void* context, uint32_t pc, int32_t* entry) {
    EXPECT_EQ(context, &asked);
    asked.push_back(pc);
    if (pc != 0xA0000010) return nullptr;
    *entry = 3;
    return fake_block;
}

TEST(Sh3CpuRun, HookNotConsultedWhileADelayedBranchIsPending) {
    machine m;
    S_& s = m.regs();
    m.mem.code(0, {0xA006, 0x7101});  // bra 0x10; add #1,r1 (slot)
    m.mem.code(0x20, {NOP, NOP});
    m.cpu->block_lookup = fake_lookup;
    m.cpu->block_context = &asked;
    asked.clear();
    s.icount = 12;  // bra (2), slot, block (7), nop, nop
    sh3_run_slice(m.cpu.get());
    // Asked at the branch, not at its slot, then at the target (a block),
    // then at each following boundary.
    EXPECT_EQ(asked, (std::vector<uint32_t>{0xA0000000, 0xA0000010, 0xA0000020, 0xA0000022}));
    EXPECT_EQ(s.r[1], 1u);
    EXPECT_EQ(s.r[2], 0x58u);
    EXPECT_EQ(m.cpu->block_cycles, 7u);
    EXPECT_EQ(m.cpu->interp_cycles, 5u);
    EXPECT_EQ(s.pc, 0xA0000024u);
    EXPECT_EQ(s.icount, 0);
}

TEST(Sh3CpuRun, NoInterruptBetweenABranchAndItsSlot) {
    machine m;
    S_& s = m.regs();
    m.mem.code(0, {0xA006, 0x7801});  // bra 0x10; add #1,r8 (slot)
    s.sr = 0x40000000;                // unblocked, mask 0, bank 0
    s.vbr = 0x8C000000;
    sh3_set_input(m.cpu.get(), 0, 1);  // IRQ0, level 13
    ASSERT_EQ(s.m_test_irq, 1u);

    s.icount = 1;
    sh3_run_slice(m.cpu.get());  // the branch: not taken with the slot pending
    EXPECT_EQ(s.m_delay, 0xA0000010u);
    EXPECT_EQ(s.pc, 0xA0000002u);
    EXPECT_EQ(m.cpu->exception_taken, 0);

    s.icount = 1;
    sh3_run_slice(m.cpu.get());  // the slot, then the interrupt
    EXPECT_EQ(s.r[8], 1u);
    EXPECT_EQ(m.cpu->exception_taken, 1);
    EXPECT_EQ(s.m_spc, 0xA0000010u);
    EXPECT_EQ(s.pc, 0x8C000600u);
}

void nothing(void*, int32_t) {}

// A device behind the address 0x0C000900 ends the CPU's slice, and arms a
// timer due now so that the scheduler stops there and the test can look.
void abort_on_magic(machine& m, sched_timer* stop, uint32_t address) {
    if (address != 0x0C000900) return;
    emu_sched_abort_slice(&m.sched);
    sched_timer_adjust(stop, EMU_TIME_ZERO, 0, EMU_TIME_NEVER);
}

TEST(Sh3CpuRun, AbortFromAMemoryHandlerEndsTheSliceAfterThatInstruction) {
    machine m;
    S_& s = m.regs();
    // Five nops, a store that aborts the slice, then an add that must not run.
    m.mem.code(0, {NOP, NOP, NOP, NOP, NOP, 0x2102, 0x7201});  // mov.l r0,@r1; add #1,r2
    sched_timer* stop = emu_sched_alloc_timer(&m.sched, nothing, nullptr, 9999);
    m.on_write = [&m, stop](uint32_t a, int, uint64_t) { abort_on_magic(m, stop, a); };
    s.r[1] = 0x0C000900;
    emu_sched_run_slice(&m.sched);
    EXPECT_EQ(s.pc, 0xA000000Cu);
    EXPECT_EQ(s.r[2], 0u);
    EXPECT_EQ(s.icount, -1);  // zeroed by the abort, then the store's base cycle
    EXPECT_EQ(m.unit.total_cycles, 6u);
    EXPECT_EQ(m.cpu->interp_cycles, 6u);
    EXPECT_TRUE(emu_time_eq(m.now(), sh3_test::cycles(6)));
}

}  // namespace
