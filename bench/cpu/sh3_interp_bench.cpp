// Interpreter throughput: a loop of mixed ALU work, loads and stores in
// 16 MB of RAM reached through an address-space handler table, run by a
// loop that does per instruction what the CPU's run loop does (fetch,
// pc/delay-slot update, dispatch through the decode table, base cycle).
#include "cpu/sh3.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t RAM_BASE = 0x0C000000;
constexpr uint32_t RAM_SIZE = 16u << 20;

struct ram_space {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(RAM_SIZE);
};

inline bool in_ram(uint32_t a) { return (a & 0xFF000000u) == RAM_BASE; }

uint64_t ram_read8(void* u, uint32_t a) {
    return in_ram(a) ? static_cast<ram_space*>(u)->bytes[a & (RAM_SIZE - 1)] : 0;
}
uint64_t ram_read16(void* u, uint32_t a) {
    if (!in_ram(a)) return 0;
    uint16_t v;
    std::memcpy(&v, &static_cast<ram_space*>(u)->bytes[a & (RAM_SIZE - 2)], 2);
    return __builtin_bswap16(v);
}
uint64_t ram_read32(void* u, uint32_t a) {
    if (!in_ram(a)) return 0;
    uint32_t v;
    std::memcpy(&v, &static_cast<ram_space*>(u)->bytes[a & (RAM_SIZE - 4)], 4);
    return __builtin_bswap32(v);
}
uint64_t ram_read64(void*, uint32_t) { return 0; }
void ram_write8(void* u, uint32_t a, uint64_t d) {
    if (in_ram(a)) static_cast<ram_space*>(u)->bytes[a & (RAM_SIZE - 1)] = (uint8_t)d;
}
void ram_write16(void* u, uint32_t a, uint64_t d) {
    if (!in_ram(a)) return;
    const uint16_t v = __builtin_bswap16((uint16_t)d);
    std::memcpy(&static_cast<ram_space*>(u)->bytes[a & (RAM_SIZE - 2)], &v, 2);
}
void ram_write32(void* u, uint32_t a, uint64_t d) {
    if (!in_ram(a)) return;
    const uint32_t v = __builtin_bswap32((uint32_t)d);
    std::memcpy(&static_cast<ram_space*>(u)->bytes[a & (RAM_SIZE - 4)], &v, 4);
}
void ram_write64(void*, uint32_t, uint64_t) {}

// outer: mov r9,r1; mov r10,r6; mov r11,r7
// loop:  mov.l @r1+,r2; add r2,r3; xor r3,r4; shlr2 r4; mov.l r3,@r6;
//        add #4,r6; cmp/eq r2,r3; dt r7; bf/s loop; add #1,r8 (slot)
//        bra outer; nop (slot)
const uint16_t program[] = {0x6193, 0x66A3, 0x67B3, 0x6216, 0x332C, 0x243A, 0x4409, 0x2632,
                            0x7604, 0x3320, 0x4710, 0x8FF6, 0x7801, 0xAFF1, 0x0009};
constexpr uint32_t CODE = 0x8C001000;

void BM_InterpretMixedLoop(benchmark::State& state) {
    ram_space ram;
    for (size_t i = 0; i < sizeof program / sizeof program[0]; i++)
        ram_write16(&ram, (CODE & 0x1FFFFFFF) + 2 * i, program[i]);
    for (uint32_t i = 0; i < 4096; i++) ram_write32(&ram, 0x0C100000 + 4 * i, i * 2654435761u);

    auto cpu = std::make_unique<sh3_cpu>();
    cpu->program = {&ram, ram_read8, ram_read16, ram_read32, ram_read64,
                    ram_write8, ram_write16, ram_write32, ram_write64};
    S_& s = cpu->regs;
    s.pc = CODE;
    s.r[9] = 0x8C100000;   // source words
    s.r[10] = 0x8C200000;  // destination
    s.r[11] = 4096;        // words per pass

    int64_t instructions = 0;
    for (auto _ : state) {
        s.icount = 1000000;
        while (s.icount > 0) {
            s.m_ppc = s.pc & 0x1FFFFFFF;
            const uint16_t op = (uint16_t)cpu->program.read16(cpu->program.user, s.m_ppc);
            if (s.m_delay) {
                s.pc = s.m_delay;
                s.m_delay = 0;
            } else {
                s.pc += 2;
            }
            sh3_exec_opcode(cpu.get(), op);
            s.icount -= 1;
            instructions++;
        }
    }
    state.counters["instructions"] = benchmark::Counter((double)instructions, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(instructions);
    benchmark::DoNotOptimize(s.r[8]);
}
BENCHMARK(BM_InterpretMixedLoop);

}  // namespace
