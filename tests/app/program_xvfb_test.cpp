// The program binary in a window on a private X server (Xvfb): the
// synthetic game's picture, a save-state slot written by the quick-save key
// in one run and loaded with --state in the next, a movie recorded in one
// run and replayed in the next, and the picture after a rewind and a
// quick-load.
#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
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

// X keysyms of the keys the tests press.
enum : unsigned long {
    XK_ESCAPE = 0xFF1B, XK_RETURN = 0xFF0D, XK_LEFT = 0xFF51, XK_UP = 0xFF52, XK_RIGHT = 0xFF53, XK_DOWN = 0xFF54,
    XK_PAGE_UP = 0xFF55, XK_BACKSPACE = 0xFF08, XK_F5 = 0xFFC2, XK_F9 = 0xFFC6, XK_F12 = 0xFFC9, XK_P = 0x70,
};

// The program runs at whatever speed the machine gives it, so the tests
// wait for what it shows or writes, never for a time. A wait gives up only
// after a minute, which only a failing program reaches.
class ProgramOnX : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = synth_game_tools_missing();
        if (!missing.empty()) GTEST_SKIP() << "missing tools: " << missing;
        if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x.start());
        p.set_display(x.display());
    }

    // Polls `done` every 100 ms for at most a minute; its last answer.
    static bool wait_for(const std::function<bool()>& done) {
        for (int i = 0; i < 600; i++) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return done();
    }
    bool wait_log(const std::string& text) {
        return wait_for([&] { return contains(p.log(), text); });
    }
    // The PNG files in the data folder's screenshots folder.
    std::vector<std::string> pngs() const {
        std::vector<std::string> files;
        for (const std::string& f : p.data_files("screenshots"))
            if (f.size() > 4 && f.compare(f.size() - 4, 4, ".png") == 0) files.push_back(f);
        return files;
    }
    // settings.ini with the screen unturned, so that a screenshot is the
    // game's picture as the game delivers it, and the lines `more`.
    void write_settings(const std::string& more = "") {
        ASSERT_EQ(run_command("mkdir -p " + shell_quote(p.data_dir())), 0);
        const std::string ini = "[display]\nrotation = 0\n" + more;
        write_file(p.data_dir() + "/settings.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    }
    // Presses the screenshot key and reads the file it writes (shots of
    // one second and frame count get names of their own); false when none
    // comes or it is not an unturned picture.
    bool screenshot(png_image* png) {
        const std::vector<std::string> before = pngs();
        EXPECT_TRUE(x_send_key(x.display(), XK_F12));
        std::string file;
        wait_for([&] {
            for (const std::string& f : pngs())
                if (std::find(before.begin(), before.end(), f) == before.end()) file = f;
            return !file.empty();
        });
        return !file.empty() && read_png(file, png) && png->w == 320 && png->h == 240;
    }
    // A screenshot of the game left to run without input: the count its
    // picture shows, after checking that it is the game's picture then;
    // -1 when none comes.
    int64_t idle_shot(const char* what) {
        png_image png;
        if (!screenshot(&png)) {
            ADD_FAILURE() << what << ": no screenshot; log:\n" << p.log();
            return -1;
        }
        const uint32_t count = shown_count(png.pixels);
        EXPECT_TRUE(png.pixels == idle_picture(count + 1)) << what << ": not the game's picture at " << count;
        return count;
    }
    // Idle screenshots until the picture shows a count above `count`.
    int64_t idle_shot_after(const char* what, int64_t count) {
        int64_t shown = idle_shot(what);
        while (shown >= 0 && shown <= count) shown = idle_shot(what);
        return shown;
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
    write_settings();
    const pid_t pid = p.start("--rom " + shell_quote(set) + " --no-menu --frames 100000");
    // Once the game has run a while, F5 saves the quick slot; the run is
    // then ended (the slot file is written whole before it appears).
    ASSERT_TRUE(wait_log("ROM loaded: ") && x_wait_for_picture(x.display(), 60000)) << p.log();
    ASSERT_GE(idle_shot_after("running", 30), 0);
    // The screenshot key was answered, so the window has the input focus.
    EXPECT_TRUE(x_send_key(x.display(), XK_F5));
    std::string slot;
    wait_for([&] {
        for (const std::string& f : p.data_files("states"))
            if (f.size() > 11 && f.compare(f.size() - 11, 11, "slot01.fest") == 0) slot = f;
        return !slot.empty();
    });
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

namespace {

// The movie files under the data folder, oldest name first.
std::vector<std::string> movies_of(const program& p) {
    std::vector<std::string> movies;
    for (const std::string& f : p.data_files("movies"))
        if (f.size() > 5 && f.compare(f.size() - 5, 5, ".femv") == 0) movies.push_back(f);
    return movies;
}

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | bytes[at + i];
    return v;
}

}  // namespace

// A movie recorded from the Extras page in one run is replayed from the
// Main Menu's Extras page in the next: the replay, run for exactly the
// movie's frames, ends on the very picture the recording ended on.
TEST_F(ProgramOnX, MovieRecordedInOneRunReplaysIdenticallyInTheNext) {
    const std::string set = synth_game_set(0, romset_form::zip);
    ASSERT_FALSE(set.empty());
    const int total = 1500;
    auto keys = [&](std::initializer_list<unsigned long> list) {
        for (unsigned long k : list) EXPECT_TRUE(x_send_key(x.display(), k));
    };
    // The window is up and drawn once the set has loaded and something
    // shows on the screen; keys sent before then could be lost (a run with
    // an autosave takes a while to show its first picture).
    auto shown = [&] { return wait_log("ROM loaded: ") && x_wait_for_picture(x.display(), 60000); };
    for (const char* mode : {"", "--interpreter"}) {
        SCOPED_TRACE(mode);
        p.forget_data();
        write_settings();

        // Recording: the game runs `total` frames. Early on, Escape opens the
        // Paused page; Extras is the fourth row from its end, "Record Input
        // Movie" the fifth from the end of Extras. Player 1 then moves.
        const pid_t pid = p.start("--rom " + shell_quote(set) + " --no-menu --frames " + std::to_string(total) +
                                  " --screenshot recorded.png " + mode);
        ASSERT_TRUE(shown()) << p.log();
        keys({XK_ESCAPE, XK_UP, XK_UP, XK_UP, XK_UP, XK_RETURN});
        keys({XK_UP, XK_UP, XK_UP, XK_UP, XK_UP, XK_RETURN});
        const bool recording = wait_log("Recording inputs to ");
        if (recording) {
            // Right until a screenshot shows player 1 moved, then down and
            // left: the last picture then differs from the idle game's
            // (moved right, or facing left).
            EXPECT_TRUE(x_key(x.display(), XK_RIGHT, true));
            png_image png;
            bool shot = true, walked = false;
            for (int i = 0; i < 60 && shot && !walked; i++) {
                shot = screenshot(&png);
                walked = shot && png.pixels != idle_picture(shown_count(png.pixels) + 1);
            }
            EXPECT_TRUE(x_key(x.display(), XK_RIGHT, false));
            EXPECT_TRUE(shot) << "no screenshot; log:\n" << p.log();
            EXPECT_TRUE(walked) << "player 1 did not move";
            EXPECT_TRUE(x_send_key(x.display(), XK_DOWN, 1000));
            EXPECT_TRUE(x_send_key(x.display(), XK_LEFT, 400));
        }
        ASSERT_EQ(p.wait(pid), 0);
        ASSERT_TRUE(recording) << "the recording did not start; log:\n" << p.log();
        const std::string rec_log = p.log();
        EXPECT_TRUE(contains(rec_log, "exit: " + std::to_string(total) + " frames")) << rec_log;
        EXPECT_TRUE(contains(rec_log, "Recording saved")) << rec_log;
        const std::vector<std::string> movies = movies_of(p);
        ASSERT_EQ(movies.size(), 1u) << rec_log;
        png_image recorded;
        ASSERT_TRUE(read_png(p.file("recorded.png"), &recorded));

        // The movie: its head, the state it starts from, then one input word
        // per frame played while recording.
        const std::vector<uint8_t> movie = read_file(movies[0]);
        ASSERT_GT(movie.size(), 12u);
        ASSERT_EQ(std::string(movie.begin(), movie.begin() + 8), "FEMOVIE1");
        const size_t words_at = 12 + size_t(le32(movie, 8));
        ASSERT_LE(words_at, movie.size());
        ASSERT_EQ((movie.size() - words_at) % 4, 0u);
        const size_t frames = (movie.size() - words_at) / 4;
        ASSERT_GT(frames, 200u);
        ASSERT_LT(frames, size_t(total));
        bool moved = false;
        for (size_t i = 0; i < frames; i++) moved = moved || le32(movie, words_at + 4 * i) != 0;
        EXPECT_TRUE(moved) << "no key was recorded";
        EXPECT_FALSE(recorded.pixels == idle_picture(total)) << "player 1's moves did not show";

        // Replay: from the Main Menu (no game running), Extras is the third
        // row from its end and "Play Latest Movie" the fourth from the end
        // of Extras. Emulated frames count from the playback's start.
        const pid_t replay = p.start("--rom " + shell_quote(set) + " --frames " + std::to_string(frames) +
                                     " --screenshot replayed.png " + mode);
        ASSERT_TRUE(shown()) << p.log();
        keys({XK_PAGE_UP, XK_PAGE_UP, XK_UP, XK_UP, XK_UP, XK_RETURN});
        keys({XK_UP, XK_UP, XK_UP, XK_UP, XK_RETURN});
        ASSERT_EQ(p.wait(replay), 0);
        const std::string log = p.log();
        EXPECT_TRUE(contains(log, "exit: " + std::to_string(frames) + " frames")) << log;
        EXPECT_FALSE(contains(log, "Cannot play movie")) << log;
        png_image replayed;
        ASSERT_TRUE(read_png(p.file("replayed.png"), &replayed));
        EXPECT_EQ(shown_count(replayed.pixels), shown_count(recorded.pixels));
        EXPECT_TRUE(replayed.pixels == recorded.pixels) << "the replay ended on another picture; log:\n" << log;
    }
}

// When the game jumps back, the picture is at once the moment it jumped to,
// though no frame runs before the next look at it: while the rewind key is
// held (the game stands still then) and after a quick-load while paused.
// The screenshot key writes the picture as the frontend has it.
TEST_F(ProgramOnX, RewindAndPausedQuickLoadShowTheRestoredPicture) {
    const std::string set = synth_game_set(0, romset_form::zip);
    ASSERT_FALSE(set.empty());
    write_settings("[ui]\nrewind = 1\n");  // rewind is off by default

    const pid_t pid = p.start("--rom " + shell_quote(set) + " --no-menu --frames 100000");
    ASSERT_TRUE(wait_log("ROM loaded: ") && x_wait_for_picture(x.display(), 60000)) << p.log();
    const int64_t running = idle_shot_after("running", 300);  // a few hundred frames of history
    ASSERT_GE(running, 0);

    // Rewinding: while the key is held, the picture goes back to a moment
    // before the key went down.
    EXPECT_TRUE(x_key(x.display(), XK_BACKSPACE, true));
    int64_t rewinding = idle_shot("rewinding");
    for (int i = 0; i < 60 && rewinding >= running; i++) rewinding = idle_shot("rewinding");
    EXPECT_TRUE(x_key(x.display(), XK_BACKSPACE, false));
    EXPECT_GE(rewinding, 0);
    EXPECT_LT(rewinding, running) << "the picture stayed as it was before the rewind";

    // Quick-save, play on, pause: the paused picture is a later one; after
    // a quick-load (the game stays paused) it is the saved moment's. Keys
    // are handled in order, so a shot after the quick-save shows the saved
    // moment or a later one, and the shot after the pause key shows the
    // paused game.
    EXPECT_TRUE(x_send_key(x.display(), XK_F5));
    const int64_t saved = idle_shot("saved");
    ASSERT_GE(saved, 0);
    ASSERT_GE(idle_shot_after("playing on", saved), 0);
    EXPECT_TRUE(x_send_key(x.display(), XK_P));
    const int64_t paused = idle_shot("paused");
    EXPECT_TRUE(x_send_key(x.display(), XK_F9));
    EXPECT_TRUE(wait_log("Loaded slot 1")) << p.log();
    const int64_t loaded = idle_shot("loaded while paused");
    kill(pid, SIGTERM);
    p.wait(pid);
    EXPECT_GT(paused, saved);
    EXPECT_LE(loaded, saved);
    EXPECT_LT(loaded, paused) << "the picture stayed as it was before the quick-load";
}
