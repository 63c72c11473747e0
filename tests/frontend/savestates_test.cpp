// Save states: the container byte for byte, the reader's refusals in their
// order against a table of damaged files, version-1 files, slot files with
// their .bak and thumbnails, and loads that fail without touching the game.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include <zlib.h>

#include "frontend/files.h"
#include "frontend/input.h"
#include "frontend/movies.h"
#include "frontend/savestates.h"
#include "frontend/state.h"
#include "frontend/ui/menu.h"
#include "frontend/video.h"
#include "tests/frontend/support/big_file.h"
#include "tests/frontend/support/fake_game.h"
#include "tests/frontend/support/replay_game.h"
#include "tests/frontend/support/test_game.h"
#include "tests/support/fixture.h"

using namespace fe_test;

namespace {

typedef std::vector<uint8_t> bytes;

uint32_t le16(const bytes& v, size_t at) { return v[at] | v[at + 1] << 8; }
uint32_t le32(const bytes& v, size_t at) {
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | (uint32_t)v[at + 3] << 24;
}
void set32(bytes& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + (size_t)i] = (uint8_t)(x >> (8 * i));
}
// The CRC-32 at the end made right again (zlib's, as the reference).
bytes sealed(bytes v) {
    set32(v, v.size() - 4, (uint32_t)crc32(0, v.data(), (uInt)(v.size() - 4)));
    return v;
}

// A container written by hand: version, id field, fingerprint, thumbnail
// size and payload, laid out for the version given.
bytes container(uint32_t version, const std::string& id, uint32_t fp, uint32_t w, uint32_t h, const bytes& payload) {
    const size_t shift = version == 1 ? 16 : 0;
    const size_t T = 2u * w * h;
    bytes f(104 - shift + T + payload.size(), 0);
    std::memcpy(f.data(), "FESTATE1", 8);
    set32(f, 8, version);
    std::memcpy(f.data() + 12, id.data(), id.size());
    set32(f, 76 - shift, fp);
    f[92 - shift] = (uint8_t)w;
    f[93 - shift] = (uint8_t)(w >> 8);
    f[94 - shift] = (uint8_t)h;
    f[95 - shift] = (uint8_t)(h >> 8);
    set32(f, 96 - shift + T, (uint32_t)payload.size());
    std::memcpy(f.data() + 100 - shift + T, payload.data(), payload.size());
    return sealed(f);
}

bytes test_payload(uint32_t frames) {
    bytes p(12, 0);
    std::memcpy(p.data(), "TGST", 4);
    set32(p, 4, frames);
    return p;
}

std::string parse(const bytes& f, size_t* n = nullptr) {
    char reason[200] = "";
    size_t size = 0;
    const uint8_t* p = fe_parse_state_container(f.data(), f.size(), nullptr, &size, reason, sizeof reason);
    if (n) *n = size;
    return p ? "ok" : reason;
}

class StateContainer : public ::testing::Test {
protected:
    void SetUp() override {
        setup_test_state(TEST_GAME_FULL);
        g_fe.app = test_game_app_two_versions();
        g_fe.desc = g_fe.app->descriptors[0];
    }
    void TearDown() override { teardown_test_state(); }
};

TEST_F(StateContainer, WrittenByteForByte) {
    g_test_game.frames = 77;
    g_test_game.input_word = 5;
    fe_fetch_frame();
    g_fe.frame_counter = 0x100000007ull;  // only the low 32 bits are kept
    size_t size = 0;
    int64_t before = (int64_t)std::time(nullptr);
    uint8_t* c = fe_build_state_container(&size);
    int64_t after = (int64_t)std::time(nullptr);
    ASSERT_NE(c, nullptr);
    bytes f(c, c + size);
    std::free(c);

    const size_t T = 2 * 160 * 120, N = 12;
    ASSERT_EQ(f.size(), 104 + T + N);
    EXPECT_EQ(std::string((const char*)f.data(), 8), "FESTATE1");
    EXPECT_EQ(le32(f, 8), 2u);
    EXPECT_EQ(std::string((const char*)&f[12], 4), "test");
    EXPECT_EQ(bytes(f.begin() + 16, f.begin() + 44), bytes(28, 0));  // zero-filled
    EXPECT_EQ(std::string((const char*)&f[44], 6), "test 1");
    EXPECT_EQ(bytes(f.begin() + 50, f.begin() + 76), bytes(26, 0));
    EXPECT_EQ(le32(f, 76), 0x1234ABCDu);
    int64_t t = (int64_t)((uint64_t)le32(f, 80) | (uint64_t)le32(f, 84) << 32);
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    EXPECT_EQ(le32(f, 88), 7u);
    EXPECT_EQ(le16(f, 92), 160u);
    EXPECT_EQ(le16(f, 94), 120u);
    for (int y = 0; y < 120; y += 7) {
        for (int x = 0; x < 160; x += 9) {
            uint32_t p = test_game_pixel(2 * x, 2 * y, 77, 5);
            uint32_t want = ((p >> 19) & 31) << 11 | ((p >> 10) & 63) << 5 | ((p >> 3) & 31);
            ASSERT_EQ(le16(f, 96 + 2 * (y * 160 + x)), want) << x << "," << y;
        }
    }
    EXPECT_EQ(le32(f, 96 + T), N);
    EXPECT_EQ(std::string((const char*)&f[100 + T], 4), "TGST");
    EXPECT_EQ(le32(f, 104 + T), 77u);
    EXPECT_EQ(le32(f, 108 + T), 5u);
    EXPECT_EQ(le32(f, 100 + T + N), (uint32_t)crc32(0, f.data(), (uInt)(100 + T + N)));
    size_t n = 0;
    EXPECT_EQ(parse(f, &n), "ok");
    EXPECT_EQ(n, N);
}

TEST_F(StateContainer, RefusalsInTheirOrder) {
    const bytes good = container(2, "test", 0x1234ABCD, 4, 3, test_payload(1));
    ASSERT_EQ(parse(good), "ok");
    struct damage {
        const char* what;
        bytes file;
        const char* reason;
    };
    auto edit = [&](void (*f)(bytes&)) {
        bytes v = good;
        f(v);
        return sealed(v);
    };
    const size_t len_at = 96 + 24;  // the payload length of `good`
    const damage cases[] = {
        {"87 bytes", bytes(good.begin(), good.begin() + 87), "file is truncated"},
        {"magic", edit([](bytes& v) { v[0] = 'X'; }), "not a save state"},
        // The last byte changed is refused before the version or id is read.
        {"checksum", [&] { bytes v = edit([](bytes& v) { set32(v, 8, 9); v[12] = 'z'; }); v.back() ^= 1; return v; }(),
         "file is damaged (checksum mismatch)"},
        {"version 3", edit([](bytes& v) { set32(v, 8, 3); }), "unsupported container version 3"},
        {"version 2 in 100 bytes", [] {
             bytes v(100, 0);
             std::memcpy(v.data(), "FESTATE1", 8);
             set32(v, 8, 2);
             return sealed(v);
         }(), "file is truncated"},
        {"another version", edit([](bytes& v) { std::memcpy(&v[12], "test2", 5); }),
         "state belongs to another game or version (Test Game 2)"},
        {"unknown id", edit([](bytes& v) { std::memcpy(&v[12], "xy\n", 4); }),
         "state belongs to another game or version (xy?)"},
        {"fingerprint", edit([](bytes& v) { v[76] ^= 1; }), "state was made with a different ROM revision"},
        {"thumbnail 1025 x 1", container(2, "test", 0x1234ABCD, 1025, 1, test_payload(1)),
         "file is damaged (thumbnail)"},
        {"thumbnail width 0", container(2, "test", 0x1234ABCD, 0, 3, test_payload(1)), "file is damaged (thumbnail)"},
        {"thumbnail past the end", edit([](bytes& v) { v[94] = 200; }), "file is damaged (thumbnail)"},
        {"payload one too long", edit([](bytes& v) { v[len_at] += 1; }), "file is damaged (size mismatch)"},
        {"payload one too short", edit([](bytes& v) { v[len_at] -= 1; }), "file is damaged (size mismatch)"},
        {"payload near 4 GiB", edit([](bytes& v) { set32(v, len_at, 0xFFFFFFF8u); }),
         "file is damaged (size mismatch)"},
        {"refused by the game", container(2, "test", 0x1234ABCD, 4, 3, bytes(12, 7)), "not a test game state"},
    };
    for (const damage& c : cases) EXPECT_EQ(parse(c.file), c.reason) << c.what;

    // 1024 x 1024 passes the thumbnail test when the file is long enough.
    EXPECT_EQ(parse(container(2, "test", 0x1234ABCD, 1024, 1024, test_payload(1))), "ok");
    // Without rom_fingerprint the stored one is not compared.
    g_fe.desc.rom_fingerprint = nullptr;
    EXPECT_EQ(parse(edit([](bytes& v) { v[76] ^= 1; })), "ok");
}

TEST_F(StateContainer, VersionOneFiles) {
    bytes v1 = container(1, "test", 0x1234ABCD, 4, 3, test_payload(42));
    ASSERT_EQ(v1.size(), 88u + 24 + 12);
    size_t n = 0;
    EXPECT_EQ(parse(v1, &n), "ok");
    EXPECT_EQ(n, 12u);
    char reason[200];
    const uint8_t* p = fe_parse_state_container(v1.data(), v1.size(), nullptr, &n, reason, sizeof reason);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(le32(bytes(p, p + n), 4), 42u);
    // 88 bytes is the smallest version-1 file; it fails on its thumbnail.
    EXPECT_EQ(parse(sealed([] {
                  bytes v(88, 0);
                  std::memcpy(v.data(), "FESTATE1", 8);
                  set32(v, 8, 1);
                  std::memcpy(&v[12], "test", 4);
                  set32(v, 60, 0x1234ABCD);
                  return v;
              }())),
              "file is damaged (thumbnail)");

    // A 16-character id does not fit a version-1 field: it is read within
    // its 16 bytes, so the file belongs to another game.
    static const char* kLong = "abcdefghijklmnop";
    g_fe.desc.id = kLong;
    bytes cut = container(1, std::string(kLong, 15), 0x1234ABCD, 4, 3, test_payload(1));
    EXPECT_EQ(parse(cut), "state belongs to another game or version (abcdefghijklmno)");
    bytes full = container(1, kLong, 0x1234ABCD, 4, 3, test_payload(1));  // no NUL in the field
    EXPECT_EQ(parse(full), "state belongs to another game or version (abcdefghijklmno)");
    g_fe.desc.id = "test";
}

// ---- Slots, over the replay game ----

class Slots : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(0), 0);
        setup_replay_state(REPLAY_DELTAS, dir.path(), 2);
        g_fe.rom_loaded = 1;
        fe_start_game();
    }
    void TearDown() override {
        teardown_replay_state();
        if (g_fe.renderer) SDL_DestroyRenderer(g_fe.renderer);
        g_fe.renderer = nullptr;
        SDL_Quit();
    }
    void run(int frames) {
        for (int i = 0; i < frames; i++) fe_step_frame();
        fe_fetch_frame();
    }
    std::string slot_file(int slot) {
        char path[FE_PATH_MAX];
        EXPECT_TRUE(fe_slot_path(slot, path, sizeof path));
        return path;
    }
    orb_test::temp_dir dir;
};

TEST_F(Slots, PathsPerVersionAndRevision) {
    const std::string folder = std::string(g_fe.states_dir) + "/replay-C0FFEE01/";
    EXPECT_EQ(slot_file(0), folder + "autosave.fest");
    EXPECT_EQ(slot_file(1), folder + "slot01.fest");
    EXPECT_EQ(slot_file(10), folder + "slot10.fest");
    EXPECT_TRUE(fe_is_dir(folder.c_str()));
    char path[FE_PATH_MAX];
    EXPECT_FALSE(fe_slot_path(11, path, sizeof path));
    EXPECT_FALSE(fe_slot_path(-1, path, sizeof path));
    // The autosave of the stop is found again only by the same version and revision.
    run(5);
    fe_stop_game(true);
    EXPECT_TRUE(fe_is_file(slot_file(0).c_str()));
    g_fe.desc.id = "replay2";
    EXPECT_FALSE(fe_load_slot(0));
    EXPECT_STREQ(g_ui.current_toast.text, "No autosave yet");
    g_fe.desc.id = "replay";
    EXPECT_TRUE(fe_load_slot(0));
    EXPECT_STREQ(g_ui.current_toast.text, "Continued from autosave");
    EXPECT_EQ(g_replay.m.frames, 5u);
}

TEST_F(Slots, SavingTwiceKeepsTheFirstAsBackup) {
    run(3);
    fe_save_slot(4);
    EXPECT_STREQ(g_ui.current_toast.text, "Saved to slot 4");
    const bytes first = orb_test::read_file(slot_file(4));
    EXPECT_FALSE(fe_is_file((slot_file(4) + ".bak").c_str()));
    run(3);
    fe_save_slot(4);
    EXPECT_EQ(orb_test::read_file(slot_file(4) + ".bak"), first);
    EXPECT_NE(orb_test::read_file(slot_file(4)), first);
    EXPECT_EQ(g_fe.slots_dirty, 1);
}

TEST_F(Slots, NoFileThatNoLoadCouldRead) {
    run(2);
    g_fe.desc.native_width = 2050;  // a 1025-pixel thumbnail: every reader refuses it
    EXPECT_FALSE(fe_save_slot(6));
    EXPECT_STREQ(g_ui.current_toast.text, "Save failed: could not serialize the game state");
    EXPECT_FALSE(fe_is_file(slot_file(6).c_str()));

    // Nor a container one byte larger than any state file a reader takes;
    // neither is a movie started over one. The game's blob is never touched.
    g_fe.desc.native_width = REPLAY_WIDTH;
    g_fe.desc.save_state = [](size_t* n) -> void* {
        *n = FE_STATE_FILE_MAX - FE_STATE_MIN_V2 - 2u * (REPLAY_WIDTH / 2) * (REPLAY_HEIGHT / 2) + 1;
        return std::malloc(*n);
    };
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fe_save_slot(6));
    EXPECT_STREQ(g_ui.current_toast.text, "Save failed: could not serialize the game state");
    g_ui.current_toast.expiry = 0;  // that toast has had its time
    EXPECT_FALSE(fe_start_recording());
    EXPECT_STREQ(g_ui.current_toast.text, "Cannot start recording");
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("is larger than a save-state file may be; nothing is written"), std::string::npos) << log;
    EXPECT_FALSE(fe_is_file(slot_file(6).c_str()));
    dir_entry* movies = nullptr;
    EXPECT_EQ(fe_list_dir(g_fe.movies_dir, &movies), 0);
    std::free(movies);
}

TEST_F(Slots, FailedWriteKeepsThePreviousSlotWhole) {
    run(3);
    EXPECT_TRUE(fe_save_slot(5));
    const bytes first = orb_test::read_file(slot_file(5));
    // "<file>.tmp" cannot be created: a folder stands in its place.
    ASSERT_TRUE(fe_make_dirs((slot_file(5) + ".tmp").c_str()));
    run(3);
    EXPECT_FALSE(fe_save_slot(5));
    EXPECT_EQ(std::string(g_ui.current_toast.text),
              "Save failed: cannot write " + slot_file(5) + " (slot05.fest.tmp is a folder)");
    EXPECT_EQ(orb_test::read_file(slot_file(5)), first);
}

TEST_F(Slots, LoadsThatFailLeaveTheGameAsItWas) {
    run(4);
    fe_save_slot(1);
    bytes damaged = orb_test::read_file(slot_file(1));
    damaged[damaged.size() / 2] ^= 1;
    orb_test::write_file(slot_file(2), damaged);
    run(4);
    const replay_machine before = g_replay.m;

    EXPECT_FALSE(fe_load_slot(3));
    EXPECT_STREQ(g_ui.current_toast.text, "Slot 3 is empty");
    EXPECT_FALSE(fe_load_slot(2));
    EXPECT_EQ(fe_menu_top(), MENU_MESSAGE);
    EXPECT_STREQ(g_ui.message.title, "Cannot load state");
    EXPECT_STREQ(g_ui.message.text,
                 "Slot 2 could not be loaded:\nfile is damaged (checksum mismatch)\n\nThe running game was not "
                 "changed.");
    fe_close_menu();
    g_replay.fail_load = true;
    EXPECT_FALSE(fe_load_slot(1));
    EXPECT_STREQ(g_ui.message.text,
                 "Slot 1 could not be loaded:\nthe board refused the state\n\nThe running game was not changed.");
    fe_close_menu();
    EXPECT_EQ(std::memcmp(&before, &g_replay.m, sizeof before), 0);
    // The autosave's wording.
    orb_test::write_file(slot_file(0), damaged);
    EXPECT_FALSE(fe_load_slot(0));
    EXPECT_STREQ(g_ui.message.text,
                 "The autosave  could not be loaded:\nfile is damaged (checksum mismatch)\n\nThe running game was "
                 "not changed.");
    fe_close_menu();

    // A good load: the game from the slot, running, the picture fetched.
    g_fe.running = 0;
    ASSERT_TRUE(fe_load_slot(1));
    EXPECT_STREQ(g_ui.current_toast.text, "Loaded slot 1");
    EXPECT_EQ(g_replay.m.frames, 4u);
    EXPECT_TRUE(g_fe.running);
    EXPECT_TRUE(g_fe.hold_all);
}

// A file of several GiB in a slot's place is refused by its size before any
// of it is read, wherever a state file is read: the slot scan, a slot load,
// --state and the backup copy made by a save. Each says why, and the
// program goes on.
TEST_F(Slots, FilesTooLargeToBeStatesAreNeverRead) {
    run(3);
    const std::string huge = slot_file(2);
    fe_test::sparse_file(huge, 3 * fe_test::GiB, {'F', 'E', 'S', 'T', 'A', 'T', 'E', '1'});
    const uint64_t before = fe_test::peak_memory();
    const std::string why = "file is too large to be a save state (3221225472 bytes)";

    fe_scan_slots();
    EXPECT_TRUE(g_fe.slots[2].exists);
    EXPECT_FALSE(g_fe.slots[2].usable);
    EXPECT_EQ(g_fe.slots[2].error, why);

    const replay_machine game = g_replay.m;
    EXPECT_FALSE(fe_load_slot(2));
    EXPECT_EQ(fe_menu_top(), MENU_MESSAGE);
    EXPECT_STREQ(g_ui.message.title, "Cannot load state");
    EXPECT_EQ(g_ui.message.text, "Slot 2 could not be loaded:\n" + why + "\n\nThe running game was not changed.");
    fe_close_menu();
    EXPECT_EQ(std::memcmp(&game, &g_replay.m, sizeof game), 0);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(fe_load_state_file(huge.c_str()));
    // Saving over it keeps no backup of a file that cannot be a state.
    EXPECT_TRUE(fe_save_slot(2));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("--state " + huge + " rejected: " + why), std::string::npos) << log;
    EXPECT_NE(log.find("state backup skipped: " + huge + ": " + why), std::string::npos) << log;
    EXPECT_FALSE(fe_is_file((huge + ".bak").c_str()));
    EXPECT_STREQ(g_ui.current_toast.text, "Saved to slot 2");
    EXPECT_LT(fe_test::peak_memory() - before, 256ull << 20);
    EXPECT_TRUE(fe_load_slot(2));
}

// A slot that holds a FIFO or a folder is never read (a FIFO would wait for
// a writer; this one has a writer, held by the test with data waiting, so
// a read could not block but would take the data): the scan marks the slot
// unusable with the reason and logs it, a load shows it, --state refuses
// it, and a save keeps no backup of it. Saving over a FIFO replaces it;
// over a folder it fails.
TEST_F(Slots, FilesThatAreNotRegularAreNeverRead) {
    run(3);
    const std::string path = slot_file(2);
    const struct {
        const char* what;
        bool fifo;
        std::string why;
    } cases[] = {
        {"FIFO", true, "cannot read file: it is a FIFO (named pipe), not a regular file"},
        {"folder", false, "cannot read file: it is a folder, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(path.c_str());
        int held = -1;
        if (c.fifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            held = open(path.c_str(), O_RDWR | O_NONBLOCK);
            ASSERT_GE(held, 0);
            ASSERT_EQ(write(held, "data", 4), 4);
        } else {
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        }
        testing::internal::CaptureStderr();
        fe_scan_slots();
        EXPECT_TRUE(g_fe.slots[2].exists);
        EXPECT_FALSE(g_fe.slots[2].usable);
        EXPECT_EQ(g_fe.slots[2].error, c.why);

        const replay_machine game = g_replay.m;
        EXPECT_FALSE(fe_load_slot(2));
        EXPECT_EQ(fe_menu_top(), MENU_MESSAGE);
        EXPECT_EQ(g_ui.message.text, "Slot 2 could not be loaded:\n" + c.why + "\n\nThe running game was not changed.");
        fe_close_menu();
        EXPECT_EQ(std::memcmp(&game, &g_replay.m, sizeof game), 0);
        EXPECT_FALSE(fe_load_state_file(path.c_str()));
        EXPECT_EQ(fe_save_slot(2), c.fifo);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("state " + path + " not usable: " + c.why), std::string::npos) << log;
        EXPECT_NE(log.find("--state " + path + " rejected: " + c.why), std::string::npos) << log;
        EXPECT_NE(log.find("state backup skipped: " + path + ": " + c.why), std::string::npos) << log;
        EXPECT_FALSE(fe_is_file((path + ".bak").c_str()));
        if (c.fifo) {
            EXPECT_TRUE(fe_load_slot(2));
            char left[8] = "";
            EXPECT_EQ(read(held, left, sizeof left), 4);  // nothing was read from the pipe
            EXPECT_STREQ(left, "data");
            close(held);
        } else {
            EXPECT_TRUE(fe_is_dir(path.c_str()));
            rmdir(path.c_str());
        }
    }
}

TEST_F(Slots, ScanFillsRecordsAndThumbnails) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    g_fe.renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(g_fe.renderer, nullptr);
    run(6);
    g_fe.frame_counter = 1234;
    const int64_t before = (int64_t)std::time(nullptr);
    fe_save_slot(1);
    const int64_t after = (int64_t)std::time(nullptr);
    bytes bad = orb_test::read_file(slot_file(1));
    bad.back() ^= 1;
    orb_test::write_file(slot_file(3), bad);
    fe_scan_slots();
    EXPECT_EQ(g_fe.slots_dirty, 0);
    const slot_info& s = g_fe.slots[1];
    EXPECT_TRUE(s.exists);
    EXPECT_TRUE(s.usable);
    EXPECT_EQ(s.frames, 1234u);
    EXPECT_GE(s.saved_at, before);
    EXPECT_LE(s.saved_at, after);
    EXPECT_EQ(s.thumb_width, REPLAY_WIDTH / 2);
    EXPECT_EQ(s.thumb_height, REPLAY_HEIGHT / 2);
    ASSERT_NE(s.thumbnail, nullptr);
    // The thumbnail shows the game's pixel (2x, 2y) reduced to RGB565.
    SDL_RenderCopy(g_fe.renderer, s.thumbnail, nullptr, nullptr);  // 32 x 24 onto 64 x 48
    uint32_t px[64 * 48];
    SDL_RenderReadPixels(g_fe.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px, 64 * 4);
    uint32_t game = g_fe.xrgb_frame[(2 * 5) * REPLAY_WIDTH + 2 * 7];
    uint32_t shown = px[(2 * 5) * 64 + 2 * 7];
    EXPECT_EQ((shown >> 19) & 31, (game >> 19) & 31);
    EXPECT_EQ((shown >> 10) & 63, (game >> 10) & 63);
    EXPECT_EQ((shown >> 3) & 31, (game >> 3) & 31);

    EXPECT_TRUE(g_fe.slots[3].exists);
    EXPECT_FALSE(g_fe.slots[3].usable);
    EXPECT_STREQ(g_fe.slots[3].error, "file is damaged (checksum mismatch)");
    EXPECT_FALSE(g_fe.slots[2].exists);
    // A deleted slot loses its thumbnail at the next scan.
    std::remove(slot_file(1).c_str());
    fe_scan_slots();
    EXPECT_FALSE(g_fe.slots[1].exists);
    EXPECT_EQ(g_fe.slots[1].thumbnail, nullptr);
    fe_free_slot_thumbnails();  // before the renderer that made them
    SDL_DestroyRenderer(g_fe.renderer);
    g_fe.renderer = nullptr;
    SDL_FreeSurface(surface);
}

}  // namespace
