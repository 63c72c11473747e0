// The program binary in a window on a private X server (Xvfb): the
// synthetic game's picture, and a save-state slot written by the quick-save
// key in one run and loaded with --state in the next.
#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/support/program_run.h"
#include "tests/board/support/synth_game.h"
#include "tests/support/xvfb.h"

using namespace app_test;
using namespace orb_test;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ProgramOnX : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = synth_game_tools_missing();
        if (!missing.empty()) GTEST_SKIP() << "missing tools: " << missing;
        if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x.start());
        p.set_display(x.display());
    }
    xvfb x;
    program p;
};

}  // namespace

TEST_F(ProgramOnX, PlaysTheSyntheticGameInAWindow) {
    struct run {
        romset_form form;
        const char* args;
    };
    const int frames = 75;
    for (const run& r : {run{romset_form::zip, ""}, run{romset_form::folder, "--interpreter"}}) {
        SCOPED_TRACE(r.args);
        const std::string set = synth_game_set(0, r.form);
        ASSERT_FALSE(set.empty());
        p.forget_data();
        ASSERT_EQ(p.run("--rom " + shell_quote(set) + " --no-menu --frames " + std::to_string(frames) +
                        " --screenshot shot.png " + r.args),
                  0);
        const std::string log = p.log();
        EXPECT_TRUE(contains(log, "renderer: ")) << log;
        EXPECT_TRUE(contains(log, "exit: " + std::to_string(frames) + " frames")) << log;
        png_image png;
        ASSERT_TRUE(read_png(p.file("shot.png"), &png));
        ASSERT_EQ(png.w, 320);
        ASSERT_EQ(png.h, 240);
        EXPECT_TRUE(png.pixels == idle_picture(frames)) << "the picture differs from the game's";
    }
}

// Needs the frontend's save-state slots (the quick-save key writes slot 1
// under the data folder's "states").
TEST_F(ProgramOnX, SlotSavedInOneRunLoadsInTheNext) {
    const std::string set = synth_game_set(0, romset_form::zip);
    ASSERT_FALSE(set.empty());
    const pid_t pid = p.start("--rom " + shell_quote(set) + " --no-menu --frames 100000");
    // Once the game has run a while, F5 saves the quick slot; the run is
    // then ended (the slot file is written whole before it appears).
    for (int i = 0; i < 200 && !contains(p.log(), "ROM loaded: "); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
    // The key is sent again until the slot appears: on a busy machine the
    // window may not have the input focus yet when the first one arrives.
    std::string slot;
    for (int attempt = 0; attempt < 20 && slot.empty(); attempt++) {
        EXPECT_TRUE(x_send_key(x.display(), 0xFFC2 /* F5 */));
        for (int i = 0; i < 20 && slot.empty(); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (const std::string& f : p.data_files("states"))
                if (f.size() > 11 && f.compare(f.size() - 11, 11, "slot01.fest") == 0) slot = f;
        }
    }
    kill(pid, SIGTERM);
    p.wait(pid);
    ASSERT_FALSE(slot.empty()) << "no slot 1 after the quick-save key; log:\n" << p.log();

    // The next run starts from the slot: the game goes on from where it was
    // saved (its vblank count tells how far that was) and plays on as the
    // game would from there.
    ASSERT_EQ(p.run("--rom " + shell_quote(set) + " --state " + shell_quote(slot) +
                    " --frames 10 --screenshot shot.png"),
              0);
    const std::string log = p.log();
    EXPECT_FALSE(contains(log, "rejected")) << log;
    EXPECT_TRUE(contains(log, "exit: 10 frames")) << log;
    png_image png;
    ASSERT_TRUE(read_png(p.file("shot.png"), &png));
    // From a reset the count would be 9 after 10 frames.
    const uint32_t count = shown_count(png.pixels);
    EXPECT_GT(count, 10u) << "the game started afresh instead of from the slot; log:\n" << log;
    EXPECT_TRUE(png.pixels == idle_picture(count + 1)) << "the picture differs from the game's at count " << count;
}
