// The draw pipeline. Every draw command runs one of 520 loops: 512 blending
// loops (blit_draw_variant, one template instantiated for each combination
// of tint, mirror, transparency and the two blend modes, reached through
// blit_draw_table) and 8 direct copies for draws that do not blend. All of
// them share draw_rows(): the source-span test, the clip against the clip
// window narrowed to the destination bitmap, and the row walk, top to bottom
// in the destination, one pixel at a time from left to right. What differs
// is the row body, chosen at compile time, so the inner loops carry no
// per-pixel branch except the transparency test.
//
// Source and destination are the same video RAM and may overlap. The
// result must be that of the one-pixel-at-a-time order (each source pixel
// read before the destination pixel of the same step is written). Rows are
// visited in that order anyway; within a row, every loop takes a fast path
// (memcpy, or a loop the compiler vectorises) only when the source and
// destination spans do not overlap, and a plain in-order loop otherwise.
//
// Colour channels are masked to 5 bits before any arithmetic, so a pixel
// with stray bits (from a crafted saved state) gives the same colour as
// the colour tables would.
#include "blitter/draw.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr blit_colour_tables make_colour_tables() {
    blit_colour_tables t{};
    for (int j = 0; j < 32; j++) {
        for (int i = 0; i < 64; i++) {
            int v = i * j / 31;
            if (v > 31)
                v = 31;
            t.mul[j][i] = static_cast<uint8_t>(v);
            t.inv[31 - j][i] = static_cast<uint8_t>(v);
        }
    }
    for (int j = 0; j < 32; j++)
        for (int i = 0; i < 32; i++)
            t.add[j][i] = static_cast<uint8_t>(std::min(i + j, 31));
    return t;
}

}  // namespace

// Built at compile time: nothing fills them at run time, so no thread can
// see them half-written.
constexpr blit_colour_tables blit_colours = make_colour_tables();

namespace {

static_assert(blit_colours.mul[20][63] == 31 && blit_colours.mul[10][63] == 20, "tint of 63 doubles");
static_assert(blit_colours.mul[31][32] == 31 && blit_colours.mul[17][32] == 17, "tint of 32 is one");

inline uint32_t red(uint32_t p) { return (p >> 19) & 31; }
inline uint32_t green(uint32_t p) { return (p >> 11) & 31; }
inline uint32_t blue(uint32_t p) { return (p >> 3) & 31; }
inline uint32_t pack(uint32_t r, uint32_t g, uint32_t b) { return r << 19 | g << 11 | b << 3; }

// The visible part of a draw: rows i in [top, end), `count` destination
// columns from dst_x + left.
struct draw_span {
    int32_t top, end, left, count;
};

inline bool clip_span(const blit_bitmap* dest, const blit_rect* clip, uint32_t src_x, int32_t dst_x,
                      int32_t dst_y, int32_t width, int32_t height, draw_span* sp) {
    // A source span that would cross x = 8191 draws nothing.
    if (((src_x + static_cast<uint32_t>(width) - 1) & 0x1FFF) < src_x)
        return false;
    // Pixels are written only inside the destination: narrow the clip
    // window to it first. 64-bit arithmetic keeps extreme values defined.
    int64_t min_x = std::max<int64_t>(clip->min_x, 0);
    int64_t max_x = std::min<int64_t>(clip->max_x, int64_t(dest->width) - 1);
    int64_t min_y = std::max<int64_t>(clip->min_y, 0);
    int64_t max_y = std::min<int64_t>(clip->max_y, int64_t(dest->height) - 1);
    if (min_x > max_x || min_y > max_y)
        return false;
    int64_t top = min_y > dst_y ? min_y - dst_y : 0;
    int64_t cut = int64_t(dst_y) + height > max_y ? int64_t(dst_y) + height - max_y - 1 : 0;
    int64_t end = height - cut;
    if (top >= end)
        return false;
    int64_t left = min_x > dst_x ? min_x - dst_x : 0;
    int64_t count = (max_x < int64_t(dst_x) + width ? max_x - dst_x + 1 : width) - left;
    if (count <= 0)
        return false;
    sp->top = static_cast<int32_t>(top);
    sp->end = static_cast<int32_t>(end);
    sp->left = static_cast<int32_t>(left);
    sp->count = static_cast<int32_t>(count);
    return true;
}

// Walks the visible rows; row(d, s, n) handles one: d the first destination
// pixel, s the source pixel for it (the next ones are s[1], s[2]... or, when
// mirrored, s[-1], s[-2]...).
template <bool FlipX, typename Row>
inline void draw_rows(const blit_bitmap* dest, const blit_rect* clip, const uint32_t* src, uint32_t src_x,
                      uint32_t src_y, int32_t dst_x, int32_t dst_y, int32_t width, int32_t height, int flip_y,
                      Row&& row) {
    draw_span sp;
    if (!clip_span(dest, clip, src_x, dst_x, dst_y, width, height, &sp))
        return;
    const uint32_t h = static_cast<uint32_t>(height);
    for (int32_t i = sp.top; i < sp.end; i++) {
        const uint32_t ui = static_cast<uint32_t>(i);
        const uint32_t sy = (flip_y ? src_y + h - 1 - ui : src_y + ui) & 0xFFF;
        const uint32_t* srow = src + size_t(sy) * VRAM_WIDTH;
        uint32_t* d = dest->pixels + (int64_t(dst_y) + i) * dest->pitch + (int64_t(dst_x) + sp.left);
        const uint32_t* s = FlipX ? srow + (src_x + static_cast<uint32_t>(width - 1 - sp.left))
                                  : srow + (src_x + static_cast<uint32_t>(sp.left));
        row(d, s, sp.count);
    }
}

// True when the destination span [d, d+n) and the source span (n pixels
// ending or starting at s) share memory.
template <bool FlipX>
inline bool spans_overlap(const uint32_t* d, const uint32_t* s, int32_t n) {
    uintptr_t dl = reinterpret_cast<uintptr_t>(d);
    uintptr_t sl = reinterpret_cast<uintptr_t>(FlipX ? s - (n - 1) : s);
    uintptr_t bytes = uintptr_t(n) * 4;
    return dl < sl + bytes && sl < dl + bytes;
}

template <bool FlipX>
inline uint32_t src_at(const uint32_t* s, int32_t k) {
    return FlipX ? s[-k] : s[k];
}

// ---- direct copies ----

template <bool FlipX>
void row_plain_opaque(uint32_t* d, const uint32_t* s, int32_t n) {
    if (!spans_overlap<FlipX>(d, s, n)) {
        if (!FlipX) {
            std::memcpy(d, s, size_t(n) * 4);
        } else {
            uint32_t* __restrict dr = d;
            const uint32_t* __restrict sr = s - (n - 1);
            for (int32_t k = 0; k < n; k++)
                dr[k] = sr[n - 1 - k];
        }
        return;
    }
    for (int32_t k = 0; k < n; k++)
        d[k] = src_at<FlipX>(s, k);
}

template <bool FlipX>
void row_plain_trans(uint32_t* d, const uint32_t* s, int32_t n) {
    if (!spans_overlap<FlipX>(d, s, n)) {
        // Writing a transparent pixel's destination back unchanged lets the
        // compiler turn the test into a vector select.
        uint32_t* __restrict dr = d;
        const uint32_t* __restrict sr = FlipX ? s - (n - 1) : s;
        for (int32_t k = 0; k < n; k++) {
            uint32_t v = FlipX ? sr[n - 1 - k] : sr[k];
            uint32_t m = 0u - ((v >> 29) & 1);
            dr[k] = (v & m) | (dr[k] & ~m);
        }
        return;
    }
    for (int32_t k = 0; k < n; k++) {
        uint32_t v = src_at<FlipX>(s, k);
        if (v & VRAM_OPAQUE)
            d[k] = v;
    }
}

template <bool Trans, bool FlipX>
void copy_plain(const blit_bitmap* dest, const blit_rect* clip, const uint32_t* src, uint32_t src_x,
                uint32_t src_y, int32_t dst_x, int32_t dst_y, int32_t width, int32_t height, int flip_y,
                uint8_t, uint8_t, blit_tint) {
    draw_rows<FlipX>(dest, clip, src, src_x, src_y, dst_x, dst_y, width, height, flip_y,
                     Trans ? row_plain_trans<FlipX> : row_plain_opaque<FlipX>);
}

// ---- blending ----
//
// Per channel the new value is add[source term][destination term], each
// term a mul/inv product of two 5-bit values (the tinted source channel, the
// destination channel, an alpha). Rather than looking the products up, the
// loops compute them: mul[j][i] is min(i * j / 31, 31), and the division by
// 31 is a multiply and shift that is exact for every product that occurs.
// Done in 16-bit lanes with the transparency test as a select, this lets the
// compiler vectorise a whole row, and leaves no tables to build per command.
// The three channels then go through one saturating addition in a single
// word: each sum (at most 62) fits its field, and its bit 5 marks a sum above
// 31, which is then forced to 31.

constexpr uint32_t CHANNELS = 0xF8F8F8;        // the three 5-bit channels
constexpr uint32_t CHANNEL_ONES = 0x080808;    // bit 0 of each channel
constexpr uint32_t SPREAD = CHANNEL_ONES;      // v * SPREAD puts v in all three

// floor(x / 31) for x up to 63 * 31.
[[gnu::always_inline]] inline uint16_t div31(uint16_t x) {
    return static_cast<uint16_t>((uint32_t(x) * 2115u) >> 16);
}

constexpr bool div31_is_exact() {
    for (uint32_t x = 0; x <= 63 * 31; x++)
        if (((x * 2115u) >> 16) != x / 31)
            return false;
    return true;
}
static_assert(div31_is_exact(), "div31 must match the division for every product");

// mul[j][i] for i up to 63 and j up to 31; the result of two 5-bit values
// never exceeds 31, so only the tint needs the clamp.
[[gnu::always_inline]] inline uint16_t mul_small(uint16_t i, uint16_t j) {
    return div31(static_cast<uint16_t>(i * j));
}
[[gnu::always_inline]] inline uint16_t tint_channel(uint16_t c, uint16_t t) {
    const uint16_t v = div31(static_cast<uint16_t>(c * t));
    return v < 31 ? v : 31;
}

// The per-command values the terms use: tint of each channel (0-63) and the
// alpha factors of the source and destination terms (for modes 4 the
// inverted alpha).
struct blend_params {
    uint16_t tr, tg, tb, s_factor, d_factor;
};

template <bool Tinted, int SMode, int DMode>
struct blender {
    // Source term of tinted source channel t over destination channel d.
    [[gnu::always_inline]] static uint16_t source_term(uint16_t t, uint16_t d, uint16_t s_factor) {
        if constexpr (SMode == 0 || SMode == 4)
            return mul_small(t, s_factor);
        else if constexpr (SMode == 1)
            return mul_small(t, t);
        else if constexpr (SMode == 2)
            return mul_small(t, d);
        else if constexpr (SMode == 5)
            return mul_small(t, static_cast<uint16_t>(31 - t));
        else if constexpr (SMode == 6)
            return mul_small(t, static_cast<uint16_t>(31 - d));
        else
            return t;  // 3 and 7
    }
    // Destination term of destination channel d under tinted source channel t.
    [[gnu::always_inline]] static uint16_t dest_term(uint16_t d, uint16_t t, uint16_t d_factor) {
        if constexpr (DMode == 0 || DMode == 4)
            return mul_small(d, d_factor);
        else if constexpr (DMode == 1)
            return mul_small(d, t);
        else if constexpr (DMode == 2)
            return mul_small(d, d);
        else if constexpr (DMode == 5)
            return mul_small(d, static_cast<uint16_t>(31 - t));
        else if constexpr (DMode == 6)
            return mul_small(d, static_cast<uint16_t>(31 - d));
        else
            return d;  // 3 and 7
    }

    // The new colour (channels only) of source pixel s over destination d.
    [[gnu::always_inline]] static uint32_t colour(uint32_t s, uint32_t d, const blend_params& p) {
        uint16_t sr = static_cast<uint16_t>(red(s)), sg = static_cast<uint16_t>(green(s));
        uint16_t sb = static_cast<uint16_t>(blue(s));
        const uint16_t dr = static_cast<uint16_t>(red(d)), dg = static_cast<uint16_t>(green(d));
        const uint16_t db = static_cast<uint16_t>(blue(d));
        if (Tinted) {
            sr = tint_channel(sr, p.tr);
            sg = tint_channel(sg, p.tg);
            sb = tint_channel(sb, p.tb);
        }
        uint32_t src;
        if constexpr (DMode == 2) {
            // Destination mode 2 takes red's source term for all three.
            src = uint32_t(source_term(sr, dr, p.s_factor)) * SPREAD;
        } else {
            src = pack(source_term(sr, dr, p.s_factor), source_term(sg, dg, p.s_factor),
                       source_term(sb, db, p.s_factor));
        }
        const uint32_t dst = pack(dest_term(dr, sr, p.d_factor), dest_term(dg, sg, p.d_factor),
                                  dest_term(db, sb, p.d_factor));
        const uint32_t sum = src + dst;
        const uint32_t over = (sum >> 5) & CHANNEL_ONES;
        return (sum | (over * 31)) & CHANNELS;
    }
};

// Blends n pixels of a source span that does not overlap its destination.
// Apart, the row can be done in any order: a transparent source pixel
// writes its destination back unchanged, so the test is a select and the
// loop vectorises.
template <typename B, bool Opaque>
void blend_span(uint32_t* __restrict d, const uint32_t* __restrict s, int32_t n, const blend_params& p) {
    for (int32_t k = 0; k < n; k++) {
        const uint32_t v = s[k];
        const uint32_t old = d[k];
        const uint32_t out = B::colour(v, old, p);
        if (Opaque) {
            d[k] = out | (v & VRAM_OPAQUE);
        } else {
            const uint32_t m = 0u - ((v >> 29) & 1);
            d[k] = ((out | VRAM_OPAQUE) & m) | (old & ~m);
        }
    }
}

// One row: d the first destination pixel, s the source pixel for it. Opaque
// copies the source's flag; otherwise source pixels without the flag are
// skipped and every pixel written gets it.
template <typename B, bool FlipX, bool Opaque>
void blend_row(uint32_t* d, const uint32_t* s, int32_t n, const blend_params& p) {
    if (!spans_overlap<FlipX>(d, s, n)) {
        if (!FlipX) {
            blend_span<B, Opaque>(d, s, n, p);
            return;
        }
        // Mirrored: reverse the source into a buffer a block at a time, then
        // blend forwards.
        uint32_t buf[256];
        for (int32_t k = 0; k < n; k += 256) {
            const int32_t len = std::min<int32_t>(256, n - k);
            const uint32_t* __restrict sr = s - k - (len - 1);
            for (int32_t j = 0; j < len; j++)
                buf[j] = sr[len - 1 - j];
            blend_span<B, Opaque>(d + k, buf, len, p);
        }
        return;
    }
    // Overlapping: strictly in pixel order.
    for (int32_t k = 0; k < n; k++) {
        const uint32_t v = src_at<FlipX>(s, k);
        // A transparent source pixel leaves the destination as it was.
        if (!Opaque && !(v & VRAM_OPAQUE))
            continue;
        const uint32_t out = B::colour(v, d[k], p);
        d[k] = out | (Opaque ? (v & VRAM_OPAQUE) : VRAM_OPAQUE);
    }
}

// The tinted direct copy goes through the same rows: its colour is the
// tinted source, whatever the destination.
struct tinter {
    [[gnu::always_inline]] static uint32_t colour(uint32_t s, uint32_t, const blend_params& p) {
        return pack(tint_channel(static_cast<uint16_t>(red(s)), p.tr),
                    tint_channel(static_cast<uint16_t>(green(s)), p.tg),
                    tint_channel(static_cast<uint16_t>(blue(s)), p.tb));
    }
};

template <bool Trans, bool FlipX>
void copy_tinted(const blit_bitmap* dest, const blit_rect* clip, const uint32_t* src, uint32_t src_x,
                 uint32_t src_y, int32_t dst_x, int32_t dst_y, int32_t width, int32_t height, int flip_y,
                 uint8_t, uint8_t, blit_tint tint) {
    const blend_params p{static_cast<uint16_t>(tint.r & 63), static_cast<uint16_t>(tint.g & 63),
                         static_cast<uint16_t>(tint.b & 63), 0, 0};
    draw_rows<FlipX>(dest, clip, src, src_x, src_y, dst_x, dst_y, width, height, flip_y,
                     [p](uint32_t* d, const uint32_t* s, int32_t n) {
                         blend_row<tinter, FlipX, !Trans>(d, s, n, p);
                     });
}

}  // namespace

// One blending loop of the 512: tinted or not, mirrored in x or not, opaque
// (copies the source's flag) or transparent (skips source pixels without
// the flag and sets it in every pixel written), and the two blend modes.
template <bool Tinted, bool FlipX, bool Opaque, int DMode, int SMode>
void blit_draw_variant(const blit_bitmap* dest, const blit_rect* clip, const uint32_t* src, uint32_t src_x,
                       uint32_t src_y, int32_t dst_x, int32_t dst_y, int32_t width, int32_t height, int flip_y,
                       uint8_t s_alpha, uint8_t d_alpha, blit_tint tint) {
    using B = blender<Tinted, SMode, DMode>;
    const uint16_t sa = s_alpha & 31, da = d_alpha & 31;
    const blend_params p{static_cast<uint16_t>(tint.r & 63), static_cast<uint16_t>(tint.g & 63),
                         static_cast<uint16_t>(tint.b & 63), static_cast<uint16_t>(SMode == 4 ? 31 - sa : sa),
                         static_cast<uint16_t>(DMode == 4 ? 31 - da : da)};
    draw_rows<FlipX>(dest, clip, src, src_x, src_y, dst_x, dst_y, width, height, flip_y,
                     [p](uint32_t* d, const uint32_t* s, int32_t n) { blend_row<B, FlipX, Opaque>(d, s, n, p); });
}

namespace {

template <size_t I>
constexpr blit_draw_fn draw_entry() {
    return &blit_draw_variant<!((I >> 8) & 1), ((I >> 7) & 1) != 0, ((I >> 6) & 1) != 0, int((I >> 3) & 7),
                              int(I & 7)>;
}

template <size_t... I>
constexpr std::array<blit_draw_fn, sizeof...(I)> make_draw_table(std::index_sequence<I...>) {
    return {{draw_entry<I>()...}};
}

}  // namespace

const std::array<blit_draw_fn, 512> blit_draw_table = make_draw_table(std::make_index_sequence<512>());

#define BLIT_COPY_FN(name, impl)                                                                            \
    void name(const blit_bitmap* dest, const blit_rect* clip, const uint32_t* src, uint32_t src_x,           \
              uint32_t src_y, int32_t dst_x, int32_t dst_y, int32_t width, int32_t height, int flip_y,       \
              uint8_t s_alpha, uint8_t d_alpha, blit_tint tint) {                                            \
        impl(dest, clip, src, src_x, src_y, dst_x, dst_y, width, height, flip_y, s_alpha, d_alpha, tint);   \
    }
BLIT_COPY_FN(blit_copy_plain_trans, (copy_plain<true, false>))
BLIT_COPY_FN(blit_copy_plain_trans_flipx, (copy_plain<true, true>))
BLIT_COPY_FN(blit_copy_plain_opaque, (copy_plain<false, false>))
BLIT_COPY_FN(blit_copy_plain_opaque_flipx, (copy_plain<false, true>))
BLIT_COPY_FN(blit_copy_tinted_trans, (copy_tinted<true, false>))
BLIT_COPY_FN(blit_copy_tinted_trans_flipx, (copy_tinted<true, true>))
BLIT_COPY_FN(blit_copy_tinted_opaque, (copy_tinted<false, false>))
BLIT_COPY_FN(blit_copy_tinted_opaque_flipx, (copy_tinted<false, true>))
#undef BLIT_COPY_FN

void blit_draw_sprite(ep1c12_blitter* blitter, uint32_t* pos) {
    const uint32_t p = *pos;
    uint32_t w[10];
    for (uint32_t k = 0; k < 10; k++)
        w[k] = blit_list_word(blitter->list_mem, blitter->ram_mask, p + 2 * k);
    *pos = p + 20;

    const uint32_t attr = w[0];
    const uint8_t s_alpha = static_cast<uint8_t>(w[1] >> 11);
    const uint8_t d_alpha = static_cast<uint8_t>((w[1] & 0xFF) >> 3);
    const uint32_t src_x = w[2] & 0x1FFF;
    const uint32_t src_y = w[3] & 0xFFF;
    const int32_t dst_x = static_cast<int16_t>(w[4]);
    const int32_t dst_y = static_cast<int16_t>(w[5]);
    const int32_t width = static_cast<int32_t>(w[6] & 0x1FFF) + 1;
    const int32_t height = static_cast<int32_t>(w[7] & 0xFFF) + 1;
    blit_tint tint;
    tint.r = static_cast<uint8_t>((w[8] & 0xFF) >> 2);
    tint.g = static_cast<uint8_t>(w[9] >> 10);
    tint.b = static_cast<uint8_t>((w[9] & 0xFF) >> 2);

    const bool flip_x = (attr & BLIT_ATTR_FLIPX) != 0;
    const int flip_y = (attr & BLIT_ATTR_FLIPY) ? 1 : 0;
    const bool trans = (attr & BLIT_ATTR_TRANS) != 0;
    const uint32_t s_mode = (attr >> 4) & 7;
    const uint32_t d_mode = attr & 7;
    // Full source weight over a zeroed destination is the source colour:
    // that blend is the direct copy.
    bool blend = (attr & BLIT_ATTR_BLEND) != 0;
    if (s_alpha == 31 && d_alpha == 31 && s_mode == 0 && d_mode == 4)
        blend = false;
    const bool untinted = tint.r == 32 && tint.g == 32 && tint.b == 32;

    blit_draw_fn fn;
    if (blend) {
        fn = blit_draw_table[blit_draw_index(untinted, flip_x, !trans, d_mode, s_mode)];
    } else if (untinted) {
        fn = trans ? (flip_x ? blit_copy_plain_trans_flipx : blit_copy_plain_trans)
                   : (flip_x ? blit_copy_plain_opaque_flipx : blit_copy_plain_opaque);
    } else {
        fn = trans ? (flip_x ? blit_copy_tinted_trans_flipx : blit_copy_tinted_trans)
                   : (flip_x ? blit_copy_tinted_opaque_flipx : blit_copy_tinted_opaque);
    }
    fn(&blitter->vram, &blitter->clip, blitter->vram.pixels, src_x, src_y, dst_x, dst_y, width, height, flip_y,
       s_alpha, d_alpha, tint);
}
