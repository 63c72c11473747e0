/*
 * Builds seeded random inputs for the blitter tests: video-RAM pixels, scroll origins and command
 * lists written through list_writer into test_ram. Every choice comes from the caller's
 * std::mt19937, so equal seeds give equal data. Signed picks are narrowed to unsigned words, so
 * negative values arrive in two's complement.
 */
#include "tests/blitter/support/lists.h"

#include <vector>

namespace blit_test {

namespace {

int32_t pick(std::mt19937& rng, int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }

// Each of the four ranges is equally likely; a pick of -5 becomes 0xFFFB, which the caller reads
// back as int16_t -5.
uint16_t random_coord(std::mt19937& rng, int32_t span) {
    switch (pick(rng, 0, 3)) {
    case 0: return uint16_t(pick(rng, -64, 64));                 // around 0, negative included
    case 1: return uint16_t(pick(rng, span - 64, span + 64));    // around the far edge
    case 2: return uint16_t(pick(rng, -32768, 32767));           // anywhere
    default: return uint16_t(pick(rng, 0, 400));                 // where the sources are
    }
}

}  // namespace

// Negative picks wrap in the result, e.g. -400 becomes 0xFFFFFE70.
uint32_t random_scroll(std::mt19937& rng, bool vertical) {
    const int32_t span = vertical ? VRAM_HEIGHT : VRAM_WIDTH;
    switch (pick(rng, 0, 3)) {
    case 0: return 0;
    case 1: return uint32_t(pick(rng, -400, 400));
    case 2: return uint32_t(pick(rng, span - 400, span + 100));
    default: return uint32_t(pick(rng, 0, span));
    }
}

void fill_rows(ep1c12_blitter* b, std::mt19937& rng, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y <= y1; y++) {
        uint32_t* row = b->vram.pixels + size_t(y) * VRAM_WIDTH;
        for (int32_t x = 0; x < VRAM_WIDTH; x++) {
            const uint32_t v = rng();
            // One draw gives red, green and blue from bits 0-14; the pixel is transparent only
            // when bits 15 and 16 are both zero, about one pixel in four.
            row[x] = px(v & 31, (v >> 5) & 31, (v >> 10) & 31, (v >> 15) % 4 != 0);
        }
    }
}

uint32_t write_random_list(test_ram* ram, uint32_t addr, std::mt19937& rng, int commands) {
    list_writer w{ram, addr};
    for (int n = 0; n < commands; n++) {
        // Out of 100: 0-9 uploads, 10-17 clip commands, 18-99 draws.
        const int kind = pick(rng, 0, 99);
        if (kind < 10) {
            const bool edge = pick(rng, 0, 1);
            const uint16_t width = uint16_t(pick(rng, 1, 24)), height = uint16_t(pick(rng, 1, 12));
            // Edge uploads start near x = 8191 and y = 4095, so their rows run past the right and
            // bottom edges.
            const uint16_t x = edge ? uint16_t(pick(rng, 8192 - 30, 8191)) : uint16_t(pick(rng, 0, 8191));
            const uint16_t y = edge ? uint16_t(pick(rng, 4080, 4095)) : uint16_t(pick(rng, 0, 4095));
            std::vector<uint16_t> pixels(size_t(width) * height);
            for (auto& p : pixels)
                p = uint16_t(rng());
            // Ignored bits of the opcode word and of the position words.
            w.upload(uint16_t(x | (pick(rng, 0, 1) ? 0xE000 : 0)), uint16_t(y | (pick(rng, 0, 1) ? 0xF000 : 0)), width,
                     height, pixels);
        } else if (kind < 18) {
            w.clip(uint16_t(pick(rng, 0, 2)));
        } else {
            draw_cmd c;
            c.attr(uint16_t(rng() & 0xFFF)).alpha(uint32_t(pick(rng, 0, 31)), uint32_t(pick(rng, 0, 31)));
            if (pick(rng, 0, 2) == 0)
                c.tint(uint32_t(pick(rng, 0, 63)), uint32_t(pick(rng, 0, 63)), uint32_t(pick(rng, 0, 63)));
            const int big = pick(rng, 0, 49);
            // One draw in 50 is large, up to 2000 x 300.
            const uint32_t width = big == 0 ? uint32_t(pick(rng, 200, 2000)) : uint32_t(pick(rng, 1, 48));
            const uint32_t height = big == 0 ? uint32_t(pick(rng, 50, 300)) : uint32_t(pick(rng, 1, 40));
            // A source near the bottom with enough height wraps to row 0 in the reference model.
            const uint32_t src_y = pick(rng, 0, 1) ? uint32_t(pick(rng, 0, 40)) : uint32_t(pick(rng, 4060, 4095));
            c.src(uint32_t(pick(rng, 0, 8191)), src_y)
                .dst(int16_t(random_coord(rng, VRAM_WIDTH)), int16_t(random_coord(rng, VRAM_HEIGHT)))
                .size(width, height);
            w.draw(c.w);
        }
    }
    w.end();
    return w.pos;
}

}  // namespace blit_test
