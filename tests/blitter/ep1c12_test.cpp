// Registers, the execute sequence, uploads, clips, the list executor and
// the screen copy, with lists drawn inline.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "blitter/draw.h"
#include "blitter/worker.h"
#include "tests/blitter/support/reference.h"
#include "tests/blitter/support/rig.h"

using blit_test::blitter_rig;
using blit_test::draw_cmd;
using blit_test::list_writer;
using blit_test::px;

namespace {

struct port_call {
    void* ctx = nullptr;
    uint32_t reg = 0, mask = 0;
    ep1c12_blitter* blitter = nullptr;
};
port_call last_port_call;

uint32_t port_cb(void* ctx, uint32_t reg, uint32_t mask, ep1c12_blitter* blitter) {
    last_port_call = port_call{ctx, reg, mask, blitter};
    return 0x5A;
}

}  // namespace

TEST(BlitRegisters, LanesConstantsAndStoredRegisters) {
    blitter_rig rig;
    ep1c12_blitter* b = &rig.b;
    // A byte write to offset 0x0B is the lowest lane of LIST_ADDR.
    blit_write_reg(b, BLIT_REG_LIST_ADDR, 0x11223344, 0xFFFFFFFF);
    blit_write_reg(b, BLIT_REG_LIST_ADDR, 0x000000AB, 0x000000FF);
    EXPECT_EQ(b->list_addr, 0x112233ABu);
    blit_write_reg(b, BLIT_REG_LIST_ADDR, 0xCD000000, 0xFF000000);
    EXPECT_EQ(b->list_addr, 0xCD2233ABu);

    struct { uint32_t index; uint32_t* field; } stored[] = {
        {BLIT_REG_SCROLL0_X, &b->scroll0_x}, {BLIT_REG_SCROLL0_Y, &b->scroll0_y},
        {BLIT_REG_SCROLL1_X, &b->scroll1_x}, {BLIT_REG_SCROLL1_Y, &b->scroll1_y},
    };
    for (auto& s : stored) {
        blit_write_reg(b, s.index, 0xFFFF1234, 0x0000FFFF);
        EXPECT_EQ(*s.field, 0x1234u) << s.index;
        EXPECT_EQ(blit_read_reg(b, s.index, 0xFFFFFFFF), 0u) << "stored registers read 0";
    }
    EXPECT_EQ(blit_read_reg(b, BLIT_REG_LIST_ADDR, 0xFFFFFFFF), 0u);
    EXPECT_EQ(blit_read_reg(b, BLIT_REG_CONST_24, 0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(blit_read_reg(b, BLIT_REG_CONST_28, 0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(blit_read_reg(b, BLIT_REG_EXEC, 0xFFFFFFFF), 0u);
    EXPECT_EQ(blit_read_reg(b, 3, 0xFFFFFFFF), 0u);
    EXPECT_EQ(blit_read_reg(b, 21, 0xFFFFFFFF), 0u);
    EXPECT_EQ(blit_read_reg(b, BLIT_REG_STATUS, 0xFFFFFFFF), BLIT_STATUS_IDLE);

    // The port register asks the board's callback with index 20.
    EXPECT_EQ(blit_read_reg(b, BLIT_REG_PORT, 0xFFFFFFFF), 0u);  // no callback installed
    int ctx = 0;
    b->port_read_cb = port_cb;
    b->port_read_ctx = &ctx;
    EXPECT_EQ(blit_read_reg(b, BLIT_REG_PORT, 0x0000FF00), 0x5Au);
    EXPECT_EQ(last_port_call.ctx, &ctx);
    EXPECT_EQ(last_port_call.reg, 20u);
    EXPECT_EQ(last_port_call.mask, 0x0000FF00u);
    EXPECT_EQ(last_port_call.blitter, b);
    // Writes to read-only and unmapped registers change nothing visible.
    blit_write_reg(b, BLIT_REG_STATUS, 0, 0xFFFFFFFF);
    blit_write_reg(b, 21, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(blit_read_reg(b, BLIT_REG_STATUS, 0xFFFFFFFF), BLIT_STATUS_IDLE);
}

TEST(BlitRegisters, ExecuteNeedsDataBitZeroInTheLowestLane) {
    blitter_rig rig;
    list_writer{&rig.ram, 0x1000}.end();
    blit_write_reg(&rig.b, BLIT_REG_LIST_ADDR, 0x0C001000, 0xFFFFFFFF);
    struct { uint32_t data, mask; bool runs; } cases[] = {
        {1, 0xFFFFFF00, false},  // lowest lane left out
        {0xFFFFFFFE, 0xFFFFFFFF, false},  // bit 0 clear
        {0x100, 0x0000FFFF, false},
        {1, 0x000000FF, true},
        {0xFFFFFFFF, 0xFFFFFFFF, true},
    };
    for (auto& c : cases) {
        rig.b.outstanding = 0;
        rig.b.busy = 0;
        blit_write_reg(&rig.b, BLIT_REG_EXEC, c.data, c.mask);
        EXPECT_EQ(rig.b.outstanding == 1, c.runs) << std::hex << c.data << " " << c.mask;
        EXPECT_EQ(blit_read_reg(&rig.b, BLIT_REG_STATUS, 0xFFFFFFFF), c.runs ? 0u : BLIT_STATUS_IDLE);
    }
}

namespace {

struct status_probe {
    blitter_rig* rig;
    std::vector<uint32_t> seen;
};

void probe_status(void* user, int32_t) {
    auto* p = static_cast<status_probe*>(user);
    p->seen.push_back(blit_read_reg(&p->rig->b, BLIT_REG_STATUS, 0xFFFFFFFF));
}

}  // namespace

// STATUS reads busy right after an execute and idle exactly the modelled
// delay later in emulated time, not an attosecond earlier.
TEST(BlitRegisters, StatusFollowsTheModelledDelay) {
    blitter_rig rig;
    rig.run_until(emu_time{0, 123456789});  // start from some time other than zero
    list_writer w{&rig.ram, 0x2000};
    w.clip(0);
    w.draw(draw_cmd().size(16, 16).w);  // 3133 ns in the whole-VRAM clip
    w.end();
    const emu_time start = emu_sched_now(&rig.sched);
    rig.exec(0x0C002000);
    EXPECT_EQ(rig.b.delay_ns, 3133u);
    EXPECT_EQ(blit_read_reg(&rig.b, BLIT_REG_STATUS, 0xFFFFFFFF), 0u);

    status_probe probe{&rig, {}};
    sched_timer* before = emu_sched_alloc_timer(&rig.sched, probe_status, &probe, 900);
    sched_timer* at = emu_sched_alloc_timer(&rig.sched, probe_status, &probe, 901);
    const emu_time delay{0, 3133 * 1000000000LL};
    sched_timer_adjust(before, emu_time_sub(delay, emu_time{0, 1}), 0, EMU_TIME_NEVER);
    // Armed after the busy timer for the same expiry, so it fires after it.
    sched_timer_adjust(at, delay, 0, EMU_TIME_NEVER);
    rig.run_until(emu_time_add(start, emu_time{0, 10000 * 1000000000LL}));
    ASSERT_EQ(probe.seen.size(), 2u);
    EXPECT_EQ(probe.seen[0], 0u);
    EXPECT_EQ(probe.seen[1], BLIT_STATUS_IDLE);

    // An empty list clears busy in the next firing pass.
    list_writer{&rig.ram, 0x3000}.end();
    rig.exec(0x0C003000);
    EXPECT_EQ(rig.b.delay_ns, 0u);
    EXPECT_EQ(blit_read_reg(&rig.b, BLIT_REG_STATUS, 0xFFFFFFFF), 0u);
    emu_sched_run_slice(&rig.sched);
    EXPECT_EQ(blit_read_reg(&rig.b, BLIT_REG_STATUS, 0xFFFFFFFF), BLIT_STATUS_IDLE);
}

TEST(BlitExecutor, UploadConvertsPixelsSpillsRowsAndDropsPastTheEnd) {
    blitter_rig rig;
    list_writer w{&rig.ram, 0x100};
    w.upload(10, 20, 2, 1, {0x8000, 0x7FFF});           // opaque black; white without the flag
    w.upload(8190, 30, 3, 2, {1, 2, 3, 4, 5, 6});        // rows spill into the next VRAM row
    w.upload(8190, 4095, 4, 2, {7, 8, 9, 10, 11, 12, 13, 14});  // only 2 pixels fit
    w.clip(0);
    w.draw(draw_cmd().src(10, 20).dst(100, 100).size(2, 1).w);  // the list goes on after the dropped pixels
    w.end();
    rig.exec(0x0C000100);

    EXPECT_EQ(rig.pixel(10, 20), VRAM_OPAQUE);
    EXPECT_EQ(rig.pixel(11, 20), 0x00F8F8F8u);
    for (uint16_t q : {uint16_t(0x1234), uint16_t(0xFFFF), uint16_t(0x0421)})
        EXPECT_EQ(blit_ref::upload_pixel(q), ((q << 9) & 0xF80000u) | ((q << 14) & 0x20000000u) |
                                                 ((q << 6) & 0xF800u) | ((q & 0x1Fu) << 3));
    EXPECT_EQ(rig.pixel(8190, 30), blit_ref::upload_pixel(1));
    EXPECT_EQ(rig.pixel(8191, 30), blit_ref::upload_pixel(2));
    EXPECT_EQ(rig.pixel(0, 31), blit_ref::upload_pixel(3));
    EXPECT_EQ(rig.pixel(8190, 31), blit_ref::upload_pixel(4));
    EXPECT_EQ(rig.pixel(0, 32), blit_ref::upload_pixel(6));
    EXPECT_EQ(rig.pixel(8190, 4095), blit_ref::upload_pixel(7));
    EXPECT_EQ(rig.pixel(8191, 4095), blit_ref::upload_pixel(8));
    EXPECT_EQ(rig.pixel(0, 0), 0u);  // nothing wrapped to the top
    EXPECT_EQ(rig.pixel(100, 100), VRAM_OPAQUE);
    EXPECT_EQ(rig.pixel(101, 100), 0x00F8F8F8u);
}

TEST(BlitExecutor, ClipCommandsAndListEnds) {
    blitter_rig rig;
    rig.pixel(0, 0) = px(1, 2, 3);
    // scroll-1 at (1000, 1000): the default clip is {968, 1351, 968, 1271}.
    blit_write_reg(&rig.b, BLIT_REG_SCROLL1_X, 1000, 0xFFFFFFFF);
    blit_write_reg(&rig.b, BLIT_REG_SCROLL1_Y, 1000, 0xFFFFFFFF);
    list_writer w{&rig.ram, 0x400};
    w.draw(draw_cmd().dst(10, 10).w);   // outside the default window
    w.draw(draw_cmd().dst(968, 968).w);  // inside
    w.clip(0);
    w.draw(draw_cmd().dst(11, 10).w);    // the whole of VRAM
    w.clip(1);
    w.draw(draw_cmd().dst(12, 10).w);    // back to the scroll-1 window
    w.end();
    rig.exec(0x0C000400);
    EXPECT_EQ(rig.pixel(10, 10), 0u);
    EXPECT_EQ(rig.pixel(968, 968), px(1, 2, 3));
    EXPECT_EQ(rig.pixel(11, 10), px(1, 2, 3));
    EXPECT_EQ(rig.pixel(12, 10), 0u);
    EXPECT_EQ(rig.b.clip.min_x, 968);
    EXPECT_EQ(rig.b.clip.max_y, 1271);

    // A first word with opcode 0, and a list of one clip command, draw nothing.
    for (uint16_t first : {uint16_t(0x0000), uint16_t(0x3000), uint16_t(0xF123)}) {
        list_writer e{&rig.ram, 0x800};
        e.word(first);
        e.draw(draw_cmd().dst(20, 20).w);
        rig.exec(0x0C000800);
    }
    list_writer c{&rig.ram, 0x900};
    c.clip(0);
    c.end();
    rig.exec(0x0C000900);
    EXPECT_EQ(rig.pixel(20, 20), 0u);
    EXPECT_EQ(rig.b.clip.max_x, 8191);
}

TEST(BlitExecutor, ListAddressIsMaskedAndListsWrapAroundMainRam) {
    blitter_rig rig;
    rig.pixel(0, 0) = px(4, 5, 6);
    // A draw whose words straddle the end of main RAM continues at its start.
    list_writer w{&rig.ram, 0xFFFFF8};
    w.draw(draw_cmd().attr(BLIT_ATTR_TRANS).dst(30, 40).size(1, 1).w);
    w.end();
    rig.exec(0xECFFFFF8);  // upper address bits are dropped
    EXPECT_EQ(rig.pixel(30, 40), px(4, 5, 6));
}

TEST(BlitScreenCopy, WindowWrapsAroundVideoRam) {
    blitter_rig rig;
    for (int x = 0; x < VRAM_WIDTH; x += 1)
        rig.pixel(x, 4086) = 0x21000000u | uint32_t(x);
    for (int y = 0; y < VRAM_HEIGHT; y++)
        if (y != 4086)
            rig.pixel(7, y) = 0x22000000u | uint32_t(y);
    std::vector<uint32_t> screen(320 * 240, 0xDEADBEEF);
    blit_bitmap dest{screen.data(), 320, 240, 320};
    rig.b.scroll0_x = 8000;
    rig.b.scroll0_y = uint32_t(-10);
    blit_copy_screen(&rig.b, &dest, blit_rect{0, 319, 0, 239});
    for (int x = 0; x < 320; x++)
        ASSERT_EQ(screen[size_t(x)], 0x21000000u | uint32_t((8000 + x) % 8192)) << x;
    // Screen column 199 is VRAM column 7: rows from 4086 on, wrapping to 0.
    for (int y = 1; y < 240; y++)
        ASSERT_EQ(screen[size_t(y) * 320 + 199], 0x22000000u | uint32_t((4086 + y) % 4096)) << y;

    // An empty or partly outside rectangle copies what lies inside the bitmap.
    std::vector<uint32_t> small(4 * 4, 1);
    blit_bitmap sd{small.data(), 4, 4, 4};
    blit_copy_screen(&rig.b, &sd, blit_rect{0, 3, 3, 2});
    EXPECT_EQ(small[0], 1u);
    blit_copy_screen(&rig.b, &sd, blit_rect{-100, 100, 2, 100});
    EXPECT_EQ(small[1 * 4 + 0], 1u);
    EXPECT_EQ(small[2 * 4 + 0], rig.pixel(8000, 4088));
    EXPECT_EQ(small[3 * 4 + 3], rig.pixel(8003, 4089));
}

// Scroll values, clip windows and positions at the ends of their ranges:
// all arithmetic stays defined (UndefinedBehaviorSanitizer checks this).
TEST(BlitExecutor, ExtremeValuesStayDefined) {
    blitter_rig rig;
    rig.pixel(0, 0) = px(1, 1, 1);
    const uint32_t extremes[] = {0x7FFFFFFF, 0x80000000, 0x7FFFFF00, 0x80000010, 0xFFFFFFFF, 0};
    list_writer w{&rig.ram, 0x100};
    w.draw(draw_cmd().dst(0x7FFF, 0x7FFF).size(8192, 4096).w);
    w.draw(draw_cmd().dst(-32768, -32768).size(8192, 4096).w);
    w.draw(draw_cmd().attr(BLIT_ATTR_BLEND | BLIT_ATTR_FLIPX | BLIT_ATTR_FLIPY).src(8191, 4095).dst(-1, -1)
               .size(2, 2).w);
    w.clip(0);
    w.draw(draw_cmd().dst(8191, 4095).size(8192, 4096).w);
    w.upload(8191, 4095, 8192, 1, {});
    w.end();
    std::vector<uint32_t> screen(320 * 240);
    blit_bitmap dest{screen.data(), 320, 240, 320};
    for (uint32_t sx : extremes) {
        for (uint32_t sy : extremes) {
            rig.b.scroll0_x = rig.b.scroll1_x = sx;
            rig.b.scroll0_y = rig.b.scroll1_y = sy;
            rig.exec(0x0C000100);
            blit_copy_screen(&rig.b, &dest, blit_rect{INT_MIN, INT_MAX, INT_MIN, INT_MAX});
        }
    }
    EXPECT_EQ(rig.b.clip.min_x, 0);  // the list ended in the whole-VRAM clip
    // The window of scroll-1 0x7FFFFFFF wraps: empty (min above max).
    rig.b.snap_scroll1_x = 0x7FFFFFFF;
    EXPECT_EQ(blit_scroll1_window(&rig.b).min_x, int32_t(0x7FFFFFDF));
    EXPECT_EQ(blit_scroll1_window(&rig.b).max_x, INT32_MIN + 350);
}

// A list that never ends (main RAM full of clip commands, wrapping around)
// stops after BLIT_MAX_COMMANDS commands in the timing pass, the executor
// and the dirty marking alike.
TEST(BlitExecutor, EndlessListIsBounded) {
    blitter_rig rig;
    for (uint32_t a = 0; a < blit_test::RAM_SIZE; a += 4) {
        rig.ram.put(a, 0xC000);
        rig.ram.put(a + 2, 1);
    }
    rig.exec(0x0C000000);
    // 2 units per clip, 700 ns per 64 units, plus the overhead.
    const uint64_t drawn = uint64_t(BLIT_MAX_COMMANDS) * 2 / 64 * 700;
    EXPECT_EQ(rig.b.delay_ns, drawn + drawn / 63600 * 2160);
    EXPECT_EQ(rig.b.idle_ops, 0);
}
