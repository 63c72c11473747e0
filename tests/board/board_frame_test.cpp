// The board's reset, frame loop, vblank interrupt, sound pull and
// recompiler service, on small SH-3 programs in the program ROM.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <thread>

#include "blitter/worker.h"
#include "recomp/recomp.h"
#include "recomp/tcc_driver.h"
#include "tests/board/support/board_rig.h"
#include "tests/support/fixture.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using orb_test::board_rig;

namespace {

constexpr uint32_t VBLANK_COUNT = 0x0C000100;
constexpr uint32_t LOOP_TURNS = 0x0C000104;

std::vector<uint8_t> vblank_program() { return ORB_SH3_PROGRAM("board_vblank"); }

size_t heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

int64_t attos(emu_time t) { return int64_t(t.seconds) * ATTOS_PER_SECOND + t.attoseconds; }

}  // namespace

TEST(BoardReset, SixteenTimersInStateOrderAfterEveryReset) {
    board_rig rig(vblank_program());
    const std::vector<int32_t> ids = {10, 11, 100, 101, 102, 103, 104, 105, 106, 107, 108, 12, 13, 14, 15, 200};
    for (int round = 0; round < 3; round++) {
        rig.reset();
        ASSERT_EQ(rig.board->timers.size(), BOARD_TIMER_COUNT);
        for (size_t i = 0; i < ids.size(); i++) {
            ASSERT_NE(rig.board->timers[i], nullptr);
            EXPECT_EQ(rig.board->timers[i]->id, ids[i]) << "position " << i << " after reset " << round;
        }
        EXPECT_EQ(rig.board->timers[0], rig.board->sound_timer);
        EXPECT_EQ(rig.board->timers[1], rig.board->unit.spin_timer);
        EXPECT_EQ(rig.board->timers[15], rig.board->blitter.busy_timer);
        rig.run_frames(2);
    }
}

TEST(BoardReset, FirstVblankOneFramePeriodAfterResetAndLineTimerAt272Lines) {
    board_rig rig(vblank_program());
    rig.run_frames(0);
    rig.reset();
    cv1k_board* b = rig.board.get();
    EXPECT_EQ(attos(b->vblank_timer->expire), BOARD_FRAME_PERIOD);
    EXPECT_EQ(attos(b->line_timer->expire), 272 * BOARD_LINE_PERIOD);
    EXPECT_EQ(BOARD_LINE_PERIOD, 32539067706250LL);
    EXPECT_EQ(BOARD_PIXEL_PERIOD, 63552866613LL);
    EXPECT_TRUE(emu_time_is_never(b->vblank_end_timer->expire));
    for (int frame = 1; frame <= 5; frame++) {
        board_run_frame(b);
        EXPECT_EQ(attos(b->vblank_start_time), frame * BOARD_FRAME_PERIOD) << "vblank " << frame;
        EXPECT_EQ(attos(b->vblank_timer->expire), (frame + 1) * BOARD_FRAME_PERIOD);
        EXPECT_EQ(attos(b->line_timer->expire), frame * BOARD_FRAME_PERIOD + 272 * BOARD_LINE_PERIOD);
        EXPECT_EQ(b->frame_count, uint64_t(frame));
    }
}

TEST(BoardReset, HundredResetsKeepOneBlitterWorkerAndNoGrowth) {
    unsetenv("CV1K_BLIT_THREAD");
    const int threads_before = orb_test::thread_count();
    board_rig rig(vblank_program());
    size_t heap_after_ten = 0;
    for (int i = 1; i <= 100; i++) {
        rig.reset();
        rig.run_frames(1);
        if (i == 10) heap_after_ten = heap_bytes();
    }
    ASSERT_NE(rig.board->blitter.worker, nullptr);
    EXPECT_EQ(orb_test::thread_count_after_joins(threads_before + 1), threads_before + 1);
    const size_t heap_after_hundred = heap_bytes();
    EXPECT_LT(heap_after_hundred, heap_after_ten + (4u << 20))
        << "heap grew from " << heap_after_ten << " to " << heap_after_hundred << " bytes over 90 resets";
}

TEST(BoardFrame, VblankInterruptTakenOncePerFrame) {
    for (bool recompiler : {false, true}) {
        board_rig rig(vblank_program(), recompiler);
        rig.reset();
        EXPECT_EQ(rig.board->recompiler_ready, recompiler ? 1 : 0);
        rig.run_frames(30);
        // Raised at the end of each frame, taken at the start of the next.
        EXPECT_EQ(rig.ram32(VBLANK_COUNT), 29u) << (recompiler ? "recompiler" : "interpreter");
        EXPECT_GT(rig.ram32(LOOP_TURNS), 1000u);
    }
}

TEST(BoardFrame, NoVblankInterruptWhileHaltedHeldInResetDisabledOrClockStopped) {
    for (uint32_t reason : {SUSPEND_HALT, SUSPEND_RESET, SUSPEND_DISABLE, SUSPEND_CLOCK}) {
        board_rig rig(vblank_program());
        rig.reset();
        rig.run_frames(3);
        ASSERT_EQ(rig.ram32(VBLANK_COUNT), 2u);
        // Let the interrupt of the last vblank be taken first.
        for (int i = 0; i < 100 && rig.ram32(VBLANK_COUNT) == 2; i++) emu_sched_run_slice(&rig.board->scheduler);
        ASSERT_EQ(rig.ram32(VBLANK_COUNT), 3u);
        exec_unit_suspend(&rig.board->unit, reason, 1);
        rig.run_frames(4);
        exec_unit_resume(&rig.board->unit, reason);
        const uint32_t before = rig.ram32(VBLANK_COUNT);
        EXPECT_EQ(rig.board->cpu.request_flags[39 + 2], 0) << "reason " << reason;
        rig.run_frames(1);
        // Only a vblank raised while running is taken.
        EXPECT_EQ(rig.ram32(VBLANK_COUNT), before) << "reason " << reason;
        rig.run_frames(1);
        EXPECT_EQ(rig.ram32(VBLANK_COUNT), before + 1) << "reason " << reason;
    }
}

TEST(BoardFrame, TwentyMillisecondsGiveThreeHundredTwentySamples) {
    board_rig rig(vblank_program());
    rig.reset();
    cv1k_board* b = rig.board.get();
    size_t total = 0;
    std::vector<size_t> per_frame;
    for (int i = 0; i < 60; i++) {
        board_run_frame(b);
        per_frame.push_back(b->frame_samples.size());
        total += b->frame_samples.size();
    }
    // Every sample instant before the last vblank of the 60th frame.
    const int64_t now = attos(emu_sched_now(&b->scheduler));
    const int64_t last_pull = now / BOARD_SOUND_PERIOD * BOARD_SOUND_PERIOD;
    EXPECT_EQ(int64_t(total), (last_pull + 62500000000000LL - 1) / 62500000000000LL);
    EXPECT_EQ(int64_t(total), b->sound_clock.total);
    // Frames of 16.66 ms hold one pull or none.
    for (size_t n : per_frame) EXPECT_TRUE(n == 0 || n == 320 || n == 321) << n;
}

TEST(BoardFrame, SoundWritesSplittingAPullKeepTheSampleCount) {
    board_rig rig(vblank_program());
    rig.reset();
    cv1k_board* b = rig.board.get();
    // A pull after every slice, as YMZ770 data writes cause them, twice at
    // the same instant, up to the sound timer's own pull at 20 ms: slices
    // end at timer expiries, so one ends exactly there.
    size_t total = 0;
    int pulls = 0;
    while (attos(emu_sched_now(&b->scheduler)) < BOARD_SOUND_PERIOD) {
        emu_sched_run_slice(&b->scheduler);
        board_update_sound(b);
        board_update_sound(b);
        pulls += 2;
        total += b->frame_samples.size();
        b->frame_samples.clear();
    }
    EXPECT_GT(pulls, 4);
    EXPECT_EQ(attos(emu_sched_now(&b->scheduler)), BOARD_SOUND_PERIOD);
    EXPECT_EQ(total, 320u);
    EXPECT_EQ(b->sound_clock.total, 320);
}

TEST(BoardFrame, SoundClockFarBehindIsClampedNotAllocated) {
    board_rig rig(vblank_program());
    rig.reset();
    cv1k_board* b = rig.board.get();
    rig.run_frames(3);
    // A damaged position: a whole day behind now.
    b->sound_clock.seconds = -86400;
    b->frame_samples.clear();
    board_update_sound(b);
    EXPECT_LE(b->frame_samples.size(), 642u);
    EXPECT_GT(b->sound_gap_samples, 86400u * 16000u - 1000u);
    // The clock caught up: the next pull is an ordinary one.
    b->frame_samples.clear();
    board_run_frame(b);
    EXPECT_LE(b->frame_samples.size(), 321u);
}

TEST(BoardFrame, RecompilerServicedAtTheEndOfEachFrame) {
    board_rig rig(vblank_program(), true);
    rig.reset();
    cv1k_board* b = rig.board.get();
    ASSERT_EQ(b->recompiler_ready, 1) << b->recompiler_error;
    ASSERT_NE(b->codemap, nullptr);
    EXPECT_EQ(b->cpu.block_context, b->recompiler);
    // The handler at VBR + 0x600 is missed at the first interrupt, taken
    // at the start of frame 2, queued, and taken by that frame's service;
    // once compiled, the next frame's service installs it.
    rig.run_frames(2);
    ASSERT_NE(b->recompiler->job, nullptr);
    const uint32_t installed = b->recompiler->modules_installed;
    recomp_wait(b->recompiler);
    rig.run_frames(1);
    EXPECT_EQ(b->recompiler->job, nullptr);
    EXPECT_EQ(b->recompiler->modules_installed, installed + 1);
    EXPECT_GT(b->cpu.block_cycles, 0u);
}

TEST(BoardFrame, TranslationFailureDuringPlayTurnsTranslationOffForGood) {
    board_rig rig(vblank_program(), true);
    rig.reset();
    cv1k_board* b = rig.board.get();
    ASSERT_EQ(b->recompiler_ready, 1);
    // A job whose text does not compile, finished and waiting for the
    // service, with a miss queued behind it.
    recompiler* rc = b->recompiler;
    translation_job* job = new translation_job();
    job->c_text = "void setup(void) {}\nvoid m(void) { not C at all }\n";
    rc->job = job;
    rc->job_done.exchange(0);
    rc->worker = std::thread(recomp_worker_main, rc, job);
    recomp_wait(rc);
    rig.run_frames(1);
    EXPECT_EQ(b->recompiler_error.compare(0, 8, "TinyCC: "), 0) << b->recompiler_error;
    EXPECT_EQ(b->recompiler_ready, 0);
    EXPECT_EQ(b->recompiler_wanted, 0);
    EXPECT_EQ(b->cpu.block_lookup, nullptr);
    const uint32_t count = rig.ram32(VBLANK_COUNT);
    rig.run_frames(3);
    EXPECT_EQ(rig.ram32(VBLANK_COUNT), count + 3);  // the game goes on, interpreted
    rig.reset();
    EXPECT_EQ(b->cpu.block_lookup, nullptr);
    EXPECT_EQ(b->codemap, nullptr);
    EXPECT_EQ(b->recompiler_ready, 0);
}

TEST(BoardFrame, ResetAfterAFailedResetTranslationTriesAgain) {
    board_rig rig(vblank_program(), true);
    rig.reset();
    cv1k_board* b = rig.board.get();
    // What a failed reset-vector translation leaves behind.
    b->recompiler_ready = 0;
    b->recompiler_error = "TinyCC: something went wrong";
    b->cpu.block_lookup = nullptr;
    b->codemap = nullptr;
    EXPECT_EQ(b->recompiler_wanted, 1);
    rig.reset();
    EXPECT_EQ(b->recompiler_ready, 1);
    EXPECT_TRUE(b->recompiler_error.empty());
    EXPECT_NE(b->cpu.block_lookup, nullptr);
    EXPECT_NE(b->codemap, nullptr);
}

TEST(BoardFrame, InterpreterChoiceKeepsTheHookOff) {
    board_rig rig(vblank_program(), false);
    rig.reset();
    EXPECT_EQ(rig.board->recompiler, nullptr);
    EXPECT_EQ(rig.board->cpu.block_lookup, nullptr);
    rig.run_frames(5);
    EXPECT_EQ(rig.board->cpu.block_cycles, 0u);
    EXPECT_EQ(rig.ram32(VBLANK_COUNT), 4u);
}

// A program that runs wild never takes the host down: the CPU runs on
// through whatever it finds and frames keep coming.
TEST(BoardFrame, WildProgramsNeverCrashTheHost) {
    struct wild_case {
        const char* name;
        uint32_t target;
        std::vector<uint8_t> ram_code;  // placed at the target when it is in RAM
    };
    const std::vector<wild_case> cases = {
        {"unmapped space", 0x94000000, {}},
        {"zeroed RAM", 0x8C100000, {}},
        {"trap without a handler", 0x8C100000, {0xC3, 0x01, 0x00, 0x09}},  // trapa #1 with VBR 0
        {"jump past the end of RAM", 0x8CFFFFF0, {}},
    };
    for (bool recompiler : {false, true}) {
        for (const wild_case& c : cases) {
            board_rig rig(ORB_SH3_PROGRAM("board_jump_ram"), recompiler);
            rig.reset();
            rig.set_ram32(0x0C000200, c.target);
            if (!c.ram_code.empty()) rig.load_ram(c.target, c.ram_code);
            rig.run_frames(20);
            EXPECT_EQ(rig.board->frame_count, 20u) << c.name;
        }
    }
}
