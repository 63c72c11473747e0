// Differential test of whole programs: random SH-3 programs (ALU work,
// loads and stores, device accesses, reads of the idle-loop word, forward
// branches with and without delay slots, counted loops, calls through BSR
// and JSR, TRAPA, interrupts, and stores that patch the program's own
// code) and C kernels compiled for the SH-3 run on two CPUs from the same
// state and memory: one interprets everything, the other has the
// recompiler's lookup as its hook, with misses queued, the per-frame
// service compiling them on its worker, and code writes invalidating
// modules. Both get the same cycle budget per time slice and must agree
// after every slice (registers, host-side accesses in order) and at the
// end (RAM). The budgets vary from 1 cycle up, so the cycle count runs out
// at every position, in delay slots and at static exits. Every program
// runs twice: with memory reached through the handlers alone, and with
// the direct path to RAM and ROM, where the code between translated blocks
// runs from the interpreter's decoded instructions while the blocks patch
// it.
#include "recomp/decode_table.h"
#include "recomp/recomp.h"
#include "tests/recomp/support/rc_machine.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

namespace {

using rc_test::machine;

rc_test::layout test_layout() {
    rc_test::layout l;
    l.rom_size = 0x80000;
    l.ram_size = 0x200000;
    return l;
}

// ---- the comparison ----

struct pair_run {
    machine interp{test_layout()}, native{test_layout()};
    uint64_t slices = 0;

    explicit pair_run(bool direct) {
        native.attach_recompiler();
        if (direct) both([](machine& m) { m.attach_direct_path(); });
    }

    template <typename F>
    void both(F&& f) {
        f(interp);
        f(native);
    }

    // One time slice of `budget` cycles on both CPUs, then the comparison.
    void slice(int32_t budget) {
        both([](machine& m) { m.trace.clear(); });
        interp.run(budget);
        native.run(budget);
        slices++;
        const std::string diff = rc_test::regs_diff(interp.cpu->regs, native.cpu->regs);
        ASSERT_EQ(diff, "") << "slice " << slices << " budget " << budget;
        ASSERT_EQ(interp.trace.size(), native.trace.size()) << "slice " << slices;
        for (size_t i = 0; i < interp.trace.size(); i++)
            ASSERT_EQ(interp.trace[i], native.trace[i]) << "slice " << slices << ": "
                                                        << rc_test::describe(interp.trace[i]) << " vs "
                                                        << rc_test::describe(native.trace[i]);
        ASSERT_EQ(interp.cpu->exception_taken, native.cpu->exception_taken);
    }

    // The end of a frame: the previous job is finished and the service runs.
    void frame_end() {
        rc_test::wait_for_job(native.rc);
        std::string error;
        ASSERT_TRUE(recomp_service(native.rc, &error)) << error;
    }

    void expect_same_memory() { EXPECT_EQ(interp.ram, native.ram); }
    double native_share() const {
        const sh3_cpu* c = native.cpu.get();
        return (double)c->block_cycles / (double)(c->block_cycles + c->interp_cycles);
    }
};

// ---- random programs ----

// Register use: r0-r7 free for ALU work; r8, r9 and r11 data pointers (r9
// at the idle-loop word); r10 the address of subroutine 0; r12 loop counter; r13
// the patch site; r14 a device pointer; r15 the stack.
struct program_builder {
    std::mt19937_64& rng;
    uint32_t base;                  // address of the first instruction (as reached)
    std::vector<uint16_t> code;
    std::vector<std::pair<size_t, int>> calls;  // BSR positions and subroutine numbers
    std::vector<uint16_t> alu_ops, slot_ops;
    uint32_t patch_site = 0;

    explicit program_builder(std::mt19937_64& r, uint32_t b) : rng(r), base(b) {
        static const std::set<std::string> alu = {
            "ADD", "ADDC", "ADDI", "ADDV", "AND", "CLRMAC", "CLRS", "CLRT", "CMPEQ", "CMPGE", "CMPGT",
            "CMPHI", "CMPHS", "CMPPL", "CMPPZ", "CMPSTR", "DIV0S", "DIV0U", "DIV1", "DMULS", "DMULU",
            "DT", "EXTSB", "EXTSW", "EXTUB", "EXTUW", "MOV", "MOVI", "MOVT", "MULL", "MULS", "MULU",
            "NEG", "NEGC", "NOP", "NOT", "OR", "ROTCL", "ROTCR", "ROTL", "ROTR", "SETS", "SETT",
            "SHAD", "SHAL", "SHAR", "SHLD", "SHLL", "SHLL16", "SHLL2", "SHLL8", "SHLR", "SHLR16",
            "SHLR2", "SHLR8", "STSMACH", "STSMACL", "SUB", "SUBC", "SUBV", "SWAPB", "SWAPW", "TST",
            "XOR", "XTRCT", "LDSMACH", "LDSMACL", "STCGBR", "STSPR", "STSFPUL"};
        static const std::set<std::string> r0_imm = {"CMPIM", "TSTI", "ANDI", "XORI", "ORI"};
        recomp_fill_decode_table();
        for (uint32_t op = 0; op < 0xF000; op++) {
            const std::string name = handler_names[decode_table[op].handler];
            if (r0_imm.count(name) || (alu.count(name) && ((op >> 8) & 15) < 8)) alu_ops.push_back((uint16_t)op);
        }
        slot_ops = alu_ops;
    }

    uint32_t here() const { return base + 2 * (uint32_t)code.size(); }
    uint16_t alu() { return alu_ops[rng() % alu_ops.size()]; }
    uint32_t pick(uint32_t lo, uint32_t hi) { return lo + (uint32_t)(rng() % (hi - lo + 1)); }

    void memory_op() {
        static const uint32_t pointers[] = {8, 9, 11};
        const uint32_t p = pointers[rng() % 3], r = pick(0, 7), d = pick(0, 15);
        switch (rng() % 14) {
        case 0: code.push_back((uint16_t)(0x5000 | r << 8 | p << 4 | d)); break;              // mov.l @(d,Rp),Rr
        case 1: code.push_back((uint16_t)(0x1000 | p << 8 | pick(0, 15) << 4 | d)); break;    // mov.l Rm,@(d,Rp)
        case 2: code.push_back((uint16_t)(0x8000 | (rng() % 2) << 8 | p << 4 | d)); break;    // mov.b/w R0,@(d,Rp)
        case 3: code.push_back((uint16_t)(0x8400 | (rng() % 2) << 8 | p << 4 | d)); break;    // mov.b/w @(d,Rp),R0
        case 4: code.push_back((uint16_t)(0x2000 | p << 8 | pick(0, 7) << 4 | pick(0, 2))); break;  // mov.x Rm,@Rp
        case 5: code.push_back((uint16_t)(0x6000 | r << 8 | p << 4 | pick(0, 2))); break;     // mov.x @Rp,Rr
        case 6: code.push_back((uint16_t)(0xC000 | pick(0, 2) << 8 | pick(0, 255))); break;   // mov.x R0,@(d,GBR)
        case 7: code.push_back((uint16_t)(0xC400 | pick(0, 2) << 8 | pick(0, 255))); break;   // mov.x @(d,GBR),R0
        case 8: code.push_back((uint16_t)(0x401B | p << 8)); break;                           // tas.b @Rp
        case 9:                                                                               // push, pop
            code.push_back((uint16_t)(0x2F06 | pick(0, 7) << 4));
            code.push_back(alu());
            code.push_back((uint16_t)(0x60F6 | r << 8));
            break;
        case 10:  // mac.l / mac.w over two data areas
            code.push_back(0x6583);  // mov r8,r5
            code.push_back(0x66B3);  // mov r11,r6
            code.push_back(rng() % 2 ? 0x065F : 0x465F);
            break;
        case 11: code.push_back((uint16_t)(0x1E00 | pick(0, 7) << 4 | d)); break;  // mov.l Rm,@(d,r14): device
        case 12: code.push_back((uint16_t)(0x50E0 | r << 8 | d)); break;           // mov.l @(d,r14),Rr: device
        default: code.push_back((uint16_t)(0x5090 | r << 8 | pick(0, 1))); break;  // the idle-loop word
        }
    }

    void forward_branch() {
        const uint32_t k = pick(1, 4);
        switch (rng() % 5) {
        case 0: case 1:  // bt / bf over k instructions
            code.push_back((uint16_t)((rng() % 2 ? 0x8900 : 0x8B00) | (k - 1)));
            for (uint32_t i = 0; i < k; i++) code.push_back(alu());
            break;
        case 2: case 3:  // bt/s, bf/s with a slot
            code.push_back((uint16_t)((rng() % 2 ? 0x8D00 : 0x8F00) | k));
            code.push_back(alu());
            for (uint32_t i = 0; i < k; i++) code.push_back(alu());
            break;
        default:  // bra
            code.push_back((uint16_t)(0xA000 | k));
            code.push_back(alu());
            for (uint32_t i = 0; i < k; i++) code.push_back(alu());
            break;
        }
    }

    void loop() {
        code.push_back((uint16_t)(0xEC00 | pick(1, 20)));  // mov #n,r12
        const uint32_t top = here();
        const uint32_t body = pick(1, 6);
        for (uint32_t i = 0; i < body; i++) rng() % 3 ? code.push_back(alu()) : memory_op();
        code.push_back(0x4C10);  // dt r12
        const bool delayed = rng() % 2;
        const int32_t disp = ((int32_t)top - (int32_t)(here() + 4)) / 2;
        code.push_back((uint16_t)((delayed ? 0x8F00 : 0x8B00) | (disp & 0xFF)));
        if (delayed) code.push_back(alu());
    }

    void patch() {  // rewrite the patch site to add #x,r1
        code.push_back(0xE071);                                  // mov #0x71,r0
        code.push_back(0x4018);                                  // shll8 r0
        code.push_back((uint16_t)(0xCB00 | pick(0, 255)));        // or #x,r0
        code.push_back(0x81D0);                                  // mov.w r0,@(0,r13)
    }

    void call(int subroutines) {
        if (rng() % 3 == 0) {
            code.push_back(0x4A0B);  // jsr @r10
        } else {
            calls.push_back({code.size(), (int)(rng() % subroutines)});
            code.push_back(0xB000);  // bsr, fixed up below
        }
        code.push_back(alu());
    }

    // Body: the patch site first, then random items, then a branch back.
    void build(int items, int subroutines) {
        code.push_back(0x7001);  // patch site: add #1,r1
        patch_site = base;
        const uint32_t top = base;
        for (int i = 0; i < items; i++) {
            switch (rng() % 20) {
            case 0: case 1: case 2: case 3: case 4: case 5: code.push_back(alu()); break;
            case 6: case 7: case 8: case 9: memory_op(); break;
            case 10: case 11: case 12: forward_branch(); break;
            case 13: case 14: loop(); break;
            case 15: case 16: call(subroutines); break;
            case 17: code.push_back((uint16_t)(0xC300 | pick(0, 255))); break;  // trapa
            case 18: if (rng() % 4 == 0) patch(); else code.push_back(alu()); break;
            default: code.push_back(0x0009); break;
            }
        }
        const int32_t back = ((int32_t)top - (int32_t)(here() + 4)) / 2;
        code.push_back((uint16_t)(0xA000 | (back & 0xFFF)));
        code.push_back(alu());
        // Subroutines.
        std::vector<uint32_t> sub_at;
        for (int s = 0; s < subroutines; s++) {
            sub_at.push_back(here());
            const uint32_t n = pick(1, 8);
            for (uint32_t i = 0; i < n; i++) rng() % 4 ? code.push_back(alu()) : memory_op();
            if (rng() % 2) forward_branch();
            code.push_back(0x000B);  // rts
            code.push_back(alu());
        }
        for (const auto& c : calls) {
            const uint32_t from = base + 2 * (uint32_t)c.first;
            const int32_t disp = ((int32_t)sub_at[c.second] - (int32_t)(from + 4)) / 2;
            code[c.first] = (uint16_t)(0xB000 | (disp & 0xFFF));
        }
        subroutine0 = sub_at[0];
    }
    uint32_t subroutine0 = 0;
};

void run_random_program(uint64_t seed, bool direct) {
    SCOPED_TRACE(direct ? "direct path" : "handlers only");
    std::mt19937_64 rng(seed);
    pair_run run(direct);
    const bool in_rom = seed % 4 == 3;
    static const uint32_t ram_regions[] = {0x00000000, 0x80000000, 0xA0000000};
    const uint32_t base = in_rom ? (seed % 2 ? 0xA0001000 : 0x00001000)
                                 : ram_regions[seed % 3] | 0x0C010000;
    program_builder prog(rng, base);
    prog.build(250, 4);
    ASSERT_LT(prog.code.size() * 2, 0x1000u);

    const uint32_t vbr = 0x8C0F0000;
    const uint32_t handlers[] = {0x0100, 0x0600};
    S_ start{};
    start.pc = base;
    start.sr = 0x40000000 | (uint32_t)(rng() % 16) << 4;  // privileged, unblocked, random mask
    for (int i = 0; i < 8; i++) start.r[i] = (uint32_t)rng();
    start.r[8] = 0x8C040000;
    start.r[9] = 0xAC000000 + 0x2310;  // the idle-loop word
    start.r[10] = prog.subroutine0;
    start.r[11] = 0x0C050000;
    start.r[13] = prog.patch_site;
    start.r[14] = 0x10000000;
    start.r[15] = 0x8C080000;
    start.gbr = 0x8C060000;
    start.vbr = vbr;
    start.m_fpscr = 0x00040001;
    run.both([&](machine& m) {
        m.load16(base, prog.code);
        for (uint32_t h : handlers) m.load16(vbr + h, {0x002B, 0x0009});  // rte; nop
        for (uint32_t a = 0x0C040000; a < 0x0C070000; a += 4) m.poke(a, 4, (uint32_t)(a * 2654435761u));
        m.cpu->regs = start;
    });

    for (int frame = 0; frame < 48; frame++) {
        // Interrupt line 2 raised for some frames.
        const bool request = frame % 7 == 3 || frame % 11 == 5;
        run.both([&](machine& m) {
            if (request) sh3_request_exception(m.cpu.get(), 41);
            else sh3_withdraw_exception(m.cpu.get(), 41);
        });
        const int slices = 1 + (int)(rng() % 4);
        for (int s = 0; s < slices; s++) {
            const int32_t budget = rng() % 4 == 0 ? 1 + (int32_t)(rng() % 8) : 1 + (int32_t)(rng() % 1500);
            ASSERT_NO_FATAL_FAILURE(run.slice(budget)) << "seed " << seed;
        }
        ASSERT_NO_FATAL_FAILURE(run.frame_end());
    }
    run.expect_same_memory();
    // Most cycles ran translated, despite the patches killing modules.
    EXPECT_GT(run.native_share(), 0.4) << "seed " << seed;
}

// Seeds 3, 7, 11, ... put the program in ROM; the others in RAM under
// three region aliases. Three groups, so that CTest runs them side by side.
void run_seeds(uint64_t first, uint64_t last) {
    for (uint64_t seed = first; seed <= last; seed++) {
        if (seed % 4 == 3) continue;
        for (bool direct : {false, true}) ASSERT_NO_FATAL_FAILURE(run_random_program(seed, direct));
    }
}
TEST(DiffSequence, RandomProgramsInRamA) { run_seeds(1, 8); }
TEST(DiffSequence, RandomProgramsInRamB) { run_seeds(9, 16); }
TEST(DiffSequence, RandomProgramsInRamC) { run_seeds(17, 24); }

TEST(DiffSequence, RandomProgramsInRom) {
    for (uint64_t seed = 3; seed <= 24; seed += 4)
        for (bool direct : {false, true}) ASSERT_NO_FATAL_FAILURE(run_random_program(seed, direct));
}

// ---- C kernels compiled for the SH-3 ----

TEST(DiffSequence, CompiledCKernels) {
    for (const char* tool : {"sh4-linux-gnu-gcc", "sh4-linux-gnu-as", "sh4-linux-gnu-ld", "sh4-linux-gnu-objcopy"})
        if (!orb_test::have_program(tool)) GTEST_SKIP() << "no " << tool;
    orb_test::temp_dir dir;
    const std::string bin = dir.file("k.bin");
    ASSERT_EQ(orb_test::build_sh3_c(std::string(ORB_SOURCE_DIR) + "/tests/recomp/sh3_kernels.c", dir), "");
    const std::vector<uint8_t> image = orb_test::read_file(bin);
    ASSERT_FALSE(image.empty());
    ASSERT_LT(image.size(), 0x60000u);

    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct path" : "handlers only");
        pair_run run(direct);
        run.both([&](machine& m) {
            m.load(0x0C010000, image);
            m.cpu->regs.pc = 0x8C010000;
            m.cpu->regs.sr = 0x400000F0;
            m.cpu->regs.m_fpscr = 0x00040001;
        });
        std::mt19937_64 rng(99);
        // Runs until the kernels have reported their results and the program
        // idles in its final loop.
        bool done = false;
        for (int frame = 0; frame < 4000 && !done; frame++) {
            for (int s = 0; s < 4; s++) {
                const int32_t budget = rng() % 8 == 0 ? 1 + (int32_t)(rng() % 16) : 500 + (int32_t)(rng() % 4000);
                ASSERT_NO_FATAL_FAILURE(run.slice(budget));
                for (const rc_test::access& a : run.interp.trace)
                    if (a.kind == 'w' && a.address == 0x10000100) done = true;
            }
            ASSERT_NO_FATAL_FAILURE(run.frame_end());
        }
        ASSERT_TRUE(done) << "the kernels did not finish";
        run.expect_same_memory();
        EXPECT_GT(run.native_share(), 0.5);
    }
}

}  // namespace
