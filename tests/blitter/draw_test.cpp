// The draw pipeline against the plain reference model: all 512 blending
// loops and the 8 direct copies on seeded random commands, plus the edge
// cases whose expected pixels are worked out by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "blitter/draw.h"
#include "tests/blitter/support/reference.h"
#include "tests/blitter/support/rig.h"

using blit_test::draw_cmd;
using blit_test::px;

namespace {

// A blitter record with only video RAM and a tiny list buffer: enough for
// blit_draw_sprite, no worker and no scheduler. The reference keeps its own
// video RAM next to it.
class DrawFixture : public ::testing::Test {
public:
    ep1c12_blitter b;
    uint32_t* ref = nullptr;
    std::vector<uint8_t> list = std::vector<uint8_t>(64);

protected:
    void SetUp() override {
        b.vram.pixels = static_cast<uint32_t*>(std::calloc(VRAM_PIXELS, 4));
        ref = static_cast<uint32_t*>(std::calloc(VRAM_PIXELS, 4));
        ASSERT_TRUE(b.vram.pixels && ref);
        b.vram.width = VRAM_WIDTH;
        b.vram.height = VRAM_HEIGHT;
        b.vram.pitch = VRAM_WIDTH;
        b.list_mem = list.data();
        b.ram_mask = list.size() - 1;
        b.clip = BLIT_RECT_VRAM;
    }
    void TearDown() override {
        std::free(ref);
        std::free(b.vram.pixels);  // ours, not the blitter's mapping
        b.vram.pixels = nullptr;
    }

public:
    uint32_t& at(int32_t x, int32_t y) { return b.vram.pixels[size_t(y) * VRAM_WIDTH + size_t(x)]; }
    void set_both(int32_t x, int32_t y, uint32_t v) {
        at(x, y) = v;
        ref[size_t(y) * VRAM_WIDTH + size_t(x)] = v;
    }

    // Draws through blit_draw_sprite (which picks the loop) and through the
    // reference.
    void draw(const draw_cmd& c, blit_rect clip = BLIT_RECT_VRAM, bool with_ref = true) {
        for (uint32_t k = 0; k < 10; k++) {
            const uint32_t off = blit_word_offset(b.ram_mask, 2 * k);
            std::memcpy(list.data() + off, &c.w[k], 2);
        }
        b.clip = clip;
        uint32_t pos = 0;
        blit_draw_sprite(&b, &pos);
        EXPECT_EQ(pos, 20u);
        if (with_ref)
            blit_ref::draw(ref, blit_ref::rect{clip.min_x, clip.max_x, clip.min_y, clip.max_y}, c.w);
    }

    // First difference between the two video RAMs inside the rectangle
    // (clamped to video RAM), as text; empty when they agree.
    std::string diff(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        x0 = std::max<int64_t>(x0, 0);
        y0 = std::max<int64_t>(y0, 0);
        x1 = std::min<int64_t>(x1, VRAM_WIDTH - 1);
        y1 = std::min<int64_t>(y1, VRAM_HEIGHT - 1);
        for (int64_t y = y0; y <= y1; y++) {
            const size_t row = size_t(y) * VRAM_WIDTH;
            if (x0 > x1 || std::memcmp(b.vram.pixels + row + x0, ref + row + x0, size_t(x1 - x0 + 1) * 4) == 0)
                continue;
            for (int64_t x = x0; x <= x1; x++) {
                if (b.vram.pixels[row + x] != ref[row + x]) {
                    char text[128];
                    std::snprintf(text, sizeof text, "at (%lld, %lld): got %08X, reference %08X", (long long)x,
                                  (long long)y, b.vram.pixels[row + x], ref[row + x]);
                    return text;
                }
            }
        }
        return {};
    }
    std::string diff_all() { return diff(0, 0, VRAM_WIDTH - 1, VRAM_HEIGHT - 1); }
};

std::string describe(const draw_cmd& c, const blit_rect& clip) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "command %04X %04X %04X %04X %04X %04X %04X %04X %04X %04X, clip {%d, %d, %d, %d}", c.w[0],
                  c.w[1], c.w[2], c.w[3], c.w[4], c.w[5], c.w[6], c.w[7], c.w[8], c.w[9], clip.min_x, clip.max_x,
                  clip.min_y, clip.max_y);
    return text;
}

// Source content lives in columns 0-1023 and 7168-8191 of rows 0-191 and
// 3968-4095, so draws read it near every edge and rows wrap.
constexpr int32_t FILL_ROWS[2][2] = {{0, 191}, {3968, 4095}};
constexpr int32_t FILL_COLS[2][2] = {{0, 1023}, {7168, 8191}};

template <typename Gen>
void fill_random(DrawFixture* f, std::mt19937& rng, Gen gen) {
    for (auto& rows : FILL_ROWS)
        for (int32_t y = rows[0]; y <= rows[1]; y++)
            for (auto& cols : FILL_COLS)
                for (int32_t x = cols[0]; x <= cols[1]; x++)
                    f->set_both(x, y, gen(rng));
}

uint32_t random_pixel(std::mt19937& rng) {
    const uint32_t v = rng();
    return px(v & 31, (v >> 5) & 31, (v >> 10) & 31, (v >> 15) % 5 < 3);
}

int32_t pick(std::mt19937& rng, int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }

// The attribute bits, modes and tint that reach loop `variant`: 0-511 the
// blending loops by their table index, 512-519 the direct copies
// (untinted << 2 | trans << 1 | flip_x).
void shape_variant(std::mt19937& rng, int variant, draw_cmd* c) {
    bool untinted, flip_x, trans, blend;
    uint32_t s_mode = uint32_t(pick(rng, 0, 7)), d_mode = uint32_t(pick(rng, 0, 7));
    if (variant < 512) {
        untinted = (variant >> 8) & 1;
        flip_x = (variant >> 7) & 1;
        trans = !((variant >> 6) & 1);
        d_mode = (variant >> 3) & 7;
        s_mode = variant & 7;
        blend = true;
    } else {
        untinted = ((variant - 512) >> 2) & 1;
        trans = ((variant - 512) >> 1) & 1;
        flip_x = (variant - 512) & 1;
        blend = false;
    }
    uint32_t s_alpha = uint32_t(pick(rng, 0, 31)), d_alpha = uint32_t(pick(rng, 0, 31));
    // Keep blending commands out of the combination that selects a copy.
    if (blend && s_mode == 0 && d_mode == 4 && s_alpha == 31 && d_alpha == 31)
        d_alpha = 30;
    const uint16_t attr = uint16_t((flip_x ? BLIT_ATTR_FLIPX : 0) | (pick(rng, 0, 1) ? BLIT_ATTR_FLIPY : 0) |
                                   (blend ? BLIT_ATTR_BLEND : 0) | (trans ? BLIT_ATTR_TRANS : 0) | s_mode << 4 |
                                   d_mode | (pick(rng, 0, 1) ? 0x88 : 0));  // bits 3 and 7 are ignored
    c->attr(attr).alpha(s_alpha, d_alpha);
    if (untinted) {
        c->tint(32, 32, 32);
    } else {
        uint32_t r, g, bl;
        do {
            r = uint32_t(pick(rng, 0, 63));
            g = uint32_t(pick(rng, 0, 63));
            bl = uint32_t(pick(rng, 0, 63));
        } while (r == 32 && g == 32 && bl == 32);
        c->tint(r, g, bl);
    }
    // Ignored bits of the tint words.
    c->w[8] = uint16_t(c->w[8] | (pick(rng, 0, 255) << 8) | pick(rng, 0, 3));
    c->w[9] = uint16_t(c->w[9] | (pick(rng, 0, 3) << 8) | pick(rng, 0, 3));
}

// Random geometry: mostly small sprites, placed inside, across each side of
// the clip window or of video RAM, over their own source, or with a source
// near the right edge or the bottom row.
void shape_geometry(std::mt19937& rng, draw_cmd* c, blit_rect* clip) {
    const int roll = pick(rng, 0, 99);
    const int32_t width = roll < 70 ? pick(rng, 1, 40) : roll < 95 ? pick(rng, 41, 200) : pick(rng, 201, 600);
    const int32_t height = pick(rng, 0, 99) < 75 ? pick(rng, 1, 32) : pick(rng, 33, 120);
    int32_t src_x = pick(rng, 0, 1) ? pick(rng, 0, 900) : pick(rng, 7168, 8191);
    if (pick(rng, 0, 9) == 0)
        src_x = VRAM_WIDTH - width + pick(rng, -1, 2);  // ends at, or just past, x = 8191
    src_x = std::max(src_x, 0);
    const int32_t src_y = pick(rng, 0, 1) ? pick(rng, 0, 160) : pick(rng, 3980, 4095);

    const blit_rect clips[4] = {
        BLIT_RECT_VRAM,
        {-32, 351, -32, 271},  // the scroll-1 window at origin (0, 0)
        {pick(rng, 0, 400), pick(rng, 401, 1000), pick(rng, 0, 60), pick(rng, 61, 190)},
        {7900, 8223, 3900, 4127},  // reaches past the bottom-right corner
    };
    *clip = clips[pick(rng, 0, 3)];
    int32_t dst_x = 0, dst_y = 0;
    switch (pick(rng, 0, 6)) {
    case 0:  // inside
        dst_x = pick(rng, std::max(clip->min_x, 0), std::min(clip->max_x, 8191));
        dst_y = pick(rng, std::max(clip->min_y, 0), std::min(clip->max_y, 4095));
        break;
    case 1:  // across the left side
        dst_x = clip->min_x - pick(rng, 1, width);
        dst_y = pick(rng, std::max(clip->min_y, 0), std::min(clip->max_y, 4095));
        break;
    case 2:  // across the right side
        dst_x = clip->max_x - pick(rng, 0, width - 1);
        dst_y = pick(rng, std::max(clip->min_y, 0), std::min(clip->max_y, 4095));
        break;
    case 3:  // across the top
        dst_x = pick(rng, std::max(clip->min_x, 0), std::min(clip->max_x, 8191));
        dst_y = clip->min_y - pick(rng, 1, height);
        break;
    case 4:  // across the bottom
        dst_x = pick(rng, std::max(clip->min_x, 0), std::min(clip->max_x, 8191));
        dst_y = clip->max_y - pick(rng, 0, height - 1);
        break;
    case 5:  // over its own source, a few pixels off
        dst_x = src_x + pick(rng, -4, 4);
        dst_y = src_y + pick(rng, -3, 3);
        *clip = BLIT_RECT_VRAM;
        break;
    default:  // across the edges of video RAM, negative positions included
        dst_x = pick(rng, 0, 1) ? pick(rng, -width, 40) : pick(rng, 8100, 8191);
        dst_y = pick(rng, 0, 1) ? pick(rng, -height, 40) : pick(rng, 4000, 4095);
        break;
    }
    c->src(uint32_t(src_x) | (pick(rng, 0, 1) ? 0 : 0xE000), uint32_t(src_y) | (pick(rng, 0, 1) ? 0 : 0xF000))
        .dst(std::max(-32768, std::min(32767, dst_x)), std::max(-32768, std::min(32767, dst_y)))
        .size(uint32_t(width), uint32_t(height));
}

}  // namespace

TEST_F(DrawFixture, AllVariantsMatchTheReference) {
    std::mt19937 rng(20261214);
    fill_random(this, rng, random_pixel);
    for (int variant = 0; variant < 520; variant++) {
        // The direct copies have fast paths of their own: more commands.
        for (int rep = 0; rep < (variant < 512 ? 4 : 40); rep++) {
            draw_cmd c;
            blit_rect clip;
            shape_variant(rng, variant, &c);
            shape_geometry(rng, &c, &clip);
            draw(c, clip);
            const int32_t dx = int16_t(c.w[4]), dy = int16_t(c.w[5]);
            const std::string d = diff(int64_t(dx) - 2, int64_t(dy) - 1, int64_t(dx) + (c.w[6] & 0x1FFF) + 3,
                                       int64_t(dy) + (c.w[7] & 0xFFF) + 2);
            ASSERT_TRUE(d.empty()) << "variant " << variant << ", " << describe(c, clip) << ": " << d;
        }
    }
    ASSERT_TRUE(diff_all().empty()) << diff_all();
}

// Pixels with stray bits (possible only through a crafted saved state):
// the channels are masked before they index the colour tables.
TEST_F(DrawFixture, StrayPixelBitsStayInsideTheTables) {
    std::mt19937 rng(7);
    fill_random(this, rng, [](std::mt19937& r) { return uint32_t(r()); });
    for (int variant = 0; variant < 520; variant++) {
        draw_cmd c;
        shape_variant(rng, variant, &c);
        c.src(uint32_t(pick(rng, 0, 900)), uint32_t(pick(rng, 0, 150))).dst(pick(rng, 0, 900), pick(rng, 0, 150));
        c.size(uint32_t(pick(rng, 1, 40)), uint32_t(pick(rng, 1, 30)));
        draw(c);
        ASSERT_TRUE(diff(0, 0, 1023, 191).empty()) << "variant " << variant << ": " << diff(0, 0, 1023, 191);
    }
}

TEST_F(DrawFixture, BlendExceptionAndNeutralTintGiveTheCopy) {
    std::mt19937 rng(11);
    fill_random(this, rng, random_pixel);
    struct { uint16_t attr; uint32_t tint; } cases[] = {
        {uint16_t(BLIT_ATTR_BLEND | 0x04), 32},                      // s_mode 0, d_mode 4, alphas 31
        {uint16_t(BLIT_ATTR_BLEND | BLIT_ATTR_TRANS | 0x04), 32},
        {uint16_t(BLIT_ATTR_BLEND | 0x04), 20},                      // tinted
        {uint16_t(BLIT_ATTR_TRANS), 32},                              // tints of 32 written out
    };
    for (auto& tc : cases) {
        draw_cmd blended, copied;
        blended.attr(tc.attr).alpha(31, 31).tint(tc.tint, 32, tc.tint).src(100, 10).dst(300, 20).size(40, 30);
        copied = blended;
        copied.attr(uint16_t(tc.attr & ~BLIT_ATTR_BLEND));
        copied.dst(400, 20);
        draw(blended);
        draw(copied);
        for (int y = 20; y < 50; y++)
            ASSERT_EQ(std::memcmp(&at(300, y), &at(400, y), 40 * 4), 0) << "row " << y;
    }
    EXPECT_TRUE(diff_all().empty()) << diff_all();
}

TEST(DrawTables, ColourTablesFollowTheirFormulas) {
    for (uint32_t j = 0; j < 32; j++) {
        for (uint32_t i = 0; i < 64; i++) {
            ASSERT_EQ(blit_colours.mul[j][i], blit_ref::mul(j, i));
            ASSERT_EQ(blit_colours.inv[j][i], blit_colours.mul[31 - j][i]);
        }
        for (uint32_t i = 0; i < 32; i++)
            ASSERT_EQ(blit_colours.add[j][i], std::min(i + j, 31u));
        EXPECT_EQ(blit_colours.mul[j][32], j);  // a tint of 32 multiplies by one
    }
    EXPECT_EQ(blit_colours.mul[20][63], 31);
    EXPECT_EQ(blit_colours.mul[10][63], 20);
}

TEST_F(DrawFixture, SourceSpanPastTheRightEdgeDrawsNothing) {
    for (int x = 8184; x < 8192; x++)
        set_both(x, 0, px(uint32_t(x - 8180), 1, 1));
    for (uint16_t attr : {uint16_t(0), uint16_t(BLIT_ATTR_FLIPX)}) {
        draw(draw_cmd().attr(attr).src(8190, 0).dst(10, 10).size(4, 1), BLIT_RECT_VRAM, false);
        for (int x = 10; x < 14; x++)
            EXPECT_EQ(at(x, 10), 0u) << "attr " << attr;
    }
    // Ending exactly at x = 8191 is drawn; mirrored, the last column comes first.
    draw(draw_cmd().src(8188, 0).dst(10, 11).size(4, 1), BLIT_RECT_VRAM, false);
    draw(draw_cmd().attr(BLIT_ATTR_FLIPX).src(8188, 0).dst(10, 12).size(4, 1), BLIT_RECT_VRAM, false);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(at(10 + k, 11), px(uint32_t(8 + k), 1, 1));
        EXPECT_EQ(at(10 + k, 12), px(uint32_t(11 - k), 1, 1));
    }
}

TEST_F(DrawFixture, SourceRowsWrapAndFlipYTakesRowsFromTheBottom) {
    for (int y = 0; y < 4; y++) {
        set_both(0, 4094 + (y >= 2 ? -4096 : 0) + y, px(uint32_t(y), 0, 0));  // rows 4094, 4095, 0, 1
    }
    draw(draw_cmd().src(0, 4094).dst(50, 100).size(1, 4), BLIT_RECT_VRAM, false);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(at(50, 100 + i), px(uint32_t(i), 0, 0));
    // Flipped and clipped at the top by one row: destination row 1 takes
    // source row src_y + height - 1 - 1.
    draw(draw_cmd().attr(BLIT_ATTR_FLIPY).src(0, 4094).dst(60, 99).size(1, 4), blit_rect{0, 8191, 100, 4095},
         false);
    EXPECT_EQ(at(60, 99), 0u);
    EXPECT_EQ(at(60, 100), px(2, 0, 0));
    EXPECT_EQ(at(60, 101), px(1, 0, 0));
    EXPECT_EQ(at(60, 102), px(0, 0, 0));
}

TEST_F(DrawFixture, MirroredDrawClippedOnTheLeft) {
    for (int x = 0; x < 10; x++)
        set_both(200 + x, 0, px(uint32_t(x), 0, 0));
    // Clipped by 3 columns: the first visible pixel comes from
    // src_x + width - 1 - 3.
    draw(draw_cmd().attr(BLIT_ATTR_FLIPX).src(200, 0).dst(17, 5).size(10, 1), blit_rect{20, 8191, 0, 4095}, false);
    EXPECT_EQ(at(19, 5), 0u);
    EXPECT_EQ(at(20, 5), px(6, 0, 0));
    EXPECT_EQ(at(26, 5), px(0, 0, 0));
}

TEST_F(DrawFixture, NegativePositionIsClippedAtTheVideoRamEdge) {
    for (int x = 0; x < 8; x++)
        set_both(300 + x, 300, px(9, 9, 9));
    // A clip window from -32: nothing left of x = 0 and nothing wraps to the
    // end of the row above.
    draw(draw_cmd().src(300, 300).dst(-3, 1).size(8, 1), blit_rect{-32, 351, -32, 271}, false);
    for (int x = 0; x < 5; x++)
        EXPECT_EQ(at(x, 1), px(9, 9, 9));
    EXPECT_EQ(at(5, 1), 0u);
    for (int x = 8180; x < 8192; x++)
        EXPECT_EQ(at(x, 0), 0u);
}

TEST_F(DrawFixture, TransparencyAndFlags) {
    set_both(0, 0, px(31, 0, 0, true));
    set_both(1, 0, px(0, 31, 0, false));
    set_both(10, 5, px(1, 2, 3, false));
    set_both(11, 5, px(1, 2, 3, false));
    // Transparent blend (s_mode 3, d_mode 3: sc + dc): the opaque source
    // pixel is written with the flag, the other leaves its destination.
    draw(draw_cmd().attr(BLIT_ATTR_BLEND | BLIT_ATTR_TRANS | 0x33).src(0, 0).dst(10, 5).size(2, 1), BLIT_RECT_VRAM,
         false);
    EXPECT_EQ(at(10, 5), px(31, 2, 3, true));
    EXPECT_EQ(at(11, 5), px(1, 2, 3, false));
    // Opaque blend copies the source's flag.
    draw(draw_cmd().attr(BLIT_ATTR_BLEND | 0x33).src(0, 0).dst(10, 6).size(2, 1), BLIT_RECT_VRAM, false);
    EXPECT_EQ(at(10, 6), px(31, 0, 0, true));
    EXPECT_EQ(at(11, 6), px(0, 31, 0, false));
}

TEST_F(DrawFixture, DestinationModeTwoSpreadsTheRedSourceTerm) {
    set_both(0, 0, px(31, 0, 0));
    // s_mode 3 (the source channel) with d_mode 2 (mul[dc][dc]) over black:
    // red's source term, 31, lands in all three channels.
    draw(draw_cmd().attr(BLIT_ATTR_BLEND | 0x32).src(0, 0).dst(5, 5).size(1, 1), BLIT_RECT_VRAM, false);
    EXPECT_EQ(at(5, 5), px(31, 31, 31));
    // Over grey 10: green and blue add mul[10][10] = 3 to red's term.
    set_both(0, 1, px(8, 31, 31));
    set_both(6, 6, px(10, 10, 10));
    draw(draw_cmd().attr(BLIT_ATTR_BLEND | 0x32).src(0, 1).dst(6, 6).size(1, 1), BLIT_RECT_VRAM, false);
    EXPECT_EQ(at(6, 6), px(11, 11, 11));
}

TEST_F(DrawFixture, OverlappingCopyFollowsPixelOrder) {
    for (int x = 0; x < 8; x++)
        set_both(100 + x, 50, px(uint32_t(x + 1), 0, 0));
    // Two pixels to the right over its own source: each step reads a pixel
    // already written two steps before, so the first two repeat.
    draw(draw_cmd().src(100, 50).dst(102, 50).size(8, 1), BLIT_RECT_VRAM, false);
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(at(100 + k, 50), px(uint32_t(k % 2 + 1), 0, 0)) << k;
    // One row down over its own source: row i + 1 reads row i as just written.
    for (int y = 0; y < 4; y++)
        set_both(120, 60 + y, px(0, uint32_t(y + 1), 0));
    draw(draw_cmd().src(120, 60).dst(120, 61).size(1, 4), BLIT_RECT_VRAM, false);
    for (int y = 0; y < 5; y++)
        EXPECT_EQ(at(120, 60 + y), px(0, 1, 0)) << y;
}

TEST_F(DrawFixture, TintOf63DoublesAndSaturates) {
    set_both(0, 0, px(20, 10, 0));
    draw(draw_cmd().tint(63, 63, 63).src(0, 0).dst(1, 0).size(1, 1), BLIT_RECT_VRAM, false);
    EXPECT_EQ(at(1, 0), px(31, 20, 0));
}

// Rows wider than the mirrored loops' block size, away from their source:
// the blocked, non-overlapping path of every mirrored variant.
TEST_F(DrawFixture, WideMirroredRowsMatchTheReference) {
    std::mt19937 rng(4242);
    fill_random(this, rng, random_pixel);
    for (int variant = 0; variant < 520; variant++) {
        draw_cmd c;
        shape_variant(rng, variant, &c);
        c.w[0] = uint16_t(c.w[0] | BLIT_ATTR_FLIPX);
        const int32_t width = pick(rng, 257, 1000), height = pick(rng, 1, 3);
        c.src(uint32_t(pick(rng, 0, 1023 - width)), uint32_t(pick(rng, 0, 150)))
            .dst(pick(rng, 2000, 6000), pick(rng, 1000, 3000))
            .size(uint32_t(width), uint32_t(height));
        draw(c);
        const int32_t dx = int16_t(c.w[4]), dy = int16_t(c.w[5]);
        const std::string d = diff(dx - 1, dy - 1, dx + width + 1, dy + height + 1);
        ASSERT_TRUE(d.empty()) << "variant " << variant << ", " << describe(c, BLIT_RECT_VRAM) << ": " << d;
    }
}
