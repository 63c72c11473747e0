// Integer semantics: carries, borrows, overflow flags, shifts, the
// multiply-accumulate saturation and the extra cycles.
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_test_support.h"

#include <gtest/gtest.h>

namespace {

using sh3_test::step;
using sh3_test::test_cpu;

// Runs one opcode with R1 = rn, R2 = rm and T; returns the test CPU.
struct one_op : test_cpu {
    // Starts at PC 0x1000 with a budget of 100 cycles and executes exactly one step. sr_extra is
    // ORed onto T so a case can add further SR bits, and every other register keeps whatever
    // test_cpu set.
    one_op(uint16_t op, uint32_t rn, uint32_t rm, bool t, uint32_t sr_extra = 0) {
        regs().pc = 0x1000;
        regs().r[1] = rn;
        regs().r[2] = rm;
        regs().sr = (t ? SH3_SR_T : 0) | sr_extra;
        regs().icount = 100;
        mem.code(0x1000, {op});
        step(*this);
    }
    bool t() const { return cpu->regs.sr & SH3_SR_T; }
    // Cycles spent by the single step, taken from the 100-cycle budget the constructor set; a
    // one-cycle opcode leaves icount at 99 and returns 1.
    int cycles() const { return 100 - cpu->regs.icount; }
};

// Every row checks R1 and T after one step, and a cost of one cycle. Compares, TST and DIV0S leave
// Rn alone, so their expected result equals rn; ops that only read Rm (SWAP, EXTS, NOT) get rn =
// 0. ADDC row one: 0xFFFFFFFF + 0 + T = 2^32, so R1 wraps to 0 and the carry sets T. XTRCT takes
// the middle 32 bits of Rm:Rn, 0x33334444_11112222, giving 0x44441111.
TEST(Sh3Ops, RegisterResultsAndT) {
    // Opcodes use n = 1 and m = 2.
    const struct {
        const char* what;
        uint16_t op;
        uint32_t rn, rm;
        bool t_in;
        // Expected R1 afterwards. DT from 0 wraps to 0xFFFFFFFF with T = 0, while DT from 1
        // reaches 0 and sets T.
        uint32_t result;
        bool t_out;
    } cases[] = {
        {"ADDC carry in only", 0x312E, 0xFFFFFFFF, 0, true, 0, true},
        {"ADDC both carries", 0x312E, 0xFFFFFFFF, 1, true, 1, true},
        {"ADDC none", 0x312E, 1, 1, false, 2, false},
        {"ADDV overflow", 0x312F, 0x7FFFFFFF, 1, false, 0x80000000, true},
        {"ADDV negative overflow", 0x312F, 0x80000000, 0xFFFFFFFF, false, 0x7FFFFFFF, true},
        {"ADDV none", 0x312F, 1, 2, true, 3, false},
        {"SUBC borrow in only", 0x312A, 0, 0, true, 0xFFFFFFFF, true},
        {"SUBC none", 0x312A, 5, 3, false, 2, false},
        {"SUBV overflow", 0x312B, 0x80000000, 1, false, 0x7FFFFFFF, true},
        {"SUBV positive overflow", 0x312B, 0x7FFFFFFF, 0xFFFFFFFF, false, 0x80000000, true},
        {"SUBV none", 0x312B, 5, 3, true, 2, false},
        {"NEGC zero, T0", 0x612A, 7, 0, false, 0, false},
        {"NEGC zero, T1", 0x612A, 7, 0, true, 0xFFFFFFFF, true},
        {"NEGC one, T0", 0x612A, 7, 1, false, 0xFFFFFFFF, true},
        {"NEG", 0x612B, 7, 5, true, 0xFFFFFFFB, true},
        {"DT to zero", 0x4110, 1, 0, false, 0, true},
        {"DT not zero", 0x4110, 0, 0, true, 0xFFFFFFFF, false},
        {"CMP/STR top byte", 0x212C, 0x12345678, 0x12FFFFFF, false, 0x12345678, true},
        {"CMP/STR none", 0x212C, 0x12345678, 0x21436587, true, 0x12345678, false},
        {"CMP/GE signed", 0x3123, 0xFFFFFFFF, 1, true, 0xFFFFFFFF, false},
        {"CMP/HS unsigned", 0x3122, 0xFFFFFFFF, 1, false, 0xFFFFFFFF, true},
        {"CMP/GT equal", 0x3127, 4, 4, true, 4, false},
        {"CMP/HI", 0x3126, 5, 4, false, 5, true},
        {"CMP/PL zero", 0x4115, 0, 0, true, 0, false},
        {"CMP/PZ zero", 0x4111, 0, 0, false, 0, true},
        {"SHAR", 0x4121, 0x80000000, 0, true, 0xC0000000, false},
        {"SHLR", 0x4101, 0x80000001, 0, false, 0x40000000, true},
        {"SHLL", 0x4100, 0x80000001, 0, false, 2, true},
        {"ROTL", 0x4104, 0xFFFFFFFF, 0, false, 0xFFFFFFFF, true},
        {"ROTR", 0x4105, 1, 0, false, 0x80000000, true},
        {"ROTCR", 0x4125, 1, 0, true, 0x80000000, true},
        {"ROTCL", 0x4124, 0x80000000, 0, false, 0, true},
        {"SHLL16", 0x4128, 0x1234, 0, true, 0x12340000, true},
        {"SHLR8", 0x4119, 0x12345678, 0, false, 0x123456, false},
        {"SWAP.B", 0x6128, 0, 0x12345678, false, 0x12347856, false},
        {"SWAP.W", 0x6129, 0, 0x12345678, false, 0x56781234, false},
        {"XTRCT", 0x212D, 0x11112222, 0x33334444, false, 0x44441111, false},
        {"EXTS.B", 0x612E, 0, 0x1280, false, 0xFFFFFF80, false},
        {"EXTS.W", 0x612F, 0, 0x18000, false, 0xFFFF8000, false},
        {"EXTU.B", 0x612C, 0, 0xFFFF, false, 0xFF, false},
        {"NOT", 0x6127, 0, 0xF0F0F0F0, false, 0x0F0F0F0F, false},
        {"ADD #-1", 0x71FF, 5, 0, false, 4, false},
        {"MOVT", 0x0129, 5, 0, true, 1, true},
        {"TST", 0x2128, 0xF0, 0x0F, false, 0xF0, true},
        {"DIV0S", 0x2127, 0x80000000, 0, false, 0x80000000, true},
    };
    for (const auto& c : cases) {
        // A fresh CPU per row, so no row's registers or T carry into the next.
        one_op t(c.op, c.rn, c.rm, c.t_in);
        EXPECT_EQ(t.regs().r[1], c.result) << c.what;
        EXPECT_EQ(t.t(), c.t_out) << c.what;
        EXPECT_EQ(t.cycles(), 1) << c.what;
    }
}

// DMULS.L and DMULU.L write the full 64-bit product to MACH:MACL. MUL.L keeps only the low 32 bits
// in MACL, and the word forms multiply the low 16 bits of each operand.
TEST(Sh3Ops, Multiplies) {
    {
        // (-2^31) x (-2^31) = 2^62 = 0x40000000_00000000, and the long multiply costs two cycles.
        one_op t(0x312D, 0x80000000, 0x80000000, false);  // DMULS.L
        EXPECT_EQ(t.regs().mach, 0x40000000u);
        EXPECT_EQ(t.regs().macl, 0u);
        EXPECT_EQ(t.cycles(), 2);
    }
    {
        // The product -2 sign-extends across both halves: 0xFFFFFFFF_FFFFFFFE.
        one_op t(0x312D, 0xFFFFFFFF, 2, false);  // DMULS.L -1 x 2
        EXPECT_EQ(t.regs().mach, 0xFFFFFFFFu);
        EXPECT_EQ(t.regs().macl, 0xFFFFFFFEu);
    }
    {
        // Unsigned, (2^32 - 1)^2 = 0xFFFFFFFE_00000001.
        one_op t(0x3125, 0xFFFFFFFF, 0xFFFFFFFF, false);  // DMULU.L
        EXPECT_EQ(t.regs().mach, 0xFFFFFFFEu);
        EXPECT_EQ(t.regs().macl, 1u);
    }
    {
        // 0x10001 x 0x10001 = 0x1_0002_0001; the 2^32 bit is dropped.
        one_op t(0x0127, 0x10001, 0x10001, false);  // MUL.L
        EXPECT_EQ(t.regs().macl, 0x20001u);
        EXPECT_EQ(t.cycles(), 2);
    }
    {
        // 0xFFFF is read as -1, and the signed product -32767 is 0xFFFF8001; the word multiply
        // costs one cycle.
        one_op t(0x212F, 0xFFFF, 0x7FFF, false);  // MULS.W -1 x 32767
        EXPECT_EQ(t.regs().macl, 0xFFFF8001u);
        EXPECT_EQ(t.cycles(), 1);
    }
    {
        // Bit 16 of 0x1FFFF is ignored, so this is 0xFFFF x 0xFFFF = 0xFFFE0001.
        one_op t(0x212E, 0x1FFFF, 0xFFFF, false);  // MULU.W
        EXPECT_EQ(t.regs().macl, 0xFFFE0001u);
    }
}

// MAC.W / MAC.L with operands a (at R1) and b (at R2) from memory.
struct mac_case : test_cpu {
    // Places a at 0x2000 (R1) and b at 0x3000 (R2), size bytes each, and loads MACH:MACL. SR is
    // set to S alone, leaving T clear, then one step runs from 0x1000 with a 100-cycle budget.
    mac_case(uint16_t op, int size, uint32_t a, uint32_t b, uint32_t mach, uint32_t macl, bool s) {
        regs().pc = 0x1000;
        regs().r[1] = 0x2000;
        regs().r[2] = 0x3000;
        regs().mach = mach;
        regs().macl = macl;
        regs().sr = s ? SH3_SR_S : 0;
        regs().icount = 100;
        mem.put(0x2000, size, a);
        mem.put(0x3000, size, b);
        mem.code(0x1000, {op});
        step(*this);
    }
};

// MAC.W adds the signed 16-bit product to MACH:MACL. With S = 1 only MACL takes part: it clamps to
// the 32-bit signed range while MACH keeps 0x55. With S = 0 the sum is 64-bit, so
// 0x00000000_FFFFFFFF + 6 carries into MACH, giving 1:5.
TEST(Sh3Ops, MacWordSaturatesMaclOnly) {
    const struct {
        uint32_t a, b, mach, macl;
        bool s;
        uint32_t mach_out, macl_out;
    } cases[] = {
        {1, 1, 0x55, 0x7FFFFFFF, true, 0x55, 0x7FFFFFFF},       // saturates up
        {1, 0xFFFF, 0x55, 0x7FFFFFFF, true, 0x55, 0x7FFFFFFE},  // product -1: no overflow
        {0xFFFF, 1, 0, 0x80000000, true, 0, 0x80000000},        // saturates down
        {2, 3, 0, 0xFFFFFFFF, false, 1, 5},                     // 64-bit sum carries
        {0xFFFF, 1, 0, 0, false, 0xFFFFFFFF, 0xFFFFFFFF},       // negative product
    };
    for (const auto& c : cases) {
        // 0x412F names n = 1 and m = 2; each operand is two bytes.
        mac_case t(0x412F, 2, c.a, c.b, c.mach, c.macl, c.s);  // mac.w @r2+,@r1+
        EXPECT_EQ(t.regs().mach, c.mach_out);
        EXPECT_EQ(t.regs().macl, c.macl_out);
        // Both pointers advance by the operand size, and the instruction costs three cycles in
        // every row.
        EXPECT_EQ(t.regs().r[1], 0x2002u);
        EXPECT_EQ(t.regs().r[2], 0x3002u);
        EXPECT_EQ(100 - t.regs().icount, 3);
    }
}

// With S = 1 the sum saturates to 48 bits; the negative limit leaves
// MACH = 0x00008000 (not 0xFFFF8000), which is kept on purpose.
TEST(Sh3Ops, MacLongSaturatesTo48Bits) {
    // Row one: 0x80000000 x 0x7FFFFFFF = -2^62 + 2^31; added to 0xFFFF8000_00000000 (-2^47), it
    // falls below the 48-bit range and clamps. Row two: 0x3FFFFFFF_00000001 plus 0x7FFF_00000000
    // exceeds 2^47 - 1 and clamps to 0x7FFF_FFFFFFFF. With S = 0 the same product as row one is
    // kept whole as 0xC0000000_80000000.
    const struct {
        uint32_t a, b, mach, macl;
        bool s;
        uint32_t mach_out, macl_out;
    } cases[] = {
        {0x80000000, 0x7FFFFFFF, 0xFFFF8000, 0, true, 0x00008000, 0},         // below the range
        {0x7FFFFFFF, 0x7FFFFFFF, 0x00007FFF, 0, true, 0x00007FFF, 0xFFFFFFFF},  // above it
        {2, 3, 0x00001234, 0xFFFFFFFF, true, 0x00001235, 5},                 // inside, with carry
        {0xFFFFFFFF, 1, 0, 0, true, 0xFFFFFFFF, 0xFFFFFFFF},                  // -1 fits
        {0x80000000, 0x7FFFFFFF, 0, 0, false, 0xC0000000, 0x80000000},        // plain 64-bit sum
    };
    for (const auto& c : cases) {
        // 0x012F names n = 1 and m = 2 with four-byte operands.
        mac_case t(0x012F, 4, c.a, c.b, c.mach, c.macl, c.s);  // mac.l @r2+,@r1+
        EXPECT_EQ(t.regs().mach, c.mach_out) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(t.regs().macl, c.macl_out) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(t.regs().r[1], 0x2004u);
        EXPECT_EQ(t.regs().r[2], 0x3004u);
        EXPECT_EQ(100 - t.regs().icount, 3);
    }
}

// When both operands use R3, the two reads take consecutive longwords: 3 at 0x2000, then 5 at
// 0x2004. R3 advances twice to 0x2008, and MACL = 3 x 5 = 15.
TEST(Sh3Ops, MacLongSameRegisterReadsTwoWords) {
    test_cpu t;
    t.regs().pc = 0x1000;
    t.regs().r[3] = 0x2000;
    t.mem.put(0x2000, 4, 3);
    t.mem.put(0x2004, 4, 5);
    t.mem.code(0x1000, {0x033F});  // mac.l @r3+,@r3+
    // Logging starts after setup, so the log holds just the accesses made by the step.
    t.mem.logging = true;
    step(t);
    ASSERT_EQ(t.mem.log.size(), 2u);
    EXPECT_EQ(t.mem.log[0].address, 0x2000u);
    EXPECT_EQ(t.mem.log[1].address, 0x2004u);
    EXPECT_EQ(t.regs().r[3], 0x2008u);
    EXPECT_EQ(t.regs().macl, 15u);
}

// BRA and BSR targets are PC + 4 + 2 x disp: 0xA004 gives 0x1004 + 8 = 0x100C, and 0xAFFE gives
// 0x1004 - 4 = 0x1000. BRAF and BSRF add R1 to PC + 4, giving 0x1104. PR and ea are preset to
// 0x0BAD and 0xEEEE, so a row expecting those values shows the field untouched. BSR, BSRF and JSR
// store 0x1004 in PR, and RTS takes its target from PR.
TEST(Sh3Ops, ExtraCyclesAndBranchTargets) {
    // After one instruction at 0x1000 with R1 = 0x100: pending target, PR, ea, cycles.
    const struct {
        const char* what;
        uint16_t op;
        uint32_t m_delay, pr, ea;
        int cycles;
    } cases[] = {
        {"BRA +4", 0xA004, 0x100C, 0x0BAD, 0x100C, 2},
        {"BRA -2", 0xAFFE, 0x1000, 0x0BAD, 0x1000, 2},
        {"BSR +4", 0xB004, 0x100C, 0x1004, 0x100C, 2},
        {"BRAF R1", 0x0123, 0x1104, 0x0BAD, 0xEEEE, 2},
        {"BSRF R1", 0x0103, 0x1104, 0x1004, 0xEEEE, 2},
        {"JMP @R1", 0x412B, 0x100, 0x0BAD, 0x100, 1},
        {"JSR @R1", 0x410B, 0x100, 0x1004, 0x100, 2},
        {"RTS", 0x000B, 0x0BAD, 0x0BAD, 0x0BAD, 2},
        {"OR #imm", 0xCB01, 0, 0x0BAD, 0xEEEE, 3},
        {"SLEEP", 0x001B, 0, 0x0BAD, 0xEEEE, 3},
    };
    for (const auto& c : cases) {
        test_cpu t;
        S_& s = t.regs();
        s.pc = 0x1000;
        s.r[1] = 0x100;
        s.pr = 0x0BAD;
        s.ea = 0xEEEE;
        s.icount = 100;
        t.mem.code(0x1000, {c.op});
        step(t);
        EXPECT_EQ(s.m_delay, c.m_delay) << c.what;
        EXPECT_EQ(s.pr, c.pr) << c.what;
        EXPECT_EQ(s.ea, c.ea) << c.what;
        EXPECT_EQ(100 - s.icount, c.cycles) << c.what;
    }
}

// SLEEP leaves PC on itself and sets sleep_mode 1, so two steps spend 3 + 3 = 6 cycles without
// reaching the NOP at 0x1002.
TEST(Sh3Ops, SleepRepeatsUntilAnInterruptWasAccepted) {
    test_cpu t;
    S_& s = t.regs();
    s.pc = 0x1000;
    s.icount = 100;
    t.mem.code(0x1000, {0x001B, 0x0009});
    step(t);
    step(t);
    EXPECT_EQ(s.pc, 0x1000u);
    EXPECT_EQ(s.sleep_mode, 1);
    EXPECT_EQ(100 - s.icount, 6);
    // An interrupt taken while sleeping saves the SLEEP's address; its
    // handler returns there and the SLEEP completes.
    s.vbr = 0x4000;
    // The handler address is VBR + 0x600 = 0x4600. SPC holds the SLEEP's own address, and
    // sleep_mode 2 marks the wake-up.
    sh3_enter_exception(t.cpu.get(), 41, 0x600);
    EXPECT_EQ(s.sleep_mode, 2);
    EXPECT_EQ(s.m_spc, 0x1000u);
    EXPECT_EQ(s.pc, 0x4600u);
    EXPECT_EQ(t.cpu->exception_taken, 1);
    // Copying SPC back into PC does what the handler's return would. The next step then finishes
    // the SLEEP, clears sleep_mode and moves on to 0x1002.
    s.pc = s.m_spc;
    step(t);
    EXPECT_EQ(s.sleep_mode, 0);
    EXPECT_EQ(s.pc, 0x1002u);
}

}  // namespace
