// Test-side helpers for the SH-3 interpreter: a big-endian RAM that backs
// the program space and can log every data access, a CPU on top of it,
// and a single-instruction stepper that does what the run loop does for
// one interpreted instruction (fetch, pc/delay-slot update, base cycle,
// dispatch).
#pragma once

#include "cpu/sh3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sh3_test {

// One logged access: 'r' or 'w', size in bytes, address as handed to the
// space, and the data read or written.
struct access {
    char kind;
    int size;
    uint32_t address;
    uint64_t data;
    bool operator==(const access& o) const {
        return kind == o.kind && size == o.size && address == o.address && data == o.data;
    }
};
std::string to_string(const access& a);

// 1 MiB of RAM, mirrored over the whole 32-bit address range.
struct test_memory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1u << 20);
    bool logging = false;
    std::vector<access> log;

    uint32_t mask() const { return (uint32_t)bytes.size() - 1; }
    uint64_t get(uint32_t address, int size) const;
    void put(uint32_t address, int size, uint64_t data);
    void load(uint32_t address, const std::vector<uint8_t>& image);
    // Writes 16-bit opcodes from address on.
    void code(uint32_t address, const std::vector<uint16_t>& opcodes);
};

struct test_cpu {
    test_memory mem;
    std::unique_ptr<sh3_cpu> cpu;
    test_cpu();
    S_& regs() { return cpu->regs; }
};

// Interprets one instruction.
void step(test_cpu& t);
// Interprets `count` instructions.
void run(test_cpu& t, int count);
// Interprets until pc equals `address` outside a delay slot, at most `limit`
// instructions; returns the number executed, or -1 when the limit was hit.
int run_to(test_cpu& t, uint32_t address, int limit = 10000);

}  // namespace sh3_test
