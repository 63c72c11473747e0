/*
 * Models the draw command in scalar code: the word fields are decoded once, then each destination
 * pixel is clipped, read from its source, optionally tinted, and either copied or blended with the
 * destination through mul, inv and add. Pixels are 32-bit words with 5-bit channels at bits 19, 11
 * and 3 and the opaque flag at bit 29, the layout that upload_pixel produces from 16-bit upload
 * words.
 */
#include "tests/blitter/support/reference.h"

namespace blit_ref {

namespace {

constexpr uint32_t OPAQUE_BIT = 0x20000000;

uint32_t channel(uint32_t pixel, int shift) { return (pixel >> shift) & 31; }

}  // namespace

uint32_t mul(uint32_t j, uint32_t i) {
    // Floor of the product over 31, capped at 31: mul(16, 20) = 320 / 31 = 10, and a tint of 63 on
    // a channel of 31 gives 63, capped to 31.
    uint32_t v = (i * j) / 31;
    return v > 31 ? 31 : v;
}
// j must be at most 31, as every 5-bit channel and alpha is: inv(16, 31) = mul(15, 31) = 15.
uint32_t inv(uint32_t j, uint32_t i) { return mul(31 - j, i); }
uint32_t add(uint32_t j, uint32_t i) { return i + j > 31 ? 31 : i + j; }

uint32_t upload_pixel(uint16_t q) {
    uint32_t opaque = (q >> 15) & 1, r = (q >> 10) & 31, g = (q >> 5) & 31, b = q & 31;
    // E.g. 0x801F (opaque, blue 31) becomes 0x200000F8.
    return (opaque ? OPAQUE_BIT : 0) | r << 19 | g << 11 | b << 3;
}

void draw(uint32_t* vram, const rect& clip, const uint16_t w[10]) {
    const bool flip_x = (w[0] >> 11) & 1;
    const bool flip_y = (w[0] >> 10) & 1;
    const bool blend = (w[0] >> 9) & 1;
    const bool trans = (w[0] >> 8) & 1;
    const uint32_t s_mode = (w[0] >> 4) & 7;
    const uint32_t d_mode = w[0] & 7;
    const uint32_t s_alpha = (w[1] >> 11) & 31;
    const uint32_t d_alpha = (w[1] >> 3) & 31;
    const int64_t src_x = w[2] & 0x1FFF;
    const int64_t src_y = w[3] & 0xFFF;
    const int64_t dst_x = static_cast<int16_t>(w[4]);
    const int64_t dst_y = static_cast<int16_t>(w[5]);
    const int64_t width = (w[6] & 0x1FFF) + 1;
    const int64_t height = (w[7] & 0xFFF) + 1;
    // Each tint is 0-63, with 32 meaning no change; the words 0x80 and 0x8080 give 32, 32, 32.
    const uint32_t tint[3] = {uint32_t(w[8] & 0xFF) >> 2, uint32_t(w[9]) >> 10, uint32_t(w[9] & 0xFF) >> 2};
    const bool untinted = tint[0] == 32 && tint[1] == 32 && tint[2] == 32;

    // A source span that passes the right edge of video RAM draws nothing.
    if (src_x + width - 1 > 8191)
        return;
    // Only pixels inside both the clip window and video RAM are written.
    const int64_t cx0 = clip.min_x < 0 ? 0 : clip.min_x;
    const int64_t cx1 = clip.max_x > 8191 ? 8191 : clip.max_x;
    const int64_t cy0 = clip.min_y < 0 ? 0 : clip.min_y;
    const int64_t cy1 = clip.max_y > 4095 ? 4095 : clip.max_y;

    for (int64_t i = 0; i < height; i++) {
        const int64_t y = dst_y + i;
        if (y < cy0 || y > cy1)
            continue;
        // Rows wrap at 4096 while columns never do: src_y 4090 with height 10 reads rows
        // 4090-4095, then 0-3.
        const int64_t sy = (flip_y ? src_y + height - 1 - i : src_y + i) % 4096;
        for (int64_t k = 0; k < width; k++) {
            const int64_t x = dst_x + k;
            if (x < cx0 || x > cx1)
                continue;
            const int64_t sx = flip_x ? src_x + width - 1 - k : src_x + k;
            // Sources are read from the same buffer being written, so a draw whose source overlaps
            // its destination reads pixels this command has already changed.
            const uint32_t s = vram[sy * 8192 + sx];
            if (trans && !(s & OPAQUE_BIT))
                continue;
            uint32_t& dest = vram[y * 8192 + x];
            const uint32_t d = dest;
            // With transparency on, only opaque sources get here, so the result is always opaque;
            // otherwise the source's own flag is kept.
            const uint32_t flag = trans ? OPAQUE_BIT : (s & OPAQUE_BIT);
            const int shifts[3] = {19, 11, 3};  // red, green, blue
            uint32_t sc[3], dc[3];
            for (int c = 0; c < 3; c++) {
                sc[c] = channel(s, shifts[c]);
                dc[c] = channel(d, shifts[c]);
                if (!untinted)
                    sc[c] = mul(sc[c], tint[c]);  // row: the channel; column: the tint
            }
            if (!blend) {
                if (untinted) {
                    dest = s;
                } else {
                    dest = flag | sc[0] << 19 | sc[1] << 11 | sc[2] << 3;
                }
                continue;
            }
            uint32_t out[3];
            uint32_t red_source_term = 0;
            for (int c = 0; c < 3; c++) {
                uint32_t st = 0, dt = 0;
                switch (s_mode) {
                // E.g. s_mode 0 with s_alpha 16 on a channel of 20 gives 10; with d_mode 4,
                // d_alpha 16 and a destination of 31, dt = 15 and the channel becomes 25.
                case 0: st = mul(s_alpha, sc[c]); break;
                case 1: st = mul(sc[c], sc[c]); break;
                case 2: st = mul(dc[c], sc[c]); break;
                case 4: st = inv(s_alpha, sc[c]); break;
                case 5: st = inv(sc[c], sc[c]); break;
                case 6: st = inv(dc[c], sc[c]); break;
                default: st = sc[c]; break;  // 3 and 7
                }
                switch (d_mode) {
                case 0: dt = mul(d_alpha, dc[c]); break;
                case 1: dt = mul(sc[c], dc[c]); break;
                case 2: dt = mul(dc[c], dc[c]); break;
                case 4: dt = inv(d_alpha, dc[c]); break;
                case 5: dt = inv(sc[c], dc[c]); break;
                case 6: dt = inv(dc[c], dc[c]); break;
                default: dt = dc[c]; break;  // 3 and 7
                }
                if (c == 0)
                    red_source_term = st;
                else if (d_mode == 2)
                    st = red_source_term;  // green and blue take red's source term
                out[c] = add(st, dt);
            }
            dest = flag | out[0] << 19 | out[1] << 11 | out[2] << 3;
        }
    }
}

}  // namespace blit_ref
