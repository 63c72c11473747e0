// Shared test set-up for the blitter: main RAM in the emulated-word layout,
// a command-list writer, and a started blitter with its scheduler.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "blitter/ep1c12.h"
#include "core/scheduler.h"

namespace blit_test {

constexpr uint32_t RAM_SIZE = 0x1000000;

// 16 MiB of main RAM: 64-bit host words holding 8 emulated bytes big-endian.
struct test_ram {
    std::vector<uint64_t> words = std::vector<uint64_t>(RAM_SIZE / 8);
    void put(uint32_t addr, uint16_t value);
    uint16_t get(uint32_t addr) const;
};

// Writes commands into main RAM from a start address on.
struct list_writer {
    test_ram* ram;
    uint32_t pos;
    void word(uint16_t w);
    void draw(const uint16_t words[10]);
    void upload(uint16_t x, uint16_t y, uint16_t width, uint16_t height, const std::vector<uint16_t>& pixels);
    void clip(uint16_t type);
    void end();
};

// The ten words of a draw command.
struct draw_cmd {
    uint16_t w[10] = {0x1000, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x8080};  // untinted opaque copy of 1 x 1
    draw_cmd& attr(uint16_t bits) { w[0] = uint16_t(0x1000 | (bits & 0x0FFF)); return *this; }
    draw_cmd& alpha(uint32_t s, uint32_t d) { w[1] = uint16_t(s << 11 | d << 3); return *this; }
    draw_cmd& src(uint32_t x, uint32_t y) { w[2] = uint16_t(x); w[3] = uint16_t(y); return *this; }
    draw_cmd& dst(int32_t x, int32_t y) { w[4] = uint16_t(x); w[5] = uint16_t(y); return *this; }
    draw_cmd& size(uint32_t width, uint32_t height) {
        w[6] = uint16_t(width - 1);
        w[7] = uint16_t(height - 1);
        return *this;
    }
    draw_cmd& tint(uint32_t r, uint32_t g, uint32_t b) {
        w[8] = uint16_t(r << 2);
        w[9] = uint16_t(g << 10 | b << 2);
        return *this;
    }
};

// A pixel from 5-bit channels and the opaque flag.
inline uint32_t px(uint32_t r, uint32_t g, uint32_t b, bool opaque = true) {
    return (opaque ? VRAM_OPAQUE : 0) | r << 19 | g << 11 | b << 3;
}

// A started blitter with its own scheduler and main RAM. Lists run inline
// unless `threaded`.
struct blitter_rig {
    emu_scheduler sched;
    test_ram ram;
    ep1c12_blitter b;
    explicit blitter_rig(bool threaded = false);
    // Writes the list address and 1 to the execute register.
    void exec(uint32_t list_addr);
    uint32_t& pixel(int32_t x, int32_t y) { return b.vram.pixels[size_t(y) * VRAM_WIDTH + size_t(x)]; }
    // Runs scheduler slices until emulated time reaches t (or a little past).
    void run_until(emu_time t);
};

// Starts `b` after setting its RAM geometry, with CV1K_BLIT_THREAD set to
// the given value (null: unset) while it starts.
void start_blitter(ep1c12_blitter* b, emu_scheduler* sched, const uint64_t* ram, const char* thread_env);

}  // namespace blit_test
