// The UI's shapes, checked pixel by pixel on SDL's software renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "frontend/ui/draw.h"
#include "tests/frontend/ui_canvas.h"

namespace {

using ui_test::canvas;

const uint32_t kBlack = 0xFF000000u;

// Every pixel of the canvas: `inside(x, y)` ? colour : black.
template <typename F>
void expect_shape(canvas& c, uint32_t color, F inside, const char* what) {
    // Every mismatching pixel is counted, but `wrong++ < 5` reports only the first five by
    // position, so a badly broken shape does not flood the log; the EXPECT_EQ below still fails
    // with the full count.
    int wrong = 0;
    for (int y = 0; y < c.height(); y++)
        for (int x = 0; x < c.width(); x++) {
            uint32_t want = inside(x, y) ? color : kBlack;
            if (c.at(x, y) != want && wrong++ < 5)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << std::hex << c.at(x, y)
                              << ", expected " << want;
        }
    EXPECT_EQ(wrong, 0) << what;
}

TEST(UiDraw, FilledRectangleCoversExactlyItsBounds) {
    canvas c(40, 30);
    ASSERT_TRUE(c.ok());
    // The arguments are x, y, width, height: 12 wide from x = 5 covers columns 5 to 16 and 9 high
    // from y = 7 covers rows 7 to 15, hence the half-open bounds x < 17 and y < 16.
    fe_fill_rect(c.renderer(), 5, 7, 12, 9, 0xFF3366CCu);
    expect_shape(c, 0xFF3366CCu, [](int x, int y) { return x >= 5 && x < 17 && y >= 7 && y < 16; }, "rect");
    // Colours are 0xAABBGGRR: red in the low byte.
    EXPECT_EQ(c.at(5, 7) & 0xFF, 0xCCu);
    // Bits 16 to 23 hold the byte just below alpha in 0xFF3366CC, 0x33, so together with the red
    // check this shows the channel order is kept end to end.
    EXPECT_EQ((c.at(5, 7) >> 16) & 0xFF, 0x33u);
}

TEST(UiDraw, TranslucentColourBlendsOpaqueReplaces) {
    canvas c(10, 10, 0xFF0000FFu);  // red background
    fe_fill_rect(c.renderer(), 0, 0, 5, 10, 0x80FF0000u);  // half-transparent blue: blended
    fe_fill_rect(c.renderer(), 5, 0, 5, 10, 0xFF00FF00u);  // opaque green: replaces
    uint32_t blended = c.at(2, 2);
    // Alpha 0x80 is about half: the red background's 0xFF keeps 0xFF * (1 - 128/255) ≈ 0x7F and
    // blue gains 0xFF * 128/255 ≈ 0x80, with 2 of slack for rounding in the blender.
    EXPECT_NEAR((int)(blended & 0xFF), 0x7F, 2);          // red halved
    EXPECT_NEAR((int)((blended >> 16) & 0xFF), 0x80, 2);  // blue half in
    EXPECT_EQ(c.at(7, 2), 0xFF00FF00u);
}

TEST(UiDraw, OutlineLiesInsideTheBounds) {
    canvas c(30, 30);
    // The thickness of 3 is drawn inward from the outer bounds: the ring spans x 4 to 23 and y 6
    // to 20, and the hole shrinks by 3 on every side to x 7 to 20 and y 9 to 17.
    fe_draw_rect_outline(c.renderer(), 4, 6, 20, 15, 3, 0xFFFFFFFFu);
    expect_shape(
        c, 0xFFFFFFFFu,
        [](int x, int y) {
            bool in_outer = x >= 4 && x < 24 && y >= 6 && y < 21;
            bool in_inner = x >= 7 && x < 21 && y >= 9 && y < 18;
            return in_outer && !in_inner;
        },
        "outline");
}

// The corner rows are inset where a circle of radius r crosses each row's
// centre line.
bool in_rounded(int px, int py, int w, int h, int r) {
    // Coordinates are relative to the shape's top-left corner, so anything left of or above it is
    // outside.
    if (px < 0 || py < 0 || px >= w || py >= h) return false;
    // k is the distance in rows to the nearer of the top and bottom edges: with h = 30, row 28
    // gives k = 1.
    int k = py < h - 1 - py ? py : h - 1 - py;
    // Rows at least r from both edges are full width, which also makes r = 0 a plain rectangle.
    if (k >= r) return true;
    double dy = r - k - 0.5;
    // The inset is rounded to the nearest pixel: r = 8 and k = 0 give dy = 7.5, sqrt(64 - 56.25) ≈
    // 2.78, and 8 - 2.78 + 0.5 truncates to 5; at k = 7, dy = 0.5 gives an inset of 0.
    int inset = (int)(r - std::sqrt((double)r * r - dy * dy) + 0.5);
    return px >= inset && px < w - inset;
}

TEST(UiDraw, RoundedRectangleCorners) {
    struct shape {
        int w, h, r, drawn_r;
    } cases[] = {
        {40, 30, 8, 8},   // ordinary
        {40, 30, 0, 0},   // plain rectangle
        {10, 40, 12, 5},  // narrow: radius limited to half the width
        {50, 9, 12, 4},   // flat: radius limited to half the height
        {20, 20, 10, 10}, // a circle-like blob
    };
    for (const shape& s : cases) {
        canvas c(64, 48);
        // The shape is drawn at (3, 2), so the predicate below shifts each pixel back by that
        // offset before asking in_rounded.
        fe_fill_rounded_rect(c.renderer(), 3, 2, s.w, s.h, s.r, 0xFFE0C0A0u);
        expect_shape(
            c, 0xFFE0C0A0u, [&](int x, int y) { return in_rounded(x - 3, y - 2, s.w, s.h, s.drawn_r); },
            ("rounded " + std::to_string(s.w) + "x" + std::to_string(s.h) + " r" + std::to_string(s.r)).c_str());
        // Only from radius 2 does the corner lose a pixel: r = 2 gives dy = 1.5 and an inset of
        // (int)(2 - 1.32 + 0.5) = 1, while r = 1 gives (int)(1 - 0.87 + 0.5) = 0.
        if (s.drawn_r >= 2) {
            EXPECT_NE(c.at(3, 2), 0xFFE0C0A0u) << "the corner pixel is cut away";
            EXPECT_NE(c.at(3 + s.w - 1, 2 + s.h - 1), 0xFFE0C0A0u);
        }
    }
    // The limit: 10 x 40 with radius 12 draws as radius 5, not 4 or 6.
    canvas limited(20, 50), five(20, 50), four(20, 50);
    fe_fill_rounded_rect(limited.renderer(), 0, 0, 10, 40, 12, 0xFFFFFFFFu);
    fe_fill_rounded_rect(five.renderer(), 0, 0, 10, 40, 5, 0xFFFFFFFFu);
    fe_fill_rounded_rect(four.renderer(), 0, 0, 10, 40, 4, 0xFFFFFFFFu);
    // Full equality with the radius-5 drawing, and at least one pixel different from the radius-4
    // drawing, pins the limited radius at 5.
    int same = 0, differ = 0;
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 20; x++) {
            same += limited.at(x, y) == five.at(x, y);
            differ += limited.at(x, y) != four.at(x, y);
        }
    EXPECT_EQ(same, 20 * 50);
    EXPECT_GT(differ, 0);
}

TEST(UiDraw, TranslucentRoundedRectangleHasNoOverlaps) {
    // Its rectangles never overlap, so a blended fill is even everywhere.
    canvas c(60, 60);
    // Half-transparent white over black should read about 0x80 everywhere; a pixel filled twice
    // would blend again to about 0x80 + (0xFF - 0x80) / 2 ≈ 0xBF and fail the check.
    fe_fill_rounded_rect(c.renderer(), 5, 5, 50, 40, 14, 0x80FFFFFFu);
    // ASSERT stops at the first bad pixel instead of reporting thousands.
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 60; x++) {
            uint32_t p = c.at(x, y);
            if (in_rounded(x - 5, y - 5, 50, 40, 14)) {
                ASSERT_NEAR((int)(p & 0xFF), 0x80, 2) << x << "," << y;
            } else {
                ASSERT_EQ(p, kBlack) << x << "," << y;
            }
        }
}

// Reference colour of band i of n: every byte, alpha included, moves from top to bottom by (b - a)
// * i / n in integer division, so with top red 0x30 and bottom red 0x50, band 1 of 10 gets 0x30 +
// 32 / 10 = 0x33.
uint32_t band_color(uint32_t top, uint32_t bottom, int i, int n) {
    uint32_t c = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int a = (int)((top >> shift) & 0xFF), b = (int)((bottom >> shift) & 0xFF);
        c |= (uint32_t)((a + (b - a) * i / n) & 0xFF) << shift;
    }
    return c;
}

TEST(UiDraw, GradientBands) {
    const uint32_t top = 0xFF102030u, bottom = 0xFFF0A050u;
    struct {
        int h, bands;
    } cases[] = {{10, 10}, {64, 64}, {200, 64}, {1, 1}};
    for (const auto& k : cases) {
        canvas c(8, 210);
        fe_fill_gradient(c.renderer(), 2, 3, 4, k.h, top, bottom);
        int rows_in_band[64] = {};
        for (int y = 0; y < k.h; y++) {
            int band = -1;
            for (int i = 0; i < k.bands; i++)
                if (y >= i * k.h / k.bands && y < (i + 1) * k.h / k.bands) band = i;
            // A row outside every band would fail here, so the bands must cover the rectangle
            // without gaps.
            ASSERT_GE(band, 0);
            rows_in_band[band]++;
            EXPECT_EQ(c.at(2, 3 + y), band_color(top, bottom, band, k.bands)) << "h " << k.h << " row " << y;
            // The fill is 4 wide from x = 2, so columns 2 and 5 are its edges and columns 1 and 6
            // must stay black.
            EXPECT_EQ(c.at(5, 3 + y), c.at(2, 3 + y));
            EXPECT_EQ(c.at(1, 3 + y), kBlack);
            EXPECT_EQ(c.at(6, 3 + y), kBlack);
        }
        EXPECT_EQ(c.at(2, 2), kBlack);
        EXPECT_EQ(c.at(2, 3 + k.h), kBlack);
        for (int i = 0; i < k.bands; i++) {
            if (k.h == 200) {
                EXPECT_TRUE(rows_in_band[i] == 3 || rows_in_band[i] == 4) << i;
            } else {
                EXPECT_EQ(rows_in_band[i], 1);
            }
        }
        if (k.h > 1) {
            // The last band uses i = n - 1 in band_color, so it lands one band step short of the
            // bottom colour.
            EXPECT_NE(c.at(2, 3 + k.h - 1), bottom) << "the last band stops a step short";
        }
    }
    // Nothing for a height of 0 or less.
    canvas c(8, 8);
    fe_fill_gradient(c.renderer(), 0, 0, 8, 0, top, bottom);
    fe_fill_gradient(c.renderer(), 0, 0, 8, -3, top, bottom);
    int l, t, r, b;
    // ink_bounds returning false means no pixel differs from the black background.
    EXPECT_FALSE(c.ink_bounds(kBlack, &l, &t, &r, &b));
}

TEST(UiDraw, GradientWithAlphaBlendsPerBand) {
    canvas c(4, 4, 0xFFFFFFFFu);
    // From transparent black to opaque black over four rows: 0, 1/4, 2/4, 3/4 dark.
    fe_fill_gradient(c.renderer(), 0, 0, 4, 4, 0x00000000u, 0xFF000000u);
    // Alpha per band follows band_color: 0, 255/4 = 63, 127 and 191, and black over white at that
    // alpha leaves 255 minus it in each channel.
    int expected[4] = {255, 255 - 63, 255 - 127, 255 - 191};
    for (int y = 0; y < 4; y++) EXPECT_NEAR((int)(c.at(1, y) & 0xFF), expected[y], 2) << y;
}

}  // namespace
