// The direct path to main RAM and the program ROM (sh3_fast_memory): a CPU
// with it must behave exactly as one that sends every access through the
// board's handlers, and the handlers must still see what the board has to
// see: every access outside RAM and ROM, every data read of the idle-loop
// word, every write to a RAM halfword with translated code, and ROM writes.
//
// The machine keeps ROM and RAM in the board's emulated-word layout with
// handlers that decode as the board's memory map does and log every call.
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_test_support.h"
#include "tests/support/fixture.h"
#include "tests/support/word_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using sh3_test::access;

constexpr uint32_t ROM_SIZE = 0x80000;
constexpr uint32_t RAM_BASE = 0x0C000000;
constexpr uint32_t RAM_SIZE = 0x200000;

uint64_t size_mask(int size) { return size == 8 ? ~0ull : (1ull << (8 * size)) - 1; }

using orb_test::image_get;
using orb_test::image_put;

// An item's offset aligned down to its size, as the board's lanes are.
uint32_t aligned(uint32_t o, int size) { return o & ~(uint32_t)(size - 1); }

// What a device answers: a function of the address and size only.
uint64_t device_value(uint32_t address, int size) {
    uint64_t h = (uint64_t)address * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    return (h + (uint64_t)size) & size_mask(size);
}

struct machine {
    std::vector<uint64_t> rom = std::vector<uint64_t>(ROM_SIZE / 8);
    std::vector<uint64_t> ram = std::vector<uint64_t>(RAM_SIZE / 8);
    std::vector<uint8_t> counts = std::vector<uint8_t>(RAM_SIZE / 2);  // code counts per halfword
    const uint8_t* codemap = nullptr;
    uint32_t idle_word = 0;
    std::unique_ptr<sh3_cpu> cpu{new sh3_cpu()};
    std::vector<access> log;  // every handler call

    explicit machine(bool direct) {
        sh3_init(cpu.get());
        cpu->program = {this, read_fn<1>, read_fn<2>, read_fn<4>, read_fn<8>,
                        write_fn<1>, write_fn<2>, write_fn<4>, write_fn<8>};
        sh3_default_priorities(cpu.get());
        if (direct) {
            cpu->fast.rom = rom.data();
            cpu->fast.rom_size = ROM_SIZE;
            cpu->fast.ram = ram.data();
            cpu->fast.ram_base = RAM_BASE;
            cpu->fast.ram_size = RAM_SIZE;
            cpu->fast.codemap = &codemap;
        }
        S_& s = cpu->regs;
        s.sr = 0x400000F0;
        s.m_fpscr = 0x00040001;
    }
    void set_idle_word(uint32_t address) {
        idle_word = address;
        if (cpu->fast.ram) cpu->fast.idle_word = address;
    }

    static bool in_ram(uint32_t a) { return a - RAM_BASE < RAM_SIZE; }
    static bool in_rom(uint32_t a) { return a < ROM_SIZE; }

    template <int Size>
    static uint64_t read_fn(void* user, uint32_t a) {
        auto* m = static_cast<machine*>(user);
        const uint64_t v = in_ram(a) ? image_get(m->ram, aligned(a - RAM_BASE, Size), Size)
                           : in_rom(a) ? image_get(m->rom, aligned(a, Size), Size)
                                       : device_value(a, Size);
        m->log.push_back({'r', Size, a, v});
        return v;
    }
    template <int Size>
    static void write_fn(void* user, uint32_t a, uint64_t d) {
        auto* m = static_cast<machine*>(user);
        m->log.push_back({'w', Size, a, d & size_mask(Size)});
        if (in_ram(a)) image_put(m->ram, aligned(a - RAM_BASE, Size), Size, d);
    }

    // True when a write of `size` at folded address a covers a halfword
    // with translated code, as the board tests it.
    bool code_write(uint32_t a, int size) const {
        if (!codemap) return false;
        const uint32_t o = (a - RAM_BASE) & ~(uint32_t)(size - 1);
        for (int h = 0; h < size; h += 2)
            if (codemap[(o + (uint32_t)h) / 2]) return true;
        return false;
    }
    // The handler calls that a CPU with the direct path still makes, out of
    // the calls of a CPU without it.
    std::vector<access> still_handled() const {
        std::vector<access> out;
        for (const access& a : log) {
            const bool ram = in_ram(a.address), rom = in_rom(a.address);
            if ((!ram && !rom) || (a.kind == 'w' && rom) ||
                (a.kind == 'r' && ram && (a.address & ~7u) == idle_word) ||
                (a.kind == 'w' && ram && code_write(a.address, a.size)))
                out.push_back(a);
        }
        return out;
    }

    void load(uint32_t address, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); i++) {
            const uint32_t a = (address + (uint32_t)i) & 0x1FFFFFFF;
            if (in_ram(a)) image_put(ram, a - RAM_BASE, 1, bytes[i]);
            else image_put(rom, a, 1, bytes[i]);
        }
    }
    void code(uint32_t address, const std::vector<uint16_t>& ops) {
        std::vector<uint8_t> bytes;
        for (uint16_t op : ops) {
            bytes.push_back((uint8_t)(op >> 8));
            bytes.push_back((uint8_t)op);
        }
        load(address, bytes);
    }
    void run(int32_t budget) {
        cpu->regs.icount = budget;
        sh3_run_slice(cpu.get());
    }
};

std::string diff_logs(const std::vector<access>& want, const std::vector<access>& got) {
    std::string out;
    for (size_t i = 0; i < std::max(want.size(), got.size()); i++) {
        const std::string w = i < want.size() ? sh3_test::to_string(want[i]) : "-";
        const std::string g = i < got.size() ? sh3_test::to_string(got[i]) : "-";
        if (w != g) out += "  #" + std::to_string(i) + " want " + w + ", got " + g + "\n";
    }
    return out;
}

// ---- single accesses ----

// Each case runs a few instructions from RAM (or ROM) on a CPU with the
// direct path and lists the handler calls it must make.
struct access_case {
    const char* what;
    uint32_t code_at;
    std::vector<uint16_t> code;
    uint32_t r1;                 // the address register
    std::vector<access> handled;
};

TEST(FastMemory, HandlersSeeWhatTheBoardMustSee) {
    const uint32_t idle = RAM_BASE + 0x2310;
    const uint32_t counted = RAM_BASE + 0x4002;  // a halfword with translated code
    const std::vector<access_case> cases = {
        {"RAM reads and writes through a P2 address", 0x8C001000,
         {0x6212, 0x2122, 0x6210, 0x2120, 0x6211, 0x2121}, 0xAC008000, {}},
        {"ROM reads and a literal pool in RAM", 0x8C001000, {0x6212, 0x6211, 0x6210, 0xD201}, 0x00001000, {}},
        {"ROM writes go to the handlers", 0x8C001000, {0x2122, 0x2120}, 0xA0000100,
         {{'w', 4, 0x00000100, 0}, {'w', 1, 0x00000100, 0}}},
        {"idle-word reads of every width", 0x8C001000, {0x6212, 0x6211, 0x6210}, idle + 4,
         {{'r', 4, idle + 4, 0}, {'r', 2, idle + 4, 0}, {'r', 1, idle + 4, 0}}},
        {"reads next to the idle word", 0x8C001000, {0x6212, 0x5213}, idle - 4, {}},
        {"writes to counted code", 0x8C001000, {0x2121, 0x2122, 0x2120}, counted,
         {{'w', 2, counted, 0}, {'w', 4, counted, 0}, {'w', 1, counted, 0}}},
        {"a long write whose second halfword is counted", 0x8C001000, {0x2122}, counted - 2,
         {{'w', 4, counted - 2, 0}}},
        {"writes beside counted code", 0x8C001000, {0x2121, 0x2120}, counted + 2, {}},
        {"on-chip and device addresses", 0x8C001000, {0x6212, 0x2122}, 0xFFFFFF00,
         {{'r', 4, 0xFFFFFF00, device_value(0xFFFFFF00, 4)}, {'w', 4, 0xFFFFFF00, 0}}},
        {"an address past RAM", 0x8C001000, {0x6212}, RAM_BASE + RAM_SIZE,
         {{'r', 4, RAM_BASE + RAM_SIZE, device_value(RAM_BASE + RAM_SIZE, 4)}}},
        {"code in ROM", 0xA0000200, {0x6212, 0x2122}, 0x8C008000, {}},
    };
    for (const access_case& c : cases) {
        SCOPED_TRACE(c.what);
        machine m(true), ref(false);
        for (machine* x : {&m, &ref}) {
            x->counts[(counted - RAM_BASE) / 2] = 1;
            x->codemap = x->counts.data();
            x->set_idle_word(idle);
            for (uint32_t a = 0; a < 0x10000; a += 4) {
                image_put(x->rom, a, 4, a * 2654435761u);
                image_put(x->ram, a, 4, ~a * 40503u);
            }
            x->code(c.code_at, c.code);
            x->cpu->regs.pc = c.code_at;
            x->cpu->regs.r[1] = c.r1;
            x->cpu->regs.r[2] = 0x12345678;
            x->log.clear();
            x->run((int32_t)c.code.size());
        }
        // Register and memory results agree with the all-handler CPU.
        for (int i = 0; i < 16; i++) EXPECT_EQ(m.cpu->regs.r[i], ref.cpu->regs.r[i]) << "r" << i;
        EXPECT_EQ(m.cpu->regs.pc, ref.cpu->regs.pc);
        EXPECT_EQ(m.ram, ref.ram);
        // Data stored to the handlers is the register value (ignored above).
        std::vector<access> got = m.log;
        for (access& a : got)
            if (a.kind == 'w') a.data = 0;
        for (access& a : got)
            if (a.kind == 'r' && (a.address & ~7u) == idle) a.data = 0;
        EXPECT_EQ(diff_logs(c.handled, got), "");
    }
}

// Without a code-count pointer, or while it is null, every RAM write is direct.
TEST(FastMemory, NoCodeCountsMeansDirectWrites) {
    for (bool attached : {false, true}) {
        machine m(true);
        if (!attached) m.cpu->fast.codemap = nullptr;
        m.codemap = nullptr;  // the board's pointer: no recompiler
        m.code(0x8C001000, {0x2122, 0x2121, 0x2120});
        m.cpu->regs.pc = 0x8C001000;
        m.cpu->regs.r[1] = 0x8C004000;
        m.cpu->regs.r[2] = 0xCAFEF00D;
        m.run(3);
        EXPECT_TRUE(m.log.empty());
        EXPECT_EQ(image_get(m.ram, 0x4000, 4), 0x0D0DF00Du);
    }
}

// Fetching: no handler call from RAM or ROM, and a jump out of both
// fetches through the handlers; a store into the next instruction is seen
// by its fetch.
TEST(FastMemory, FetchesAndSelfModifyingCode) {
    machine m(true);
    // mov.w r0,@(2,r2)... : r2 = the next instruction's address; the
    // stored 0xE17B (mov #123,r1) replaces the NOP that follows.
    m.code(0x8C001000, {0x8121, 0x0009, 0x0009, 0x0009});
    m.cpu->regs.pc = 0x8C001000;
    m.cpu->regs.r[0] = 0xE17B;
    m.cpu->regs.r[2] = 0x8C001000;
    m.run(2);
    EXPECT_TRUE(m.log.empty());
    EXPECT_EQ(m.cpu->regs.r[1], 123u);

    m.cpu->regs.pc = 0x10000000;  // a device window: fetched through read16
    m.run(1);
    ASSERT_GE(m.log.size(), 1u);
    EXPECT_EQ(sh3_test::to_string(m.log[0]), sh3_test::to_string({'r', 2, 0x10000000, device_value(0x10000000, 2)}));
}

// ---- whole programs ----

// The C kernels of the recompiler's tests, compiled for the SH-3, on two
// CPUs from the same state: handlers only, and the direct path with the
// idle-loop word on a variable that the kernels read and write all the
// time and every seventh RAM halfword counted as code. After every time
// slice the registers agree and the second CPU's handler calls are
// exactly the first one's minus those the direct path serves.
TEST(FastMemory, CompiledKernelsAgreeWithTheHandlers) {
    for (const char* tool : {"sh4-linux-gnu-gcc", "sh4-linux-gnu-as", "sh4-linux-gnu-ld", "sh4-linux-gnu-objcopy",
                             "sh4-linux-gnu-nm"})
        if (!orb_test::have_program(tool)) GTEST_SKIP() << "no " << tool;
    orb_test::temp_dir dir;
    const std::string bin = dir.file("k.bin");
    ASSERT_EQ(orb_test::build_sh3_c(std::string(ORB_SOURCE_DIR) + "/tests/recomp/sh3_kernels.c", dir), "");
    const std::string nm =
        "sh4-linux-gnu-nm " + dir.file("k.elf") + " | sed -n 's/ [bBdD] seed$//p' > " + dir.file("seed.txt");
    ASSERT_EQ(orb_test::run_command(nm), 0) << nm;
    const std::vector<uint8_t> image = orb_test::read_file(bin);
    const std::vector<uint8_t> seed_text = orb_test::read_file(dir.file("seed.txt"));
    ASSERT_FALSE(image.empty());
    ASSERT_FALSE(seed_text.empty());
    const uint32_t seed = (uint32_t)std::stoul(std::string(seed_text.begin(), seed_text.end()), nullptr, 16);

    machine ref(false), fast(true);
    for (machine* x : {&ref, &fast}) {
        x->load(0x0C010000, image);
        for (size_t h = 0; h < x->counts.size(); h += 7) x->counts[h] = 1;
        x->codemap = x->counts.data();
        x->set_idle_word((seed & 0x1FFFFFFF) & ~7u);
        x->cpu->regs.pc = 0x8C010000;
    }
    std::mt19937 rng(7);
    bool done = false;
    for (int slice = 0; slice < 200000 && !done; slice++) {
        const int32_t budget = rng() % 8 == 0 ? 1 + (int32_t)(rng() % 4) : 1 + (int32_t)(rng() % 5000);
        ref.log.clear();
        fast.log.clear();
        ref.run(budget);
        fast.run(budget);
        ASSERT_EQ(0, std::memcmp(&ref.cpu->regs, &fast.cpu->regs, sizeof(S_))) << "slice " << slice;
        ASSERT_EQ(diff_logs(ref.still_handled(), fast.log), "") << "slice " << slice;
        for (const access& a : ref.log)
            if (a.kind == 'w' && a.address == 0x10000100) done = true;
    }
    ASSERT_TRUE(done) << "the kernels did not finish";
    EXPECT_EQ(ref.ram, fast.ram);
}

}  // namespace
