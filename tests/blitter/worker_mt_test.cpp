// The worker thread: the same results as inline drawing, the snapshot that
// keeps a list safe from later RAM writes, CV1K_BLIT_THREAD, and stopping.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "blitter/draw.h"
#include "blitter/state.h"
#include "blitter/timing.h"
#include "blitter/worker.h"
#include "core/compress.h"
#include "tests/blitter/support/lists.h"
#include "tests/blitter/support/rig.h"
#include "tests/support/fixture.h"

using blit_test::blitter_rig;
using blit_test::draw_cmd;
using blit_test::list_writer;
using blit_test::px;

namespace {

std::vector<uint8_t> save(ep1c12_blitter* b, bool full) {
    state_buffer buf;
    EXPECT_TRUE(blit_save_state(b, &buf, full));
    return buf.data;
}

// Whether full images (which scan all 128 MiB of video RAM) are compared.
// Under ThreadSanitizer every byte read costs shadow memory, so there the
// video RAMs are compared by a CRC computed in zlib, which it does not
// instrument; the AddressSanitizer run compares the full images.
#if defined(__SANITIZE_THREAD__)
constexpr bool compare_full_images = false;
#else
constexpr bool compare_full_images = true;
#endif

uint32_t vram_crc(ep1c12_blitter* b) {
    blit_wait_idle(b);
    return orb_crc32(0, b->vram.pixels, VRAM_PIXELS * 4);
}

std::vector<uint32_t> screen(ep1c12_blitter* b) {
    std::vector<uint32_t> out(320 * 240);
    blit_bitmap dest{out.data(), 320, 240, 320};
    blit_copy_screen(b, &dest, blit_rect{0, 319, 0, 239});
    return out;
}

}  // namespace

TEST(BlitWorker, ThreadSettingFollowsCv1kBlitThread) {
    struct { const char* value; bool threaded; } cases[] = {
        {nullptr, true}, {"", true}, {"1", true}, {"yes", true}, {" 0", true},
        {"0", false}, {"00", false}, {"0abc", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(blit_thread_wanted(c.value), c.threaded) << (c.value ? c.value : "unset");

    emu_scheduler sched;
    emu_sched_init(&sched);
    blit_test::test_ram ram;
    ep1c12_blitter b;
    for (auto& c : cases) {
        blit_test::start_blitter(&b, &sched, ram.words.data(), c.value);
        ASSERT_TRUE(b.worker);
        EXPECT_EQ(b.worker->threaded, c.threaded ? 1 : 0) << (c.value ? c.value : "unset");
        EXPECT_EQ(b.worker->thread.joinable(), c.threaded) << (c.value ? c.value : "unset");
    }
}

TEST(BlitWorker, InlineListIsDrawnWhenTheWriteReturns) {
    for (bool threaded : {false, true}) {
        blitter_rig rig(threaded);
        rig.pixel(0, 0) = px(3, 4, 5);
        list_writer w{&rig.ram, 0x100};
        w.clip(0);
        w.draw(draw_cmd().dst(500, 600).size(1, 1).w);
        w.end();
        rig.exec(0x0C000100);
        if (!threaded) {
            EXPECT_EQ(rig.pixel(500, 600), px(3, 4, 5));  // no wait needed
        }
        blit_wait_idle(&rig.b);
        EXPECT_EQ(rig.b.outstanding, 0);
        EXPECT_EQ(rig.pixel(500, 600), px(3, 4, 5));
    }
}

// The worker and inline drawing give byte-identical video RAM and state
// images on a seeded corpus of lists, with screen copies and state saves
// at random points.
TEST(BlitWorker, WorkerAndInlineAgree) {
    blitter_rig threaded(true), inline_rig(false);
    ASSERT_TRUE(threaded.b.worker->thread.joinable());
    ASSERT_FALSE(inline_rig.b.worker->thread.joinable());
    inline_rig.b.ram = threaded.ram.words.data();  // one main RAM for both

    std::mt19937 fill_a(99), fill_b(99), rng(4242);
    blit_test::fill_rows(&threaded.b, fill_a, 0, 40);
    blit_test::fill_rows(&inline_rig.b, fill_b, 0, 40);
    blit_test::fill_rows(&threaded.b, fill_a, 4060, 4095);
    blit_test::fill_rows(&inline_rig.b, fill_b, 4060, 4095);

    int copies = 0, saves = 0;
    for (int list = 0; list < 30; list++) {
        const uint32_t sx = blit_test::random_scroll(rng, false), sy = blit_test::random_scroll(rng, true);
        const uint32_t addr = 0x10000u * uint32_t(1 + list % 4);
        blit_test::write_random_list(&threaded.ram, addr, rng, 40);
        for (blitter_rig* r : {&threaded, &inline_rig}) {
            blit_write_reg(&r->b, BLIT_REG_SCROLL0_X, sx + 7, 0xFFFFFFFF);
            blit_write_reg(&r->b, BLIT_REG_SCROLL0_Y, sy + 9, 0xFFFFFFFF);
            blit_write_reg(&r->b, BLIT_REG_SCROLL1_X, sx, 0xFFFFFFFF);
            blit_write_reg(&r->b, BLIT_REG_SCROLL1_Y, sy, 0xFFFFFFFF);
            r->exec(0x0C000000 | addr);
        }
        const int roll = int(rng() % 10);
        if (roll < 3) {
            ASSERT_EQ(screen(&threaded.b), screen(&inline_rig.b)) << "list " << list;
            copies++;
        } else if (roll < 6) {
            ASSERT_EQ(save(&threaded.b, false), save(&inline_rig.b, false)) << "list " << list;
            saves++;
        }
        if (list == 12 && compare_full_images) {
            ASSERT_EQ(save(&threaded.b, true), save(&inline_rig.b, true)) << "list " << list;
        }
        ASSERT_EQ(threaded.b.dirty_tiles, inline_rig.b.dirty_tiles) << "list " << list;
        ASSERT_EQ(threaded.b.delay_ns, inline_rig.b.delay_ns) << "list " << list;
    }
    EXPECT_GT(copies, 0);
    EXPECT_GT(saves, 0);
    EXPECT_EQ(vram_crc(&threaded.b), vram_crc(&inline_rig.b));
    if (compare_full_images) {
        EXPECT_EQ(save(&threaded.b, true), save(&inline_rig.b, true));
        EXPECT_EQ(std::memcmp(threaded.b.vram.pixels, inline_rig.b.vram.pixels, VRAM_PIXELS * 4), 0);
    }
}

// The list is drawn from the snapshot taken at the execute: rewriting it
// in main RAM right afterwards changes nothing.
TEST(BlitWorker, ListRewrittenAfterTheExecuteDrawsTheOldList) {
    blitter_rig rig(true);
    for (int x = 0; x < 64; x++)
        rig.pixel(x, 0) = px(uint32_t(x & 31), 7, 7);
    list_writer w{&rig.ram, 0x100};
    w.clip(0);
    for (int i = 0; i < 200; i++)
        w.draw(draw_cmd().size(64, 1).dst(0, 10 + i).w);
    w.end();
    rig.exec(0x0C000100);
    // Overwrite the list: other positions, an early end.
    list_writer o{&rig.ram, 0x104};
    for (int i = 0; i < 200; i++)
        o.draw(draw_cmd().size(64, 1).dst(100, 10 + i).w);
    rig.ram.put(0x104 + 20 * 100, 0);
    blit_wait_idle(&rig.b);
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(rig.pixel(63, 10 + i), px(31, 7, 7)) << i;
        ASSERT_EQ(rig.pixel(100, 10 + i), 0u) << i;
    }
}

// Two executes in a row of lists at the same address: the second waits for
// the first list to be drawn before its timing pass rewrites the snapshot.
TEST(BlitWorker, SecondExecuteWaitsForTheFirstList) {
    blitter_rig rig(true);
    for (int x = 0; x < 64; x++)
        rig.pixel(x, 0) = px(9, uint32_t(x & 31), 9);
    for (int pass = 0; pass < 2; pass++) {
        list_writer w{&rig.ram, 0x100};
        w.clip(0);
        for (int i = 0; i < 300; i++)
            w.draw(draw_cmd().size(64, 1).dst(pass * 100, 10 + i).w);
        w.end();
        rig.exec(0x0C000100);
    }
    blit_wait_idle(&rig.b);
    for (int i = 0; i < 300; i++) {
        ASSERT_EQ(rig.pixel(63, 10 + i), px(9, 31, 9)) << i;
        ASSERT_EQ(rig.pixel(163, 10 + i), px(9, 31, 9)) << i;
    }
}

TEST(BlitWorker, StopWithAListPendingDropsIt) {
    blitter_rig rig(true);
    rig.pixel(0, 0) = px(1, 1, 1);
    list_writer w{&rig.ram, 0x100};
    w.clip(0);
    w.draw(draw_cmd().dst(40, 40).w);
    w.end();
    // Prepare the list as an execute would, then hand it over together with
    // the stop request: the worker must end without drawing it.
    rig.b.snap_scroll1_x = rig.b.scroll1_x;
    rig.b.snap_scroll1_y = rig.b.scroll1_y;
    rig.b.list_addr = rig.b.snap_list_addr = 0x0C000100;
    blit_timing_pass(&rig.b);
    rig.b.outstanding = 1;
    blit_worker* wk = rig.b.worker.get();
    {
        std::lock_guard<std::mutex> lock(wk->mutex);
        wk->pending = 1;
        wk->stop = 1;
    }
    wk->cond.notify_all();
    blit_worker_stop(&rig.b);
    EXPECT_FALSE(rig.b.worker);
    blit_wait_idle(&rig.b);  // no worker left: returns at once
    EXPECT_EQ(rig.b.outstanding, 0);
    EXPECT_EQ(rig.pixel(40, 40), 0u);

    // Stopping right after an execute ends the thread without hanging; the
    // list is then either drawn whole or not at all.
    blitter_rig rig2(true);
    rig2.pixel(0, 0) = px(2, 2, 2);
    list_writer w2{&rig2.ram, 0x100};
    w2.clip(0);
    for (int i = 0; i < 100; i++)
        w2.draw(draw_cmd().dst(i, 50).w);
    w2.end();
    rig2.exec(0x0C000100);
    blit_worker_stop(&rig2.b);
    const bool drawn = rig2.pixel(0, 50) != 0;
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(rig2.pixel(i, 50), drawn ? px(2, 2, 2) : 0u) << i;
}

TEST(BlitWorker, RepeatedStartAndStopLeaveNoThread) {
    emu_scheduler sched;
    emu_sched_init(&sched);
    blit_test::test_ram ram;
    int before = 0;
    {
        // A first thread brings up whatever helper threads the runtime
        // (or a sanitizer) starts on first use, before counting. (Counted
        // while it runs: once joined, it may still be listed for a moment.)
        ep1c12_blitter first;
        blit_test::start_blitter(&first, &sched, ram.words.data(), "1");
        before = orb_test::thread_count() - 1;
    }
    {
        list_writer w{&ram, 0x100};
        w.clip(0);
        w.draw(draw_cmd().dst(10, 10).size(100, 100).w);
        w.end();
        ep1c12_blitter b;
        for (int i = 0; i < 4; i++) {
            // blit_start stops the worker it finds.
            blit_test::start_blitter(&b, &sched, ram.words.data(), "1");
            EXPECT_EQ(orb_test::thread_count_after_joins(before + 1), before + 1);
            blit_write_reg(&b, BLIT_REG_LIST_ADDR, 0x0C000100, 0xFFFFFFFF);
            blit_write_reg(&b, BLIT_REG_EXEC, 1, 0xFFFFFFFF);
            if (i % 2)
                blit_worker_stop(&b);
        }
        blit_test::start_blitter(&b, &sched, ram.words.data(), "1");
        blit_init(&b);  // re-initialising stops it as well
        EXPECT_EQ(orb_test::thread_count_after_joins(before), before);
        blit_test::start_blitter(&b, &sched, ram.words.data(), "1");
    }  // and so does destruction
    EXPECT_EQ(orb_test::thread_count_after_joins(before), before);
}
