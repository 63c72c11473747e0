// The timing model's examples and quirks, and the dirty-tile map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "blitter/draw.h"
#include "blitter/timing.h"
#include "tests/blitter/support/lists.h"
#include "tests/blitter/support/rig.h"

using blit_test::blitter_rig;
using blit_test::draw_cmd;
using blit_test::list_writer;
using blit_test::px;

namespace {

// Runs a list built by `build` at 0x10000 and returns delay_ns.
template <typename Build>
uint64_t time_list(blitter_rig* rig, Build build) {
    list_writer w{&rig->ram, 0x10000};
    build(w);
    w.end();
    rig->exec(0x0C010000);
    return rig->b.delay_ns;
}

int count_dirty(const ep1c12_blitter& b) {
    int n = 0;
    for (uint8_t v : b.dirty_tiles)
        n += v != 0;
    return n;
}

}  // namespace

TEST(BlitTiming, CheapCommandsAreChargedPer64Units) {
    blitter_rig rig;
    EXPECT_EQ(time_list(&rig, [](list_writer& w) { for (int i = 0; i < 32; i++) w.clip(0); }), 700u);
    EXPECT_EQ(rig.b.idle_ops, 0);
    EXPECT_EQ(time_list(&rig, [](list_writer& w) { for (int i = 0; i < 31; i++) w.clip(0); }), 0u);
    EXPECT_EQ(rig.b.idle_ops, 62);
    // The units carry over: the next list's first clip command charges 700 ns.
    EXPECT_EQ(time_list(&rig, [](list_writer& w) { w.clip(1); }), 700u);
    EXPECT_EQ(rig.b.idle_ops, 0);
    // A draw wholly outside the clip window costs 20 units; an upload
    // resets the count.
    EXPECT_EQ(time_list(&rig, [](list_writer& w) {
                  w.clip(1);
                  for (int i = 0; i < 4; i++)
                      w.draw(draw_cmd().dst(2000, 2000).w);
              }),
              700u);
    EXPECT_EQ(rig.b.idle_ops, 18);
    EXPECT_EQ(time_list(&rig, [](list_writer& w) {
                  w.clip(1);
                  w.upload(0, 0, 1, 1, {0});
              }),
              80u);
    EXPECT_EQ(rig.b.idle_ops, 0);
}

TEST(BlitTiming, UploadAndDrawExamples) {
    blitter_rig rig;
    struct { const char* what; uint64_t ns; void (*build)(list_writer&); } cases[] = {
        {"upload 1 x 1", 80, [](list_writer& w) { w.upload(0, 0, 1, 1, {}); }},
        {"upload 2 x 1", 100, [](list_writer& w) { w.upload(0, 0, 2, 1, {}); }},
        {"upload 3 x 3", 160, [](list_writer& w) { w.upload(0, 0, 3, 3, {}); }},  // (18 + 16) & ~3 = 32
        {"16 x 16 draw", 3133, [](list_writer& w) { w.clip(0); w.draw(draw_cmd().size(16, 16).w); }},
        {"16 x 16 draw from src_x 24", 3211,
         [](list_writer& w) { w.clip(0); w.draw(draw_cmd().src(24, 0).size(16, 16).w); }},
        // The scroll-1 window at (0, 0) is {-32, 351, -32, 271}: the span is
        // clipped on the low 16 bits, so -32 (0xFFE0) wins as x0 and y0.
        // W = H = 48, S = D = 4, A = 48: U = 576 + 24 + 124 + 1152 = 1876.
        {"16 x 16 draw in the scroll-1 window", 24544, [](list_writer& w) { w.draw(draw_cmd().size(16, 16).w); }},
        // A negative position counts as outside: 20 units, no time.
        {"draw at dst_x -16", 0, [](list_writer& w) { w.clip(0); w.draw(draw_cmd().dst(-16, 0).size(32, 1).w); }},
    };
    for (auto& c : cases) {
        rig.b.idle_ops = 0;
        EXPECT_EQ(time_list(&rig, c.build), c.ns) << c.what;
    }
    EXPECT_EQ(rig.b.idle_ops, 22);  // the clip command and the outside draw
}

TEST(BlitTiming, OutsideInTheModelStillDrawn) {
    blitter_rig rig;
    for (int x = 0; x < 32; x++)
        rig.pixel(100 + x, 50) = px(uint32_t(x), 1, 1);
    list_writer w{&rig.ram, 0x100};
    w.clip(0);
    w.draw(draw_cmd().src(100, 50).dst(-16, 0).size(32, 1).w);
    w.end();
    rig.exec(0x0C000100);
    EXPECT_EQ(rig.b.delay_ns, 0u);
    EXPECT_EQ(rig.pixel(0, 0), px(16, 1, 1));
    EXPECT_EQ(rig.pixel(15, 0), px(31, 1, 1));
}

TEST(BlitTiming, OverheadPerWhole63600Nanoseconds) {
    struct { uint64_t in, out; } cases[] = {
        {0, 0}, {63599, 63599}, {63600, 65760}, {127200, 131520}, {1000000, 1000000 + 15 * 2160},
    };
    for (auto& c : cases)
        EXPECT_EQ(blit_add_overhead(c.in), c.out) << c.in;
}

TEST(BlitDirtyTiles, MarkingExamples) {
    blitter_rig rig;
    std::fill(rig.b.dirty_tiles.begin(), rig.b.dirty_tiles.end(), 0);
    time_list(&rig, [](list_writer& w) { w.clip(0); w.draw(draw_cmd().dst(8180, 4090).size(64, 64).w); });
    EXPECT_EQ(count_dirty(rig.b), 1);
    EXPECT_EQ(rig.b.dirty_tiles[127 * 256 + 255], 1);

    // An upload whose rows spill marks whole tile rows, and nothing past
    // the last one.
    std::fill(rig.b.dirty_tiles.begin(), rig.b.dirty_tiles.end(), 0);
    time_list(&rig, [](list_writer& w) { w.upload(8190, 4094, 4, 1, {}); });
    EXPECT_EQ(count_dirty(rig.b), 256);
    for (int tx = 0; tx < 256; tx++)
        EXPECT_EQ(rig.b.dirty_tiles[127 * 256 + size_t(tx)], 1);

    // Clamped rectangles; an empty one marks nothing.
    std::fill(rig.b.dirty_tiles.begin(), rig.b.dirty_tiles.end(), 0);
    blit_mark_dirty_rect(&rig.b, -100, -100, 31, 31);
    blit_mark_dirty_rect(&rig.b, 40, 40, 39, 50);
    blit_mark_dirty_rect(&rig.b, INT32_MIN, 4095, INT32_MAX, INT32_MAX);
    EXPECT_EQ(count_dirty(rig.b), 1 + 256);
    EXPECT_EQ(rig.b.dirty_tiles[0], 1);
}

// Every pixel that a random list changes lies in a tile the list marked.
TEST(BlitDirtyTiles, EveryChangedPixelIsInADirtyTile) {
    blitter_rig rig;
    std::mt19937 rng(31337);
    blit_test::fill_rows(&rig.b, rng, 0, 40);
    blit_test::fill_rows(&rig.b, rng, 4060, 4095);
    uint32_t* before = static_cast<uint32_t*>(std::malloc(VRAM_PIXELS * 4));
    ASSERT_NE(before, nullptr);
    for (int list = 0; list < 12; list++) {
        std::memcpy(before, rig.b.vram.pixels, VRAM_PIXELS * 4);
        std::fill(rig.b.dirty_tiles.begin(), rig.b.dirty_tiles.end(), 0);
        blit_write_reg(&rig.b, BLIT_REG_SCROLL1_X, blit_test::random_scroll(rng, false), 0xFFFFFFFF);
        blit_write_reg(&rig.b, BLIT_REG_SCROLL1_Y, blit_test::random_scroll(rng, true), 0xFFFFFFFF);
        blit_test::write_random_list(&rig.ram, 0x40000, rng, 60);
        rig.exec(0x0C040000);
        int changed_tiles = 0;
        for (int t = 0; t < BLIT_TILE_COUNT; t++) {
            const size_t x = size_t(t % 256) * 32, y = size_t(t / 256) * 32;
            bool changed = false;
            for (size_t r = 0; r < 32 && !changed; r++) {
                const size_t at = (y + r) * VRAM_WIDTH + x;
                changed = std::memcmp(before + at, rig.b.vram.pixels + at, 128) != 0;
            }
            changed_tiles += changed;
            if (changed) {
                ASSERT_EQ(rig.b.dirty_tiles[size_t(t)], 1) << "list " << list << ": tile (" << t % 256 << ", "
                                                          << t / 256 << ") changed but is not marked";
            }
        }
        EXPECT_GT(changed_tiles, 0) << "list " << list << " changed nothing";
    }
    std::free(before);
}
