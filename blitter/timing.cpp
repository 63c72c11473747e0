// The timing model and the dirty-tile marking.
//
// The timing pass is the only reader of main RAM: it copies each word it
// reads into list_snapshot and sums a modelled drawing time in
// nanoseconds. Its rules copy the device's own arithmetic, quirks
// included: a draw's position is taken as an unsigned 16-bit value (so a
// negative position counts as outside the clip window), and the visible
// span is clipped by comparing low 16 bits. Cheap commands (clips, draws
// wholly outside) are counted in idle_ops and charged 700 ns per 64 units.
#include "blitter/timing.h"

#include <algorithm>
#include <cstring>

#include "blitter/worker.h"

namespace {

// Copies the word at list position p from main RAM into the snapshot and
// returns it.
inline uint32_t copy_word(ep1c12_blitter* b, uint32_t p) {
    const uint32_t off = blit_word_offset(b->ram_mask, p);
    const uint8_t* ram = reinterpret_cast<const uint8_t*>(b->ram);
    std::memcpy(b->list_snapshot + off, ram + off, 2);
    uint16_t w;
    std::memcpy(&w, ram + off, 2);
    return w;
}

// Copies `count` words from position p on. Whole aligned groups of four
// words keep their host layout, so they go over as bytes.
void copy_words(ep1c12_blitter* b, uint32_t p, uint64_t count) {
    const uint8_t* ram = reinterpret_cast<const uint8_t*>(b->ram);
    while (count > 0 && (p & 7) != 0) {
        copy_word(b, p);
        p += 2;
        count--;
    }
    while (count >= 4) {
        const uint64_t off = p & b->ram_mask;
        const uint64_t groups = std::min<uint64_t>(count / 4, (b->ram_size - off) / 8);
        std::memcpy(b->list_snapshot + off, ram + off, groups * 8);
        p += static_cast<uint32_t>(groups * 8);
        count -= groups * 4;
    }
    while (count > 0) {
        copy_word(b, p);
        p += 2;
        count--;
    }
}

inline void charge_idle(ep1c12_blitter* b, uint16_t units) {
    b->idle_ops = static_cast<uint16_t>(b->idle_ops + units);
    if (b->idle_ops >= 64) {
        b->idle_ops = static_cast<uint16_t>(b->idle_ops - 64);
        b->delay_ns += 700;
    }
}

// Chunks of 32 in a length, plus the chunks that straddle a 32-pixel
// boundary when the span starts at `start`.
inline uint32_t chunks(uint32_t length, uint32_t start) {
    const uint32_t n = (length + 31) / 32;
    const uint32_t phase = start & 31;
    if (n == 0 || phase == 0)
        return n;
    const uint32_t limit = 32 - phase;
    const uint32_t last = length - 32 * (n - 1);
    return n + (n - 1) + (last > limit ? 1 : 0);
}

}  // namespace

uint64_t blit_add_overhead(uint64_t delay_ns) {
    const uint64_t extra = (delay_ns / 63600) * 2160;
    return static_cast<uint64_t>(static_cast<double>(extra) + static_cast<double>(delay_ns));
}

void blit_time_upload(ep1c12_blitter* b, uint32_t* pos) {
    const uint32_t p = *pos;
    copy_words(b, p, 8);
    const uint32_t width = (blit_list_word(b->list_snapshot, b->ram_mask, p + 12) & 0x1FFF) + 1;
    const uint32_t height = (blit_list_word(b->list_snapshot, b->ram_mask, p + 14) & 0xFFF) + 1;
    const uint32_t pixels = width * height;
    copy_words(b, p + 16, pixels);
    *pos = p + 16 + 2 * pixels;
    b->delay_ns += uint32_t(((pixels * 2 + 16) & ~3u) * 5);
    b->idle_ops = 0;
}

void blit_time_draw(ep1c12_blitter* b, uint32_t* pos) {
    const uint32_t p = *pos;
    uint32_t w[10];
    for (uint32_t k = 0; k < 10; k++)
        w[k] = copy_word(b, p + 2 * k);
    *pos = p + 20;

    const blit_rect& c = b->clip;
    const uint32_t dx = w[4], dy = w[5];  // unsigned 16-bit
    const uint32_t ex = (dx + (w[6] & 0x1FFF)) & 0xFFFF;
    const uint32_t ey = (dy + (w[7] & 0xFFF)) & 0xFFFF;
    if (c.max_x < int32_t(dx) || c.min_x > int32_t(ex) || c.max_y < int32_t(dy) || c.min_y > int32_t(ey)) {
        charge_idle(b, 20);
        return;
    }
    b->idle_ops = 0;

    // The clipped span: low 16 bits compared, the chosen value kept whole.
    const uint32_t cminx = uint32_t(c.min_x), cmaxx = uint32_t(c.max_x);
    const uint32_t cminy = uint32_t(c.min_y), cmaxy = uint32_t(c.max_y);
    const uint32_t x0 = dx <= (cminx & 0xFFFF) ? cminx : dx;
    const uint32_t y0 = dy > (cminy & 0xFFFF) ? dy : cminy;
    const uint32_t x1 = ex >= (cmaxx & 0xFFFF) ? cmaxx : ex;
    const uint32_t y1 = ey >= (cmaxy & 0xFFFF) ? cmaxy : ey;
    const uint32_t wd = (x1 - x0 + 1) & 0xFFFF;
    const uint32_t ht = (y1 - y0 + 1) & 0xFFFF;

    const uint32_t s_blocks = (chunks(wd, w[2]) * chunks(ht, w[3])) & 0xFFFF;
    const uint32_t d_blocks = (chunks(wd, x0) * chunks(ht, y0)) & 0xFFFF;
    const uint32_t aligned = (((x1 & ~3u) + 4) - (x0 & ~3u)) & 0xFFFF;
    const uint32_t units = (wd * ht) / 4 + 6 * s_blocks + 31 * d_blocks + (aligned * ht) / 2;
    b->delay_ns += uint32_t(13 * units + 156);
}

void blit_timing_pass(ep1c12_blitter* b) {
    uint32_t p = b->list_addr & 0x1FFFFFFF;
    b->clip = blit_scroll1_window(b);
    for (uint32_t n = 0; n < BLIT_MAX_COMMANDS; n++) {
        switch (copy_word(b, p) >> 12) {
        case BLIT_OP_UPLOAD:
            blit_time_upload(b, &p);
            break;
        case BLIT_OP_DRAW:
            blit_time_draw(b, &p);
            break;
        case BLIT_OP_CLIP:
            b->clip = copy_word(b, p + 2) == 0 ? BLIT_RECT_VRAM : blit_scroll1_window(b);
            p += 4;
            charge_idle(b, 2);
            break;
        default:
            return;
        }
    }
}

void blit_busy_timer_cb(void* user, int32_t) { static_cast<ep1c12_blitter*>(user)->busy = 0; }

void blit_mark_dirty_rect(ep1c12_blitter* b, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, VRAM_WIDTH - 1);
    y1 = std::min(y1, VRAM_HEIGHT - 1);
    if (x0 > x1 || y0 > y1)
        return;
    for (int32_t ty = y0 >> 5; ty <= y1 >> 5; ty++)
        std::memset(&b->dirty_tiles[size_t(ty) * BLIT_TILE_COLUMNS + (x0 >> 5)], 1, size_t((x1 >> 5) - (x0 >> 5) + 1));
}

void blit_mark_dirty_tiles(ep1c12_blitter* b) {
    const uint8_t* mem = b->list_snapshot;
    const uint64_t mask = b->ram_mask;
    uint32_t p = b->snap_list_addr & 0x1FFFFFFF;
    const blit_rect scroll1 = blit_scroll1_window(b);
    blit_rect clip = scroll1;
    for (uint32_t n = 0; n < BLIT_MAX_COMMANDS; n++) {
        switch (blit_list_word(mem, mask, p) >> 12) {
        case BLIT_OP_UPLOAD: {
            const int32_t x = int32_t(blit_list_word(mem, mask, p + 8) & 0x1FFF);
            const int32_t y = int32_t(blit_list_word(mem, mask, p + 10) & 0xFFF);
            const int32_t w = int32_t(blit_list_word(mem, mask, p + 12) & 0x1FFF) + 1;
            const int32_t h = int32_t(blit_list_word(mem, mask, p + 14) & 0xFFF) + 1;
            if (x + w > VRAM_WIDTH)  // rows spill into the following VRAM rows
                blit_mark_dirty_rect(b, 0, y, VRAM_WIDTH - 1, std::min(y + h, VRAM_HEIGHT - 1));
            else
                blit_mark_dirty_rect(b, x, y, x + w - 1, std::min(y + h - 1, VRAM_HEIGHT - 1));
            p += 16 + 2 * uint32_t(w) * uint32_t(h);
            break;
        }
        case BLIT_OP_DRAW: {
            const int32_t x0 = int16_t(blit_list_word(mem, mask, p + 8));
            const int32_t y0 = int16_t(blit_list_word(mem, mask, p + 10));
            const int32_t x1 = x0 + int32_t(blit_list_word(mem, mask, p + 12) & 0x1FFF);
            const int32_t y1 = y0 + int32_t(blit_list_word(mem, mask, p + 14) & 0xFFF);
            blit_mark_dirty_rect(b, std::max(x0, clip.min_x), std::max(y0, clip.min_y), std::min(x1, clip.max_x),
                                 std::min(y1, clip.max_y));
            p += 20;
            break;
        }
        case BLIT_OP_CLIP:
            clip = blit_list_word(mem, mask, p + 2) == 0 ? BLIT_RECT_VRAM : scroll1;
            p += 4;
            break;
        default:
            return;
        }
    }
}
