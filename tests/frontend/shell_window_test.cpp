// The frontend in a real window on a private Xvfb server (skipped when
// Xvfb is not installed): the window fits the desktop, --window and
// --fullscreen, Alt+Return held down, and the exit screenshot.
#include <gtest/gtest.h>

#include <SDL.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/clock.h"
#include "frontend/descriptor.h"
#include "frontend/files.h"
#include "frontend/state.h"
#include "tests/frontend/support/fake_game.h"
#include "tests/frontend/support/test_game.h"
#include "tests/support/fixture.h"
#include "tests/support/xvfb.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ORB_HAVE_LSAN 1
#endif

// SDL loads the X11 client libraries at start and unloads them at
// SDL_Quit; what they keep for themselves until the process ends then shows
// up as leaks from modules no longer mapped, which no suppression can name.
// Leak checking is off for this program only: the same frontend code runs
// with it on in the headless tests.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using namespace fe_test;

namespace {

uint64_t virtual_us = 1;
uint64_t virtual_now() { return virtual_us += 1000; }
void virtual_sleep(uint32_t ms) { virtual_us += (uint64_t)ms * 1000; }

// What the frame callback saw.
struct seen {
    int w = 0, h = 0, desktop_w = 0, desktop_h = 0;
    uint32_t flags = 0;
    int fullscreen_setting = -1;
};
seen at_frame5, at_frame12;

void peek(seen* s) {
    SDL_GetWindowSize(g_fe.window, &s->w, &s->h);
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        s->desktop_w = mode.w;
        s->desktop_h = mode.h;
    }
    s->flags = SDL_GetWindowFlags(g_fe.window);
    s->fullscreen_setting = g_fe.settings.fullscreen;
}

void push_alt_return(bool repeat) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(g_fe.window);
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    e.key.keysym.sym = SDLK_RETURN;
    e.key.keysym.mod = KMOD_LALT;
    e.key.repeat = repeat ? 1 : 0;
    SDL_PushEvent(&e);
}

bool hold_alt_return = false;
void on_frame(int frame) {
    if (frame == 5) {
        peek(&at_frame5);
        if (hold_alt_return) {
            push_alt_return(false);
            for (int i = 0; i < 7; i++) push_alt_return(true);  // the keys stay down
        }
    }
    if (frame == 12) peek(&at_frame12);
}

class ShellWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!orb_test::have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server.start());
        setenv("DISPLAY", server.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // SDL's software renderer on the X11 window: the GL drivers Xvfb
        // offers are slow under the sanitizers and unload with leaks of
        // their own.
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("XDG_DATA_HOME", (dir.path() + "/xdg").c_str(), 1);
        write_text(dir.file("game.zip"), "TESTROM");
        fe_clock c{virtual_now, 1000000, virtual_sleep};
        fe_set_clock(&c);
        at_frame5 = seen{};
        at_frame12 = seen{};
        hold_alt_return = false;
    }
    void TearDown() override {
        fe_set_clock(nullptr);
        g_test_game.on_frame = nullptr;
    }
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "shell");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        const app_info* app = test_game_app(TEST_GAME_FULL);
        g_test_game = test_game_log{};
        g_test_game.on_frame = on_frame;
        // SDL's X11 back end loads libdbus and the X libraries, which keep
        // allocations of their own past SDL_Quit; the headless shell tests
        // run the same frontend code with leak checking on.
#ifdef ORB_HAVE_LSAN
        __lsan_disable();
#endif
        int rc = fe_run(app, (int)argv.size(), argv.data());
#ifdef ORB_HAVE_LSAN
        __lsan_enable();
#endif
        return rc;
    }
    orb_test::xvfb server;
    orb_test::temp_dir dir;
};

TEST_F(ShellWindow, WindowFitsTheDesktop) {
    std::string rom = dir.file("game.zip"), shot = dir.file("shot.png");
    ASSERT_EQ(run({rom, "--no-menu", "--frames", "12", "--screenshot", shot}), 0);
    ASSERT_EQ(at_frame5.desktop_w, 1280);
    // Scale 3 would be 720 x 960: lowered to 2, 480 x 640, within 1240 x 720.
    EXPECT_EQ(at_frame5.w, 480);
    EXPECT_EQ(at_frame5.h, 640);
    EXPECT_LE(at_frame5.w, at_frame5.desktop_w - 40);
    EXPECT_LE(at_frame5.h, at_frame5.desktop_h - 80);
    EXPECT_EQ(g_test_game.frames, 12);
    EXPECT_TRUE(fe_is_file(shot.c_str()));
    EXPECT_NE(read_text(dir.path() + "/xdg/Quillmoor/Shell Test - Game_Part/settings.ini").find("window_scale = 2\n"),
              std::string::npos);
}

TEST_F(ShellWindow, WindowOption) {
    std::string rom = dir.file("game.zip");
    ASSERT_EQ(run({rom, "--no-menu", "--frames", "6", "--window", "1000x700"}), 0);
    EXPECT_EQ(at_frame5.w, 1000);
    EXPECT_EQ(at_frame5.h, 700);
    ASSERT_EQ(run({rom, "--no-menu", "--frames", "6", "--window", "200x100"}), 0);  // too small: computed size
    EXPECT_EQ(at_frame5.w, 480);
    EXPECT_EQ(at_frame5.h, 640);
}

TEST_F(ShellWindow, HeldAltReturnFlipsFullscreenOnce) {
    std::string rom = dir.file("game.zip");
    hold_alt_return = true;
    ASSERT_EQ(run({rom, "--no-menu", "--frames", "12", "--windowed"}), 0);
    EXPECT_EQ(at_frame5.fullscreen_setting, 0);
    EXPECT_EQ(at_frame12.fullscreen_setting, 1);
    EXPECT_TRUE(at_frame12.flags & SDL_WINDOW_FULLSCREEN_DESKTOP);
}

}  // namespace
