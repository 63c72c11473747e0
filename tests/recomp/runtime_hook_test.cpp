// Recompiler runtime on the emulation thread: lookup and the miss queue,
// synchronous translation through the CPU's hook, invalidation by writes
// (including a loop that overwrites its own code), revalidation, and
// translation of code reached under alternating region aliases.
#include "recomp/recomp.h"
#include "tests/recomp/support/rc_machine.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

using rc_test::machine;

// Takes the miss queue and translates it at once, as the per-frame service
// does but without the worker thread.
void translate_misses(recompiler* rc) {
    std::vector<uint32_t> taken;
    taken.swap(rc->miss_queue);
    for (uint32_t pc : taken) {
        uint8_t& state = rc->slot_state[recomp_slot(rc, pc & 0x1FFFFFFF)];
        if (state == SLOT_QUEUED) state = SLOT_UNTOUCHED;
    }
    std::string error;
    ASSERT_TRUE(recomp_translate_now(rc, taken, &error)) << error;
}

void expect_same_state(const machine& a, const machine& b) {
    EXPECT_EQ(std::memcmp(&a.cpu->regs, &b.cpu->regs, sizeof(S_)), 0)
        << "pc " << std::hex << a.cpu->regs.pc << " vs " << b.cpu->regs.pc;
    EXPECT_EQ(a.ram, b.ram);
    EXPECT_EQ(a.trace, b.trace);
}

TEST(RecompLookup, MissesAreQueuedOnceAndOnlyForEvenAddressesInRange) {
    machine mach;
    mach.attach_recompiler();
    recompiler* rc = mach.rc;
    int32_t k = 0;
    struct lookup_case {
        uint32_t pc;
        bool queued;
    };
    const lookup_case cases[] = {
        {0x0C000101, false},  // odd
        {0x05000000, false},  // neither ROM nor RAM
        {0x0C100000, false},  // just past the test RAM
        {0x0C000100, true},
        {0x0C000100, false},  // already queued
        {0xAC000100, false},  // same halfword under another alias: same slot
        {0x80000000, true},   // ROM
    };
    for (const lookup_case& c : cases) {
        const size_t before = rc->miss_queue.size();
        rc->ctx.exit_req = 1;
        EXPECT_EQ(recomp_lookup(rc, c.pc, &k), nullptr);
        EXPECT_EQ(rc->ctx.exit_req, 0);
        EXPECT_EQ(rc->miss_queue.size(), before + (c.queued ? 1 : 0)) << std::hex << c.pc;
    }
    EXPECT_EQ(rc->miss_queue, (std::vector<uint32_t>{0x0C000100, 0x80000000}));
}

// Sum of 1..r4 into r0, then a store and an endless loop:
//   mov #0,r0; L: add r4,r0; dt r4; bf L; mov.l r0,@r5; E: bra E; nop
const std::vector<uint16_t> sum_loop = {0xE000, 0x304C, 0x4410, 0x8BFC, 0x2502, 0xAFFE, 0x0009};

TEST(RecompHook, TranslatedCodeMatchesTheInterpreterAndRunsNatively) {
    machine interp, native;
    native.attach_recompiler();
    for (machine* m : {&interp, &native}) {
        m->load16(0x0C001000, sum_loop);
        m->cpu->regs.pc = 0xAC001000;
        m->cpu->regs.sr = 0x40000000;
        m->cpu->regs.r[4] = 100;
        m->cpu->regs.r[5] = 0x8C002000;
    }
    std::string error;
    ASSERT_TRUE(recomp_translate_now(native.rc, {0xAC001000}, &error)) << error;
    EXPECT_EQ(native.rc->modules_installed, 1u);
    EXPECT_EQ(native.rc->translated_insns, 6u);  // the BRA's slot is folded
    for (int32_t budget : {1, 2, 7, 50, 333, 1000}) {
        interp.run(budget);
        native.run(budget);
        expect_same_state(interp, native);
    }
    EXPECT_EQ(native.peek(0x0C002000, 4), 5050u);
    EXPECT_EQ(native.cpu->interp_cycles, 0u);
    EXPECT_GT(native.cpu->block_cycles, 1000u);
}

TEST(RecompInvalidate, WritesKillOnlyModulesHoldingTheWrittenHalfwords) {
    struct write_case {
        const char* what;
        uint32_t address;
        uint32_t size;
        bool kills;
    };
    // Module: ADD R1,R2 at 0x0C000100, RTS at 0x0C000102, NOP slot at 0x0C000104.
    const write_case cases[] = {
        {"instruction", 0x0C000100, 2, true},
        {"odd byte of an instruction", 0x0C000103, 1, true},
        {"delay slot", 0x0C000104, 2, true},
        {"long ending in the module", 0x0C0000FE, 4, true},
        {"after the module", 0x0C000106, 2, false},
        {"before the module", 0x0C0000FC, 4, false},
        {"outside RAM", 0x00000100, 2, false},
    };
    for (const write_case& c : cases) {
        machine mach;
        mach.attach_recompiler();
        recompiler* rc = mach.rc;
        mach.load16(0x0C000100, {0x321C, 0x000B, 0x0009});
        std::string error;
        ASSERT_TRUE(recomp_translate_now(rc, {0x8C000100}, &error)) << error;
        ASSERT_EQ(rc->modules.size(), 1u);
        rc->ctx.exit_req = 0;
        recomp_invalidate(rc, c.address, c.size);
        EXPECT_EQ(rc->modules[0].valid, c.kills ? 0 : 1) << c.what;
        EXPECT_EQ(rc->ctx.exit_req, c.kills ? 1 : 0) << c.what;
        if (c.kills) {
            int32_t k;
            EXPECT_EQ(rc->dir[recomp_slot(rc, 0x0C000100)], 0u);
            EXPECT_EQ(rc->ents[1].vaddr, 1u);
            EXPECT_EQ(rc->codemap[0x100 / 2], 0);
            EXPECT_EQ(rc->codemap[0x104 / 2], 0);
            EXPECT_EQ(recomp_lookup(rc, 0x8C000100, &k), nullptr);
            EXPECT_EQ(rc->miss_queue.size(), 1u);
        }
    }
}

TEST(RecompInvalidate, LoopOverwritingItsOwnCodeReturnsAfterTheWrite) {
    // L: mov.w r1,@r2 (r2 = L + 2); add #1,r3; bra L; nop
    // The store turns "add #1,r3" into "add #2,r3" (r1 = 0x7302).
    const std::vector<uint16_t> code = {0x2211, 0x7301, 0xAFFC, 0x0009};
    machine interp, native;
    native.attach_recompiler();
    for (machine* m : {&interp, &native}) {
        m->load16(0x0C003000, code);
        m->cpu->regs.pc = 0x8C003000;
        m->cpu->regs.r[1] = 0x7302;
        m->cpu->regs.r[2] = 0x8C003002;
    }
    std::string error;
    ASSERT_TRUE(recomp_translate_now(native.rc, {0x8C003000}, &error)) << error;
    ASSERT_EQ(native.rc->modules.size(), 1u);

    // The first call into the module returns right after the store.
    native.cpu->regs.icount = 100;
    int32_t k = -1;
    sh3_block_fn fn = recomp_lookup(native.rc, 0x8C003000, &k);
    ASSERT_NE(fn, nullptr);
    fn(native.cpu.get(), &native.cpu->regs, k);
    EXPECT_EQ(native.cpu->regs.pc, 0x8C003002u);
    EXPECT_EQ(native.cpu->regs.icount, 99);
    EXPECT_EQ(native.cpu->regs.r[3], 0u);
    EXPECT_EQ(native.rc->modules[0].valid, 0);
    EXPECT_EQ(recomp_lookup(native.rc, 0x8C003002, &k), nullptr);
    EXPECT_EQ(native.rc->miss_queue, (std::vector<uint32_t>{0x8C003002}));

    // The interpreter runs the new code; the whole run equals the interpreter's.
    native.cpu->regs.icount = 0;
    interp.run(1);
    native.run(1000 - 1);
    interp.run(1000 - 1);
    expect_same_state(interp, native);
    EXPECT_EQ(native.cpu->regs.r[3], 400u);  // 200 passes of 5 cycles, each adding 2
}

// Translated code that rewrites a routine the interpreter runs from its
// decoded instructions (the routine is reached only through JSR @r8, so it
// stays untranslated, and its halfwords have no code count: the module
// stores straight into RAM). Every call returns what the last store wrote.
TEST(RecompHook, InterpretedRoutineRewrittenByTranslatedCodeRunsAsWritten) {
    machine m;
    m.attach_recompiler();
    m.attach_direct_path();
    m.load16(0x8C010000, {
        0xD807,  // mov.l routine,r8
        0xE2E0,  // mov #-32,r2
        0x4218,  // shll8 r2
        0x7202,  // add #2,r2: r2 = "mov #2,r0"
        0xE300,  // mov #0,r3
        0xE504,  // mov #4,r5
        0x480B,  // loop: jsr @r8
        0x0009,  // nop
        0x330C,  // add r0,r3
        0x2821,  // writer: mov.w r2,@r8
        0x4510,  // dt r5
        0x8FF9,  // bf/s loop
        0x7201,  // add #1,r2
        0xAFFE,  // halt: bra halt
        0x0009,  // nop
        0x0009,
        0x8C01, 0x0040,  // routine's address
    });
    m.load16(0x8C010040, {0xE001, 0x000B, 0x0009});  // routine: mov #1,r0; rts; nop
    m.cpu->regs.pc = 0x8C010000;
    std::string error;
    ASSERT_TRUE(recomp_translate_now(m.rc, {0x8C010012}, &error)) << error;
    ASSERT_NE(m.rc->dir[recomp_slot(m.rc, 0x0C010012)], 0u);
    ASSERT_EQ(m.rc->dir[recomp_slot(m.rc, 0x0C010040)], 0u);
    for (int32_t slice : {1, 5, 1000}) {
        SCOPED_TRACE(testing::Message() << "slices of " << slice);
        m.cpu->regs.pc = 0x8C010000;
        m.poke(0x8C010040, 2, 0xE001);
        sh3_code_changed(m.cpu.get());  // the host's own write
        m.cpu->block_cycles = 0;
        for (int n = 0; n < 2000 && m.cpu->regs.pc != 0x8C01001A && m.cpu->regs.pc != 0x8C01001C; n += slice) m.run(slice);
        EXPECT_EQ(m.cpu->regs.r[3], 1u + 2 + 3 + 4);
        EXPECT_GT(m.cpu->block_cycles, 0u);  // the stores ran translated
        EXPECT_EQ(m.rc->dir[recomp_slot(m.rc, 0x0C010040)], 0u);
    }
}

TEST(RecompRevalidate, KillsModulesWhoseCodeChangedAndAlwaysRequestsExit) {
    machine mach;
    mach.attach_recompiler();
    recompiler* rc = mach.rc;
    mach.load16(0x0C000100, {0x321C, 0x000B, 0x0009});
    mach.load16(0x0C000200, {0x331C, 0x000B, 0x0009});
    mach.load16(0x00000400, {0x341C, 0x000B, 0x0009});  // ROM
    std::string error;
    ASSERT_TRUE(recomp_translate_now(rc, {0x0C000100}, &error)) << error;
    ASSERT_TRUE(recomp_translate_now(rc, {0x0C000200}, &error)) << error;
    ASSERT_TRUE(recomp_translate_now(rc, {0xA0000400}, &error)) << error;
    ASSERT_EQ(rc->modules.size(), 3u);

    recomp_revalidate(rc);  // memory as translated
    EXPECT_EQ(rc->ctx.exit_req, 1);
    for (const native_module& mod : rc->modules) EXPECT_EQ(mod.valid, 1);

    // A state load changed the second module's delay slot and the ROM code.
    mach.poke(0x0C000204, 2, 0x6013);
    mach.poke(0x00000400, 2, 0x351C);
    rc->ctx.exit_req = 0;
    recomp_revalidate(rc);
    EXPECT_EQ(rc->ctx.exit_req, 1);
    EXPECT_EQ(rc->modules[0].valid, 1);
    EXPECT_EQ(rc->modules[1].valid, 0);
    EXPECT_EQ(rc->modules[2].valid, 0);
    EXPECT_EQ(rc->codemap[0x204 / 2], 0);
    int32_t k;
    EXPECT_NE(recomp_lookup(rc, 0x0C000100, &k), nullptr);
    EXPECT_EQ(recomp_lookup(rc, 0xA0000400, &k), nullptr);
}

TEST(RecompAliases, AlternatingAliasesDoNotTranslateWithoutEnd) {
    // The same routine entered alternately under 0x0C and 0x8C, with a
    // translation pass after every entry: at most one module per alias.
    machine mach;
    mach.attach_recompiler();
    recompiler* rc = mach.rc;
    mach.load16(0x0C000500, {0x7001, 0x000B, 0x0009});
    int32_t k;
    for (int round = 0; round < 20; round++) {
        for (uint32_t alias : {0x0C000500u, 0x8C000500u}) {
            if (!recomp_lookup(rc, alias, &k)) translate_misses(rc);
        }
    }
    EXPECT_LE(rc->modules.size(), 2u);
    EXPECT_LE(rc->codemap[0x500 / 2], 2);
    EXPECT_LE(rc->ents.size(), 5u);
    // Both aliases still behave: one translated, the other interpreted.
    machine interp;
    interp.load16(0x0C000500, {0x7001, 0x000B, 0x0009});
    for (machine* m : {&interp, &mach}) {
        m->cpu->regs.pc = 0x0C000500;
        m->cpu->regs.pr = 0x8C000500;
        m->run(40);
    }
    expect_same_state(interp, mach);
}

TEST(RecompReset, DropsEverythingButKeepsTheGeneratedCount) {
    machine mach;
    mach.attach_recompiler();
    recompiler* rc = mach.rc;
    mach.load16(0x0C000100, {0x321C, 0x000B, 0x0009});
    std::string error;
    ASSERT_TRUE(recomp_translate_now(rc, {0x0C000100}, &error)) << error;
    int32_t k;
    recomp_lookup(rc, 0x0C000300, &k);
    const uint32_t generated = rc->modules_generated;
    EXPECT_GE(generated, 1u);
    recomp_reset(rc);
    EXPECT_TRUE(rc->modules.empty());
    EXPECT_TRUE(rc->miss_queue.empty());
    EXPECT_EQ(rc->ents.size(), 1u);
    EXPECT_EQ(rc->ctx.ents, rc->ents.data());
    EXPECT_EQ(rc->modules_installed, 0u);
    EXPECT_EQ(rc->translated_insns, 0u);
    EXPECT_EQ(rc->modules_generated, generated);
    EXPECT_EQ(rc->codemap[0x100 / 2], 0);
    EXPECT_EQ(recomp_lookup(rc, 0x0C000100, &k), nullptr);
}


// Pages of `a` in memory (mincore), without touching any.
template <typename Array>
size_t resident_pages(const Array& a) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = a.size() * sizeof a.data()[0];
    std::vector<unsigned char> in((bytes + page - 1) / page);
    // mincore wants the page-aligned start of the array's first page.
    const uintptr_t start = reinterpret_cast<uintptr_t>(a.data()) & ~uintptr_t(page - 1);
    if (mincore(reinterpret_cast<void*>(start), bytes, in.data()) != 0) return SIZE_MAX;
    size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
}

// With the board's sizes the directory, slot states and code counts take
// some 58 MB. A board reset makes or zeroes them without touching their
// pages: before the game reaches any code none is in memory, and after play
// a reset gives back every page touched, at the same addresses.
TEST(RecompReset, TablesAreZeroedWithoutTouchingThem) {
    std::unique_ptr<uint64_t[]> rom(new uint64_t[0x400000 / 8]());
    std::unique_ptr<uint64_t[]> ram(new uint64_t[0x1000000 / 8]());
    const recomp_config config{rom.get(), 0x400000, ram.get(), 0x0C000000, 0x1000000, 0x0C002310};
    recompiler* rc = recomp_create();
    const uint32_t* first = nullptr;
    for (int reset = 0; reset < 2; reset++) {
        recomp_configure(rc, config);
        if (reset == 0) first = rc->dir.data();
        EXPECT_EQ(rc->dir.data(), first);
        ASSERT_EQ(rc->dir.size(), (0x400000u + 0x1000000u) / 2);
        EXPECT_EQ(resident_pages(rc->dir), 0u) << "reset " << reset;
        EXPECT_EQ(resident_pages(rc->slot_state), 0u) << "reset " << reset;
        EXPECT_EQ(resident_pages(rc->codemap), 0u) << "reset " << reset;
        EXPECT_EQ(rc->ctx.dir, first);
        EXPECT_EQ(rc->dir[0x200000], 0u);
        EXPECT_EQ(rc->slot_state[0x300000], SLOT_UNTOUCHED);
        EXPECT_EQ(rc->codemap[0x1234], 0);
        // Play: slots and counts in use.
        rc->dir[0x200000] = 5;
        rc->slot_state[0x300000] = SLOT_QUEUED;
        rc->codemap[0x1234] = 2;
    }
    recomp_destroy(rc);
}

}  // namespace
