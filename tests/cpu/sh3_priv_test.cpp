// Control-register, banked-register and FPSCR moves, SHAD/SHLD, PREF and
// MOVCA.L: what qemu-sh4eb cannot show in user mode.
#include <gtest/gtest.h>

#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_test_support.h"

namespace {

using sh3_test::access;
using sh3_test::test_cpu;

void exec(test_cpu& t, uint16_t opcode) { sh3_exec_opcode(t.cpu.get(), opcode); }

TEST(Sh3Priv, BankedRegisterReadsTheBankNotSelected) {
    test_cpu t;
    S_& s = t.regs();
    s.sr = 0x000000F0;  // RB = 0
    for (int b = 0; b < 2; b++)
        for (int k = 0; k < 8; k++) s.m_rbnk[b][k] = 0x100 * (b + 1) + k;
    exec(t, 0x00A2);  // STC R2_BANK,R0
    EXPECT_EQ(s.r[0], 0x202u);
    // LDC R1,SR selects bank 1: bank 0's R2 moves into m_rbnk[0][2], which
    // is now what R2_BANK names.
    s.r[1] = 0x20000000;
    s.r[2] = 0xB0B0;
    exec(t, 0x410E);
    EXPECT_EQ(s.r[2], 0x202u);
    exec(t, 0x00A2);
    EXPECT_EQ(s.r[0], 0xB0B0u);
    EXPECT_EQ(s.r[0], s.m_rbnk[0][2]);

    // LDC R5,R6_BANK writes the bank not selected (bank 0 now).
    s.r[5] = 0xDEADBEEF;
    exec(t, 0x45EE);
    EXPECT_EQ(s.m_rbnk[0][6], 0xDEADBEEFu);
    EXPECT_EQ(s.r[6], 0x206u);
}

TEST(Sh3Priv, BankedRegisterMemoryForms) {
    test_cpu t;
    S_& s = t.regs();
    s.sr = 0x20000000;  // RB = 1: the banked registers are bank 0
    s.m_rbnk[0][3] = 0x13579BDF;
    s.r[9] = 0x1010;
    int before = s.icount;
    exec(t, 0x49B3);  // STC.L R3_BANK,@-R9
    EXPECT_EQ(before - s.icount, 1) << "one extra cycle";
    EXPECT_EQ(s.r[9], 0x100Cu);
    EXPECT_EQ(s.ea, 0x100Cu);
    EXPECT_EQ(t.mem.get(0x100C, 4), 0x13579BDFu);

    t.mem.put(0x2000, 4, 0xCAFEF00D);
    s.r[10] = 0x2000;
    before = s.icount;
    exec(t, 0x4AC7);  // LDC.L @R10+,R4_BANK
    EXPECT_EQ(before, s.icount);
    EXPECT_EQ(s.m_rbnk[0][4], 0xCAFEF00Du);
    EXPECT_EQ(s.r[10], 0x2004u);
    EXPECT_EQ(s.ea, 0x2000u);
}

TEST(Sh3Priv, ControlRegisterMoves) {
    test_cpu t;
    S_& s = t.regs();
    s.r[1] = 0x11111111;
    s.r[2] = 0x22222222;
    s.r[3] = 0x33333333;
    s.m_sgr = 0x44444444;
    exec(t, 0x413E);  // LDC R1,SSR
    exec(t, 0x424E);  // LDC R2,SPC
    exec(t, 0x43FA);  // LDC R3,DBR
    EXPECT_EQ(s.m_ssr, 0x11111111u);
    EXPECT_EQ(s.m_spc, 0x22222222u);
    EXPECT_EQ(s.m_dbr, 0x33333333u);
    exec(t, 0x0432);  // STC SSR,R4
    exec(t, 0x0542);  // STC SPC,R5
    exec(t, 0x06FA);  // STC DBR,R6 (bit 7 set form)
    exec(t, 0x07BA);  // STC SGR,R7 (bit 7 set form)
    EXPECT_EQ(s.r[4], 0x11111111u);
    EXPECT_EQ(s.r[5], 0x22222222u);
    EXPECT_EQ(s.r[6], 0x33333333u);
    EXPECT_EQ(s.r[7], 0x44444444u);

    // Memory forms: push SGR, SSR, SPC, DBR and pop three back elsewhere.
    s.r[8] = 0x3000;
    exec(t, 0x4832);  // STC.L SGR,@-R8
    exec(t, 0x4833);  // STC.L SSR,@-R8
    exec(t, 0x4843);  // STC.L SPC,@-R8
    exec(t, 0x48F2);  // STC.L DBR,@-R8
    EXPECT_EQ(s.r[8], 0x2FF0u);
    EXPECT_EQ(s.ea, 0x2FF0u);
    EXPECT_EQ(t.mem.get(0x2FFC, 4), 0x44444444u);
    EXPECT_EQ(t.mem.get(0x2FF8, 4), 0x11111111u);
    EXPECT_EQ(t.mem.get(0x2FF4, 4), 0x22222222u);
    EXPECT_EQ(t.mem.get(0x2FF0, 4), 0x33333333u);
    s.m_ssr = s.m_spc = s.m_dbr = 0;
    exec(t, 0x48F6);  // LDC.L @R8+,DBR
    exec(t, 0x4847);  // LDC.L @R8+,SPC
    exec(t, 0x4837);  // LDC.L @R8+,SSR
    EXPECT_EQ(s.m_dbr, 0x33333333u);
    EXPECT_EQ(s.m_spc, 0x22222222u);
    EXPECT_EQ(s.m_ssr, 0x11111111u);
    EXPECT_EQ(s.r[8], 0x2FFCu);
    EXPECT_EQ(s.ea, 0x2FF8u);
}

TEST(Sh3Priv, ClrsAndSetsWithTheirAliases) {
    test_cpu t;
    S_& s = t.regs();
    s.sr = 0x700000F1;
    for (uint16_t op : {0x0058, 0x00D8}) {
        s.sr &= ~SH3_SR_S;
        exec(t, op);
        EXPECT_EQ(s.sr, 0x700000F3u) << std::hex << op;
    }
    for (uint16_t op : {0x0048, 0x00C8}) {
        s.sr |= SH3_SR_S;
        exec(t, op);
        EXPECT_EQ(s.sr, 0x700000F1u) << std::hex << op;
    }
}

TEST(Sh3Priv, FpscrWriteSwapsBanksThenPairs) {
    struct row {
        uint32_t value;
        bool banks, pairs;
        uint32_t stored;
        int sz, pr;
    };
    const row rows[] = {
        {0x00380000, true, true, 0x00380000, 1, 1},
        {0x00180000, false, true, 0x00180000, 1, 1},
        {0x00040001, false, false, 0x00040001, 0, 0},
        {0xFFFFFFFF, true, true, 0x003FFFFF, 1, 1},
        {0x00200000, true, false, 0x00200000, 0, 0},
    };
    for (const row& r : rows) {
        for (bool from_memory : {false, true}) {
            test_cpu t;
            S_& s = t.regs();
            s.m_fpscr = 0x00040001;
            for (uint32_t k = 0; k < 16; k++) {
                s.m_fr[k] = k;
                s.m_xf[k] = 100 + k;
            }
            if (from_memory) {
                t.mem.put(0x500, 4, r.value);
                s.r[3] = 0x500;
                exec(t, 0x4366);  // LDS.L @R3+,FPSCR
                EXPECT_EQ(s.r[3], 0x504u);
            } else {
                s.r[3] = r.value;
                exec(t, 0x436A);  // LDS R3,FPSCR
            }
            SCOPED_TRACE(testing::Message() << std::hex << r.value << (from_memory ? " memory" : " register"));
            EXPECT_EQ(s.m_fpscr, r.stored);
            EXPECT_EQ(s.m_fpu_sz, r.sz);
            EXPECT_EQ(s.m_fpu_pr, r.pr);
            for (uint32_t k = 0; k < 16; k++) {
                uint32_t j = r.pairs ? k ^ 1 : k;
                EXPECT_EQ(s.m_fr[k], (r.banks ? 100 : 0) + j) << k;
                EXPECT_EQ(s.m_xf[k], (r.banks ? 0 : 100) + j) << k;
            }
        }
    }
}

TEST(Sh3Priv, FpscrAndFpulReads) {
    test_cpu t;
    S_& s = t.regs();
    s.m_fpscr = 0xFFFFFFFF;  // a restored state may hold stray bits
    s.m_fpul = 0x12345678;
    exec(t, 0x026A);  // STS FPSCR,R2
    exec(t, 0x03DA);  // STS FPUL,R3 (bit 7 set form)
    EXPECT_EQ(s.r[2], 0x003FFFFFu);
    EXPECT_EQ(s.r[3], 0x12345678u);
    s.r[4] = 0x800;
    exec(t, 0x4462);  // STS.L FPSCR,@-R4
    exec(t, 0x4452);  // STS.L FPUL,@-R4
    EXPECT_EQ(t.mem.get(0x7FC, 4), 0x003FFFFFu);
    EXPECT_EQ(t.mem.get(0x7F8, 4), 0x12345678u);
    s.m_fpul = 0;
    exec(t, 0x4456);  // LDS.L @R4+,FPUL
    EXPECT_EQ(s.m_fpul, 0x12345678u);
    s.r[5] = 0xABCD;
    exec(t, 0x455A);  // LDS R5,FPUL
    EXPECT_EQ(s.m_fpul, 0xABCDu);
}

TEST(Sh3Priv, ShadAndShldEdges) {
    struct row {
        uint16_t opcode;  // rm = R1, rn = R2
        uint32_t count, value, result;
    };
    const row rows[] = {
        {0x421C, 0xFFFFFFE0, 0x80000001, 0xFFFFFFFF},  // SHAD by -32 of a negative value
        {0x421C, 0xFFFFFFE0, 0x7FFFFFFF, 0x00000000},  // and of a non-negative one
        {0x421C, 0xFFFFFFFF, 0x80000004, 0xC0000002},  // SHAD right by 1
        {0x421C, 0x0000001F, 0x00000003, 0x80000000},  // left by 31
        {0x421C, 0x00000020, 0x00000003, 0x00000003},  // bit 5 ignored: left by 0
        {0x421D, 0x00000020, 0x00000003, 0x00000003},  // SHLD left by 0
        {0x421D, 0xFFFFFFE0, 0x80000001, 0x00000000},  // SHLD by -32
        {0x421D, 0xFFFFFFFF, 0x80000004, 0x40000002},  // SHLD right by 1
        {0x421D, 0xFFFFFFE1, 0x80000000, 0x00000001},  // right by 31
    };
    for (const row& r : rows) {
        test_cpu t;
        S_& s = t.regs();
        s.r[1] = r.count;
        s.r[2] = r.value;
        exec(t, r.opcode);
        EXPECT_EQ(s.r[2], r.result) << std::hex << r.opcode << " " << r.count << " " << r.value;
    }
}

TEST(Sh3Priv, MovcaStoresR0) {
    test_cpu t;
    S_& s = t.regs();
    s.r[0] = 0x600DF00D;
    s.r[7] = 0xA0000400;
    t.mem.logging = true;
    exec(t, 0x07C3);  // MOVCA.L R0,@R7
    ASSERT_EQ(t.mem.log.size(), 1u);
    EXPECT_EQ(t.mem.log[0], (access{'w', 4, 0x00000400, 0x600DF00D}));
    EXPECT_EQ(s.ea, 0xA0000400u);
}

TEST(Sh3Priv, PrefOutsideTheStoreQueuesDoesNothing) {
    test_cpu t;
    S_& s = t.regs();
    for (uint32_t address : {0x0C000000u, 0xDFFFFFFFu, 0xE4000000u, 0xFFFFFFFFu}) {
        s.r[4] = address;
        t.mem.logging = true;
        exec(t, 0x0483);  // PREF @R4
        EXPECT_TRUE(t.mem.log.empty()) << std::hex << address;
    }
}

TEST(Sh3Priv, PrefFlushesAStoreQueueLineOnlyWithTheMmuFlag) {
    test_cpu t;
    S_& s = t.regs();
    t.cpu->mmu_flag = 1;
    s.r[4] = 0xE3FFFFFF;
    t.mem.logging = true;
    exec(t, 0x0483);
    ASSERT_EQ(t.mem.log.size(), 8u);
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(t.mem.log[2 * i].kind, 'r');
        EXPECT_EQ(t.mem.log[2 * i].size, 8);
        EXPECT_EQ(t.mem.log[2 * i].address, 0xE3FFFFE0u + 8 * i);
        EXPECT_EQ(t.mem.log[2 * i + 1].kind, 'w');
        EXPECT_EQ(t.mem.log[2 * i + 1].address, 0xE3FFFFE0u + 8 * i);
    }
}

TEST(Sh3PrivDeathTest, PrefOfTheStoreQueuesIsFatalOnTheSh3) {
    test_cpu t;
    t.regs().r[4] = 0xE0000000;
    EXPECT_DEATH(exec(t, 0x0483),
                 "core: fatal error: m_cpu_type != CPU_TYPE_SH4 but access internal regs");
}

}  // namespace
