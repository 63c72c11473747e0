// Input movies: a recording played back gives the same pictures and samples
// frame for frame, live inputs are ignored while it plays, it ends with
// "Playback finished"; the newest movie of the current version is the one
// played; damaged files are refused; files of the same second stay apart;
// a recording killed or failing while it writes leaves no movie cut short.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/compress.h"
#include "frontend/files.h"
#include "frontend/input.h"
#include "frontend/movies.h"
#include "frontend/rom_loading.h"
#include "frontend/savestates.h"
#include "frontend/state_file.h"
#include "frontend/state.h"
#include "frontend/ui/menu.h"
#include "frontend/video.h"
#include "tests/frontend/support/big_file.h"
#include "tests/frontend/support/fake_game.h"
#include "tests/frontend/support/replay_game.h"
#include "tests/frontend/support/virtual_pad.h"
#include "tests/support/fixture.h"

using namespace fe_test;

namespace {

uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | (uint32_t)v[at + 3] << 24;
}

class Movies : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        setup_replay_state(REPLAY_DELTAS, dir.path());
        pad = orb_test::attach_virtual_pad();
        ASSERT_NE(pad, nullptr);
        fe_open_controllers();
        ASSERT_EQ(g_fe.controller_count, 1);
        g_fe.rom_loaded = 1;
        fe_start_game();
    }
    void TearDown() override {
        teardown_replay_state();
        fe_close_controllers();
        if (pad) SDL_JoystickClose(pad);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        SDL_Quit();
    }
    // One frame with the controller's buttons held as `mask` says.
    void frame(uint32_t mask) {
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, (mask & REPLAY_INPUT_A) ? 1 : 0);
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, (mask & REPLAY_INPUT_B) ? 1 : 0);
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, (mask & REPLAY_INPUT_UP) ? 1 : 0);
        SDL_GameControllerUpdate();
        fe_step_frame();
    }
    // A varied press pattern, different for each seed.
    static uint32_t script(int seed, int i) { return (uint32_t)((i * 7 + seed * 3 + (i / 5)) % 8); }
    std::string movie_path(const std::string& name) { return std::string(g_fe.movies_dir) + "/" + name; }

    orb_test::temp_dir dir;
    SDL_Joystick* pad = nullptr;
};

TEST_F(Movies, PlaybackReplaysTheRecordingFrameForFrame) {
    for (int i = 0; i < 10; i++) frame(script(1, i));
    ASSERT_TRUE(fe_start_recording());
    const uint32_t first_picture = replay_picture_digest();
    std::string status = fe_movie_status();
    ASSERT_EQ(status.rfind("REC movie-replay-", 0), 0u);
    std::string name = status.substr(4);
    EXPECT_EQ(std::string(g_ui.current_toast.text), "Recording inputs to " + name);

    // The recording: 60 frames of presses.
    g_replay.picture_digests.clear();
    g_replay.sample_digests.clear();
    std::vector<uint32_t> words;
    for (int i = 0; i < 60; i++) {
        frame(script(2, i));
        words.push_back(g_replay.last_word);
    }
    std::vector<uint32_t> pictures = g_replay.picture_digests, samples = g_replay.sample_digests;
    EXPECT_NE(words, std::vector<uint32_t>(60, 0));  // the presses reached the game
    fe_stop_game(false);  // ends the recording
    EXPECT_STREQ(g_ui.current_toast.text, "Recording saved");
    EXPECT_STREQ(fe_movie_status(), "");

    // The file: head, container, one word per frame.
    std::vector<uint8_t> file = orb_test::read_file(movie_path(name));
    ASSERT_GT(file.size(), 12u);
    EXPECT_EQ(std::memcmp(file.data(), "FEMOVIE1", 8), 0);
    uint32_t n = le32(file, 8);
    ASSERT_EQ(file.size(), 12u + n + 60 * 4);
    for (int i = 0; i < 60; i++) EXPECT_EQ(le32(file, 12 + n + 4 * i), words[i]) << "frame " << i;

    // The game goes elsewhere, then the movie plays with other presses held.
    // Its first moment is on screen at once, before any frame runs.
    fe_start_game();
    for (int i = 0; i < 30; i++) frame(script(3, i));
    fe_refresh_picture();
    ASSERT_TRUE(fe_play_latest_movie());
    EXPECT_EQ(std::string(fe_movie_status()), "PLAY " + name);
    EXPECT_TRUE(g_fe.running);
    EXPECT_EQ(orb_crc32(0, g_fe.xrgb_frame, REPLAY_WIDTH * REPLAY_HEIGHT * 4), first_picture);
    g_replay.picture_digests.clear();
    g_replay.sample_digests.clear();
    for (int i = 0; i < 60; i++) frame(script(4, i));
    EXPECT_EQ(g_replay.picture_digests, pictures);
    EXPECT_EQ(g_replay.sample_digests, samples);
    EXPECT_TRUE(fe_movie_playing());
    // The words are spent: the next frame gets 0 and the movie ends.
    frame(REPLAY_INPUT_A);
    EXPECT_EQ(g_replay.last_word, 0u);
    EXPECT_FALSE(fe_movie_playing());
    EXPECT_STREQ(g_ui.current_toast.text, "Playback finished");
    EXPECT_STREQ(fe_movie_status(), "");
}

TEST_F(Movies, ASlotLoadEndsTheMovie) {
    frame(0);
    fe_save_slot(1);
    ASSERT_TRUE(fe_start_recording());
    frame(REPLAY_INPUT_A);
    ASSERT_TRUE(fe_load_slot(1));
    EXPECT_FALSE(fe_movie_recording());
    ASSERT_TRUE(fe_play_latest_movie());
    ASSERT_TRUE(fe_load_slot(1));
    EXPECT_FALSE(fe_movie_playing());
    EXPECT_STREQ(fe_movie_status(), "");
}

TEST_F(Movies, NewestMovieOfTheCurrentVersionIsPlayed) {
    frame(0);
    ASSERT_TRUE(fe_start_recording());
    std::string good = std::string(fe_movie_status()).substr(4);
    fe_end_movies();
    std::vector<uint8_t> movie = orb_test::read_file(movie_path(good));
    // Older ones and other versions' hold nothing playable; a folder, a
    // backup and another version's name would sort later.
    const char* decoys[] = {"movie-replay-20000101-000000.femv", "movie-replay2-29991231-235959.femv",
                            "movie-replay-29991231-235959.femv.bak", "movie-replay-29991231-235959.FEMV",
                            "other-replay-29991231-235959.femv"};
    for (const char* d : decoys) write_text(movie_path(d), "junk");
    ASSERT_TRUE(fe_make_dirs(movie_path("movie-replay-29991231-235959.femv").c_str()));
    // The newest is the greatest name: a later time, or the same second's
    // second file.
    std::string same_second = good.substr(0, good.size() - 5) + "_02.femv";
    orb_test::write_file(movie_path(same_second), movie);
    ASSERT_TRUE(fe_play_latest_movie());
    EXPECT_EQ(std::string(fe_movie_status()), "PLAY " + same_second);
}

TEST_F(Movies, DamagedMoviesAreRefusedAndTheGameGoesOn) {
    frame(0);
    fe_play_latest_movie();
    EXPECT_STREQ(g_ui.current_toast.text, "No recorded movies yet");
    ASSERT_TRUE(fe_start_recording());
    std::string name = std::string(fe_movie_status()).substr(4);
    fe_end_movies();
    const std::vector<uint8_t> good = orb_test::read_file(movie_path(name));
    const uint32_t n = le32(good, 8);

    struct damage {
        const char* what;
        std::vector<uint8_t> (*make)(std::vector<uint8_t>, uint32_t);
        const char* toast;    // or null: a message box
        const char* message;  // its text
    };
    const damage cases[] = {
        {"11 bytes", [](std::vector<uint8_t> f, uint32_t) { f.resize(11); return f; }, "Movie file is not valid",
         nullptr},
        {"magic", [](std::vector<uint8_t> f, uint32_t) { f[0] = 'X'; return f; }, "Movie file is not valid", nullptr},
        {"cut container", [](std::vector<uint8_t> f, uint32_t n) { f.resize(12 + n - 1); return f; },
         "Movie file is truncated", nullptr},
        {"length near 4 GiB", [](std::vector<uint8_t> f, uint32_t) {
             f[8] = f[9] = f[10] = f[11] = 0xFF;
             return f;
         }, "Movie file is truncated", nullptr},
        {"container damaged", [](std::vector<uint8_t> f, uint32_t n) { f[12 + n - 1] ^= 1; return f; }, nullptr,
         "Cannot play movie: file is damaged (checksum mismatch)"},
    };
    for (const damage& c : cases) {
        SCOPED_TRACE(c.what);
        orb_test::write_file(movie_path(name), c.make(good, n));
        for (int i = 0; i < 3; i++) frame(0);
        replay_machine before = g_replay.m;
        g_ui.current_toast.text[0] = '\0';
        EXPECT_FALSE(fe_play_latest_movie());
        EXPECT_FALSE(fe_movie_playing());
        EXPECT_EQ(std::memcmp(&before, &g_replay.m, sizeof before), 0);
        if (c.toast) {
            EXPECT_STREQ(g_ui.current_toast.text, c.toast);
        } else {
            EXPECT_EQ(fe_menu_top(), MENU_MESSAGE);
            EXPECT_EQ(std::string(g_ui.message.title) + ": " + g_ui.message.text, c.message);
            fe_close_menu();
        }
    }
}

// A movie of several GiB is refused by its size before any of it is read,
// and the game goes on as it was.
TEST_F(Movies, MovieTooLargeToBeOneIsNeverRead) {
    frame(0);
    ASSERT_TRUE(fe_start_recording());
    const std::string name = std::string(fe_movie_status()).substr(4);
    fe_end_movies();
    // The recording's own head and container, then a hole to 5 GiB.
    fe_test::sparse_file(movie_path(name), 5 * fe_test::GiB, orb_test::read_file(movie_path(name)));
    for (int i = 0; i < 3; i++) frame(0);
    const replay_machine before = g_replay.m;
    const uint64_t memory = fe_test::peak_memory();
    EXPECT_FALSE(fe_play_latest_movie());
    EXPECT_STREQ(g_ui.current_toast.text, "Movie file is too large (5368709120 bytes)");
    EXPECT_FALSE(fe_movie_playing());
    EXPECT_EQ(std::memcmp(&before, &g_replay.m, sizeof before), 0);
    EXPECT_LT(fe_test::peak_memory() - memory, 256ull << 20);
}

// A newest "movie" that is a FIFO is never read (this one has a writer,
// held by the test with data waiting, so a read could not block but would
// take the data): the player is told why, and the game goes on.
TEST_F(Movies, MovieThatIsNotARegularFileIsNeverRead) {
    for (int i = 0; i < 3; i++) frame(0);
    const std::string path = movie_path("movie-" + std::string(g_fe.desc.id) + "-29991231-235959.femv");
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    const int held = open(path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    ASSERT_EQ(write(held, "FEMOVIE1", 8), 8);
    const replay_machine before = g_replay.m;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fe_play_latest_movie());
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string why = "it is a FIFO (named pipe), not a regular file";
    EXPECT_EQ(std::string(g_ui.current_toast.text), "Movie file cannot be read: " + why);
    EXPECT_NE(log.find("movie " + path + " cannot be read: " + why), std::string::npos) << log;
    EXPECT_FALSE(fe_movie_playing());
    EXPECT_EQ(std::memcmp(&before, &g_replay.m, sizeof before), 0);
    char left[16] = "";
    EXPECT_EQ(read(held, left, sizeof left), 8);
    close(held);
    frame(0);
    EXPECT_EQ(g_fe.running, 1);
}

// A recording ends at the longest movie a player takes, so every movie
// written can be played back.
TEST_F(Movies, RecordingEndsAtTheLongestMovie) {
    ASSERT_TRUE(fe_start_recording());
    const std::string name = std::string(fe_movie_status()).substr(4);
    g_fe.movie.recorded_frames = FE_MOVIE_MAX_FRAMES - 2;
    frame(0);
    EXPECT_TRUE(fe_movie_recording());
    frame(0);
    EXPECT_FALSE(fe_movie_recording());
    EXPECT_STREQ(g_ui.current_toast.text, "Recording saved");
    EXPECT_STREQ(fe_movie_status(), "");
    frame(0);
    const std::vector<uint8_t> movie = orb_test::read_file(movie_path(name));
    EXPECT_EQ(movie.size(), 12 + le32(movie, 8) + 2 * 4u);
}

TEST_F(Movies, FilesOfTheSameSecondStayApart) {
    const int64_t when = 1700000000;
    char name[256];
    ASSERT_TRUE(fe_movie_file_name(g_fe.movies_dir, "replay", when, name, sizeof name));
    std::string first = name;
    write_text(movie_path(first), "x");
    ASSERT_TRUE(fe_movie_file_name(g_fe.movies_dir, "replay", when, name, sizeof name));
    std::string second = name;
    write_text(movie_path(second), "x");
    ASSERT_TRUE(fe_movie_file_name(g_fe.movies_dir, "replay", when, name, sizeof name));
    std::string third = name;
    EXPECT_NE(first, second);
    EXPECT_LT(first, second);  // later files keep sorting later
    EXPECT_LT(second, third);
    EXPECT_EQ(first.substr(first.size() - 5), ".femv");
    EXPECT_EQ(third.substr(third.size() - 8), "_03.femv");

    // Two recordings started at once: two files, the second played as the newest.
    frame(0);
    ASSERT_TRUE(fe_start_recording());
    std::string a = std::string(fe_movie_status()).substr(4);
    frame(REPLAY_INPUT_A);
    ASSERT_TRUE(fe_start_recording());
    std::string b = std::string(fe_movie_status()).substr(4);
    fe_end_movies();
    EXPECT_NE(a, b);
    EXPECT_EQ(orb_test::read_file(movie_path(a)).size(), orb_test::read_file(movie_path(b)).size() + 4);
}

// A recording killed while it writes leaves either no new movie or a whole
// one, never one cut short inside its container: Play Latest Movie plays
// the newest whole movie, the older one beside it when the killed
// recording got no movie yet. The child process may write no byte of a
// file past a chosen offset; the write that would is where it is killed.
TEST_F(Movies, RecordingKilledWhileItWritesLeavesNoMovieCutShort) {
    frame(0);
    ASSERT_TRUE(fe_start_recording());
    const std::string older = std::string(fe_movie_status()).substr(4);
    for (int i = 0; i < 3; i++) frame(REPLAY_INPUT_A);
    fe_end_movies();
    const uint32_t n = le32(orb_test::read_file(movie_path(older)), 8);
    auto record_until_killed = [&](rlim_t limit) {
        // Log lines go nowhere, so only the movie's own files meet the limit.
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 2) < 0) _exit(2);
        signal(SIGXFSZ, [](int) { kill(getpid(), SIGKILL); });
        struct rlimit r;
        if (getrlimit(RLIMIT_FSIZE, &r) != 0) _exit(2);
        r.rlim_cur = limit;
        if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(2);
        if (fe_start_recording())
            for (int i = 0; i < 10; i++) frame(REPLAY_INPUT_B);
        fe_end_movies();
        _exit(0);
    };

    const struct {
        const char* what;
        rlim_t cut_at;
        int words;  // the new movie's whole words; -1: no new movie
    } cases[] = {
        {"before its first byte", 0, -1},
        {"in the magic", 5, -1},
        {"in the container", 12 + n / 2, -1},
        {"before the first word", 12 + n, 0},
        {"in the fourth word", 12 + n + 3 * 4 + 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) record_until_killed(c.cut_at);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        std::vector<std::string> newer;
        dir_entry* list = nullptr;
        const int count = fe_list_dir(g_fe.movies_dir, &list);
        for (int i = 0; i < count; i++)
            if (list[i].name != older) newer.push_back(list[i].name);
        std::free(list);
        std::string played = older;
        int words = 3;
        if (c.words < 0) {
            for (const std::string& f : newer) EXPECT_NE(f.substr(f.rfind('.')), ".femv") << f;
        } else {
            ASSERT_EQ(newer.size(), 1u);
            played = newer[0];
            words = c.words;
            const std::vector<uint8_t> movie = orb_test::read_file(movie_path(played));
            EXPECT_EQ(movie.size(), c.cut_at);
            EXPECT_EQ(le32(movie, 8), n);
        }
        EXPECT_TRUE(fe_play_latest_movie()) << g_ui.current_toast.text;
        EXPECT_EQ(std::string(fe_movie_status()), "PLAY " + played);
        std::vector<uint32_t> got;
        while (fe_movie_playing() && got.size() < 20) {
            frame(0);
            got.push_back(g_replay.last_word);
        }
        // Every whole word, then the 0 of the frame that ends the movie.
        std::vector<uint32_t> want(words, played == older ? REPLAY_INPUT_A : REPLAY_INPUT_B);
        want.push_back(0);
        EXPECT_EQ(got, want);
        for (const std::string& f : newer) std::remove(movie_path(f).c_str());
    }
}

// A head that cannot be written leaves nothing behind: no movie, no
// temporary file; the user is told which file could not be written.
TEST_F(Movies, HeadThatCannotBeWrittenLeavesNothing) {
    frame(0);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    sighandler_t old_signal = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 20;  // a disk that fills up in the container
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool started = fe_start_recording();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_signal);
    EXPECT_FALSE(started);
    EXPECT_FALSE(fe_movie_recording());
    const std::string toast = g_ui.current_toast.text;
    EXPECT_EQ(toast.rfind("Cannot write ", 0), 0u) << toast;
    EXPECT_EQ(toast.substr(toast.size() - 5), ".femv") << toast;
    dir_entry* list = nullptr;
    EXPECT_EQ(fe_list_dir(g_fe.movies_dir, &list), 0);
    std::free(list);
}

// The fuzz targets' seeds are real files of the replay game: a container
// as written, the same as version 1, and a short movie. Set
// ORB_WRITE_FUZZ_SEEDS=1 to write them anew into the source tree.
TEST_F(Movies, FuzzSeedsAreRealFiles) {
    const std::string corpus = std::string(ORB_SOURCE_DIR) + "/tests/fuzz/corpus/";
    const char* write = std::getenv("ORB_WRITE_FUZZ_SEEDS");
    if (write && write[0] == '1') {
        for (int i = 0; i < 6; i++) frame(script(5, i));
        fe_fetch_frame();
        size_t size = 0;
        uint8_t* c = fe_build_state_container(&size);
        ASSERT_NE(c, nullptr);
        std::vector<uint8_t> v2(c, c + size);
        std::free(c);
        // Version 1: the id field 16 bytes shorter.
        std::vector<uint8_t> v1(v2.size() - 16);
        std::copy(v2.begin(), v2.begin() + 28, v1.begin());
        std::copy(v2.begin() + 44, v2.end(), v1.begin() + 28);
        v1[8] = 1;
        uint32_t crc = (uint32_t)crc32(0, v1.data(), (uInt)(v1.size() - 4));
        for (int i = 0; i < 4; i++) v1[v1.size() - 4 + i] = (uint8_t)(crc >> (8 * i));
        ASSERT_TRUE(fe_make_dirs((corpus + "state").c_str()) && fe_make_dirs((corpus + "movie").c_str()));
        orb_test::write_file(corpus + "state/replay-v2.fest", v2);
        orb_test::write_file(corpus + "state/replay-v1.fest", v1);
        ASSERT_TRUE(fe_start_recording());
        std::string name = std::string(fe_movie_status()).substr(4);
        for (int i = 0; i < 8; i++) frame(script(6, i));
        fe_end_movies();
        orb_test::write_file(corpus + "movie/replay.femv", orb_test::read_file(movie_path(name)));
    }
    for (const char* seed : {"state/replay-v2.fest", "state/replay-v1.fest"}) {
        std::vector<uint8_t> f = orb_test::read_file(corpus + seed);
        size_t n = 0;
        char reason[200] = "";
        EXPECT_NE(fe_parse_state_container(f.data(), f.size(), nullptr, &n, reason, sizeof reason), nullptr)
            << seed << ": " << reason;
    }
    std::vector<uint8_t> movie = orb_test::read_file(corpus + "movie/replay.femv");
    size_t n = 0;
    ASSERT_EQ(fe_read_movie_head(movie.data(), movie.size(), &n), FE_MOVIE_OK);
    EXPECT_EQ(movie.size(), 12 + n + 8 * 4);
    orb_test::write_file(movie_path("movie-replay-99990101-000000.femv"), movie);
    EXPECT_TRUE(fe_play_latest_movie());
}

}  // namespace
