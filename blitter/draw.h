// The draw command: copies a rectangle of video RAM onto another place in
// video RAM, mirrored, clipped, optionally skipping transparent pixels,
// tinted and blended. One template gives the 512 blending loops and the 8
// direct copies; blit_draw_sprite picks one per command.
#pragma once

#include <array>
#include <cstdint>

#include "blitter/ep1c12.h"

// ---- command attributes (word 0 of a draw command) ----
constexpr uint32_t BLIT_ATTR_FLIPX = 1u << 11;
constexpr uint32_t BLIT_ATTR_FLIPY = 1u << 10;
constexpr uint32_t BLIT_ATTR_BLEND = 1u << 9;
constexpr uint32_t BLIT_ATTR_TRANS = 1u << 8;

// Per-command tint, each 0 to 63; 32 multiplies by one.
struct blit_tint {
    uint8_t b = 32;
    uint8_t g = 32;
    uint8_t r = 32;
};

// Shared by all 520 loops. src is the top-left of video RAM (row stride
// 8192 pixels); src_x 0..8191, src_y 0..4095; dst_x/dst_y as decoded
// (-32768..32767); width 1..8192, height 1..4096. Writes only inside both
// the clip window and dest.
typedef void (*blit_draw_fn)(const blit_bitmap* dest, const blit_rect* clip, const uint32_t* src,
                             uint32_t src_x, uint32_t src_y, int32_t dst_x, int32_t dst_y,
                             int32_t width, int32_t height, int flip_y,
                             uint8_t s_alpha, uint8_t d_alpha, blit_tint tint);

// ---- colour tables (built at compile time, read-only) ----
// mul[j][i] = min(i * j / 31, 31); inv[j][i] = mul[31 - j][i];
// add[j][i] = min(i + j, 31).
struct blit_colour_tables {
    uint8_t mul[32][64];
    uint8_t inv[32][64];
    uint8_t add[32][32];
};
extern const blit_colour_tables blit_colours;

// ---- the loops ----
// Index: untinted << 8 | flip_x << 7 | opaque << 6 | d_mode << 3 | s_mode.
extern const std::array<blit_draw_fn, 512> blit_draw_table;
inline uint32_t blit_draw_index(bool untinted, bool flip_x, bool opaque, uint32_t d_mode, uint32_t s_mode) {
    return uint32_t(untinted) << 8 | uint32_t(flip_x) << 7 | uint32_t(opaque) << 6 | (d_mode & 7) << 3 | (s_mode & 7);
}

// The direct copies, for draws that do not blend.
void blit_copy_plain_trans(const blit_bitmap*, const blit_rect*, const uint32_t*, uint32_t, uint32_t, int32_t,
                           int32_t, int32_t, int32_t, int, uint8_t, uint8_t, blit_tint);
void blit_copy_plain_trans_flipx(const blit_bitmap*, const blit_rect*, const uint32_t*, uint32_t, uint32_t,
                                 int32_t, int32_t, int32_t, int32_t, int, uint8_t, uint8_t, blit_tint);
void blit_copy_plain_opaque(const blit_bitmap*, const blit_rect*, const uint32_t*, uint32_t, uint32_t, int32_t,
                            int32_t, int32_t, int32_t, int, uint8_t, uint8_t, blit_tint);
void blit_copy_plain_opaque_flipx(const blit_bitmap*, const blit_rect*, const uint32_t*, uint32_t, uint32_t,
                                  int32_t, int32_t, int32_t, int32_t, int, uint8_t, uint8_t, blit_tint);
void blit_copy_tinted_trans(const blit_bitmap*, const blit_rect*, const uint32_t*, uint32_t, uint32_t, int32_t,
                            int32_t, int32_t, int32_t, int, uint8_t, uint8_t, blit_tint);
void blit_copy_tinted_trans_flipx(const blit_bitmap*, const blit_rect*, const uint32_t*, uint32_t, uint32_t,
                                  int32_t, int32_t, int32_t, int32_t, int, uint8_t, uint8_t, blit_tint);
void blit_copy_tinted_opaque(const blit_bitmap*, const blit_rect*, const uint32_t*, uint32_t, uint32_t, int32_t,
                             int32_t, int32_t, int32_t, int, uint8_t, uint8_t, blit_tint);
void blit_copy_tinted_opaque_flipx(const blit_bitmap*, const blit_rect*, const uint32_t*, uint32_t, uint32_t,
                                   int32_t, int32_t, int32_t, int32_t, int, uint8_t, uint8_t, blit_tint);

// ---- the command ----
// Decodes the draw command at list position *pos (read from list_mem),
// advances *pos by 20 bytes and draws it into video RAM through the
// blitter's clip window.
void blit_draw_sprite(ep1c12_blitter* blitter, uint32_t* pos);
