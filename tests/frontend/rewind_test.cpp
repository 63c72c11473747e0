// The rewind ring: newest first and never the oldest, with the game's delta
// snapshots and with full states; the memory budget; and the failures that
// must empty the ring so that no later restore builds a mixed machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "frontend/input.h"
#include "frontend/main_loop.h"
#include "frontend/movies.h"
#include "frontend/rewind.h"
#include "frontend/rom_loading.h"
#include "frontend/savestates.h"
#include "frontend/state.h"
#include "frontend/ui/menu.h"
#include "tests/frontend/support/replay_game.h"
#include "tests/support/fixture.h"

using namespace fe_test;

namespace {

class RewindBase : public ::testing::Test {
protected:
    void TearDown() override { teardown_replay_state(); }
    void start(int variant) {
        setup_replay_state(variant, dir.path());
        g_fe.settings.rewind = 1;
        g_fe.settings.rewind_mb = 64;
        g_fe.rom_loaded = 1;
        fe_start_game();
    }
    // Runs frames, noting the machine after each one by its frame number.
    void run(int frames) {
        for (int i = 0; i < frames; i++) {
            fe_step_frame();
            seen[g_replay.m.frames] = g_replay.m;
        }
    }
    bool at_frame(uint32_t frame) {
        return g_replay.m.frames == frame && g_replay.m.acc == seen[frame].acc;
    }

    orb_test::temp_dir dir;
    replay_machine seen[512] = {};
};

class Rewind : public RewindBase, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { start(GetParam()); }
};

class RewindDeltas : public RewindBase {
protected:
    void SetUp() override { start(REPLAY_DELTAS); }
};

TEST_P(Rewind, RestoresNewestFirstAndNeverTheOldest) {
    ASSERT_TRUE(fe_rewind_exists());
    run(42);  // snapshots at frames 4, 8, ..., 40
    EXPECT_EQ(g_fe.rewind.count, 10);
    for (uint32_t want = 40; want >= 8; want -= 4) {
        fe_rewind_step();
        EXPECT_TRUE(at_frame(want)) << "expected frame " << want << ", at " << g_replay.m.frames;
    }
    // One snapshot left (frame 4): the game stands still.
    EXPECT_EQ(g_fe.rewind.count, 1);
    fe_rewind_step();
    fe_rewind_step();
    EXPECT_TRUE(at_frame(8));
    EXPECT_EQ(g_replay.mixed, 0);
    // Playing on from there captures again from the same baseline.
    g_fe.frame_counter = g_replay.m.frames;
    run(8);
    fe_rewind_step();
    EXPECT_TRUE(at_frame(16));
    EXPECT_EQ(g_replay.mixed, 0);
}

INSTANTIATE_TEST_SUITE_P(Snapshots, Rewind, ::testing::Values(REPLAY_DELTAS, REPLAY_FULL_STATES));

// Each case breaks the chain between the ring and the game's baseline once,
// then plays on and rewinds as far as the ring goes: the ring must have
// been emptied at the break, so every restore fits the baseline.
TEST_F(RewindDeltas, BrokenChainEmptiesTheRing) {
    struct breaker {
        const char* what;
        void (*act)();
    };
    static const breaker cases[] = {
        {"failed capture", [] {
             g_replay.fail_capture = true;
             for (int i = 0; i < 4; i++) fe_step_frame();
         }},
        {"failed step", [] {
             g_replay.fail_restore = true;
             fe_rewind_step();
         }},
        {"failed slot load", [] {
             fe_save_slot(1);
             g_replay.fail_load = true;
             EXPECT_FALSE(fe_load_slot(1));
             EXPECT_EQ(fe_menu_top(), MENU_MESSAGE);
             fe_close_menu();
         }},
    };
    for (const breaker& c : cases) {
        SCOPED_TRACE(c.what);
        teardown_replay_state();
        start(REPLAY_DELTAS);
        run(40);
        ASSERT_GT(g_fe.rewind.count, 2);
        int resets = g_replay.rewind_resets;
        c.act();
        EXPECT_EQ(g_replay.rewind_resets, resets + 1);
        EXPECT_EQ(g_fe.rewind.count, 0);
        EXPECT_TRUE(fe_rewind_exists());
        run(24);
        while (g_fe.rewind.count > 1) fe_rewind_step();
        EXPECT_EQ(g_replay.mixed, 0);
    }
}

TEST_F(RewindDeltas, SlotLoadAndPlaybackEmptyTheRingWhileASuccessfulLoadKeepsFullStates) {
    run(20);
    fe_save_slot(2);
    run(20);
    ASSERT_GT(g_fe.rewind.count, 0);
    ASSERT_TRUE(fe_load_slot(2));
    EXPECT_EQ(g_fe.rewind.count, 0);

    // Full-state snapshots stand alone: a slot load keeps them.
    teardown_replay_state();
    start(REPLAY_FULL_STATES);
    run(20);
    fe_save_slot(2);
    run(20);
    int held = g_fe.rewind.count;
    ASSERT_TRUE(fe_load_slot(2));
    EXPECT_EQ(g_fe.rewind.count, held);
}

TEST_F(RewindDeltas, RewindingEndsARecordingOrAPlayback) {
    run(12);
    ASSERT_TRUE(fe_start_recording());
    run(12);
    fe_rewind_step();
    EXPECT_FALSE(fe_movie_recording());
    EXPECT_STREQ(g_ui.current_toast.text, "Recording saved");
    EXPECT_STREQ(fe_movie_status(), "");

    ASSERT_TRUE(fe_play_latest_movie());
    g_fe.frame_counter = 0;
    run(12);
    ASSERT_TRUE(fe_movie_playing());
    fe_rewind_step();
    EXPECT_FALSE(fe_movie_playing());
    EXPECT_STREQ(g_ui.current_toast.text, "Playback finished");
}

TEST_F(RewindDeltas, StateFileStartSetsUpTheRing) {
    run(8);
    fe_save_slot(3);
    char path[FE_PATH_MAX];
    ASSERT_TRUE(fe_slot_path(3, path, sizeof path));
    fe_stop_game(false);
    fe_free_rewind();
    ASSERT_FALSE(fe_rewind_exists());
    int resets = g_replay.rewind_resets;
    ASSERT_TRUE(fe_load_state_file(path));
    EXPECT_TRUE(g_fe.running);
    EXPECT_TRUE(fe_rewind_exists());
    EXPECT_EQ(g_replay.rewind_resets, resets + 1);
}

// A game whose snapshots are 1 MiB each.
int big_captures;
size_t big_size = 1048576;
void* big_capture(size_t* size) {
    big_captures++;
    *size = big_size;
    return std::calloc(1, big_size);
}
bool big_restore(const void*, size_t, int32_t) { return true; }

TEST_F(RewindDeltas, BudgetDropsTheOldestButNeverTheNewest) {
    g_fe.desc.rewind_capture = big_capture;
    g_fe.desc.rewind_restore = big_restore;
    g_fe.settings.rewind_mb = 16;
    fe_reset_rewind();
    for (int i = 0; i < 16; i++) fe_rewind_capture();
    EXPECT_EQ(g_fe.rewind.count, 16);
    EXPECT_EQ(g_fe.rewind.head, 0);
    fe_rewind_capture();  // the 17th drops the oldest
    EXPECT_EQ(g_fe.rewind.count, 16);
    EXPECT_EQ(g_fe.rewind.head, 1);
    EXPECT_EQ(g_fe.rewind.total_bytes, 16u * 1048576u);
    // One snapshot above the whole budget is kept alone.
    big_size = 17u * 1048576u;
    fe_rewind_capture();
    EXPECT_EQ(g_fe.rewind.count, 1);
    EXPECT_EQ(g_fe.rewind.total_bytes, 17u * 1048576u);
    big_size = 1048576;
    // Off: the ring is gone after the next emptying.
    g_fe.settings.rewind = 0;
    fe_reset_rewind();
    EXPECT_FALSE(fe_rewind_exists());
}

}  // namespace
