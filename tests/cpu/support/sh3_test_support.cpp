/*
 * Provides test RAM as a byte array masked into its size, read and written big-endian. test_cpu
 * wires every program-space size to that memory and records data accesses while `logging` is set.
 * step() copies the core's fetch: it takes the opcode at pc with the top three bits cleared, moves
 * pc to the next address or to a pending delayed target, charges one cycle, then executes. run and
 * run_to repeat step.
 */
#include "tests/cpu/support/sh3_test_support.h"

#include <cstdio>

namespace sh3_test {

std::string to_string(const access& a) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%c%d @%08X = %llX", a.kind, a.size, a.address,
                  (unsigned long long)a.data);
    return buf;
}

uint64_t test_memory::get(uint32_t address, int size) const {
    uint64_t v = 0;
    // The first byte ends up most significant. Each byte address wraps through mask(), so accesses
    // mirror over the range.
    for (int i = 0; i < size; i++) v = (v << 8) | bytes[(address + i) & mask()];
    return v;
}

void test_memory::put(uint32_t address, int size, uint64_t data) {
    // Filling from the last byte backwards puts the low byte of data at the highest address.
    for (int i = size - 1; i >= 0; i--) {
        bytes[(address + i) & mask()] = (uint8_t)data;
        data >>= 8;
    }
}

void test_memory::load(uint32_t address, const std::vector<uint8_t>& image) {
    for (size_t i = 0; i < image.size(); i++) bytes[(address + i) & mask()] = image[i];
}

void test_memory::code(uint32_t address, const std::vector<uint16_t>& opcodes) {
    for (uint16_t op : opcodes) {
        put(address, 2, op);
        address += 2;
    }
}

namespace {

template <int Size>
uint64_t mem_read(void* user, uint32_t address) {
    auto* m = static_cast<test_memory*>(user);
    const uint64_t v = m->get(address, Size);
    // Reads are logged with the value returned, after the read.
    if (m->logging) m->log.push_back({'r', Size, address, v});
    return v;
}

template <int Size>
void mem_write(void* user, uint32_t address, uint64_t data) {
    auto* m = static_cast<test_memory*>(user);
    if (m->logging) m->log.push_back({'w', Size, address, data});
    m->put(address, Size, data);
}

}  // namespace

test_cpu::test_cpu() : cpu(new sh3_cpu()) {
    sh3_space& p = cpu->program;
    p.user = &mem;
    p.read8 = mem_read<1>;
    p.read16 = mem_read<2>;
    p.read32 = mem_read<4>;
    p.read64 = mem_read<8>;
    p.write8 = mem_write<1>;
    p.write16 = mem_write<2>;
    p.write32 = mem_write<4>;
    p.write64 = mem_write<8>;
    cpu->m_cpu_type = 2;
    sh3_default_priorities(cpu.get());
    cpu->regs.icount = 1000000;
}

void step(test_cpu& t) {
    sh3_cpu* cpu = t.cpu.get();
    S_& s = cpu->regs;
    // The fetch address is pc with the top three bits cleared.
    s.m_ppc = s.pc & 0x1FFFFFFF;
    // The fetch is not a data access: keep it out of the log.
    const bool logging = t.mem.logging;
    t.mem.logging = false;
    const uint16_t opcode = (uint16_t)cpu->program.read16(cpu->program.user, s.m_ppc);
    t.mem.logging = logging;
    // pc is updated before execution, so the opcode sees its address + 2, or the target when it
    // sits in a delay slot.
    if (s.m_delay) {
        s.pc = s.m_delay;
        s.m_delay = 0;
    } else {
        s.pc += 2;
    }
    s.icount -= 1;
    sh3_exec_opcode(cpu, opcode);
}

void run(test_cpu& t, int count) {
    for (int i = 0; i < count; i++) step(t);
}

int run_to(test_cpu& t, uint32_t address, int limit) {
    for (int i = 0; i < limit; i++) {
        // Stops only with no delayed branch pending, so it never stops between a branch and its
        // slot. It returns the steps taken or -1.
        if (t.cpu->regs.pc == address && t.cpu->regs.m_delay == 0) return i;
        step(t);
    }
    return -1;
}

}  // namespace sh3_test
