// Code that changes under the interpreter: whatever rewrites an
// instruction in main RAM (a store of the program itself through any
// mirror, a store that the board's handlers take, the DMA controller, a
// state load, translated code while the native-code hook is installed,
// the host before a reset or sh3_code_changed), the CPU must run the new
// instruction the next time it gets there.
//
// Every case runs the same program on a CPU with the direct path to RAM
// and ROM and on one that reaches memory only through the handlers, in
// time slices of several lengths, without the native-code hook, with one
// that never finds code and with one whose blocks run the stores and
// write main RAM as translated code does; the registers agree after every
// slice, RAM agrees at the end, and the results are the ones the
// program's rewrites call for.
#include "core/exec_unit.h"
#include "core/scheduler.h"
#include "core/state.h"
#include "cpu/sh3.h"
#include "tests/support/fixture.h"
#include "tests/support/word_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t RAM_BASE = 0x0C000000, RAM_SIZE = 0x100000, ROM_SIZE = 0x1000;
constexpr uint32_t ORG = 0x8C010000;  // where the programs are linked
constexpr int32_t SLICES[] = {1, 7, 100000};

// The native-code hook the CPUs run with.
enum class hook_kind {
    none,
    never_finds,   // installed, with no code to give
    store_blocks,  // a block at every store (see store_block)
};
constexpr hook_kind HOOKS[] = {hook_kind::none, hook_kind::never_finds, hook_kind::store_blocks};
const char* hook_name(hook_kind h) {
    return h == hook_kind::none ? "no hook" : h == hook_kind::never_finds ? "a hook that never finds code"
                                                                         : "store blocks";
}

// An SH-3 program assembled at test time, and its symbols.
struct program {
    std::vector<uint8_t> bytes;
    std::map<std::string, uint32_t> at;
};

// Replaces every "{KEY}" of the source.
std::string fill(std::string s, const std::map<std::string, std::string>& values) {
    for (const auto& kv : values)
        for (size_t p; (p = s.find("{" + kv.first + "}")) != std::string::npos;)
            s.replace(p, kv.first.size() + 2, kv.second);
    return s;
}

// Unless told otherwise, a program without a `halt` loop of its own
// starts with one.
program assemble(std::string source, uint32_t org = ORG, bool halt_loop = true) {
    if (halt_loop && source.find("halt:") == std::string::npos) source = "halt: bra halt; nop\n" + source;
    program p;
    orb_test::temp_dir dir;
    const std::vector<uint8_t> text(source.begin(), source.end());
    orb_test::write_file(dir.file("p.s"), text);
    char base[16];
    std::snprintf(base, sizeof base, "0x%08X", org);
    const std::string log = " 2>>" + dir.file("log");
    const std::string steps[] = {
        "sh4-linux-gnu-as --big --isa=sh3 -o " + dir.file("p.o") + " " + dir.file("p.s") + log,
        "sh4-linux-gnu-ld -EB -Ttext=" + std::string(base) + " -e 0 -o " + dir.file("p.elf") + " " +
            dir.file("p.o") + log,
        "sh4-linux-gnu-objcopy -O binary -j .text " + dir.file("p.elf") + " " + dir.file("p.bin") + log,
        "sh4-linux-gnu-nm " + dir.file("p.elf") + " > " + dir.file("p.sym") + log,
    };
    for (const std::string& step : steps) {
        if (orb_test::run_command(step) != 0) {
            const std::vector<uint8_t> why = orb_test::read_file(dir.file("log"));
            ADD_FAILURE() << step << "\n" << std::string(why.begin(), why.end());
            return p;
        }
    }
    p.bytes = orb_test::read_file(dir.file("p.bin"));
    const std::vector<uint8_t> sym = orb_test::read_file(dir.file("p.sym"));
    std::istringstream lines(std::string(sym.begin(), sym.end()));
    std::string address, kind, name;
    while (lines >> address >> kind >> name) p.at[name] = (uint32_t)std::stoul(address, nullptr, 16);
    return p;
}

bool have_tools() {
    for (const char* tool : {"sh4-linux-gnu-as", "sh4-linux-gnu-ld", "sh4-linux-gnu-objcopy", "sh4-linux-gnu-nm"})
        if (!orb_test::have_program(tool)) return false;
    return true;
}

using orb_test::image_get;
using orb_test::image_put;

// RAM at 0x0C000000, a small ROM at 0 and the on-chip lower register
// block (the DMA controller), with the scheduler the CPU's timers need.
struct machine {
    std::vector<uint64_t> rom = std::vector<uint64_t>(ROM_SIZE / 8);
    std::vector<uint64_t> ram = std::vector<uint64_t>(RAM_SIZE / 8);
    std::vector<uint8_t> counts = std::vector<uint8_t>(RAM_SIZE / 2);  // code counts per halfword
    const uint8_t* codemap = nullptr;
    int handled_ram_writes = 0;
    emu_scheduler sched;
    exec_unit unit;
    std::unique_ptr<sh3_cpu> cpu{new sh3_cpu()};

    explicit machine(bool direct) {
        emu_sched_init(&sched);
        exec_unit_init(&unit, &sched, "maincpu", 102400000);
        sh3_init(cpu.get());
        cpu->unit = &unit;
        cpu->program = {this, read_fn<1>, read_fn<2>, read_fn<4>, read_fn<8>,
                        write_fn<1>, write_fn<2>, write_fn<4>, write_fn<8>};
        const int32_t md[8] = {0, 0, 0, 0, 0, 1, 0, 1};
        for (int i = 0; i < 8; i++) cpu->md[i] = md[i];
        cpu->input_clock = 102400000;
        sh3_start(cpu.get());
        sh3_reset(cpu.get());
        if (direct) {
            cpu->fast.rom = rom.data();
            cpu->fast.rom_size = ROM_SIZE;
            cpu->fast.ram = ram.data();
            cpu->fast.ram_base = RAM_BASE;
            cpu->fast.ram_size = RAM_SIZE;
            cpu->fast.codemap = &codemap;
        }
    }

    static bool in_ram(uint32_t a) { return a - RAM_BASE < RAM_SIZE; }
    static bool in_lower(uint32_t a) { return a - 0x04000000u < 0x4000; }
    static uint32_t lane_shift(uint32_t a, int size) { return (uint32_t)(4 - size - (int)(a & 3)) * 8; }
    static uint32_t lane_mask(int size) { return size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1; }

    template <int Size>
    static uint64_t read_fn(void* user, uint32_t a) {
        auto* m = static_cast<machine*>(user);
        if (in_ram(a)) return image_get(m->ram, (a - RAM_BASE) & ~(uint32_t)(Size - 1), Size);
        if (a < ROM_SIZE) return image_get(m->rom, a & ~(uint32_t)(Size - 1), Size);
        if (in_lower(a) && Size <= 4)
            return (sh3_lower_read(m->cpu.get(), (a - 0x04000000u) / 4, lane_mask(Size) << lane_shift(a, Size)) >>
                    lane_shift(a, Size)) & lane_mask(Size);
        return 0;
    }
    template <int Size>
    static void write_fn(void* user, uint32_t a, uint64_t d) {
        auto* m = static_cast<machine*>(user);
        if (in_ram(a)) {
            image_put(m->ram, (a - RAM_BASE) & ~(uint32_t)(Size - 1), Size, d);
            m->handled_ram_writes++;
        } else if (in_lower(a) && Size <= 4) {
            sh3_lower_write(m->cpu.get(), (a - 0x04000000u) / 4, (uint32_t)(d & lane_mask(Size)) << lane_shift(a, Size),
                            lane_mask(Size) << lane_shift(a, Size));
        }
    }

    void load(const program& p, uint32_t org = ORG) {
        for (size_t i = 0; i < p.bytes.size(); i++) {
            const uint32_t a = (org + (uint32_t)i) & 0x1FFFFFFF;
            if (in_ram(a)) image_put(ram, a - RAM_BASE, 1, p.bytes[i]);
            else image_put(rom, a, 1, p.bytes[i]);
        }
        cpu->regs.pc = p.at.at("main");
    }
    void run(int32_t cycles) {
        cpu->regs.icount = cycles;
        sh3_run_slice(cpu.get());
    }

    // ---- the native-code hook ----

    std::vector<uint32_t> asked;  // every PC the hook was asked for, in order
    bool blocks = false;          // stores run as blocks

    void install(hook_kind h) {
        cpu->block_lookup = h == hook_kind::none ? nullptr : lookup;
        cpu->block_context = this;
        blocks = h == hook_kind::store_blocks;
    }

    // The opcode at a folded address, from the images.
    uint16_t opcode_at(uint32_t a) const {
        if (in_ram(a)) return (uint16_t)image_get(ram, a - RAM_BASE, 2);
        return a < ROM_SIZE ? (uint16_t)image_get(rom, a, 2) : 0;
    }

    static bool is_store(uint16_t op) {
        const std::string name = sh3_handler_name(op);
        for (const char* s : {"MOVBS", "MOVWS", "MOVLS", "MOVBM", "MOVWM", "MOVLM"})
            if (name.compare(0, 5, s) == 0) return true;
        return false;
    }

    static sh3_block_fn lookup(void* context, uint32_t pc, int32_t* entry) {
        auto* m = static_cast<machine*>(context);
        m->asked.push_back(pc);
        if (!m->blocks || (pc & 1) || !is_store(m->opcode_at(pc & 0x1FFFFFFF))) return nullptr;
        *entry = 0;
        return store_block;
    }

    // A translated block as far as the interpreter can tell: it runs the
    // instruction at pc (and the delay slot of a delayed branch) with every
    // step the run loop makes, interrupts included, but its stores into
    // main RAM skip the interpreter's marks, as translated code's do.
    static void store_block(sh3_cpu* cpu, S_* s, int32_t) {
        std::vector<uint8_t> marks(cpu->decoded_ram, cpu->decoded_ram + SH3_DECODED_RAM_MARKS);
        std::memset(cpu->decoded_ram, 0, SH3_DECODED_RAM_MARKS);
        do {
            s->m_ppc = s->pc & 0x1FFFFFFF;
            const uint16_t op = (uint16_t)cpu->program.read16(cpu->program.user, s->m_ppc);
            if (s->m_delay) {
                s->pc = s->m_delay;
                s->m_delay = 0;
            } else {
                s->pc += 2;
            }
            sh3_exec_opcode(cpu, op);
            if (s->m_test_irq && !s->m_delay) {
                cpu->exception_taken = 0;
                const int source = sh3_select_interrupt(cpu);
                if (source >= 0) sh3_take_interrupt(cpu, "", source);
            }
            s->icount -= 1;
        } while (s->icount > 0 && s->m_delay);
        std::memcpy(cpu->decoded_ram, marks.data(), SH3_DECODED_RAM_MARKS);
    }
};

// The registers that differ, as " name a vs b".
std::string register_diff(const S_& a, const S_& b) {
    const std::vector<std::pair<std::string, uint32_t S_::*>> named = {
        {"pc", &S_::pc}, {"sr", &S_::sr}, {"pr", &S_::pr}, {"mach", &S_::mach}, {"macl", &S_::macl},
        {"m_delay", &S_::m_delay}};
    std::ostringstream out;
    out << std::hex;
    for (int i = 0; i < 16; i++)
        if (a.r[i] != b.r[i]) out << " r" << std::dec << i << std::hex << " " << a.r[i] << " vs " << b.r[i];
    for (const auto& n : named)
        if (a.*n.second != b.*n.second) out << " " << n.first << " " << a.*n.second << " vs " << b.*n.second;
    if (a.icount != b.icount) out << " icount " << std::dec << a.icount << " vs " << b.icount;
    return out.str();
}

// The same program on a CPU with the direct path (`fast`) and one without.
struct twin {
    machine fast{true}, slow{false};
    machine* both[2] = {&fast, &slow};

    void load(const program& p, uint32_t org = ORG) {
        for (machine* m : both) m->load(p, org);
    }
    void install(hook_kind h) {
        for (machine* m : both) m->install(h);
    }
    // Runs both in slices of `slice` cycles until they reach the `halt`
    // loop; the registers agree after every slice and RAM at the end.
    // `between` acts on each before every slice. Returns false (after a
    // failure) when they went apart or never got there.
    bool run_to(uint32_t halt, int32_t slice, const std::function<void(machine&)>& between = nullptr) {
        for (int32_t spent = 0;; spent += slice) {
            const uint32_t pc = fast.cpu->regs.pc & 0x1FFFFFFF;
            if (pc == (halt & 0x1FFFFFFF) || pc == (halt & 0x1FFFFFFF) + 2) break;
            if (spent >= std::max(20000, 4 * slice)) {  // a sleeping CPU spends a whole slice
                ADD_FAILURE() << "the program did not reach its halt loop";
                return false;
            }
            for (machine* m : both) {
                if (between) between(*m);
                m->run(slice);
            }
            const std::string diff = register_diff(fast.cpu->regs, slow.cpu->regs);
            if (!diff.empty()) {
                ADD_FAILURE() << "after " << spent + slice << " cycles:" << diff;
                return false;
            }
        }
        EXPECT_TRUE(fast.ram == slow.ram);
        return true;
    }
    // Both CPUs' registers hold `want`.
    void expect(int reg, uint32_t want) {
        for (machine* m : both) EXPECT_EQ(m->cpu->regs.r[reg], want) << "r" << reg;
    }
};

// A program run on both CPUs: the registers it must leave, and how many
// RAM writes the direct CPU must hand to the board's handlers.
struct rewrite_case {
    std::string what;
    std::string source;
    std::vector<std::pair<int, uint32_t>> want;  // register, value
    int handled = 0;
    bool counted = false;  // the routine's halfwords hold translated code
};

void run_cases(const std::vector<rewrite_case>& cases) {
    for (const rewrite_case& c : cases) {
        SCOPED_TRACE(c.what);
        const program p = assemble(c.source);
        if (p.bytes.empty()) continue;
        for (hook_kind hook : HOOKS) {
            for (int32_t slice : SLICES) {
                SCOPED_TRACE(testing::Message() << hook_name(hook) << ", slices of " << slice);
                twin m;
                m.install(hook);
                m.load(p);
                if (c.counted) {
                    const uint32_t routine = (p.at.at("routine") & 0x1FFFFFFF) - RAM_BASE;
                    for (machine* x : m.both) {
                        for (uint32_t h = 0; h < 6; h += 2) x->counts[(routine + h) / 2] = 1;
                        x->codemap = x->counts.data();
                    }
                }
                if (!m.run_to(p.at.at("halt"), slice)) break;
                for (const auto& w : c.want) m.expect(w.first, w.second);
                EXPECT_EQ(m.fast.handled_ram_writes, c.handled);
            }
        }
    }
}

// ---- a store rewrites the instruction right after it ----

// Three rounds: each stores "mov #k,r0" over the instruction at `next`,
// which the round before ran as "mov #k-1,r0"; r3 sums what ran. A long
// store also rewrites the instruction after it ("add #k,r4", a nop before
// the first round); with the other stores that one is "add r0,r4".
const char* const NEXT_INSTRUCTION = R"(
main:   mov.w   ins_mov,r2      ! r2: "mov #1,r0"
        mov.w   ins_add,r6      ! r6: "add #1,r4"
        mov.l   a_next,r1
        mov     #0,r3
        mov     #0,r4
        mov     #3,r5
        bra     loop; nop
        .align  2
a_next: .long   next + {OFF}
ins_mov: mov    #1,r0
ins_add: add    #1,r4
        .align  2
loop:   {STORE}
next:   mov     #0x55,r0
        {SECOND}
        add     r0,r3
        add     #1,r2
        add     #1,r6
        dt      r5
        bf      loop
        bra     halt; nop
)";

TEST(Sh3CodeChange, StoreRewritesTheNextInstruction) {
    if (!have_tools()) GTEST_SKIP() << "no SH cross binutils";
    const std::vector<std::pair<int, uint32_t>> want = {{0, 3}, {3, 1 + 2 + 3}, {4, 1 + 2 + 3}};
    run_cases({
        {"word", fill(NEXT_INSTRUCTION, {{"OFF", "0"}, {"STORE", "mov.w r2,@r1"}, {"SECOND", "add r0,r4"}}), want},
        {"byte: the immediate only",
         fill(NEXT_INSTRUCTION, {{"OFF", "1"}, {"STORE", "mov.b r2,@r1"}, {"SECOND", "add r0,r4"}}), want},
        {"long: this and the next instruction",
         fill(NEXT_INSTRUCTION, {{"OFF", "0"}, {"STORE", "mov r2,r7; shll16 r7; or r6,r7; mov.l r7,@r1"},
                                 {"SECOND", "nop"}}),
         want},
    });
}

// ---- a routine rewritten between calls ----

// The caller stores "mov #k,r0" over the routine's first instruction
// through one mirror and calls it through another, four times; r3 sums
// what the calls returned. With code counts on the routine the direct
// path refuses the stores and the board's write handler makes them.
const char* const BETWEEN_CALLS = R"(
main:   mov.l   a_run,r8        ! the routine as it is called
        mov.l   a_write,r9      ! and as the caller writes it
        mov.w   ins,r2          ! "mov #1,r0"
        mov     #0,r3
        mov     #4,r5
loop:   {STORE}
        jsr     @r8; nop
        add     r0,r3
        dt      r5
        bf/s    loop
        add     #1,r2
        bra     halt; nop
        .align  2
a_run:  .long   routine - 0x8C000000 + {RUN}
a_write: .long  routine - 0x8C000000 + {WRITE} + {OFF}
ins:    mov     #1,r0
        .org    0x1000
routine: mov    #0x55,r0; rts; nop
)";

TEST(Sh3CodeChange, RoutineRewrittenBetweenCalls) {
    if (!have_tools()) GTEST_SKIP() << "no SH cross binutils";
    auto source = [](const char* run, const char* write, bool byte) {
        return fill(BETWEEN_CALLS, {{"RUN", run}, {"WRITE", write}, {"OFF", byte ? "1" : "0"},
                                    {"STORE", byte ? "mov.b r2,@r9" : "mov.w r2,@r9"}});
    };
    const std::vector<std::pair<int, uint32_t>> want = {{3, 1 + 2 + 3 + 4}};
    run_cases({
        {"run from P1, written through P2", source("0x8C000000", "0xAC000000", false), want},
        {"run from P2, byte written through U0", source("0xAC000000", "0x0C000000", true), want},
        {"run from U0, written through P1", source("0x0C000000", "0x8C000000", false), want},
        {"written through the board's handlers", source("0x8C000000", "0xAC000000", false), want, 4, true},
        {"byte written through the board's handlers", source("0x8C000000", "0x8C000000", true), want, 4, true},
    });
}

// ---- delayed branches, page boundaries, the DMA controller ----

TEST(Sh3CodeChange, DelaySlotsPageBoundariesAndDma) {
    if (!have_tools()) GTEST_SKIP() << "no SH cross binutils";
    run_cases({
        // Three rounds. A store rewrites the delay slot of a BRA ("mov
        // #k,r0"); the delay slot of a JMP rewrites the instruction at the
        // jump's target ("mov #k,r1"), which runs right after it.
        {"a delay slot and a branch target", R"(
main:   mov.l   a_slot,r10
        mov.l   a_target,r11
        mov.w   ins0,r2         ! "mov #1,r0"
        mov.w   ins1,r6         ! "mov #1,r1"
        mov     #0,r3
        mov     #0,r4
        mov     #3,r5
        bra     loop; nop
        .align  2
a_slot: .long   slot
a_target: .long target
ins0:   mov     #1,r0
ins1:   mov     #1,r1
loop:   mov.w   r2,@r10         ! rewrites the slot below
        bra     over
slot:   mov     #0x55,r0
        nop
over:   add     r0,r3
        jmp     @r11
        mov.w   r6,@r11         ! rewrites the jump's target
        bra     halt; nop       ! never runs
target: mov     #0x55,r1
        add     r1,r4
        add     #1,r2
        dt      r5
        bf/s    loop
        add     #1,r6
        bra     halt; nop
)", {{3, 1 + 2 + 3}, {4, 1 + 2 + 3}}},
        // Three rounds of a loop that runs from one 4 KB page into the
        // next: the last instruction of the first page rewrites the first
        // of the next ("mov #k,r0"), and a BRA at the end of the second
        // page has its delay slot, rewritten at the top of the loop ("mov
        // #k,r1"), on the third.
        {"a 4 KB page boundary", R"(
main:   mov.l   a_page1,r9
        mov.l   a_page2,r10
        mov.w   ins0,r2         ! "mov #1,r0"
        mov.w   ins1,r6         ! "mov #1,r1"
        mov     #0,r3
        mov     #0,r4
        mov     #3,r5
        bra     loop; nop
        .align  2
a_page1: .long  page1           ! ORG + 0x1000
a_page2: .long  page2           ! ORG + 0x2000
ins0:   mov     #1,r0
ins1:   mov     #1,r1
        .org    0xFFA
loop:   mov.w   r6,@r10         ! rewrites the slot at the start of the third page
        nop
        mov.w   r2,@r9          ! the last halfword of the first page
page1:  mov     #0x55,r0
        add     r0,r3
        bra     far
        add     #1,r2
back:   add     r1,r4
        dt      r5
        bf/s    loop
        add     #1,r6
halt:   bra     halt; nop
        .org    0x1FFE
far:    bra     back
page2:  mov     #0x55,r1
)", {{3, 1 + 2 + 3}, {4, 1 + 2 + 3}, {9, ORG + 0x1000}, {10, ORG + 0x2000}}},
        // The routine returns 1; DMA channel 0 then copies a routine
        // returning 2 over it, and later one returning 4. The copies go
        // through the board's write handlers on both CPUs.
        {"code copied by the DMA controller", R"(
main:   mov.l   a_routine,r8
        mov     #0,r3
        jsr     @r8; nop
        add     r0,r3
        mov.l   a_src2,r4
        bsr     dma_copy; nop
        jsr     @r8; nop
        add     r0,r3
        mov.l   a_src4,r4
        bsr     dma_copy; nop
        jsr     @r8; nop
        add     r0,r3
        bra     halt; nop
! Copies the two longwords at r4 over the routine (channel 0, auto request).
dma_copy:
        mov.l   a_sar0,r1
        mov     #0,r0
        mov.l   r0,@(12,r1)     ! CHCR0: the last copy's channel stops
        mov.l   r4,@r1          ! SAR0
        mov.l   r8,@(4,r1)      ! DAR0
        mov     #2,r0
        mov.l   r0,@(8,r1)      ! DMATCR0
        mov.l   a_dmaor,r2
        mov     #1,r0
        mov.w   r0,@r2          ! DMAOR: DME
        mov.l   chcr_val,r0
        rts
        mov.l   r0,@(12,r1)     ! CHCR0: DE, longwords, both addresses step up
        .align  2
a_routine: .long routine
a_src2: .long   src2
a_src4: .long   src4
a_sar0: .long   0x04000020
a_dmaor: .long  0x04000060
chcr_val: .long 0x00005411
routine: mov    #1,r0; rts; nop; nop
src2:   mov     #2,r0; rts; nop; nop
src4:   mov     #4,r0; rts; nop; nop
)", {{3, 1 + 2 + 4}}, 4},
    });
}

// ---- a state load, and the host's writes before a reset ----

// The routine returns what its first instruction says; the program calls
// it, rewrites it to return 2 and calls it again. After a run, the state
// saved at the start (with RAM as it was) runs the routine as loaded
// again; then the host writes "mov #5,r0" into RAM, resets, and the reset
// code in ROM enters the program anew.
TEST(Sh3CodeChange, StateLoadAndResetRunTheCodeInRam) {
    if (!have_tools()) GTEST_SKIP() << "no SH cross binutils";
    const program p = assemble(R"(
main:   mov.l   a_routine,r8
        mov.w   ins,r2          ! "mov #2,r0"
        mov     #0,r3
        jsr     @r8; nop
        add     r0,r3
        mov.w   r2,@r8
        jsr     @r8; nop
        add     r0,r3
        bra     halt; nop
        .align  2
a_routine: .long routine
ins:    mov     #2,r0
        .align  2
routine: mov    #1,r0; rts; nop
)");
    ASSERT_FALSE(p.bytes.empty());
    char entry[16];
    std::snprintf(entry, sizeof entry, "0x%08X", p.at.at("main"));
    const program reset_code = assemble(fill(R"(
main:   bra     start; nop
        .long   0x8C0F0000      ! the stack pointer that reset loads
start:  mov.l   entry,r0
        jmp     @r0; nop
        .align  2
entry:  .long   {ENTRY}
)", {{"ENTRY", entry}}), 0xA0000000, false);
    ASSERT_FALSE(reset_code.bytes.empty());
    const uint32_t routine = (p.at.at("routine") & 0x1FFFFFFF) - RAM_BASE;
    for (hook_kind hook : HOOKS) {
        for (int32_t slice : SLICES) {
            SCOPED_TRACE(testing::Message() << hook_name(hook) << ", slices of " << slice);
            twin m;
            m.install(hook);
            m.load(reset_code, 0xA0000000);
            m.load(p);
            std::vector<uint8_t> saved[2];
            const std::vector<uint64_t> ram = m.fast.ram;
            for (int i = 0; i < 2; i++) {
                state_buffer buf;
                sh3_save_state(m.both[i]->cpu.get(), &buf);
                saved[i] = buf.data;
            }
            ASSERT_TRUE(m.run_to(p.at.at("halt"), slice));
            m.expect(3, 1 + 2);

            for (int i = 0; i < 2; i++) {
                state_reader rd = state_reader_make(saved[i].data(), saved[i].size());
                sh3_load_state(m.both[i]->cpu.get(), &rd);
                ASSERT_EQ(rd.failed, 0);
                std::copy(ram.begin(), ram.end(), m.both[i]->ram.begin());  // the image the CPU points at
            }
            ASSERT_TRUE(m.run_to(p.at.at("halt"), slice));
            m.expect(3, 1 + 2);

            for (machine* x : m.both) {
                image_put(x->ram, routine, 2, 0xE005);  // mov #5,r0
                sh3_reset(x->cpu.get());
            }
            ASSERT_TRUE(m.run_to(p.at.at("halt"), slice));
            m.expect(3, 5 + 2);
            m.expect(15, 0x8C0F0000);
        }
    }
}

// ---- code changed around the interpreter ----

// The native-code hook, installed but with no code to give: everything
// still runs on the interpreter, as the steps between translated blocks do.
sh3_block_fn no_blocks(void*, uint32_t, int32_t*) { return nullptr; }

// Main RAM rewritten while the hook is installed (as translated code
// writes it, without the interpreter's marks), and by the host, which then
// says so: back on the interpreter alone, the new routine runs.
TEST(Sh3CodeChange, CodeWrittenAroundTheInterpreterRunsAsWritten) {
    if (!have_tools()) GTEST_SKIP() << "no SH cross binutils";
    const program p = assemble(R"(
main:   mov.l   a_routine,r8
        mov     #0,r3
        jsr     @r8; nop
        add     r0,r3
        bra     halt; nop
        .align  2
a_routine: .long routine
routine: mov    #1,r0; rts; nop
)");
    ASSERT_FALSE(p.bytes.empty());
    const uint32_t routine = (p.at.at("routine") & 0x1FFFFFFF) - RAM_BASE;
    const auto restart = [&](twin& m) {
        for (machine* x : m.both) {
            x->cpu->regs.pc = p.at.at("main");
            x->cpu->regs.m_delay = 0;
        }
    };
    for (int32_t slice : SLICES) {
        SCOPED_TRACE(testing::Message() << "slices of " << slice);
        twin m;
        m.load(p);
        ASSERT_TRUE(m.run_to(p.at.at("halt"), slice));
        m.expect(3, 1);

        for (machine* x : m.both) {
            x->cpu->block_lookup = no_blocks;
            x->run(20);
            image_put(x->ram, routine, 2, 0xE005);  // mov #5,r0
            x->run(20);
            x->cpu->block_lookup = nullptr;
        }
        restart(m);
        ASSERT_TRUE(m.run_to(p.at.at("halt"), slice));
        m.expect(3, 5);

        for (machine* x : m.both) {
            image_put(x->ram, routine, 2, 0xE007);  // mov #7,r0
            sh3_code_changed(x->cpu.get());
        }
        restart(m);
        ASSERT_TRUE(m.run_to(p.at.at("halt"), slice));
        m.expect(3, 7);
    }
}

// ---- translated code around the interpreter ----

// The routine returns what its first instruction says. The interpreter
// runs it, a block (the store) rewrites it past the interpreter's marks,
// and the interpreter runs it again, four times: every call returns what
// the last store wrote.
TEST(Sh3CodeChange, BlockWritingOverInterpretedCodeIsSeenAfterwards) {
    if (!have_tools()) GTEST_SKIP() << "no SH cross binutils";
    const program p = assemble(R"(
main:   mov.l   a_routine,r8
        mov.w   ins,r2          ! "mov #2,r0"
        mov     #0,r3
        mov     #4,r5
loop:   jsr     @r8; nop
        add     r0,r3
        mov.w   r2,@r8          ! a block
        dt      r5
        bf/s    loop
        add     #1,r2
        bra     halt; nop
        .align  2
a_routine: .long routine
ins:    mov     #2,r0
        .align  2
routine: mov    #1,r0; rts; nop
)");
    ASSERT_FALSE(p.bytes.empty());
    for (int32_t slice : SLICES) {
        SCOPED_TRACE(testing::Message() << "slices of " << slice);
        machine m(true);
        m.install(hook_kind::store_blocks);
        m.load(p);
        for (int spent = 0; spent < 2000 && (m.cpu->regs.pc & 0x1FFFFFFF) != (p.at.at("halt") & 0x1FFFFFFF); spent += slice)
            m.run(slice);
        EXPECT_EQ(m.cpu->regs.r[3], 1u + 2 + 3 + 4);
        EXPECT_EQ(m.cpu->block_cycles, 4u);  // the four stores ran as blocks
        EXPECT_EQ(m.handled_ram_writes, 0);  // all of them straight into RAM
    }
}

// The hook is asked at every boundary where no delayed branch is pending,
// and only there, in the same order whether the instructions run from the
// decoded loop (the direct path) or one at a time through the handlers:
// across delayed branches, taken branches, interrupts accepted after a
// store through the board's handlers, after a delay slot and after LDC to
// SR, a SLEEP woken by an interrupt, and code rewritten by the program
// (and, with store blocks, by blocks).
TEST(Sh3CodeChange, HookIsAskedAtTheSameBoundariesOnEveryPath) {
    if (!have_tools()) GTEST_SKIP() << "no SH cross binutils";
    const program p = assemble(R"(
main:   mov.l   a_vbr,r0
        ldc     r0,vbr
        mov.l   a_iprc,r1
        mov     #0,r0
        mov.l   r0,@r1          ! IRQ2 (held by the host) at level 0
        mov.l   sr_open,r0
        ldc     r0,sr           ! unblocked, mask 0, bank 1
        mov.w   level5,r2
        mov     #0,r3
        mov     #0,r4
        mov.l   r2,@r1          ! IRQ2 at level 5: accepted after this store
        add     #1,r3
        bra     over
        mov.l   r2,@r1          ! in a delay slot: accepted at the target
        nop
over:   add     #1,r3
        mov.l   sr_closed,r0
        ldc     r0,sr           ! mask 15
        mov.l   r2,@r1          ! level 5, masked
        mov.l   sr_open,r0
        ldc     r0,sr           ! accepted after the LDC
        add     #1,r3
        mov.l   a_next,r6
        mov.w   ins_mov,r7      ! "mov #1,r0"
        mov     #3,r5
loop:   mov.w   r7,@r6          ! rewrites the next instruction
next:   mov     #0x55,r0
        add     r0,r3
        dt      r5
        bf/s    loop
        add     #1,r7
        sleep                   ! until the host raises IRQ2's level
        add     #1,r3
        bra     halt; nop
        .align  2
a_vbr:  .long   vbr
a_iprc: .long   0x04000014
a_next: .long   next
sr_open: .long  0x60000000
sr_closed: .long 0x600000F0
level5: .word   0x0500
ins_mov: mov    #1,r0
        .align  8
vbr:    .org    vbr + 0x600
        mov     #0,r0
        mov.l   r0,@r1          ! IRQ2 back to level 0
        add     #1,r4
        rte
        nop
)");
    ASSERT_FALSE(p.bytes.empty());
    const uint32_t handler = p.at.at("vbr") + 0x600;
    // Raises IRQ2's level while the CPU sleeps.
    const auto wake = [](machine& x) {
        if (x.cpu->regs.sleep_mode == 1 && x.cpu->iprc == 0) sh3_lower_write(x.cpu.get(), 5, 0x0500, 0xFFFFFFFF);
    };
    for (hook_kind hook : {hook_kind::never_finds, hook_kind::store_blocks}) {
        for (int32_t slice : SLICES) {
            SCOPED_TRACE(testing::Message() << hook_name(hook) << ", slices of " << slice);
            twin m;
            m.install(hook);
            m.load(p);
            for (machine* x : m.both) sh3_set_input(x->cpu.get(), 2, 1);
            ASSERT_TRUE(m.run_to(p.at.at("halt"), slice, wake));
            m.expect(3, 3 + 1 + 2 + 3 + 1);
            m.expect(4, 4);  // four interrupts
            EXPECT_EQ(std::count(m.fast.asked.begin(), m.fast.asked.end(), handler), 4);
            EXPECT_EQ(std::count(m.fast.asked.begin(), m.fast.asked.end(), handler + 8), 0);  // the RTE's slot
            EXPECT_EQ(m.fast.asked, m.slow.asked);
            if (m.fast.asked != m.slow.asked) {
                size_t i = 0;
                while (i < m.fast.asked.size() && i < m.slow.asked.size() && m.fast.asked[i] == m.slow.asked[i]) i++;
                ADD_FAILURE() << "first difference at call " << i << " of " << m.fast.asked.size() << " and "
                              << m.slow.asked.size();
            }
        }
    }
}

}  // namespace
