#include "bench/cpu/program_machine.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace sh3_bench {

const char* const program_names[] = {"crc", "sort", "matrix", "recursive", "memmove", "large"};
const int program_count = sizeof program_names / sizeof program_names[0];

std::string program_bin(const std::string& name) { return std::string(ORB_BENCH_PROGRAM_DIR) + "/" + name + ".bin"; }
std::string program_elf(const std::string& name) { return std::string(ORB_BENCH_PROGRAM_DIR) + "/" + name + ".elf"; }

namespace {

constexpr uint32_t ROM_SIZE = 4u << 20;
constexpr uint32_t RAM_BASE = 0x0C000000;
constexpr uint32_t RAM_SIZE = 16u << 20;
constexpr uint32_t CACHE_BASE = 0xF0000000;
constexpr uint32_t CACHE_SIZE = 16u << 20;
// The idle-loop word and its polling loop: no program here polls it, but
// every read of main RAM is checked against it, as on the board.
constexpr uint32_t IDLE_WORD = RAM_BASE + 0x00FFFF00;
constexpr uint32_t IDLE_PC = 0x00000100;
// A 32-bit write here performs the system call numbered by the data, with
// the arguments in R4 to R6 and the result in R0.
constexpr uint32_t SYSCALL_PORT = 0x10000000;

constexpr uint32_t LOAD_ADDRESS = 0x0C010000;
constexpr uint32_t VBR = 0x0C000000;
constexpr uint32_t STACK_TOP = 0x0CF00000;

// At VBR + 0x100, the TRAPA vector: mov.l r1,@-r15; mov.l port,r1;
// mov.l r3,@r1; mov.l @r15+,r1; rte; nop; port: .long SYSCALL_PORT.
const uint16_t trap_handler[] = {0x2F16, 0xD102, 0x2132, 0x61F6, 0x002B, 0x0009, 0x1000, 0x0000};

int lane_shift(uint32_t a, int size) {
    switch (size) {
    case 1: return (7 - (int)(a & 7)) * 8;
    case 2: return (3 - (int)((a >> 1) & 3)) * 16;
    case 4: return (1 - (int)((a >> 2) & 1)) * 32;
    default: return 0;
    }
}
uint64_t lane_mask(int size) { return size == 8 ? ~0ull : (1ull << (8 * size)) - 1; }

void syscall(machine* m, uint32_t number) {
    S_& s = m->cpu->regs;
    if (number == 4) {  // write(fd, buffer, length)
        for (uint32_t i = 0; i < s.r[6]; i++) m->output += (char)m->peek(s.r[5] + i, 1);
        s.r[0] = s.r[6];
    } else if (number == 1) {  // exit(status)
        m->exited = true;
        s.icount = 0;  // ends the time slice after this instruction
    } else {
        s.r[0] = (uint32_t)-38;  // ENOSYS
    }
}

template <int Size>
uint64_t space_read(void* user, uint32_t a) {
    auto* m = static_cast<machine*>(user);
    const int shift = lane_shift(a, Size);
    if (a <= ROM_SIZE - 1) return m->rom[a / 8] >> shift;
    if (a - CACHE_BASE < CACHE_SIZE) return m->cache[(a & (CACHE_SIZE - 8)) / 8] >> shift;
    if (a - RAM_BASE < RAM_SIZE) {
        if ((a & ~7u) == IDLE_WORD && ((m->cpu->regs.pc & 0x1FFFFFFF) - IDLE_PC) <= 2) m->cpu->regs.icount = 0;
        return m->ram[(a & (RAM_SIZE - 8)) / 8] >> shift;
    }
    return 0;
}

template <int Size>
void space_write(void* user, uint32_t a, uint64_t d) {
    auto* m = static_cast<machine*>(user);
    const int shift = lane_shift(a, Size);
    const uint64_t mask = lane_mask(Size) << shift;
    uint64_t* word = nullptr;
    if ((a & 0xFF000000u) == RAM_BASE) word = &m->ram[(a & (RAM_SIZE - 8)) / 8];
    else if (a < ROM_SIZE) return;
    else if ((a & 0xFF000000u) == CACHE_BASE) word = &m->cache[(a & (CACHE_SIZE - 8)) / 8];
    if (word) {
        *word = (*word & ~mask) | ((d << shift) & mask);
        return;
    }
    if (Size == 4 && a == SYSCALL_PORT) syscall(m, (uint32_t)d);
}

uint64_t no_read(void*, uint32_t) { return 0; }
void no_write(void*, uint32_t, uint64_t) {}

}  // namespace

machine::machine(const std::vector<uint8_t>& image, uint32_t reps)
    : rom(ROM_SIZE / 8), ram(RAM_SIZE / 8), cache(CACHE_SIZE / 8), cpu(new sh3_cpu()) {
    sh3_init(cpu.get());
    cpu->program = {this, space_read<1>, space_read<2>, space_read<4>, space_read<8>,
                    space_write<1>, space_write<2>, space_write<4>, space_write<8>};
    cpu->io = {this, no_read, no_read, no_read, no_read, no_write, no_write, no_write, no_write};
    sh3_default_priorities(cpu.get());
    attach_fast_memory();

    for (size_t i = 0; i < image.size(); i++) poke(LOAD_ADDRESS + (uint32_t)i, 1, image[i]);
    for (size_t i = 0; i < sizeof trap_handler / 2; i++) poke(VBR + 0x100 + 2 * (uint32_t)i, 2, trap_handler[i]);

    // The initial stack: argc, argv[0], argv[1], null, an empty environment,
    // then the strings.
    const std::string count = std::to_string(reps);
    const uint32_t sp = STACK_TOP - 256, strings = sp + 32;
    poke(sp, 4, 2);
    poke(sp + 4, 4, strings);
    poke(sp + 8, 4, strings + 8);
    poke(sp + 12, 4, 0);
    poke(sp + 16, 4, 0);
    for (size_t i = 0; i < 6; i++) poke(strings + (uint32_t)i, 1, (uint8_t)"bench"[i]);
    for (size_t i = 0; i <= count.size(); i++) poke(strings + 8 + (uint32_t)i, 1, (uint8_t)count.c_str()[i]);

    S_& s = cpu->regs;
    s.pc = LOAD_ADDRESS;
    s.sr = 0x600000F0;  // privileged, bank 1, interrupts masked
    s.r[15] = sp;
    s.vbr = VBR;
    s.m_fpscr = 0x00040001;
}

// The board's fast path to main RAM and the program ROM: host images in
// the emulated-word layout, with the idle-loop word left to the handlers.
void machine::attach_fast_memory() {
    cpu->fast.rom = rom.data();
    cpu->fast.rom_size = ROM_SIZE;
    cpu->fast.ram = ram.data();
    cpu->fast.ram_base = RAM_BASE;
    cpu->fast.ram_size = RAM_SIZE;
    cpu->fast.idle_word = IDLE_WORD;
}

bool machine::run(int32_t slice, uint64_t max_slices) {
    for (uint64_t n = 0; n < max_slices && !exited; n++) {
        cpu->regs.icount = slice;
        sh3_run_slice(cpu.get());
    }
    return exited;
}

uint64_t machine::count_instructions() {
    uint64_t n = 0;
    while (!exited) {
        cpu->regs.icount = 1;
        sh3_run_slice(cpu.get());
        n++;
    }
    return n;
}

uint32_t machine::peek(uint32_t address, int size) const {
    const uint32_t a = address & 0x1FFFFFFFu;
    const std::vector<uint64_t>& img = a - RAM_BASE < RAM_SIZE ? ram : rom;
    const uint32_t o = a - RAM_BASE < RAM_SIZE ? a - RAM_BASE : a;
    if (&img == &rom && o >= ROM_SIZE) return 0;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(img.data());
    uint32_t v = 0;
    for (int i = 0; i < size; i++) v = (v << 8) | b[(o + (uint32_t)i) ^ 7];
    return v;
}

void machine::poke(uint32_t address, int size, uint32_t value) {
    const uint32_t a = address & 0x1FFFFFFFu;
    if (a - RAM_BASE >= RAM_SIZE) return;
    uint8_t* b = reinterpret_cast<uint8_t*>(ram.data());
    for (int i = size - 1; i >= 0; i--, value >>= 8) b[(a - RAM_BASE + (uint32_t)i) ^ 7] = (uint8_t)value;
}

instruction_count count_program(const std::vector<uint8_t>& image) {
    machine one(image, 1), two(image, 2);
    const uint64_t n1 = one.count_instructions(), n2 = two.count_instructions();
    instruction_count c;
    c.per_rep = n2 - n1;
    c.fixed = n1 - c.per_rep;
    return c;
}

std::vector<uint8_t> read_image(const std::string& name) {
    std::ifstream in(program_bin(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace sh3_bench
