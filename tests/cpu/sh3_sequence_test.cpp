// Instruction sequences: delay slots with their cycle totals, TRAPA then
// RTE, LDC to SR with its bank switch and interrupt recompute, DIV1.
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_test_support.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

namespace {

using sh3_test::run;
using sh3_test::step;
using sh3_test::test_cpu;

// Runs a named program image loaded at address 0, starting at `start`, with a budget of 1000
// cycles, so cycles() reports what has been used so far.
struct program_cpu : test_cpu {
    explicit program_cpu(const char* name, uint32_t start) {
        mem.load(0, ORB_SH3_PROGRAM(name));
        regs().pc = start;
        regs().icount = 1000;
    }
    // Counts the one cycle step() charges for each fetch plus whatever each executed opcode
    // subtracts on top of it.
    int cycles() const { return 1000 - cpu->regs.icount; }
};

TEST(Sh3DelaySlots, MovaInSlotUsesTheBranchTarget) {
    program_cpu t("delay_slots", 0x000);
    // step() moves pc to the branch target before it runs the slot, so the MOVA in the slot
    // computes from 0x102 and not from its own address.
    run(t, 2);
    EXPECT_EQ(t.regs().r[0], 0x10Cu);  // ((0x102 + 2) & ~3) + 8, not relative to the slot
    EXPECT_EQ(t.regs().ea, 0x10Cu);
    EXPECT_EQ(t.regs().pc, 0x102u);
    EXPECT_EQ(t.regs().m_delay, 0u);
    EXPECT_EQ(t.cycles(), 3);  // BRA 2, MOVA 1
}

// Two BRAs back to back: the second runs in the first one's slot, so its target is worked out from
// pc already set to 0x300.
TEST(Sh3DelaySlots, BranchInSlotRunsOneInstructionAtTheFirstTarget) {
    program_cpu t("delay_slots", 0x200);
    run(t, 2);
    EXPECT_EQ(t.regs().pc, 0x300u);
    EXPECT_EQ(t.regs().m_delay, 0x3FEu);  // computed from the first target
    // Step three fetches at 0x300 but sets pc to the pending 0x3FE before running it. So only that
    // one instruction runs at the first target, and step four runs 0x3FE and leaves pc at 0x400.
    run(t, 2);
    EXPECT_EQ(t.regs().r[1], 5u);  // 0x300 and 0x3FE ran, 0x302 did not
    EXPECT_EQ(t.regs().pc, 0x400u);
    EXPECT_EQ(t.cycles(), 6);  // BRA 2, BRA 2, ADD 1, ADD 1
}

TEST(Sh3DelaySlots, BsrInSlotLinksToTargetPlusTwo) {
    program_cpu t("delay_slots", 0x500);
    run(t, 2);
    // The BSR runs in the slot with pc already at 0x580, so PR is 0x580 + 2 and not the slot's own
    // address plus four.
    EXPECT_EQ(t.regs().pr, 0x582u);
    EXPECT_EQ(t.regs().m_delay, 0x600u);
    run(t, 3);  // add at 0x580, rts, its slot
    EXPECT_EQ(t.regs().pc, 0x582u);
    EXPECT_EQ(t.regs().r[1], 9u);
    EXPECT_EQ(t.cycles(), 8);  // BRA 2, BSR 2, ADD 1, RTS 2, ADD 1
    // Fetches at the returned-to 0x582, the instruction after the one the BSR target ran.
    step(t);
    EXPECT_EQ(t.regs().r[1], 25u);
}

// m_delay of 0 means no pending branch to step(), so a target of 0 is lost and execution runs
// straight on: three steps from 0x700 end at 0x706.
TEST(Sh3DelaySlots, BranchToAddressZeroIsNoBranch) {
    program_cpu t("delay_slots", 0x700);
    t.regs().r[2] = 0;
    run(t, 3);
    EXPECT_EQ(t.regs().r[1], 3u);
    EXPECT_EQ(t.regs().pc, 0x706u);
}

TEST(Sh3DelaySlots, ConditionalBranchCycles) {
    // BT taken 3 in all, BT/S taken 2, not taken 1; BF/BF/S mirror them.
    const struct {
        uint16_t op;
        bool t;
        int cycles;
        uint32_t pc, delay;
    } cases[] = {
        {0x8904, true, 3, 0x100C, 0},  {0x8904, false, 1, 0x1002, 0},
        {0x8D04, true, 2, 0x1002, 0x100C}, {0x8D04, false, 1, 0x1002, 0},
        {0x8B04, false, 3, 0x100C, 0}, {0x8B04, true, 1, 0x1002, 0},
        {0x8F04, false, 2, 0x1002, 0x100C}, {0x8F04, true, 1, 0x1002, 0},
        {0x89FE, true, 3, 0x1000, 0},  // BT -2: its own address
    };
    // Each case uses a fresh CPU at 0x1000 with 10 cycles, and the count includes step()'s one.
    // Displacement 4 gives 0x1000 + 4 + 4*2 = 0x100C. The plain forms write pc directly, while the
    // /S forms leave pc at 0x1002 and put the target in m_delay.
    for (const auto& c : cases) {
        test_cpu t;
        t.regs().pc = 0x1000;
        t.regs().sr = c.t ? SH3_SR_T : 0;
        t.regs().icount = 10;
        t.mem.code(0x1000, {c.op});
        step(t);
        EXPECT_EQ(10 - t.regs().icount, c.cycles) << std::hex << c.op << " T=" << c.t;
        EXPECT_EQ(t.regs().pc, c.pc) << std::hex << c.op;
        EXPECT_EQ(t.regs().m_delay, c.delay) << std::hex << c.op;
    }
}

TEST(Sh3Trap, TrapaThenRteReturnsAfterTheTrap) {
    program_cpu t("trapa_rte", 0x000);
    // s aliases the live registers, so every check after a step reads the CPU's current state.
    S_& s = t.regs();
    s.vbr = 0x0C000000;
    s.sr = 0x00000031;  // bank 0, not blocked, I = 3, T set
    s.r[15] = 0x8C00FF00;
    for (int k = 0; k < 8; k++) {
        s.r[k] = 0x100 + k;
        s.m_rbnk[1][k] = 0x200 + k;
    }
    // The trap goes to VBR + 0x100, saves SR to SSR and the next pc 0x2 to SPC, copies R15 to SGR
    // and sets MD, RB and BL. Because RB changes, bank 0's R0-R7 are stored and bank 1's become
    // current.
    step(t);
    EXPECT_EQ(s.pc, 0x0C000100u);
    EXPECT_EQ(s.sr, 0x70000031u);
    EXPECT_EQ(s.m_ssr, 0x00000031u);
    EXPECT_EQ(s.m_spc, 0x2u);
    EXPECT_EQ(s.m_sgr, 0x8C00FF00u);
    EXPECT_EQ(t.cpu->upper_regs[3060], 0x80u);   // TRA
    EXPECT_EQ(t.cpu->upper_regs[3061], 0x160u);  // EXPEVT
    EXPECT_EQ(s.r[2], 0x202u);                   // bank 1 selected
    EXPECT_EQ(s.m_rbnk[0][2], 0x102u);           // bank 0 saved
    // 8 cycles in all for the TRAPA, counting step()'s one.
    EXPECT_EQ(t.cycles(), 8);

    run(t, 3);  // mov #5,r2 (bank 1); rte; add #16,r3 in the slot
    // RTE is delayed: its slot runs first, then pc comes from SPC.
    EXPECT_EQ(s.pc, 0x2u);
    EXPECT_EQ(s.sr, 0x00000031u);
    EXPECT_EQ(s.r[2], 0x102u);
    EXPECT_EQ(s.m_rbnk[1][2], 5u);
    // The slot sees SR already restored from SSR, so it adds to bank 0's R3 and not bank 1's.
    EXPECT_EQ(s.r[3], 0x103u + 16);  // the slot ran in bank 0
    EXPECT_EQ(t.cycles(), 8 + 1 + 2 + 1);
    step(t);
    // The instruction at 0x2 runs after the return and reads bank 0's R2.
    EXPECT_EQ(s.r[1], 0x102u);
}

// RB is already set when the trap starts, so setting it again swaps no registers: r3 and the
// stored bank 0 copy keep their values.
TEST(Sh3Trap, TrapaInBankOneMovesNoRegisters) {
    test_cpu t;
    S_& s = t.regs();
    s.pc = 0x1000;
    s.sr = SH3_SR_RB;
    s.r[3] = 33;
    s.m_rbnk[0][3] = 44;
    t.mem.code(0x1000, {0xC301});
    step(t);
    EXPECT_EQ(s.r[3], 33u);
    EXPECT_EQ(s.m_rbnk[0][3], 44u);
    EXPECT_EQ(s.sr, 0x70000000u);
    // TRA gets the immediate times four: the 0x01 of 0xC301 becomes 4.
    EXPECT_EQ(t.cpu->upper_regs[3060], 4u);
}

// RTE loads all 32 bits of SSR into SR, including bits the LDC forms mask off, and passes SPC
// through m_delay as a delayed target.
TEST(Sh3Trap, RteCopiesSsrUnmasked) {
    test_cpu t;
    S_& s = t.regs();
    s.pc = 0x1000;
    s.sr = 0x70000000;
    s.m_ssr = 0xFFFFFFFF;
    s.m_spc = 0x2000;
    t.mem.code(0x1000, {0x002B});
    step(t);
    EXPECT_EQ(s.sr, 0xFFFFFFFFu);
    EXPECT_EQ(s.m_delay, 0x2000u);
}

TEST(Sh3LdcSr, RegisterFormSwapsBanks) {
    test_cpu t;
    S_& s = t.regs();
    s.pc = 0x1000;
    s.sr = 0;
    for (int k = 0; k < 8; k++) {
        s.r[k] = 0x100 + k;
        s.m_rbnk[1][k] = 0x200 + k;
    }
    // Bank 0's R0 carries the new SR, which sets RB.
    s.r[0] = 0x700000F0;
    t.mem.code(0x1000, {0x400E});  // ldc r0,sr
    step(t);
    EXPECT_EQ(s.sr, 0x700000F0u);
    // The bank 0 copy is saved after R0 is read, so it still holds the loaded value.
    EXPECT_EQ(s.m_rbnk[0][0], 0x700000F0u);
    for (int k = 1; k < 8; k++) EXPECT_EQ(s.m_rbnk[0][k], 0x100u + k);
    for (int k = 0; k < 8; k++) EXPECT_EQ(s.r[k], 0x200u + k);
    // Only step()'s cycle is charged: the register form adds none.
    EXPECT_EQ(t.regs().icount, 1000000 - 1);
}

TEST(Sh3LdcSr, RegisterFormMasksAndKeepsBankWhenRbUnchanged) {
    test_cpu t;
    S_& s = t.regs();
    s.pc = 0x1000;
    s.sr = SH3_SR_RB;
    s.r[9] = 0xFFFFFFFF;
    s.r[1] = 11;
    s.m_rbnk[0][1] = 22;
    t.mem.code(0x1000, {0x490E});  // ldc r9,sr
    step(t);
    // The loaded all-ones value is masked down to 0x700083F3. RB stays set, so no swap happens.
    EXPECT_EQ(s.sr, 0x700083F3u);
    EXPECT_EQ(s.r[1], 11u);
    EXPECT_EQ(s.m_rbnk[0][1], 22u);
}

TEST(Sh3LdcSr, MemoryFormIncrementsTheNewBanksRegister) {
    test_cpu t;
    S_& s = t.regs();
    s.pc = 0x1000;
    s.sr = 0;
    s.r[1] = 0x2000;          // bank 0's R1
    s.m_rbnk[1][1] = 0x5000;  // bank 1's R1
    t.mem.put(0x2000, 4, 0x200000F0);
    t.mem.code(0x1000, {0x4107});  // ldc.l @r1+,sr
    step(t);
    EXPECT_EQ(s.sr, 0x200000F0u);
    // The post-increment lands on the register of the bank that the loaded SR selects: bank 1's R1
    // goes from 0x5000 to 0x5004, while the saved bank 0 R1 keeps the address 0x2000.
    EXPECT_EQ(s.r[1], 0x5004u);
    EXPECT_EQ(s.m_rbnk[0][1], 0x2000u);
    EXPECT_EQ(s.ea, 0x2000u);
    // Three cycles in all, counting step()'s one.
    EXPECT_EQ(1000000 - s.icount, 3);
}

TEST(Sh3LdcSr, LoweringTheMaskSignalsAPendingInterrupt) {
    test_cpu t;
    S_& s = t.regs();
    s.pc = 0x1000;
    s.sr = 0x700000F0;
    sh3_request_exception(t.cpu.get(), 41);  // IRQ2, default level 7
    EXPECT_EQ(s.m_pending_irq, 1u);
    EXPECT_EQ(s.m_test_irq, 0u);  // blocked and masked
    s.r[0] = 0x40000060;          // BL clear, I = 6
    t.mem.code(0x1000, {0x400E, 0x400E});
    step(t);
    EXPECT_EQ(s.m_test_irq, 1u);
    EXPECT_EQ(s.m_delay, 0u);
    EXPECT_EQ(sh3_select_interrupt(t.cpu.get()), 41);
    s.r[0] = 0x40000070;  // I = 7: level 7 is no longer above it
    step(t);
    EXPECT_EQ(s.m_test_irq, 0u);
}

TEST(Sh3LdcSr, BlockedInterruptsPassOnlyWithARequestedNmi) {
    test_cpu t;
    S_& s = t.regs();
    s.sr = SH3_SR_BL;
    sh3_request_exception(t.cpu.get(), 41);
    EXPECT_EQ(s.m_test_irq, 0u);
    sh3_request_exception(t.cpu.get(), 23);
    EXPECT_EQ(s.m_test_irq, 1u);
    sh3_withdraw_exception(t.cpu.get(), 23);
    EXPECT_EQ(s.m_test_irq, 0u);
    EXPECT_EQ(s.m_pending_irq, 1u);
}

// The program leaves the quotient in r0 after 20 steps. 0xFFFEFFFF / 0xFFFF = 0xFFFF with
// remainder 0xFFFE. 5 / 9 gives 0.
TEST(Sh3Div1, UnsignedDivisionSequence) {
    const struct {
        uint32_t dividend, divisor, quotient;
    } cases[] = {{100000, 7, 14285}, {0xFFFEFFFF, 0xFFFF, 0xFFFF}, {12345, 12345, 1}, {5, 9, 0}};
    for (const auto& c : cases) {
        program_cpu t("div1_unsigned", 0);
        t.regs().r[0] = c.dividend;
        t.regs().r[1] = c.divisor;
        run(t, 20);
        EXPECT_EQ(t.regs().r[0], c.quotient) << c.dividend << " / " << c.divisor;
    }
}

}  // namespace
