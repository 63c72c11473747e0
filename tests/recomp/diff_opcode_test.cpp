// Differential test, one opcode at a time: every one of the 65,536
// opcodes is translated (4,096 per module, each at its own address with a
// delay-slot instruction after it) and entered from random register, SR
// and interrupt states through the CPU's hook, with the same cycle budget
// as an interpreter-only CPU given the same state and memory. After every
// run the register state and the ordered trace of host-side accesses must
// be equal; after every module the RAM images and the interrupt
// controller must be equal too. Budgets of 1 cycle isolate the opcode;
// longer budgets run its delay slot and exits into the code around it.
#include "recomp/decode_table.h"
#include "recomp/recomp.h"
#include "tests/recomp/support/rc_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using rc_test::machine;

constexpr uint32_t OPCODES_PER_MODULE = 4096;
constexpr int RUNS_PER_OPCODE = 3;

rc_test::layout test_layout() {
    rc_test::layout l;
    l.rom_size = 0x80000;
    l.ram_size = 0x200000;
    return l;
}

// Data pointers land in the first 512 KiB of RAM (holding the idle-loop
// word), never in the code at RAM offset 0x100000 and above.
constexpr uint32_t DATA_SIZE = 0x80000;

bool is_name(uint16_t opcode, const char* name) {
    return std::strcmp(handler_names[decode_table[opcode].handler], name) == 0;
}

// Opcodes that may stand in a delay slot here: no branch, no FPU (whose
// double-precision forms are fatal with odd registers after FPSCR.PR was
// set), no FPSCR load.
std::vector<uint16_t> slot_candidates() {
    recomp_fill_decode_table();
    std::vector<uint16_t> out;
    for (uint32_t op = 0; op < 0xF000; op++) {
        if (recomp_classify((uint16_t)op).kind != BRANCH_NONE) continue;
        if (is_name((uint16_t)op, "LDSFPSCR") || is_name((uint16_t)op, "LDSMFPSCR")) continue;
        out.push_back((uint16_t)op);
    }
    return out;
}

uint32_t region(std::mt19937_64& rng) {
    static const uint32_t regions[] = {0x00000000, 0x20000000, 0x80000000, 0xA0000000, 0xC0000000};
    return regions[rng() % 5];
}

uint32_t random_value(std::mt19937_64& rng, const machine& m) {
    uint32_t v;
    switch (rng() % 10) {
    case 0: case 1: case 2: case 3:  // pointer into the data area
        v = region(rng) | (m.lay.ram_base + 0x1000 + (uint32_t)(rng() % (DATA_SIZE - 0x2000)));
        break;
    case 4:  // near the idle-loop word
        v = region(rng) | (m.idle_addr() - 8 + (uint32_t)(rng() % 24));
        break;
    case 5:  // ROM, below the ROM code
        v = region(rng) | (uint32_t)(rng() % (m.lay.rom_size / 2));
        break;
    case 6:  // small numbers
        v = (uint32_t)((int32_t)(rng() % 33) - 16);
        break;
    default:
        v = (uint32_t)rng();
        break;
    }
    const uint32_t p = v & 0x1FFFFFFF;
    if (v < 0xE0000000u && m.in_ram(p) && p - m.lay.ram_base >= DATA_SIZE)
        v -= 0x100000;  // out of the code, into the data area
    if (v >= 0xE0000000u && v < 0xE4000000u) v ^= 0x10000000;  // no SH-4 store queue (fatal on the SH-3)
    return v;
}

void random_state(std::mt19937_64& rng, const machine& m, S_& s, uint32_t pc) {
    std::memset(&s, 0, sizeof s);
    s.pc = pc;
    s.pr = random_value(rng, m);
    s.sr = (uint32_t)rng() & SH3_SR_LDC_MASK;
    s.mach = random_value(rng, m);
    s.macl = random_value(rng, m);
    for (uint32_t& r : s.r) r = random_value(rng, m);
    s.ea = (uint32_t)rng();
    s.gbr = random_value(rng, m);
    s.vbr = random_value(rng, m) & ~3u;
    s.m_spc = random_value(rng, m);
    s.m_ssr = (uint32_t)rng() & SH3_SR_LDC_MASK;
    for (auto& bank : s.m_rbnk)
        for (uint32_t& r : bank) r = random_value(rng, m);
    s.m_sgr = random_value(rng, m);
    for (uint32_t& f : s.m_fr) f = (uint32_t)rng();
    for (uint32_t& f : s.m_xf) f = (uint32_t)rng();
    s.m_fpscr = (uint32_t)rng() & SH3_FPSCR_MASK & ~SH3_FPSCR_PR;
    s.m_fpu_sz = (s.m_fpscr & SH3_FPSCR_SZ) ? 1 : 0;
    s.m_fpul = (uint32_t)rng();
    s.m_dbr = random_value(rng, m);
    s.m_test_irq = rng() % 4 == 0;
}

struct harness {
    machine interp{test_layout()}, native{test_layout()};
    std::vector<uint16_t> slots = slot_candidates();
    std::vector<insn_record> records;  // of the current module
    uint64_t runs = 0, native_runs = 0;
    int reloads = 0;

    harness() { native.attach_recompiler(); }

    // Loads and translates the opcodes first .. first + count - 1 at base.
    void load_module(uint32_t first, uint32_t count, uint32_t base, std::mt19937_64& rng) {
        records.clear();
        for (uint32_t j = 0; j < count; j++) {
            const uint16_t op = (uint16_t)(first + j), slot = slots[rng() % slots.size()];
            const uint32_t a = base + 4 * j;
            for (machine* m : {&interp, &native}) m->load16(a, {op, slot});
            records.push_back(rc_test::make_record(a, op, slot));
        }
        ASSERT_EQ(rc_test::install_records(native.rc, native.text_config(), records), "");
    }

    void run_one(uint16_t op, uint32_t a, std::mt19937_64& rng, int32_t budget) {
        S_ start;
        random_state(rng, interp, start, a);
        const bool request = rng() % 3 == 0;
        for (machine* m : {&interp, &native}) {
            m->cpu->regs = start;
            m->cpu->request_flags[41] = request;
            m->cpu->regs.m_pending_irq = request;
            m->trace.clear();
        }
        const uint64_t native_before = native.cpu->block_cycles;
        interp.run(budget);
        native.run(budget);
        runs++;
        if (native.cpu->block_cycles != native_before) native_runs++;
        const std::string diff = rc_test::regs_diff(interp.cpu->regs, native.cpu->regs);
        ASSERT_EQ(diff, "") << std::hex << "opcode " << op << " (" << handler_names[decode_table[op].handler]
                            << ") at " << a << " budget " << std::dec << budget;
        ASSERT_EQ(interp.trace.size(), native.trace.size()) << std::hex << "opcode " << op;
        for (size_t i = 0; i < interp.trace.size(); i++)
            ASSERT_EQ(interp.trace[i], native.trace[i])
                << std::hex << "opcode " << op << ": " << rc_test::describe(interp.trace[i]) << " vs "
                << rc_test::describe(native.trace[i]);
        ASSERT_EQ(interp.cpu->exception_taken, native.cpu->exception_taken) << std::hex << "opcode " << op;
    }

    void run_range(uint32_t first, uint32_t last) {
        for (uint32_t start = first; start < last; start += OPCODES_PER_MODULE) {
            std::mt19937_64 rng(start * 7919 + 1);
            const uint32_t batch = start / OPCODES_PER_MODULE;
            // Alternate RAM and ROM, under varying region bits.
            const uint32_t alias = region(rng);
            const uint32_t base = batch % 2 ? alias | (0x40000 + (batch % 16) / 2 * 0x4000)
                                            : alias | (interp.lay.ram_base + 0x100000 + (batch % 16) / 2 * 0x4000);
            ASSERT_NO_FATAL_FAILURE(load_module(start, OPCODES_PER_MODULE, base, rng));
            for (uint32_t j = 0; j < OPCODES_PER_MODULE; j++) {
                const uint16_t op = (uint16_t)(start + j);
                const bool fpscr_load = is_name(op, "LDSFPSCR") || is_name(op, "LDSMFPSCR");
                for (int run = 0; run < RUNS_PER_OPCODE; run++) {
                    const int32_t budget = run == 0 || fpscr_load ? 1 : 2 + (int32_t)(rng() % 11);
                    ASSERT_NO_FATAL_FAILURE(run_one(op, base + 4 * j, rng, budget));
                    if (!native.rc->modules.back().valid) {
                        // A computed address hit the code: put it back and translate it again.
                        reloads++;
                        for (const insn_record& r : records)
                            for (machine* m : {&interp, &native}) m->load16(r.addr, {r.opcode, r.slot_opcode});
                        ASSERT_EQ(rc_test::install_records(native.rc, native.text_config(), records), "");
                    }
                }
            }
            ASSERT_EQ(interp.ram, native.ram) << "module at " << std::hex << base;
            ASSERT_EQ(std::memcmp(interp.cpu->request_flags, native.cpu->request_flags,
                                  sizeof interp.cpu->request_flags), 0);
            ASSERT_EQ(std::memcmp(interp.cpu->upper_regs, native.cpu->upper_regs,
                                  sizeof interp.cpu->upper_regs), 0);
        }
        // Every run entered translated code; stray writes into the code are rare.
        EXPECT_EQ(native_runs, runs);
        EXPECT_LE(reloads, 4);
    }
};

// Four ranges, so that CTest can run them side by side.
TEST(DiffOpcode, Opcodes0000To3FFF) { harness().run_range(0x0000, 0x4000); }
TEST(DiffOpcode, Opcodes4000To7FFF) { harness().run_range(0x4000, 0x8000); }
TEST(DiffOpcode, Opcodes8000ToBFFF) { harness().run_range(0x8000, 0xC000); }
TEST(DiffOpcode, OpcodesC000ToFFFF) { harness().run_range(0xC000, 0x10000); }

}  // namespace
