// Block discovery on fixture programs: which addresses become records, in
// which order, what ends a walk, what gets marked untranslatable, and the
// bound on walks through memory that never ends a block.
#include "recomp/discover.h"
#include "recomp/generate.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t ROM_SIZE = 0x1000;
constexpr uint32_t RAM_BASE = 0x0C000000;
constexpr uint32_t RAM_SIZE = 0x100000;

// ROM holds discover_cases at 0; RAM holds a copy of it at RAM_BASE +
// 0x1000 and is zero elsewhere.
struct memory {
    std::vector<uint64_t> rom = std::vector<uint64_t>(ROM_SIZE / 8);
    std::vector<uint64_t> ram = std::vector<uint64_t>(RAM_SIZE / 8);
    std::vector<uint32_t> dir = std::vector<uint32_t>((ROM_SIZE + RAM_SIZE) / 2);
    std::vector<E_> ents = std::vector<E_>(1);
    std::vector<uint8_t> slot_state = std::vector<uint8_t>((ROM_SIZE + RAM_SIZE) / 2);

    memory() {
        recomp_fill_decode_table();
        const std::vector<uint8_t> program = ORB_SH3_PROGRAM("discover_cases");
        EXPECT_FALSE(program.empty());
        EXPECT_LE(program.size(), ROM_SIZE);
        load(rom, 0, program);
        load(ram, 0x1000, program);
    }
    static void load(std::vector<uint64_t>& image, uint32_t offset, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); i++) {
            const uint32_t o = offset + (uint32_t)i;
            image[o / 8] |= (uint64_t)bytes[i] << ((7 - (o & 7)) * 8);
        }
    }
    void poke16(uint32_t p, uint16_t v) {
        std::vector<uint64_t>& image = p < ROM_SIZE ? rom : ram;
        const uint32_t o = p < ROM_SIZE ? p : p - RAM_BASE;
        const int shift = 48 - 16 * ((o >> 1) & 3);
        image[o / 8] = (image[o / 8] & ~(0xFFFFull << shift)) | ((uint64_t)v << shift);
    }
    recomp_code_view view() {
        return {rom.data(), ROM_SIZE, ram.data(), RAM_BASE, RAM_SIZE, dir.data(), ents.data(), slot_state.data()};
    }
    std::vector<insn_record> discover(const std::vector<uint32_t>& batch) {
        std::vector<insn_record> out;
        recomp_discover(view(), batch, out);
        return out;
    }
    uint8_t state_at(uint32_t a) {
        const recomp_code_view v = view();
        return slot_state[recomp_slot(v, a & 0x1FFFFFFF)];
    }
};

std::vector<uint32_t> addrs_of(const std::vector<insn_record>& records) {
    std::vector<uint32_t> out;
    for (const insn_record& r : records) out.push_back(r.addr);
    return out;
}

const insn_record* find(const std::vector<insn_record>& records, uint32_t a) {
    for (const insn_record& r : records) {
        if (r.addr == a) return &r;
    }
    return nullptr;
}

using addrs = std::vector<uint32_t>;

}  // namespace

TEST(DiscoverWalk, WhatEachCaseCollects) {
    struct walk_case {
        const char* what;
        std::vector<uint32_t> batch;
        addrs want;
    };
    const walk_case cases[] = {
        {"straight line ending in RTS", {0x000}, {0x000, 0x002, 0x004}},
        {"BSR pushes its return address and its target", {0x100}, {0x100, 0x104, 0x106, 0x140}},
        {"JSR pushes its return address", {0x180}, {0x180, 0x184, 0x186}},
        {"BF and BRA to themselves: one record each", {0x300}, {0x300, 0x302}},
        {"BRA and RTS push nothing after their slot", {0x400}, {0x400, 0x410}},
        {"BT/S pushes its target and a + 4", {0x500}, {0x500, 0x504, 0x506, 0x520}},
        {"TRAPA ends the walk after itself", {0x600}, {0x600}},
        {"an encoding without an instruction continues", {0x700}, {0x700, 0x702}},
        {"BT: target and fall-through", {0x780}, {0x780, 0x782, 0x784, 0x790}},
        {"an interpreter-only slot is folded", {0x7D0}, {0x7D0, 0x7E0}},
        {"a delay slot reached as a start is translated again on its own",
         {0x000, 0x006}, {0x000, 0x002, 0x004, 0x006, 0x008, 0x00A}},
        {"sorted output from starts in any order",
         {0x500, 0x000, 0x600}, {0x000, 0x002, 0x004, 0x500, 0x504, 0x506, 0x520, 0x600}},
        {"odd, out-of-range starts and the last halfword of ROM and RAM are ignored",
         {0x001, 0x0C001001, ROM_SIZE, ROM_SIZE - 2, RAM_BASE - 2, RAM_BASE + RAM_SIZE - 2,
          RAM_BASE + RAM_SIZE, 0xFFFFFF00},
         {}},
    };
    for (const walk_case& c : cases) {
        SCOPED_TRACE(c.what);
        memory mem;
        EXPECT_EQ(addrs_of(mem.discover(c.batch)), c.want);
    }
}

TEST(DiscoverWalk, RecordsCarryTheClassificationAndSlot) {
    memory mem;
    const std::vector<insn_record> r = mem.discover({0x100, 0x500, 0x780});
    const insn_record* bsr = find(r, 0x100);
    ASSERT_NE(bsr, nullptr);
    EXPECT_EQ(bsr->kind, BRANCH_DELAYED);
    EXPECT_EQ(bsr->link, 1);
    EXPECT_EQ(bsr->slot_opcode, 0x0009);
    EXPECT_EQ(bsr->addr + (uint32_t)bsr->disp * 2 + 4, 0x140u);
    const insn_record* bts = find(r, 0x500);
    ASSERT_NE(bts, nullptr);
    EXPECT_EQ(bts->kind, BRANCH_DELAYED);
    EXPECT_EQ(bts->conditional, 1);
    const insn_record* bt = find(r, 0x780);
    ASSERT_NE(bt, nullptr);
    EXPECT_EQ(bt->kind, BRANCH_COND);
    EXPECT_EQ(bt->slot_opcode, 0);
    const insn_record* add = find(r, 0x504);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->kind, BRANCH_NONE);
    EXPECT_EQ(add->opcode, 0x7101);
}

TEST(DiscoverWalk, BranchInDelaySlotIsMarkedUntranslatable) {
    for (uint32_t start : {0x200u, 0x7C0u}) {
        SCOPED_TRACE(start);
        memory mem;
        const std::vector<insn_record> r = mem.discover({start});
        const addrs want = start == 0x200 ? addrs{0x200, 0x202} : addrs{};
        EXPECT_EQ(addrs_of(r), want);  // the target is not followed either
        const uint32_t branch = start == 0x200 ? 0x204 : 0x7C0;
        EXPECT_EQ(mem.state_at(branch), SLOT_UNTRANSLATABLE);  // the branch, not its slot
        EXPECT_EQ(mem.state_at(branch + 2), SLOT_UNTOUCHED);
        // The mark stops later walks at once.
        EXPECT_EQ(addrs_of(mem.discover({branch})), addrs{});
    }
}

TEST(DiscoverWalk, RegionAliasesAreCollectedOncePerAddress) {
    memory mem;
    const uint32_t a = RAM_BASE + 0x1000;  // the RAM copy of the straight-line case
    const std::vector<insn_record> r = mem.discover({a, a | 0x80000000u, a | 0xA0000000u});
    EXPECT_EQ(addrs_of(r), (addrs{a, a + 2, a + 4, 0x8C001000, 0x8C001002, 0x8C001004, 0xAC001000,
                                  0xAC001002, 0xAC001004}));
}

TEST(DiscoverWalk, StopsAtCodeTranslatedUnderTheSameAddress) {
    memory mem;
    const recomp_code_view v = mem.view();
    // 0x002 is translated as 0x002; 0x780's fall-through 0x782 under an
    // alias only.
    mem.ents.push_back({0x002, 0, 0});
    mem.dir[recomp_slot(v, 0x002)] = 1;
    mem.ents.push_back({0x80000782u, 0, 1});
    mem.dir[recomp_slot(v, 0x782)] = 2;
    EXPECT_EQ(addrs_of(mem.discover({0x000})), addrs{0x000});
    EXPECT_EQ(addrs_of(mem.discover({0x002})), addrs{});
    EXPECT_EQ(addrs_of(mem.discover({0x780})), (addrs{0x780, 0x782, 0x784, 0x790}));
    // A dead entry (vaddr 1) stops nothing.
    mem.ents[1].vaddr = 1;
    EXPECT_EQ(addrs_of(mem.discover({0x000})), (addrs{0x000, 0x002, 0x004}));
}

TEST(DiscoverWalk, OpcodeWithoutRowMarksTheSpot) {
    memory mem;
    const decode_entry saved = decode_table[0x7101];
    decode_table[0x7101].handler = -1;  // "add #1,r1" at 0x504
    const std::vector<insn_record> r = mem.discover({0x500});
    decode_table[0x7101] = saved;
    EXPECT_EQ(addrs_of(r), (addrs{0x500, 0x520}));
    EXPECT_EQ(mem.state_at(0x504), SLOT_UNTRANSLATABLE);
}

// Zeroed RAM and 0xFF padding hold opcodes that never end a block: each
// walk stops after RECOMP_MAX_WALK records and its last record exits to
// the next address.
TEST(DiscoverWalk, WalksThroughPaddingAreBounded) {
    memory mem;
    const uint32_t zero_start = RAM_BASE + 0x10000;
    std::vector<insn_record> r = mem.discover({zero_start});
    ASSERT_EQ(r.size(), RECOMP_MAX_WALK);
    EXPECT_EQ(r.back().addr, zero_start + 2 * (RECOMP_MAX_WALK - 1));

    const uint32_t ff_start = RAM_BASE + 0x80000;
    for (uint32_t p = ff_start; p < ff_start + 0x10000; p += 2) mem.poke16(p, 0xFFFF);
    r = mem.discover({ff_start});
    ASSERT_EQ(r.size(), RECOMP_MAX_WALK);

    const recomp_text_config cfg{mem.rom.data(), mem.ram.data(), nullptr, ROM_SIZE, RAM_BASE, RAM_SIZE,
                                 RAM_BASE + 0x2310};
    const std::string text = recomp_module_text(cfg, r);
    const uint32_t last = ff_start + 2 * (RECOMP_MAX_WALK - 1);
    char exit_text[96];
    std::snprintf(exit_text, sizeof exit_text, "S->m_ppc = 0x%X; return; }\nS->m_ppc = 0x%X; goto DYN;\nDYN:",
                  last, last);
    // 0xFFFF runs on the interpreter: its exit is dynamic, and a + 2 is not
    // in the module, so DYN finds no entry and returns to the run loop.
    EXPECT_NE(text.find(exit_text), std::string::npos);

    // A run of instructions with bodies ends with the static exit to a + 2.
    const uint32_t nop_start = RAM_BASE + 0xA0000;
    for (uint32_t p = nop_start; p < nop_start + 0x10000; p += 2) mem.poke16(p, 0x0009);
    r = mem.discover({nop_start});
    ASSERT_EQ(r.size(), RECOMP_MAX_WALK);
    const uint32_t nop_last = nop_start + 2 * (RECOMP_MAX_WALK - 1);
    std::snprintf(exit_text, sizeof exit_text, "return; }\nS->pc = 0x%X; S->m_ppc = 0x%X; return;\nDYN:",
                  nop_last + 2, nop_last);
    EXPECT_NE(recomp_module_text(cfg, r).find(exit_text), std::string::npos);
}

// No walk starts once RECOMP_MAX_INSNS records are collected, but a walk in
// progress finishes; the starts left over are dropped without a mark.
TEST(DiscoverWalk, RecordLimitIsTestedBetweenWalks) {
    memory mem;
    std::vector<uint32_t> batch;
    for (uint32_t k = 0; k < 7; k++) batch.push_back(RAM_BASE + 0x20000 + k * 0x10000);
    const std::vector<insn_record> r = mem.discover(batch);
    // Popped last first: six walks of RECOMP_MAX_WALK, the first start left.
    EXPECT_EQ(r.size(), 6 * RECOMP_MAX_WALK);
    EXPECT_GT(r.size(), RECOMP_MAX_INSNS);
    EXPECT_EQ(r.front().addr, batch[1]);
    EXPECT_EQ(mem.state_at(batch[0]), SLOT_UNTOUCHED);
    for (size_t i = 1; i < r.size(); i++) ASSERT_LT(r[i - 1].addr, r[i].addr);
}
