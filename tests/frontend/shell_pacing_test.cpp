// Frame pacing with an installed clock: the accumulator, at most four
// frames per iteration, --frames stopping exactly, display sync only when
// the renderer really waits for the display, and the loop's sleeps.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <string>

#include "frontend/clock.h"
#include "frontend/main_loop.h"
#include "frontend/rom_loading.h"
#include "frontend/state.h"
#include "frontend/ui/menu.h"
#include "frontend/video.h"
#include "tests/frontend/support/test_game.h"

using namespace fe_test;

namespace {

uint64_t fake_us = 1000000;
uint32_t slept_ms = 0;
uint64_t fake_now() { return fake_us; }
// Sleeps are only recorded: each test step says how much time passed.
void fake_sleep(uint32_t ms) { slept_ms += ms; }

class ShellPacing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
        fe_clock c{fake_now, 1000000, fake_sleep};
        fe_set_clock(&c);
        setup_test_state(TEST_GAME_FULL);
        g_fe.rom_loaded = 1;
        g_fe.running = 1;
        g_fe.loop_time = g_fe.fps_time = fe_now();
    }
    void TearDown() override {
        teardown_test_state();
        fe_set_clock(nullptr);
        SDL_Quit();
    }
    // One main-loop iteration after `ms` of wall time; returns its frames.
    int iterate(double ms) {
        fake_us += (uint64_t)(ms * 1000.0);
        slept_ms = 0;
        fe_loop_iteration();
        return g_fe.frames_this_iteration;
    }
};

TEST_F(ShellPacing, AccumulatorRunsTheFramesOwedAtMostFour) {
    EXPECT_EQ(iterate(10), 0);   // 10 ms owed, less than a 16.7 ms period
    EXPECT_EQ(iterate(10), 1);   // 20 ms
    EXPECT_EQ(iterate(40), 2);   // 3.3 + 40 = 43.3 ms: two frames
    EXPECT_EQ(iterate(1000), 4); // a stall is not caught up: at most 4 periods owed
    EXPECT_LT(g_fe.pacing_acc, 1.0);
    EXPECT_EQ(g_test_game.frames, 7);
    EXPECT_EQ(g_fe.frame_counter, 7u);
}

TEST_F(ShellPacing, FramesLimitStopsExactlyEvenMidIteration) {
    g_fe.frame_limit = 10;
    int total = 0;
    for (int i = 0; i < 10 && !g_fe.quit_requested; i++) total += iterate(1000);
    EXPECT_EQ(total, 10);
    EXPECT_EQ(g_test_game.frames, 10);
    EXPECT_EQ(g_fe.quit_requested, 1);
    char why[1024] = "";
    EXPECT_FALSE(fe_frames_failed(why, sizeof why)) << why;
}

// A --frames run whose game did not run its frames failed, and says why:
// a frame that stopped the game, a quit before the end. Without --frames
// no run is judged.
TEST_F(ShellPacing, FramesRunFailsWhenAFrameStopsTheGame) {
    char why[1024] = "";
    g_test_game.fail_at_frame = 3;
    g_fe.frame_limit = 10;
    for (int i = 0; i < 100 && !g_fe.quit_requested; i++) iterate(1000);
    ASSERT_EQ(g_fe.quit_requested, 1);  // after 10 pictures without a game
    EXPECT_TRUE(fe_frames_failed(why, sizeof why));
    EXPECT_STREQ(why, "--frames 10 failed, the game ran 3 of 10 frames: the game stopped: test failure at frame 3");
    g_fe.frame_limit = 0;
    EXPECT_FALSE(fe_frames_failed(why, sizeof why));
}

TEST_F(ShellPacing, FramesRunFailsWhenQuitEarly) {
    char why[1024] = "";
    g_fe.frame_limit = 10;
    // A while in the menu first: more pictures than the limit, no frames.
    fe_open_menu(MENU_PAUSED);
    for (int i = 0; i < 12; i++) iterate(100);
    fe_close_menu();
    EXPECT_EQ(iterate(50), 3);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    iterate(1);
    ASSERT_EQ(g_fe.quit_requested, 1);
    EXPECT_TRUE(fe_frames_failed(why, sizeof why));
    EXPECT_STREQ(why, "--frames 10 failed, the game ran 3 of 10 frames: the run was quit first");
}

TEST_F(ShellPacing, FailingFrameStopsTheGameWithAMessage) {
    g_test_game.fail_at_frame = 3;
    std::snprintf(g_fe.log_path, sizeof g_fe.log_path, "/data/frontend.log");
    EXPECT_EQ(iterate(1000), 3);  // the third frame fails: no fourth
    EXPECT_EQ(g_fe.running, 0);
    EXPECT_EQ(g_fe.menu_open, 1);
    EXPECT_EQ(fe_menu_top(), MENU_MESSAGE);
    EXPECT_STREQ(g_ui.message.title, "The game stopped");
    EXPECT_EQ(std::string(g_ui.message.text).rfind("test failure at frame 3\n\nThe native translation", 0), 0u);
    EXPECT_NE(std::string(g_ui.message.text).find("The log has details:\n/data/frontend.log"), std::string::npos);
    EXPECT_EQ(iterate(1000), 0);
}

TEST_F(ShellPacing, FramesLimitEndsWithoutARunningGame) {
    g_fe.running = 0;
    fe_open_menu(MENU_MAIN);
    g_fe.frame_limit = 5;
    int iterations = 0;
    while (!g_fe.quit_requested && iterations < 100) {
        iterate(8);
        iterations++;
    }
    EXPECT_EQ(iterations, 5);
    EXPECT_EQ(g_test_game.frames, 0);
}

TEST_F(ShellPacing, SleepsUnlessPresentationWaits) {
    // Without vsync the loop sleeps until the next frame is due.
    iterate(5);
    EXPECT_EQ(g_fe.last_sleep_ms, 10u);  // 16.67 - 5 - 1
    EXPECT_EQ(slept_ms, 10u);
    // Menu open or no game: 8 ms and no frames, however long it was.
    fe_open_menu(MENU_PAUSED);
    EXPECT_EQ(iterate(100), 0);
    EXPECT_EQ(slept_ms, 8u);
    fe_close_menu();
    g_fe.paused = 1;
    EXPECT_EQ(iterate(100), 0);
    EXPECT_EQ(g_fe.last_sleep_ms, 15u);
    g_fe.paused = 0;
    // A renderer that waits for vsync: no sleep while the game runs.
    g_fe.renderer_vsync = 1;
    iterate(16.7);
    EXPECT_EQ(slept_ms, 0u);
}

TEST_F(ShellPacing, DisplaySyncOnlyAt60HzWithARendererThatWaits) {
    struct {
        int pacing, vsync, hz;
        bool sync;
    } cases[] = {
        {1, 1, 60, true}, {1, 1, 59, true}, {1, 1, 61, true}, {1, 1, 144, false}, {1, 1, 0, false},
        {1, 0, 60, false}, {0, 1, 60, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(fe_display_sync_applies(c.pacing, c.vsync, c.hz), c.sync) << c.pacing << c.vsync << c.hz;
}

TEST_F(ShellPacing, SoftwareRendererNeverCountsAsVsynced) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    g_fe.window = SDL_CreateWindow("t", 0, 0, 320, 240, 0);
    ASSERT_NE(g_fe.window, nullptr);
    g_fe.renderer = SDL_CreateRenderer(g_fe.window, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(g_fe.renderer, nullptr);
    g_fe.settings.vsync = 1;
    g_fe.settings.pacing = 1;
    fe_apply_vsync();  // even when asked for vsync
    EXPECT_EQ(g_fe.renderer_vsync, 0);
    EXPECT_FALSE(fe_display_sync());
    // So the game keeps its rate and the loop sleeps.
    EXPECT_EQ(iterate(5), 0);
    EXPECT_GT(slept_ms, 0u);
    EXPECT_EQ(iterate(1000), 4);
    SDL_DestroyRenderer(g_fe.renderer);
    SDL_DestroyWindow(g_fe.window);
    g_fe.renderer = nullptr;
    g_fe.window = nullptr;
}

TEST_F(ShellPacing, PresentsThatDoNotWaitAreNoticed) {
    // A renderer that claims vsync but returns at once: the loop would spin.
    g_fe.renderer_vsync = 1;
    for (int i = 0; i < 119; i++) iterate(0.5);
    EXPECT_EQ(g_fe.renderer_vsync, 1);
    iterate(16.7);  // one normal iteration starts the count again
    for (int i = 0; i < 119; i++) iterate(0.5);
    EXPECT_EQ(g_fe.renderer_vsync, 1);
    iterate(0.5);
    EXPECT_EQ(g_fe.renderer_vsync, 0);
    uint32_t total = 0;
    for (int i = 0; i < 4; i++) {
        iterate(0.5);
        total += slept_ms;
    }
    EXPECT_GT(total, 0u);
}

}  // namespace
