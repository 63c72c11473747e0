// The FPU handlers on the register layout itself: FR/DR placement under PR,
// pair transfers under SZ, the values the design fixes where hardware or
// C++ leave them open, and states restored with stray PR/SZ values.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_test_support.h"

namespace {

using sh3_test::access;
using sh3_test::test_cpu;

void exec(test_cpu& t, uint16_t opcode) { sh3_exec_opcode(t.cpu.get(), opcode); }

uint32_t fbits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// DRk (k even) as the host double in m_fr[k] (low) and m_fr[k + 1] (high).
void put_dr(S_& s, int k, double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    s.m_fr[k] = static_cast<uint32_t>(b);
    s.m_fr[k + 1] = static_cast<uint32_t>(b >> 32);
}
double get_dr(const S_& s, int k) {
    uint64_t b = static_cast<uint64_t>(s.m_fr[k + 1]) << 32 | s.m_fr[k];
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

void set_pr(S_& s, bool pr) {
    s.m_fpu_pr = pr;
    s.m_fpscr = pr ? SH3_FPSCR_PR : 0;
}

TEST(Sh3Fpu, SingleRegistersFollowPr) {
    test_cpu t;
    S_& s = t.regs();
    set_pr(s, true);
    exec(t, 0xF29D);  // FLDI1 FR2
    EXPECT_EQ(s.m_fr[3], 0x3F800000u);
    EXPECT_EQ(s.m_fr[2], 0u);
    s.m_fr[0] = 0x11111111;
    s.m_fr[1] = 0x22222222;
    exec(t, 0xF01D);  // FLDS FR0,FPUL
    EXPECT_EQ(s.m_fpul, 0x22222222u);
    set_pr(s, false);
    exec(t, 0xF01D);
    EXPECT_EQ(s.m_fpul, 0x11111111u);
    s.m_fpul = 0x40490FDB;
    exec(t, 0xF70D);  // FSTS FPUL,FR7
    EXPECT_EQ(s.m_fr[7], 0x40490FDBu);
    exec(t, 0xF78D);  // FLDI0 FR7
    EXPECT_EQ(s.m_fr[7], 0u);
}

TEST(Sh3Fpu, FloatAndFtrc) {
    test_cpu t;
    S_& s = t.regs();
    s.m_fpul = static_cast<uint32_t>(-5);
    exec(t, 0xF42D);  // FLOAT FPUL,FR4
    EXPECT_EQ(s.m_fr[4], fbits(-5.0f));
    set_pr(s, true);
    exec(t, 0xF22D);  // FLOAT FPUL,DR2
    EXPECT_EQ(get_dr(s, 2), -5.0);
    EXPECT_EQ(s.m_fr[3], 0xC0140000u);

    // FTRC: truncation toward zero; NaN, Inf and anything whose truncation
    // does not fit in 32 bits give 0x80000000.
    const struct {
        float f;
        uint32_t expected;
    } singles[] = {
        {3.9f, 3},
        {-3.9f, 0xFFFFFFFD},
        {1e10f, 0x80000000},
        {-1e10f, 0x80000000},
        {2147483648.0f, 0x80000000},
        {-2147483648.0f, 0x80000000},
        {2147483520.0f, 0x7FFFFF80},
        {-0.0f, 0},
        {INFINITY, 0x80000000},
        {-INFINITY, 0x80000000},
        {NAN, 0x80000000},
    };
    set_pr(s, false);
    for (const auto& c : singles) {
        s.m_fr[9] = fbits(c.f);
        exec(t, 0xF93D);  // FTRC FR9,FPUL
        EXPECT_EQ(s.m_fpul, c.expected) << c.f;
    }
    const struct {
        double d;
        uint32_t expected;
    } doubles[] = {
        {2147483647.9, 0x7FFFFFFF},   {-2147483648.9, 0x80000000}, {2147483648.0, 0x80000000},
        {-2147483649.0, 0x80000000}, {-7.5, 0xFFFFFFF9},          {1e300, 0x80000000},
        {NAN, 0x80000000},
    };
    set_pr(s, true);
    for (const auto& c : doubles) {
        put_dr(s, 6, c.d);
        exec(t, 0xF63D);  // FTRC DR6,FPUL
        EXPECT_EQ(s.m_fpul, c.expected) << c.d;
    }
}

TEST(Sh3FpuDeathTest, OddDoubleRegisterForFloatOrFtrcIsFatal) {
    test_cpu t;
    set_pr(t.regs(), true);
    EXPECT_DEATH(exec(t, 0xF32D), "core: fatal error: SH-4: FLOAT opcode used with n 3$");
    EXPECT_DEATH(exec(t, 0xFB3D), "core: fatal error: SH-4: FTRC opcode used with n 11$");
}

TEST(Sh3Fpu, NegAndAbsInDoublePrecision) {
    test_cpu t;
    S_& s = t.regs();
    set_pr(s, true);
    for (uint32_t k = 0; k < 16; k++) s.m_fr[k] = s.m_xf[k] = 0xBF800000;
    exec(t, 0xFE4D);  // FNEG DR14: sign in m_fr[15]
    EXPECT_EQ(s.m_fr[15], 0x3F800000u);
    EXPECT_EQ(s.m_fr[14], 0xBF800000u);
    exec(t, 0xFF4D);  // FNEG with n = 15: the word after m_fr[15] is m_xf[0]
    EXPECT_EQ(s.m_xf[0], 0x3F800000u);
    EXPECT_EQ(s.m_fr[15], 0x3F800000u);
    exec(t, 0xFF5D);  // FABS with n = 15: m_fr[15 | 1]
    EXPECT_EQ(s.m_fr[15], 0x3F800000u);
    exec(t, 0xF45D);  // FABS DR4: m_fr[5]
    EXPECT_EQ(s.m_fr[5], 0x3F800000u);
    EXPECT_EQ(s.m_fr[4], 0xBF800000u);
    set_pr(s, false);
    exec(t, 0xF44D);  // FNEG FR4
    EXPECT_EQ(s.m_fr[4], 0x3F800000u);
    exec(t, 0xF64D);
    exec(t, 0xF65D);  // FABS FR6 after FNEG
    EXPECT_EQ(s.m_fr[6], 0x3F800000u);
}

TEST(Sh3Fpu, DoublePrecisionOperandsIgnoreBitZero) {
    test_cpu t;
    S_& s = t.regs();
    set_pr(s, true);
    put_dr(s, 2, 2.5);
    put_dr(s, 4, 2.5);
    exec(t, 0xF354);  // FCMP/EQ with n = 3, m = 5: DR2 and DR4
    EXPECT_EQ(s.sr & SH3_SR_T, 1u);
    put_dr(s, 4, 1.0);
    exec(t, 0xF355);  // FCMP/GT: DR2 > DR4
    EXPECT_EQ(s.sr & SH3_SR_T, 1u);
    exec(t, 0xF535);  // FCMP/GT: DR4 > DR2
    EXPECT_EQ(s.sr & SH3_SR_T, 0u);
    exec(t, 0xF350);  // FADD with n = 3, m = 5: DR2 += DR4
    EXPECT_EQ(get_dr(s, 2), 3.5);
    exec(t, 0xF353);  // FDIV: DR2 /= DR4
    EXPECT_EQ(get_dr(s, 2), 3.5);
    exec(t, 0xF352);  // FMUL
    EXPECT_EQ(get_dr(s, 2), 3.5);
    exec(t, 0xF351);  // FSUB
    EXPECT_EQ(get_dr(s, 2), 2.5);

    // Unordered operands compare false.
    put_dr(s, 4, NAN);
    exec(t, 0xF244);
    EXPECT_EQ(s.sr & SH3_SR_T, 0u);
    exec(t, 0xF445);
    EXPECT_EQ(s.sr & SH3_SR_T, 0u);
}

TEST(Sh3Fpu, ZeroDivisorAndNegativeRootLeaveTheRegister) {
    test_cpu t;
    S_& s = t.regs();
    for (uint32_t zero : {0x00000000u, 0x80000000u}) {
        s.m_fr[1] = zero;
        s.m_fr[2] = 0x40400000;
        exec(t, 0xF213);  // FDIV FR1,FR2
        EXPECT_EQ(s.m_fr[2], 0x40400000u);
    }
    s.m_fr[3] = 0xC0800000;
    exec(t, 0xF36D);  // FSQRT FR3
    EXPECT_EQ(s.m_fr[3], 0xC0800000u);
    exec(t, 0xF37D);  // FSRRA FR3
    EXPECT_EQ(s.m_fr[3], 0xC0800000u);
    s.m_fr[3] = 0x80000000;
    exec(t, 0xF36D);  // the root of -0 is -0
    EXPECT_EQ(s.m_fr[3], 0x80000000u);

    set_pr(s, true);
    put_dr(s, 0, -0.0);
    put_dr(s, 2, 6.0);
    exec(t, 0xF203);  // FDIV DR0,DR2
    EXPECT_EQ(get_dr(s, 2), 6.0);
    put_dr(s, 2, -4.0);
    exec(t, 0xF26D);  // FSQRT DR2
    EXPECT_EQ(get_dr(s, 2), -4.0);
    put_dr(s, 2, 2.0);
    exec(t, 0xF26D);  // a single-precision root, widened
    EXPECT_EQ(get_dr(s, 2), static_cast<double>(std::sqrt(2.0f)));
}

TEST(Sh3Fpu, SingleOnlyInstructionsIgnorePrOrDoNothing) {
    test_cpu t;
    S_& s = t.regs();
    set_pr(s, true);
    for (uint32_t k = 0; k < 16; k++) s.m_fr[k] = 0x3F800000;
    S_ before = s;
    exec(t, 0xF12E);  // FMAC with PR = 1: nothing
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
    set_pr(s, false);
    before = s;
    exec(t, 0xF2AD);  // FCNVSD with PR = 0: nothing
    exec(t, 0xF2BD);  // FCNVDS with PR = 0: nothing
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);

    // FTRV with XMTRX the identity leaves FV4 unchanged.
    for (uint32_t k = 0; k < 16; k++) s.m_xf[k] = k % 5 == 0 ? 0x3F800000 : 0;
    const uint32_t fv[] = {0x40490FDB, 0xC1200000, 0x00000001, 0x7F7FFFFF};
    for (int i = 0; i < 4; i++) s.m_fr[4 + i] = fv[i];
    exec(t, 0xF5FD);  // FTRV XMTRX,FV4
    for (int i = 0; i < 4; i++) EXPECT_EQ(s.m_fr[4 + i], fv[i]) << i;

    // FSCA of a quarter turn: about 1 and about 0.
    s.m_fpul = 0x4000;
    exec(t, 0xF6FD);  // FSCA FPUL,DR6
    float sine, cosine;
    std::memcpy(&sine, &s.m_fr[6], 4);
    std::memcpy(&cosine, &s.m_fr[7], 4);
    EXPECT_NEAR(sine, 1.0f, 1e-6f);
    EXPECT_NEAR(cosine, 0.0f, 1e-6f);
}

TEST(Sh3Fpu, PairTransfers) {
    for (bool pr : {false, true}) {
        SCOPED_TRACE(pr ? "PR = 1" : "PR = 0");
        test_cpu t;
        S_& s = t.regs();
        set_pr(s, pr);
        s.m_fpu_sz = 1;
        s.m_fpscr |= SH3_FPSCR_SZ;
        t.mem.put(0x100, 4, 0xAAAAAAAA);
        t.mem.put(0x104, 4, 0xBBBBBBBB);
        s.r[1] = 0x100;
        exec(t, 0xF319);  // FMOV @R1+,XD2
        EXPECT_EQ(s.r[1], 0x108u);
        EXPECT_EQ(s.m_xf[2 ^ pr], 0xAAAAAAAAu);
        EXPECT_EQ(s.m_xf[3 ^ pr], 0xBBBBBBBBu);
        exec(t, 0xF43C);  // FMOV XD2,DR4: copied by position, without the XOR
        EXPECT_EQ(s.m_fr[4], s.m_xf[2]);
        EXPECT_EQ(s.m_fr[5], s.m_xf[3]);

        s.r[2] = 0xA0000208;
        t.mem.logging = true;
        exec(t, 0xF24B);  // FMOV DR4,@-R2
        EXPECT_EQ(s.r[2], 0xA0000200u);
        EXPECT_EQ(s.ea, 0xA0000200u);
        ASSERT_EQ(t.mem.log.size(), 2u);
        EXPECT_EQ(t.mem.log[0], (access{'w', 4, 0x200, 0xAAAAAAAA}));
        EXPECT_EQ(t.mem.log[1], (access{'w', 4, 0x204, 0xBBBBBBBB}));

        // SZ = 0 moves one word and steps by 4.
        s.m_fpu_sz = 0;
        s.m_fpscr &= ~SH3_FPSCR_SZ;
        t.mem.log.clear();
        s.r[0] = 0x10;
        s.r[3] = 0x1F0;
        exec(t, 0xF357);  // FMOV.S FR5,@(R0,R3)
        ASSERT_EQ(t.mem.log.size(), 1u);
        EXPECT_EQ(t.mem.log[0], (access{'w', 4, 0x200, s.m_fr[5 ^ pr]}));
        s.r[2] = 0x208;
        exec(t, 0xF25B);  // FMOV.S FR5,@-R2
        EXPECT_EQ(s.r[2], 0x204u);
    }
}

TEST(Sh3Fpu, BankAndSizeToggles) {
    test_cpu t;
    S_& s = t.regs();
    for (uint32_t k = 0; k < 16; k++) {
        s.m_fr[k] = k;
        s.m_xf[k] = 100 + k;
    }
    exec(t, 0xFBFD);  // FRCHG
    EXPECT_EQ(s.m_fpscr, SH3_FPSCR_FR);
    EXPECT_EQ(s.m_fr[0], 100u);
    EXPECT_EQ(s.m_xf[15], 15u);
    exec(t, 0xF3FD);  // FSCHG
    EXPECT_EQ(s.m_fpscr, SH3_FPSCR_FR | SH3_FPSCR_SZ);
    EXPECT_EQ(s.m_fpu_sz, 1);
    exec(t, 0xF3FD);
    EXPECT_EQ(s.m_fpu_sz, 0);
    exec(t, 0xFBFD);
    EXPECT_EQ(s.m_fpscr, 0u);
    EXPECT_EQ(s.m_fr[0], 0u);
}

// A state image may carry any value in m_fpu_pr and m_fpu_sz. Only bit 0
// counts, so every FPU opcode stays inside m_fr and m_xf and leaves the
// fields around them alone (the sanitizers check the array bounds).
TEST(Sh3Fpu, StrayPrAndSzFromARestoredStateStayInBounds) {
    std::mt19937 rng(7);
    const int32_t prs[] = {2, 3, -1, INT_MAX, INT_MIN};
    const int32_t szs[] = {2, -1, 5};
    for (int32_t pr : prs) {
        for (int32_t sz : szs) {
            test_cpu t;
            S_& s = t.regs();
            for (uint32_t op = 0xF000; op <= 0xFFFF; op++) {
                // FLOAT and FTRC of an odd register in double precision end the program.
                bool double_precision = pr & 1;
                if (double_precision && (op & 0xEF) == 0x2D && (op & 0x100))
                    continue;
                for (auto& w : s.m_fr) w = rng();
                for (auto& w : s.m_xf) w = rng();
                for (auto& r : s.r) r = 0x1000 + (rng() & 0xFFC);
                s.m_fpu_pr = pr;
                s.m_fpu_sz = sz;
                S_ before = s;
                exec(t, static_cast<uint16_t>(op));
                ASSERT_EQ(s.m_fpu_pr, pr) << std::hex << op;
                ASSERT_EQ(std::memcmp(s.m_rbnk, before.m_rbnk, sizeof s.m_rbnk), 0) << std::hex << op;
                ASSERT_EQ(s.m_sgr, before.m_sgr) << std::hex << op;
                ASSERT_EQ(s.m_cpu_off, before.m_cpu_off) << std::hex << op;
                ASSERT_EQ(s.m_pending_irq, before.m_pending_irq) << std::hex << op;
                ASSERT_EQ(s.m_test_irq, before.m_test_irq) << std::hex << op;
                ASSERT_EQ(s.m_dbr, before.m_dbr) << std::hex << op;
            }
        }
    }
}

}  // namespace
