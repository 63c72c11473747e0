/*
 * Implements the test rig. test_ram maps emulated addresses onto big-endian 64-bit host words,
 * list_writer appends command words at a moving position, and blitter_rig owns a scheduler, RAM
 * and a blitter started by start_blitter. A test writes a list, calls exec, then reads video RAM
 * or runs the scheduler forward.
 */
#include "tests/blitter/support/rig.h"

#include <cstdlib>
#include <cstring>

#include "blitter/worker.h"

namespace blit_test {

void test_ram::put(uint32_t addr, uint16_t value) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(words.data());
    // Addresses wrap at 16 MiB and drop bit 0, so 0x0C000100 maps to 0x100; XOR 6 puts emulated
    // halfword 0 of each 8-byte word at host bytes 6-7, so 0x100 lands at 0x106.
    const uint32_t off = ((addr & (RAM_SIZE - 1)) & ~1u) ^ 6;
    std::memcpy(bytes + off, &value, 2);
}

uint16_t test_ram::get(uint32_t addr) const {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words.data());
    uint16_t v;
    std::memcpy(&v, bytes + (((addr & (RAM_SIZE - 1)) & ~1u) ^ 6), 2);
    return v;
}

void list_writer::word(uint16_t w) {
    ram->put(pos, w);
    pos += 2;
}

void list_writer::draw(const uint16_t words[10]) {
    for (int k = 0; k < 10; k++)
        word(words[k]);
}

void list_writer::upload(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                         const std::vector<uint16_t>& pixels) {
    // Opcode 0x2000, three zero words, the position, then the sizes less one; missing pixels are
    // written as 0.
    const uint16_t head[8] = {0x2000, 0, 0, 0, x, y, uint16_t(width - 1), uint16_t(height - 1)};
    for (uint16_t w : head)
        word(w);
    for (size_t i = 0; i < size_t(width) * height; i++)
        word(i < pixels.size() ? pixels[i] : 0);
}

void list_writer::clip(uint16_t type) {
    word(0xC000);
    word(type);
}

void list_writer::end() { word(0); }

void start_blitter(ep1c12_blitter* b, emu_scheduler* sched, const uint64_t* ram, const char* thread_env) {
    if (thread_env)
        setenv("CV1K_BLIT_THREAD", thread_env, 1);
    else
        unsetenv("CV1K_BLIT_THREAD");
    blit_init(b);
    b->ram_size = RAM_SIZE;
    b->ram_mask = RAM_SIZE - 1;
    blit_start(b, sched);
    blit_reset(b);
    b->ram = ram;
    blit_reset(b);
    // Cleared so that a later start does not inherit the setting.
    unsetenv("CV1K_BLIT_THREAD");
}

blitter_rig::blitter_rig(bool threaded) {
    emu_sched_init(&sched);
    // One long quantum: with no execution units a slice just moves time on.
    emu_sched_add_quantum(&sched, ATTOS_PER_SECOND / 60, EMU_TIME_NEVER);
    start_blitter(&b, &sched, ram.words.data(), threaded ? "1" : "0");
}

void blitter_rig::exec(uint32_t list_addr) {
    blit_write_reg(&b, BLIT_REG_LIST_ADDR, list_addr, 0xFFFFFFFF);
    blit_write_reg(&b, BLIT_REG_EXEC, 1, 0xFFFFFFFF);
}

void blitter_rig::run_until(emu_time t) {
    // Stops at the first slice boundary at or past t, so it can overshoot by up to one quantum.
    while (emu_time_lt(emu_sched_now(&sched), t))
        emu_sched_run_slice(&sched);
}

}  // namespace blit_test
