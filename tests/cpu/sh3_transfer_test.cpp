// Data transfers: the access each form hands to the address space (size,
// folded address, data, order), the register updates of @Rm+ and @-Rn
// including n = m, PC-relative addresses and the extra cycles.
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sh3_test::access;
using sh3_test::step;
using sh3_test::test_cpu;

// One opcode placed at `at` with a budget of 100 cycles. run() turns logging on only around the
// step, so set-up writes stay out of the log, and step() itself keeps the opcode fetch out.
struct logged_op : test_cpu {
    explicit logged_op(uint16_t op, uint32_t at = 0x1000) {
        regs().pc = at;
        regs().icount = 100;
        mem.code(at, {op});
    }
    void run() {
        mem.logging = true;
        step(*this);
        mem.logging = false;
    }
    int cycles() const { return 100 - cpu->regs.icount; }
};

// Joins the logged accesses into one string for failure messages.
std::string describe(const std::vector<access>& log) {
    std::string s;
    for (const auto& a : log) s += sh3_test::to_string(a) + "; ";
    return s;
}

TEST(Sh3Transfer, PreDecrementStoreWithSameRegister) {
    const struct {
        uint16_t op;
        int size;
        uint32_t stored;
    } cases[] = {{0x2446, 4, 0x100}, {0x2445, 2, 0x100}, {0x2444, 1, 0x00}};  // mov.x r4,@-r4
    for (const auto& c : cases) {
        logged_op t(c.op);
        t.regs().r[4] = 0x100;
        t.regs().ea = 0xEEEE;
        t.run();
        // The stored value is R4 before the decrement: 0x100 for long and word, and its low byte
        // 0x00 for the byte form.
        const std::vector<access> want = {{'w', c.size, 0x100u - c.size, c.stored}};
        EXPECT_EQ(t.mem.log, want) << describe(t.mem.log);
        EXPECT_EQ(t.regs().r[4], 0x100u - c.size);
        EXPECT_EQ(t.regs().ea, 0xEEEEu);  // @-Rn leaves ea alone
    }
}

TEST(Sh3Transfer, PostIncrementLoad) {
    {
        // With n = m the loaded value wins over the increment.
        logged_op t(0x6446);  // mov.l @r4+,r4
        t.regs().r[4] = 0x200;
        t.mem.put(0x200, 4, 0xCAFEF00D);
        t.run();
        EXPECT_EQ(t.regs().r[4], 0xCAFEF00Du);
    }
    {
        logged_op t(0x6546);  // mov.l @r4+,r5
        t.regs().r[4] = 0x200;
        t.regs().ea = 0xEEEE;
        t.mem.put(0x200, 4, 0xCAFEF00D);
        t.run();
        EXPECT_EQ(t.regs().r[5], 0xCAFEF00Du);
        EXPECT_EQ(t.regs().r[4], 0x204u);
        EXPECT_EQ(t.regs().ea, 0xEEEEu);
    }
    {
        logged_op t(0x6544);  // mov.b @r4+,r5
        t.regs().r[4] = 0x200;
        t.mem.put(0x200, 1, 0x80);
        t.run();
        // The byte 0x80 is sign-extended and R4 moves by the access size only.
        EXPECT_EQ(t.regs().r[5], 0xFFFFFF80u);
        EXPECT_EQ(t.regs().r[4], 0x201u);
    }
}

TEST(Sh3Transfer, LoadsSignExtend) {
    const struct {
        uint16_t op;
        uint32_t value, want;
    } cases[] = {
        {0x6210, 0x80, 0xFFFFFF80},    // mov.b @r1,r2
        {0x6211, 0x8000, 0xFFFF8000},  // mov.w @r1,r2
        {0x6210, 0x7F, 0x7F},
        {0x6212, 0x80000000, 0x80000000},
    };
    for (const auto& c : cases) {
        logged_op t(c.op);
        t.regs().r[1] = 0x300;
        // The low two opcode bits choose the size: 0 byte, 1 word, 2 long.
        t.mem.put(0x300, (c.op & 3) == 0 ? 1 : (c.op & 3) == 1 ? 2 : 4, c.value);
        t.run();
        EXPECT_EQ(t.regs().r[2], c.want) << std::hex << c.op;
        EXPECT_EQ(t.regs().ea, 0x300u);
    }
}

TEST(Sh3Transfer, PcRelativeAddresses) {
    const struct {
        uint16_t op;
        uint32_t at, address;
        int size;
    } cases[] = {
        {0x9103, 0x100, 0x100 + 4 + 6, 2},   // mov.w @(3*2,pc),r1
        {0x9103, 0x102, 0x102 + 4 + 6, 2},
        {0xD103, 0x102, 0x104 + 12, 4},      // mov.l @(3*4,pc),r1
        {0xD103, 0x100, 0x104 + 12, 4},
    };
    for (const auto& c : cases) {
        logged_op t(c.op, c.at);
        t.run();
        ASSERT_EQ(t.mem.log.size(), 1u);
        EXPECT_EQ(t.mem.log[0].address, c.address) << std::hex << c.at;
        EXPECT_EQ(t.mem.log[0].size, c.size);
        EXPECT_EQ(t.regs().ea, c.address);
    }
    // MOVA only computes the long-form address (0x104 + 12) and makes no memory access.
    logged_op t(0xC703, 0x102);  // mova @(3*4,pc),r0
    t.run();
    EXPECT_TRUE(t.mem.log.empty());
    EXPECT_EQ(t.regs().r[0], 0x104u + 12);
}

TEST(Sh3Transfer, DisplacementAndIndexedForms) {
    const struct {
        const char* what;
        uint16_t op;
        access want;
    } cases[] = {
        {"mov.b r0,@(5,r3)", 0x8035, {'w', 1, 0x1005, 0x78}},
        {"mov.w r0,@(10,r3)", 0x8135, {'w', 2, 0x100A, 0x5678}},
        {"mov.l r2,@(20,r3)", 0x1325, {'w', 4, 0x1014, 0x22222222}},
        {"mov.b @(5,r3),r0", 0x8435, {'r', 1, 0x1005, 0}},
        {"mov.w @(10,r3),r0", 0x8535, {'r', 2, 0x100A, 0}},
        {"mov.l @(20,r3),r2", 0x5235, {'r', 4, 0x1014, 0}},
        {"mov.b r2,@(r0,r3)", 0x0324, {'w', 1, 0x12345678 + 0x1000, 0x22}},
        {"mov.l @(r0,r3),r2", 0x023E, {'r', 4, 0x12345678 + 0x1000, 0}},
        {"mov.b r0,@(255,gbr)", 0xC0FF, {'w', 1, 0x20FF, 0x78}},
        {"mov.w r0,@(510,gbr)", 0xC1FF, {'w', 2, 0x21FE, 0x5678}},
        {"mov.l @(1020,gbr),r0", 0xC6FF, {'r', 4, 0x23FC, 0}},
        {"sts.l pr,@-r3", 0x4322, {'w', 4, 0x0FFC, 0x0BAD}},
        {"lds.l @r3+,mach", 0x4306, {'r', 4, 0x1000, 0}},
    };
    for (const auto& c : cases) {
        logged_op t(c.op, 0x4000);
        t.regs().r[0] = 0x12345678;
        t.regs().r[2] = 0x22222222;
        t.regs().r[3] = 0x1000;
        t.regs().gbr = 0x2000;
        t.regs().pr = 0x0BAD;
        t.run();
        // Each form makes exactly one access, and ea records the address it logged.
        ASSERT_EQ(t.mem.log.size(), 1u) << c.what;
        EXPECT_EQ(t.mem.log[0], c.want) << c.what << ": " << describe(t.mem.log);
        EXPECT_EQ(t.regs().ea, c.want.address) << c.what;
    }
}

// Below 0xE0000000 the top three address bits are cleared (0xDFFFFFFF becomes 0x1FFFFFFF). From
// 0xE0000000 up, addresses pass unchanged. Loads and stores fold alike.
TEST(Sh3Transfer, AddressesFold) {
    const struct {
        uint32_t address, folded;
    } cases[] = {{0xA0000004, 0x00000004}, {0xC0001234, 0x00001234}, {0x8C000010, 0x0C000010},
                 {0xDFFFFFFF, 0x1FFFFFFF}, {0xE0000000, 0xE0000000}, {0xFFFFFFD0, 0xFFFFFFD0}};
    for (const auto& c : cases) {
        logged_op load(0x6212);  // mov.l @r1,r2
        load.regs().r[1] = c.address;
        load.run();
        ASSERT_EQ(load.mem.log.size(), 1u);
        EXPECT_EQ(load.mem.log[0].address, c.folded) << std::hex << c.address;
        EXPECT_EQ(load.regs().ea, c.address);  // ea keeps the unfolded address
        logged_op store(0x2122);  // mov.l r2,@r1
        store.regs().r[1] = c.address;
        store.run();
        EXPECT_EQ(store.mem.log[0].address, c.folded) << std::hex << c.address;
    }
}

// The GBR byte operations: one read8, then one write8 to the same folded
// address (none for TST.B); the immediate is zero-extended.
TEST(Sh3Transfer, GbrByteReadModifyWrite) {
    const struct {
        const char* what;
        uint16_t op;
        uint8_t before;
        bool writes;
        uint8_t after;
        bool t;
        int cycles;
    } cases[] = {
        {"and.b #0x0F", 0xCD0F, 0xF5, true, 0x05, false, 3},
        {"xor.b #0xFF", 0xCEFF, 0xF5, true, 0x0A, false, 3},
        {"or.b #0x80", 0xCF80, 0x05, true, 0x85, false, 1},
        {"tst.b #0x0A", 0xCC0A, 0xF5, false, 0xF5, true, 3},
        {"tst.b #0x04", 0xCC04, 0xF5, false, 0xF5, false, 3},
    };
    for (const auto& c : cases) {
        logged_op t(c.op);
        // The address is GBR + R0 = 0x8C001010, folded to 0x0C001010 for the accesses while ea
        // keeps 0x8C001010.
        t.regs().gbr = 0x8C001000;
        t.regs().r[0] = 0x10;
        t.mem.put(0x0C001010, 1, c.before);
        t.run();
        std::vector<access> want = {{'r', 1, 0x0C001010, c.before}};
        if (c.writes) want.push_back({'w', 1, 0x0C001010, c.after});
        EXPECT_EQ(t.mem.log, want) << c.what << ": " << describe(t.mem.log);
        EXPECT_EQ(t.mem.get(0x0C001010, 1), c.after) << c.what;
        EXPECT_EQ(bool(t.regs().sr & SH3_SR_T), c.t) << c.what;
        EXPECT_EQ(t.cycles(), c.cycles) << c.what;
        EXPECT_EQ(t.regs().ea, 0x8C001010u) << c.what;
    }
}

TEST(Sh3Transfer, TestAndSet) {
    const struct {
        uint8_t before, after;
        bool t;
    } cases[] = {{0x00, 0x80, true}, {0x7F, 0xFF, false}, {0x80, 0x80, false}};
    for (const auto& c : cases) {
        // 0xA0000500 folds to 0x500. T is set only when the byte read was zero, and bit 7 is
        // always written back, even when it was already set.
        logged_op t(0x431B);  // tas.b @r3
        t.regs().r[3] = 0xA0000500;
        t.mem.put(0x500, 1, c.before);
        t.run();
        const std::vector<access> want = {{'r', 1, 0x500, c.before}, {'w', 1, 0x500, c.after}};
        EXPECT_EQ(t.mem.log, want) << describe(t.mem.log);
        EXPECT_EQ(bool(t.regs().sr & SH3_SR_T), c.t);
        EXPECT_EQ(t.cycles(), 4);
    }
}

TEST(Sh3Transfer, SystemRegisterMemoryForms) {
    const struct {
        const char* what;
        uint16_t op;
        int cycles;
        uint32_t r3_after;
    } cases[] = {
        {"stc.l sr,@-r3", 0x4303, 2, 0x0FFC},   {"stc.l gbr,@-r3", 0x4313, 2, 0x0FFC},
        {"stc.l vbr,@-r3", 0x4323, 2, 0x0FFC},  {"sts.l macl,@-r3", 0x4312, 1, 0x0FFC},
        {"ldc.l @r3+,gbr", 0x4317, 3, 0x1004},  {"ldc.l @r3+,vbr", 0x4327, 3, 0x1004},
        {"lds.l @r3+,pr", 0x4326, 1, 0x1004},
    };
    for (const auto& c : cases) {
        logged_op t(c.op, 0x4000);
        t.regs().r[3] = 0x1000;
        t.regs().sr = 0x700000F1;
        t.regs().gbr = 0x6B6B;
        t.regs().vbr = 0x7C7C;
        t.regs().macl = 0x5A5A;
        t.mem.put(0x1000, 4, 0x12345678);
        t.run();
        // The stores pre-decrement R3 by 4 and the loads post-increment it by 4. The cycle counts
        // differ by register.
        EXPECT_EQ(t.regs().r[3], c.r3_after) << c.what;
        EXPECT_EQ(t.cycles(), c.cycles) << c.what;
    }
    logged_op t(0x4313, 0x4000);  // stc.l gbr,@-r3
    t.regs().r[3] = 0x1000;
    t.regs().gbr = 0x6B6B;
    t.run();
    // The values are checked separately: the stored GBR at the decremented address, and the loaded
    // VBR with ea at the unincremented address.
    EXPECT_EQ(t.mem.get(0x0FFC, 4), 0x6B6Bu);
    logged_op l(0x4327, 0x4000);  // ldc.l @r3+,vbr
    l.regs().r[3] = 0x1000;
    l.mem.put(0x1000, 4, 0x12345678);
    l.run();
    EXPECT_EQ(l.regs().vbr, 0x12345678u);
    EXPECT_EQ(l.regs().ea, 0x1000u);
}

}  // namespace
