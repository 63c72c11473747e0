// ROM loading and game control: picked ROM files (idle, running, for another
// version, unusable), the ROM search order, the four ROM statuses, version
// switches, and the NVRAM file: its name, when it is written, its restore,
// that a failed or oversized write never costs the previous file, and that
// a file that is not restored is kept aside, never written over.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/audio.h"
#include "frontend/datadir.h"
#include "frontend/files.h"
#include "frontend/input.h"
#include "frontend/log.h"
#include "frontend/main_loop.h"
#include "frontend/rom_loading.h"
#include "frontend/savestates.h"
#include "frontend/state.h"
#include "frontend/ui/menu.h"
#include "frontend/video.h"
#include "tests/frontend/support/big_file.h"
#include "tests/frontend/support/fake_game.h"
#include "tests/frontend/support/test_game.h"
#include "tests/support/fixture.h"

using namespace fe_test;

namespace {

ino_t inode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class RomLoading : public ::testing::Test {
protected:
    void SetUp() override {
        setup_test_state(TEST_GAME_FULL);
        versions[0] = test_game_app_two_versions()->descriptors[0];
        versions[1] = test_game_app_two_versions()->descriptors[1];
        versions[2] = versions[0];
        versions[2].id = "test3";
        versions[2].name = "Test Game 3";
        versions[2].unavailable_message = "Coming later.";
        app = *test_game_app_two_versions();
        app.descriptors = versions;
        app.descriptor_count = 3;
        g_fe.app = &app;
        g_fe.desc = versions[0];
        std::snprintf(g_fe.data_dir, sizeof g_fe.data_dir, "%s/data", dir.path().c_str());
        fe_prepare_data_dir();
        fe_log_open(log_path().c_str());
        write_text(dir.file("game.zip"), "TESTROM");
        write_text(dir.file("other.zip"), "TESTROM other");
        write_text(dir.file("bad.zip"), "NOTAROM");
    }
    void TearDown() override {
        fe_test_file_faults = {};
        fe_test_nvram_no_memory = false;
        fe_log_close();
        fe_free_slot_thumbnails();
        teardown_test_state();
    }
    std::string log_path() const { return dir.file("frontend.log"); }
    std::string log() const { return read_text(log_path()); }
    // How many times `text` stands in the log.
    size_t lines(const std::string& text) const {
        const std::string l = log();
        size_t n = 0;
        for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) n++;
        return n;
    }
    std::string nvram_file() const { return std::string(g_fe.nvram_dir) + "/test-1234ABCD.nv"; }
    // The name an NVRAM file that was not restored is kept under ("" or "-2", "-3"...).
    std::string kept_file(const std::string& number = "") const {
        return std::string(g_fe.nvram_dir) + "/test-1234ABCD.not-restored" + number + ".nv";
    }
    void run(int frames) {
        for (int i = 0; i < frames; i++) fe_step_frame();
    }
    // The names in the NVRAM folder, sorted.
    std::vector<std::string> nvram_folder() const {
        dir_entry* list = nullptr;
        const int n = fe_list_dir(g_fe.nvram_dir, &list);
        std::vector<std::string> names;
        for (int i = 0; i < n; i++) names.push_back(list[i].name);
        std::free(list);
        std::sort(names.begin(), names.end());
        return names;
    }

    orb_test::temp_dir dir;
    game_descriptor versions[3];
    app_info app;
};

TEST_F(RomLoading, PickedRomFiles) {
    // Idle: loaded at once.
    fe_open_menu(MENU_MAIN);
    fe_push_menu(MENU_ROM_SELECTION);
    fe_accept_rom_file(dir.file("game.zip").c_str());
    EXPECT_TRUE(g_fe.rom_loaded);
    EXPECT_STREQ(g_ui.current_toast.text, "ROM ready: game.zip");
    EXPECT_EQ(fe_menu_top(), MENU_MAIN);  // the ROM Selection page is popped
    EXPECT_NE(read_text(g_fe.settings_path).find("rom_test = " + dir.file("game.zip")), std::string::npos);

    // Running: asks first; nothing changes until the answer.
    fe_start_game();
    fe_push_menu(MENU_ROM_SELECTION);
    int loads = g_test_game.loads;
    fe_accept_rom_file(dir.file("other.zip").c_str());
    EXPECT_EQ(fe_menu_top(), MENU_CONFIRM);
    EXPECT_STREQ(g_ui.confirm.text, "Switch to other.zip? The current game will end.");
    EXPECT_EQ(g_test_game.loads, loads);
    EXPECT_TRUE(g_fe.running);
    fe_pop_menu();
    fe_confirm_action(CONFIRM_SWITCH_ROM, 0);
    EXPECT_EQ(g_test_game.loads, loads + 1);
    EXPECT_FALSE(g_fe.running);
    EXPECT_EQ(std::string(g_fe.current_rom_path), dir.file("other.zip"));
    EXPECT_STREQ(g_ui.current_toast.text, "ROM ready: other.zip");

    // Unusable: a message, nothing else.
    fe_accept_rom_file(dir.file("bad.zip").c_str());
    EXPECT_EQ(fe_menu_top(), MENU_MESSAGE);
    EXPECT_STREQ(g_ui.message.title, "ROM not usable");
    EXPECT_STREQ(g_ui.message.text, "bad.zip\n\nnot a test ROM\n\nExpected: test.zip (ROM set, unmodified).");
    EXPECT_TRUE(g_fe.rom_loaded);
    EXPECT_EQ(std::string(g_fe.current_rom_path), dir.file("other.zip"));

    // For another version: stored, the running game untouched.
    fe_open_menu(MENU_PAUSED);
    fe_start_game();
    fe_push_menu(MENU_ROM_SELECTION);
    int unloads = g_test_game.unloads;
    g_fe.target_version = 1;
    fe_accept_rom_file(dir.file("game.zip").c_str());
    EXPECT_EQ(std::string(g_fe.rom_paths[1]), dir.file("game.zip"));
    EXPECT_STREQ(g_ui.current_toast.text, "Test Game 2: game.zip ready");
    EXPECT_EQ(g_test_game.unloads, unloads);
    EXPECT_TRUE(g_fe.running);
    EXPECT_EQ(g_fe.rom_status[1], ROM_STATUS_READY);
    EXPECT_EQ(fe_menu_top(), MENU_PAUSED);
    EXPECT_STREQ(fe_version_rom_path("test2"), g_fe.rom_paths[1]);
    EXPECT_STREQ(fe_version_rom_path("test"), g_fe.current_rom_path);
    EXPECT_STREQ(fe_version_rom_path("nothing"), "");
}

TEST_F(RomLoading, FourStatuses) {
    ASSERT_TRUE(fe_load_rom(dir.file("game.zip").c_str()));
    fe_refresh_rom_status();
    EXPECT_EQ(g_fe.rom_status[0], ROM_STATUS_READY);
    EXPECT_EQ(g_fe.rom_status[1], ROM_STATUS_NOT_SET);
    EXPECT_STREQ(g_fe.rom_status_text[1], "No ROM set configured (expected test.zip).");
    EXPECT_EQ(g_fe.rom_status[2], ROM_STATUS_UNAVAILABLE);
    EXPECT_STREQ(g_fe.rom_status_text[2], "Coming later.");
    std::snprintf(g_fe.rom_paths[1], FE_PATH_MAX, "%s", dir.file("bad.zip").c_str());
    fe_refresh_rom_status();
    EXPECT_EQ(g_fe.rom_status[1], ROM_STATUS_UNUSABLE);
    EXPECT_STREQ(g_fe.rom_status_text[1], "not a test ROM");
    std::snprintf(g_fe.rom_paths[1], FE_PATH_MAX, "%s", dir.file("other.zip").c_str());
    fe_refresh_rom_status();
    EXPECT_EQ(g_fe.rom_status[1], ROM_STATUS_READY);
    EXPECT_STREQ(g_fe.rom_status_text[1], "");
    // No ROM path, no load: "No ROM selected.".
    EXPECT_FALSE(fe_load_rom(nullptr));
    EXPECT_STREQ(fe_status_text(), "No ROM selected.");
    EXPECT_FALSE(g_fe.rom_loaded);
    EXPECT_FALSE(fe_load_rom(dir.file("bad.zip").c_str()));
    EXPECT_STREQ(fe_status_text(), "not a test ROM");
    EXPECT_NE(log().find("ROM " + dir.file("bad.zip") + " rejected: not a test ROM"), std::string::npos);
}

TEST_F(RomLoading, SearchOrder) {
    const std::string exe = dir.file("exe") + "/", data = g_fe.data_dir, home = dir.file("home"),
                      appimage = dir.file("apps"), cwd = dir.file("cwd");
    std::snprintf(g_fe.base_path, sizeof g_fe.base_path, "%s", exe.c_str());
    const std::string where[] = {exe + "test.zip",          data + "/test.zip",      data + "/roms/test.zip",
                                 home + "/Downloads/test.zip", home + "/roms/test.zip", appimage + "/test.zip",
                                 cwd + "/test.zip"};
    for (const std::string& w : where) {
        char folder[FE_PATH_MAX];
        fe_path_dirname(w.c_str(), folder, sizeof folder);
        ASSERT_TRUE(fe_make_dirs(folder));
        write_text(w, "TESTROM");
    }
    ASSERT_TRUE(fe_make_dirs((data + "/roms/folder.zip").c_str()));
    const char* old_home = std::getenv("HOME");
    std::string saved_home = old_home ? old_home : "";
    char old_cwd[FE_PATH_MAX];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    setenv("HOME", home.c_str(), 1);
    setenv("APPIMAGE", (appimage + "/Game.AppImage").c_str(), 1);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    for (const std::string& w : where) {
        char path[FE_PATH_MAX] = "";
        fe_find_rom_file("test.zip", path, sizeof path);
        EXPECT_EQ(std::string(path), w);
        EXPECT_NE(log().find("found test.zip at " + w), std::string::npos);
        std::remove(w.c_str());
    }
    char path[FE_PATH_MAX] = "";
    fe_find_rom_file("test.zip", path, sizeof path);  // nowhere: unchanged
    EXPECT_STREQ(path, "");
    fe_find_rom_file("folder.zip", path, sizeof path);  // folders do not count in the search
    EXPECT_STREQ(path, "");
    // A path that names an existing folder or file is kept; a missing one is searched.
    std::snprintf(path, sizeof path, "%s", (data + "/roms").c_str());
    fe_find_rom_file("test.zip", path, sizeof path);
    EXPECT_EQ(std::string(path), data + "/roms");
    write_text(data + "/roms/test.zip", "TESTROM");
    std::snprintf(path, sizeof path, "%s", dir.file("gone.zip").c_str());
    fe_find_rom_file("test.zip", path, sizeof path);
    EXPECT_EQ(std::string(path), data + "/roms/test.zip");

    EXPECT_EQ(chdir(old_cwd), 0);
    unsetenv("APPIMAGE");
    if (old_home)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST_F(RomLoading, VersionSwitchKeepsTexturesAndAudioWhenTheyFit) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_ARGB8888);
    g_fe.renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(g_fe.renderer, nullptr);
    ASSERT_TRUE(fe_create_game_texture());
    fe_open_audio();
    ASSERT_NE(g_fe.audio.device, 0u);
    versions[1].native_width = 160;  // version 2: smaller picture, another rate
    versions[1].native_height = 120;
    versions[1].sample_rate = 22050;
    versions[2] = versions[0];
    versions[2].id = "test3";
    versions[2].name = "Test Game 3";
    std::snprintf(g_fe.rom_paths[2], FE_PATH_MAX, "%s", dir.file("other.zip").c_str());

    ASSERT_TRUE(fe_load_rom(dir.file("game.zip").c_str()));
    fe_start_game();
    run(5);
    SDL_Texture* texture = g_fe.game_texture;
    uint32_t device = g_fe.audio.device;
    auto opened = [&] {  // the audio output's openings so far, by their log lines
        std::string l = log();
        size_t n = 0;
        for (size_t at = l.find("] audio: "); at != std::string::npos; at = l.find("] audio: ", at + 1)) n++;
        return n;
    };
    const size_t openings = opened();
    ASSERT_GE(openings, 1u);
    fe_switch_version(2);  // same size and rate
    EXPECT_EQ(g_fe.version_index, 2);
    EXPECT_EQ(g_fe.game_texture, texture);
    EXPECT_EQ(g_fe.audio.device, device);
    EXPECT_EQ(opened(), openings);
    EXPECT_FALSE(g_fe.running);
    EXPECT_TRUE(g_fe.rom_loaded);  // its ROM path was known
    EXPECT_EQ(std::string(g_fe.current_rom_path), dir.file("other.zip"));
    EXPECT_STREQ(g_ui.current_toast.text, "Version: Test Game 3");
    EXPECT_NE(log().find("version: Test Game 3 (test3)"), std::string::npos);

    fe_start_game();
    fe_switch_version(1);  // another size and rate, no ROM path
    int w = 0, h = 0;
    ASSERT_NE(g_fe.game_texture, nullptr);
    SDL_QueryTexture(g_fe.game_texture, nullptr, nullptr, &w, &h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(opened(), openings + 1);
    EXPECT_NE(g_fe.audio.device, 0u);
    EXPECT_FALSE(g_fe.running);
    EXPECT_FALSE(g_fe.rom_loaded);
    EXPECT_STREQ(fe_status_text(), "No ROM set for Test Game 2. Open ROM Configuration and pick test.zip.");
    EXPECT_EQ(g_fe.slots_dirty, 1);
    EXPECT_NE(read_text(g_fe.settings_path).find("version = test2"), std::string::npos);

    fe_close_audio();
    SDL_DestroyTexture(g_fe.game_texture);
    g_fe.game_texture = nullptr;
    SDL_DestroyRenderer(g_fe.renderer);
    g_fe.renderer = nullptr;
    SDL_FreeSurface(surface);
    SDL_Quit();
    unsetenv("SDL_AUDIODRIVER");
}

TEST_F(RomLoading, NvramWrittenWhenItShouldBe) {
    // Restored right after a load.
    const uint32_t stored = 0x55;
    orb_test::write_file(nvram_file(), std::vector<uint8_t>((const uint8_t*)&stored, (const uint8_t*)&stored + 4));
    ASSERT_TRUE(fe_load_rom(dir.file("game.zip").c_str()));
    EXPECT_EQ(g_test_game.nvram_value, 0x55u);
    EXPECT_NE(log().find("NVRAM restored from " + nvram_file()), std::string::npos);
    fe_start_game();

    // Every 120 frames only when changed (the game changes it every 60).
    ino_t first = inode(nvram_file());
    run(119);
    EXPECT_EQ(inode(nvram_file()), first);
    run(1);
    ino_t second = inode(nvram_file());
    EXPECT_NE(second, first);
    EXPECT_EQ(read_text(nvram_file()).size(), 4u);
    fe_save_nvram();  // nothing changed since: left alone
    EXPECT_EQ(inode(nvram_file()), second);

    // At a stop, before another ROM and at a switch, when changed.
    struct moment {
        const char* what;
        void (*act)(const std::string&);
    };
    const moment moments[] = {
        {"stop", [](const std::string&) { fe_stop_game(false); }},
        {"another ROM", [](const std::string& rom) { fe_load_rom(rom.c_str()); }},
        {"switch", [](const std::string&) { fe_switch_version(1); }},
    };
    for (const moment& m : moments) {
        SCOPED_TRACE(m.what);
        g_test_game.nvram_value++;
        g_test_game.nvram_dirty = true;
        ino_t before = inode(nvram_file());
        m.act(dir.file("game.zip"));
        EXPECT_NE(inode(nvram_file()), before);
        EXPECT_EQ(read_text(nvram_file()), std::string((const char*)&g_test_game.nvram_value, 4));
    }
}

// An NVRAM file of several GiB is larger than any blob the game makes: it
// is refused by its size before any of it is read, kept aside whole, and
// the game loads and runs without it.
TEST_F(RomLoading, NvramFileTooLargeToBeOneIsNeverRead) {
    fe_test::sparse_file(nvram_file(), 3 * fe_test::GiB, {0x55, 0, 0, 0});
    const uint32_t untouched = g_test_game.nvram_value;
    const uint64_t before = fe_test::peak_memory();
    ASSERT_TRUE(fe_load_rom(dir.file("game.zip").c_str()));
    EXPECT_NE(log().find("NVRAM file " + nvram_file() + " ignored (too large: 3221225472 bytes, at most " +
                         std::to_string(FE_NVRAM_LIMIT) + ")"),
              std::string::npos)
        << log();
    EXPECT_EQ(g_test_game.nvram_value, untouched);
    fe_start_game();
    run(3);
    EXPECT_EQ(g_fe.running, 1);
    struct stat st;
    ASSERT_EQ(stat(kept_file().c_str(), &st), 0);
    EXPECT_EQ((uint64_t)st.st_size, 3 * fe_test::GiB);
    EXPECT_LT(fe_test::peak_memory() - before, 256ull << 20);
}

// What tells a file apart: the same inode, size and modification time
// mean it was neither written nor replaced.
struct file_identity {
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    bool operator==(const file_identity& o) const {
        return ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};
file_identity identity(const std::string& path) {
    struct stat st;
    file_identity id;
    if (stat(path.c_str(), &st) == 0) id = {st.st_ino, st.st_size, st.st_mtim};
    return id;
}

// An NVRAM file that exists but is not restored (it cannot be read, it is
// larger than any blob can be, or the game refuses its contents) is moved
// aside before a save could replace it, under a name that takes a number
// when it is taken. The game's saves go to the usual file, the player is
// told once where the old one is, and the next load restores the new file.
TEST_F(RomLoading, NvramFileNotRestoredIsKeptAside) {
    const std::string nv = nvram_file();
    const std::vector<uint8_t> blob = {0x77, 0, 0, 0};  // one the game would take
    struct kind {
        const char* what;
        uint64_t size;   // of the file: the blob, then zeros
        int read_error;  // injected: the file cannot be read
        std::string reason;
    };
    const kind kinds[] = {
        {"cannot be read", blob.size(), EACCES, "cannot be read: Permission denied"},
        {"too large", uint64_t(FE_NVRAM_LIMIT) + 1, 0,
         "too large: " + std::to_string(FE_NVRAM_LIMIT + 1) + " bytes, at most " + std::to_string(FE_NVRAM_LIMIT)},
        {"contents refused", 300, 0, "unexpected size 300"},
    };
    for (const kind& k : kinds) {
        for (int taken : {0, 2}) {
            SCOPED_TRACE(std::string(k.what) + ", kept names taken: " + std::to_string(taken));
            for (const std::string& name : nvram_folder()) std::remove((std::string(g_fe.nvram_dir) + "/" + name).c_str());
            std::vector<std::string> expected = {fe_path_basename(nv.c_str())};
            for (int i = 1; i <= taken; i++) {
                const std::string older = kept_file(i == 1 ? "" : "-" + std::to_string(i));
                write_text(older, "older " + std::to_string(i));
                expected.push_back(fe_path_basename(older.c_str()));
            }
            fe_test::sparse_file(nv, k.size, blob);
            const file_identity original = identity(nv);
            const std::string original_bytes = k.size < 4096 ? read_text(nv) : "";
            const size_t from = log().size();

            g_test_game.nvram_value = 0x11;
            fe_test_file_faults = {nv.c_str(), k.read_error, 0, 0, 0};
            ASSERT_TRUE(fe_load_rom(dir.file("game.zip").c_str()));
            fe_test_file_faults = {};
            EXPECT_EQ(g_test_game.nvram_value, 0x11u);  // not restored
            const std::string kept = kept_file(taken ? "-" + std::to_string(taken + 1) : "");
            expected.push_back(fe_path_basename(kept.c_str()));
            fe_show_queued_toast();
            EXPECT_EQ(std::string(g_ui.current_toast.text),
                      "NVRAM file could not be restored; kept as " + std::string(fe_path_basename(kept.c_str())));
            g_ui.current_toast.text[0] = '\0';
            fe_show_queued_toast();  // told once
            EXPECT_STREQ(g_ui.current_toast.text, "");

            // A run whose game saves: every 120 frames and at the stop.
            fe_start_game();
            run(130);
            fe_stop_game(false);
            EXPECT_EQ(read_text(nv), std::string((const char*)&g_test_game.nvram_value, 4));
            EXPECT_NE(g_test_game.nvram_value, 0x11u);
            EXPECT_EQ(identity(kept), original);
            if (!original_bytes.empty()) {
                EXPECT_EQ(read_text(kept), original_bytes);
            }
            for (int i = 1; i <= taken; i++)
                EXPECT_EQ(read_text(kept_file(i == 1 ? "" : "-" + std::to_string(i))), "older " + std::to_string(i));
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(nvram_folder(), expected);
            const std::string said = log().substr(from);
            EXPECT_NE(said.find("NVRAM file " + nv + " ignored (" + k.reason + ")\n"), std::string::npos) << said;
            EXPECT_NE(said.find("NVRAM file " + nv + " not restored: kept as " + kept + "\n"), std::string::npos)
                << said;

            // The next load restores what the game saved.
            const uint32_t saved = g_test_game.nvram_value;
            g_test_game.nvram_value = 0;
            ASSERT_TRUE(fe_load_rom(dir.file("game.zip").c_str()));
            EXPECT_EQ(g_test_game.nvram_value, saved);
            EXPECT_EQ(nvram_folder(), expected);
        }
    }
}

// A file that was not restored and cannot be moved aside is never written
// over: NVRAM saving stays off for the set at every moment a save would
// happen, and the player is told. Loading the set again tries again.
TEST_F(RomLoading, NvramFileThatCannotBeMovedAsideIsNeverReplaced) {
    const std::string nv = nvram_file(), refused(300, 'N');
    write_text(nv, refused);
    const file_identity original = identity(nv);
    fe_test_file_faults = {nv.c_str(), 0, EROFS, 0, 0};
    ASSERT_TRUE(fe_load_rom(dir.file("game.zip").c_str()));
    const std::string off = "NVRAM file " + nv +
                            " not restored and cannot be moved aside (Read-only file system): NVRAM saving is off "
                            "until the set is loaded again\n";
    EXPECT_NE(log().find("NVRAM file " + nv + " ignored (unexpected size 300)\n"), std::string::npos) << log();
    EXPECT_NE(log().find(off), std::string::npos) << log();
    fe_show_queued_toast();
    EXPECT_STREQ(g_ui.current_toast.text, "NVRAM file could not be restored or moved aside; NVRAM saving is off");

    struct moment {
        const char* what;
        void (*act)(const std::string& rom);
    };
    const moment moments[] = {
        {"every 120 frames",
         [](const std::string&) {
             fe_start_game();
             for (int i = 0; i < 240; i++) fe_step_frame();
         }},
        {"stop", [](const std::string&) { fe_stop_game(false); }},
        {"exit", [](const std::string&) { fe_save_nvram(); }},
        {"another ROM", [](const std::string& rom) { ASSERT_TRUE(fe_load_rom(rom.c_str())); }},
        {"switch", [](const std::string&) { fe_switch_version(1); }},
    };
    for (const moment& m : moments) {
        SCOPED_TRACE(m.what);
        g_test_game.nvram_value++;
        g_test_game.nvram_dirty = true;
        m.act(dir.file("other.zip"));
        EXPECT_EQ(identity(nv), original);
        EXPECT_EQ(read_text(nv), refused);
    }
    EXPECT_EQ(nvram_folder(), std::vector<std::string>{"test-1234ABCD.nv"});
    EXPECT_EQ(log().find("NVRAM save failed"), std::string::npos);
    // The other ROM's load tried once more, and found it could not.
    const std::string l = log();
    EXPECT_NE(l.find(off, l.find(off) + 1), std::string::npos) << l;

    // Once it can be moved, the next load keeps it aside and saving is on.
    fe_test_file_faults = {};
    fe_switch_version(0);
    ASSERT_TRUE(g_fe.rom_loaded);
    EXPECT_EQ(read_text(kept_file()), refused);
    fe_save_nvram();
    EXPECT_EQ(read_text(nv), std::string((const char*)&g_test_game.nvram_value, 4));
}

TEST_F(RomLoading, FailedNvramWriteKeepsThePreviousFile) {
    ASSERT_TRUE(fe_load_rom(dir.file("game.zip").c_str()));
    fe_save_nvram();
    const std::string before = read_text(nvram_file());
    ASSERT_EQ(before.size(), 4u);
    g_test_game.nvram_value = 0xABCDEF01u;
    g_test_game.nvram_dirty = true;
    // A disk that fills mid-write: the process may write at most 2 bytes to any file.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    sighandler_t old_signal = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    fe_save_nvram();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_signal);
    EXPECT_EQ(read_text(nvram_file()), before);
    EXPECT_FALSE(fe_is_file((nvram_file() + ".tmp").c_str()));
}

// A save that fails leaves the NVRAM unsaved: the game counts it saved,
// but the next check tries again though the game changed nothing since, as
// does the save at exit, until one succeeds. The log names the reason when
// saving starts failing and when the reason changes, never at every check;
// the player is told once per run of failures, with the true cause; the
// log says when a save works again. The first failures come from the real
// create-and-rename code: a folder at the temporary name, which the write
// cannot clear away (it used to be reported as the create's "File exists").
TEST_F(RomLoading, FailedNvramSaveIsTriedAgainUntilItSucceeds) {
    const std::string nv = nvram_file(), tmp = nv + ".tmp";
    ASSERT_TRUE(fe_load_rom(dir.file("game.zip").c_str()));
    fe_start_game();
    run(120);  // the first check writes the file: the game changed it at frames 60 and 120
    auto value = [](uint32_t v) { return std::string((const char*)&v, 4); };
    ASSERT_EQ(read_text(nv), value(2));
    auto count = [&](const std::string& line) { return lines(line); };
    const std::string folder = "test-1234ABCD.nv.tmp is a folder";
    const std::string told = "] NVRAM could not be saved: ";
    const std::string failed = "] NVRAM save failed: " + nv + " (";
    const std::string works = "] NVRAM saved to " + nv + " after earlier failures\n";
    // What the main loop shows once the toast before it has gone.
    auto show_toast = [] {
        g_ui.current_toast.text[0] = '\0';
        fe_show_queued_toast();
    };

    // Five checks fail on the folder: the file keeps what it had; one log
    // line and one toast, each naming the folder.
    ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
    write_text(tmp + "/inside", "not ours");
    run(600);
    show_toast();
    EXPECT_EQ(read_text(nv), value(2));
    EXPECT_EQ(count(failed), 1u) << log();
    EXPECT_EQ(count(failed + folder + ")\n"), 1u) << log();
    EXPECT_EQ(count(told), 1u);
    EXPECT_EQ(count(told + folder + "\n"), 1u) << log();
    EXPECT_EQ(std::string(g_ui.current_toast.text), "NVRAM could not be saved: " + folder);
    EXPECT_EQ(read_text(tmp + "/inside"), "not ours");
    // Another reason (a full disk, injected) is logged once more, not told again.
    fe_test_file_faults = {nv.c_str(), 0, 0, ENOSPC, 0};
    run(240);
    show_toast();
    EXPECT_EQ(count(failed), 2u) << log();
    EXPECT_EQ(count(failed + "No space left on device)\n"), 1u) << log();
    EXPECT_EQ(count(told), 1u);
    // Room again; the game changes nothing more, yet the next check saves.
    fe_test_file_faults = {};
    ASSERT_EQ(std::system(("rm -r '" + tmp + "'").c_str()), 0);
    g_test_game.nvram_still = true;
    run(120);
    EXPECT_EQ(read_text(nv), value(16));
    EXPECT_EQ(count(works), 1u);
    const file_identity saved = identity(nv);
    run(120);  // nothing changed and nothing failed: left alone
    EXPECT_EQ(identity(nv), saved);
    EXPECT_EQ(count(failed), 2u);

    // Failing again is told again; the save at exit writes what was lost.
    g_test_game.nvram_still = false;
    fe_test_file_faults = {nv.c_str(), 0, 0, ENOSPC, 0};
    run(120);
    show_toast();
    EXPECT_EQ(count(told), 2u);
    EXPECT_EQ(count(told + "No space left on device\n"), 1u);
    EXPECT_EQ(count(failed), 3u);
    fe_test_file_faults = {};
    g_test_game.nvram_still = true;
    fe_save_nvram();  // as at exit
    EXPECT_EQ(read_text(nv), value(18));
    EXPECT_EQ(count(works), 2u);
    EXPECT_EQ(count(told), 2u);
}

// The NVRAM of a set is not dropped when another set is loaded while its
// saves fail: the switch tries once more and says so, and its last NVRAM,
// kept with its file name, is written at the next check (or at exit) that
// can write it. A set loaded again while its NVRAM waits goes on from that
// NVRAM, not from the older file. What is still unsaved at exit is named
// and fails the run, whatever was loaded after it. The folder at the
// temporary name is real.
TEST_F(RomLoading, UnsavedNvramOfAnUnloadedSetIsKeptUntilWritten) {
    const std::string nv = nvram_file(), tmp = nv + ".tmp";
    const std::string nv2 = std::string(g_fe.nvram_dir) + "/test2-1234ABCD.nv";
    std::snprintf(g_fe.rom_paths[1], FE_PATH_MAX, "%s", dir.file("other.zip").c_str());
    auto value = [](uint32_t v) { return std::string((const char*)&v, 4); };
    auto block = [&] {
        ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
        write_text(tmp + "/inside", "not ours");
    };
    auto unblock = [&] { ASSERT_EQ(std::system(("rm -r '" + tmp + "'").c_str()), 0); };
    // The game's NVRAM as it plays on (it changes nothing by itself here).
    auto play = [](uint32_t v) {
        g_test_game.nvram_value = v;
        g_test_game.nvram_dirty = true;
    };
    auto switch_to = [](int version) {  // Pause menu > Switch Version, confirmed
        fe_confirm_action(CONFIRM_SWITCH_VERSION, version);
        ASSERT_EQ(g_fe.version_index, version);
        ASSERT_TRUE(g_fe.rom_loaded);
        fe_start_game();
    };
    const std::string failed = "] NVRAM save failed: " + nv + " (test-1234ABCD.nv.tmp is a folder)\n";
    const std::string works = "] NVRAM saved to " + nv + " after earlier failures\n";
    g_test_game.nvram_still = true;
    ASSERT_TRUE(fe_load_rom(dir.file("game.zip").c_str()));
    fe_start_game();
    play(0x10);
    run(120);
    ASSERT_EQ(read_text(nv), value(0x10));

    // Saving fails; at the switch it is tried again and logged again.
    block();
    play(0x100);
    run(120);
    EXPECT_EQ(lines(failed), 1u) << log();
    play(0x101);
    switch_to(1);
    EXPECT_EQ(lines(failed), 2u) << "logged at the switch: " << log();
    EXPECT_EQ(read_text(nv), value(0x10));
    // The other version saves its own file; once the folder goes, the next
    // check writes the first version's last NVRAM.
    play(0x200);
    run(120);
    EXPECT_EQ(read_text(nv2), value(0x200));
    EXPECT_EQ(read_text(nv), value(0x10));
    unblock();
    run(120);
    EXPECT_EQ(read_text(nv), value(0x101));
    EXPECT_EQ(lines(works), 1u) << log();
    EXPECT_FALSE(fe_save_at_exit()) << "nothing left unsaved";

    // Back to the first version before the folder goes: the game goes on
    // from the NVRAM it had, which is then written though it changed nothing.
    switch_to(0);
    EXPECT_EQ(g_test_game.nvram_value, 0x101u);
    block();
    play(0x300);
    run(120);
    switch_to(1);
    EXPECT_EQ(g_test_game.nvram_value, 0x200u);  // the second version's own
    switch_to(0);
    EXPECT_EQ(g_test_game.nvram_value, 0x300u) << "not the file's 0x101";
    EXPECT_EQ(lines("] NVRAM restored from the unsaved copy of " + nv + "\n"), 1u) << log();
    unblock();
    run(120);
    EXPECT_EQ(read_text(nv), value(0x300));
    EXPECT_EQ(lines(works), 2u) << log();

    // The folder never goes: the exit names the first version's file alone,
    // and the run fails; the second version's file holds its own NVRAM.
    block();
    play(0x400);
    run(120);
    switch_to(1);
    play(0x500);
    run(120);
    EXPECT_EQ(read_text(nv2), value(0x500));
    const size_t from = log().size();
    EXPECT_TRUE(fe_save_at_exit());
    const std::string said = log().substr(from);
    EXPECT_EQ(said.find("not saved at exit"), said.rfind("not saved at exit")) << said;
    EXPECT_NE(said.find("] NVRAM not saved at exit: " + nv + " (test-1234ABCD.nv.tmp is a folder)\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(read_text(nv), value(0x300));
    EXPECT_EQ(read_text(nv2), value(0x500));
    unblock();
}

// An NVRAM image that cannot be made (no memory for it) is a failed save
// with its own reason, logged, told and counted at exit like any other.
TEST_F(RomLoading, NvramImageThatCannotBeMadeIsAFailedSave) {
    const std::string nv = nvram_file();
    ASSERT_TRUE(fe_load_rom(dir.file("game.zip").c_str()));
    fe_start_game();
    fe_test_nvram_no_memory = true;
    run(120);
    const std::string failed = "] NVRAM save failed: " + nv + " (Cannot allocate memory)\n";
    EXPECT_EQ(lines(failed), 1u) << log();
    fe_show_queued_toast();
    EXPECT_STREQ(g_ui.current_toast.text, "NVRAM could not be saved: Cannot allocate memory");
    // After another reason, its own reason again.
    fe_test_nvram_no_memory = false;
    fe_test_file_faults = {nv.c_str(), 0, 0, ENOSPC, 0};
    run(120);
    fe_test_file_faults = {};
    fe_test_nvram_no_memory = true;
    run(120);
    EXPECT_EQ(lines(failed), 2u) << log();
    const size_t from = log().size();
    EXPECT_TRUE(fe_save_at_exit());
    EXPECT_NE(log().find("] NVRAM not saved at exit: " + nv + " (Cannot allocate memory)\n", from), std::string::npos)
        << log();
    fe_test_nvram_no_memory = false;
    EXPECT_FALSE(fe_save_at_exit());
    EXPECT_EQ(read_text(nv).size(), 4u);
}

// When the NVRAM folder is missing and cannot be made, the failure names
// that, not the "No such file or directory" of the write that follows.
TEST_F(RomLoading, NvramFolderThatCannotBeMadeIsNamed) {
    ASSERT_TRUE(fe_load_rom(dir.file("game.zip").c_str()));
    write_text(dir.file("blocker"), "a file, not a folder");
    std::snprintf(g_fe.nvram_dir, FE_PATH_MAX, "%s/nvram", dir.file("blocker").c_str());
    fe_save_nvram();
    EXPECT_EQ(lines("] NVRAM save failed: " + dir.file("blocker") +
                    "/nvram/test-1234ABCD.nv (cannot make the folder nvram: Not a directory)\n"),
              1u)
        << log();
    // A folder that is only missing is made.
    std::snprintf(g_fe.nvram_dir, FE_PATH_MAX, "%s/more/nvram", dir.path().c_str());
    fe_save_nvram();
    EXPECT_EQ(read_text(dir.file("more/nvram/test-1234ABCD.nv")).size(), 4u);
}

// The autosave made when quitting a running game counts like the other
// saves at exit: when it cannot be written, the exit names the file and
// the reason, and the run fails. One that failed earlier (when the game
// was left for the Main Menu) was told then and counts no more; a quit
// without an autosave loses nothing.
TEST_F(RomLoading, AutosaveThatFailsAtQuitFailsTheRun) {
    ASSERT_TRUE(fe_load_rom(dir.file("game.zip").c_str()));
    fe_start_game();
    char path[FE_PATH_MAX];
    ASSERT_TRUE(fe_slot_path(0, path, sizeof path));
    const std::string autosave = path;
    ASSERT_EQ(mkdir((autosave + ".tmp").c_str(), 0755), 0);
    const std::string line = "] autosave not saved at exit: " + autosave + " (autosave.fest.tmp is a folder)\n";
    fe_confirm_action(CONFIRM_MAIN_MENU, 0);
    EXPECT_EQ(std::string(g_ui.current_toast.text),
              "Save failed: cannot write " + autosave + " (autosave.fest.tmp is a folder)");
    EXPECT_FALSE(fe_save_at_exit());

    fe_start_game();
    fe_request_quit();
    EXPECT_EQ(g_fe.quit_requested, 1);
    EXPECT_EQ(g_fe.running, 0);
    EXPECT_TRUE(fe_save_at_exit());
    EXPECT_EQ(lines(line), 1u) << log();

    g_fe.quit_requested = 0;
    fe_start_game();
    g_fe.settings.autosave_exit = 0;
    fe_request_quit();
    EXPECT_FALSE(fe_save_at_exit());
    EXPECT_EQ(lines(line), 1u) << log();
    rmdir((autosave + ".tmp").c_str());
}

size_t oversize_need;
uint32_t oversize_calls;
size_t oversize_max;  // the largest buffer handed over
size_t oversize_save(uint8_t* buffer, size_t max) {
    oversize_calls++;
    oversize_max = std::max(oversize_max, max);
    if (max < oversize_need) {
        std::memset(buffer, 0xEE, max);  // a cut copy the frontend must not keep
        return oversize_need;
    }
    std::memset(buffer, 0xAB, oversize_need);
    return oversize_need;
}
bool oversize_load(const uint8_t*, size_t size, char*, size_t) { return size == oversize_need; }
bool oversize_changed() { return false; }

// A game whose blob outgrows the usual buffer gets one of the size it asks
// for, as large as this program's own largest blob (every block of a 128 MiB
// flash chip changed: 138,416,648 bytes), and never more than it asks.
TEST_F(RomLoading, NvramLargerThanTheBufferIsKeptWholeOrReported) {
    g_fe.desc.nvram_save = oversize_save;
    g_fe.desc.nvram_load = oversize_load;
    g_fe.desc.nvram_changed = oversize_changed;
    for (size_t need : {size_t(FE_NVRAM_MAX + 16), size_t(138416648)}) {
        SCOPED_TRACE(need);
        oversize_need = need;
        ASSERT_TRUE(fe_load_rom(dir.file("game.zip").c_str()));
        std::remove(nvram_file().c_str());
        oversize_calls = 0;
        oversize_max = 0;
        fe_save_nvram();
        EXPECT_EQ(oversize_calls, 2u);  // asked once more, with room for the whole blob
        EXPECT_EQ(oversize_max, need);
        const std::string file = read_text(nvram_file());
        EXPECT_EQ(file.size(), need);
        EXPECT_EQ(file.find_first_not_of('\xAB'), std::string::npos);
        // Reloaded whole, unchanged: never rewritten.
        ino_t written = inode(nvram_file());
        ASSERT_TRUE(fe_load_rom(dir.file("game.zip").c_str()));
        EXPECT_NE(log().find("NVRAM restored from " + nvram_file()), std::string::npos);
        fe_start_game();
        run(240);
        EXPECT_EQ(inode(nvram_file()), written);
    }

    // Beyond the limit: not written, and the user is told once.
    std::remove(nvram_file().c_str());
    oversize_need = (size_t)FE_NVRAM_LIMIT + 1;
    g_ui.current_toast.text[0] = '\0';
    fe_save_nvram();
    EXPECT_FALSE(fe_is_file(nvram_file().c_str()));
    EXPECT_EQ(std::string(g_ui.current_toast.text),
              "NVRAM not saved: it needs " + std::to_string(oversize_need) + " bytes");
    g_ui.current_toast.text[0] = '\0';
    fe_save_nvram();
    EXPECT_STREQ(g_ui.current_toast.text, "");
}

// The whole program twice over the same data folder: the second run
// restores the file and, with nothing changed, never writes it.
TEST(RomLoadingRun, UnchangedNvramKeepsItsFileAcrossARun) {
    orb_test::temp_dir dir;
    write_text(dir.file("game.zip"), "TESTROM");
    const std::string cmd = "cd '" + dir.path() + "' && env XDG_DATA_HOME='" + dir.path() +
                            "/xdg' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy SHELL_APP_VIRTUAL_CLOCK=1 '" SHELL_APP
                            "' game.zip --no-menu --frames 50 > out.txt 2> err.txt";
    const std::string data = dir.path() + "/xdg/Quillmoor/Shell Test - Game_Part";
    const std::string nv = data + "/nvram/test-1234ABCD.nv";
    ASSERT_EQ(orb_test::run_command(cmd), 0);
    struct stat first;
    ASSERT_EQ(stat(nv.c_str(), &first), 0);
    ASSERT_EQ(orb_test::run_command(cmd), 0);
    struct stat second;
    ASSERT_EQ(stat(nv.c_str(), &second), 0);
    EXPECT_EQ(second.st_ino, first.st_ino);
    EXPECT_EQ(second.st_mtim.tv_sec, first.st_mtim.tv_sec);
    EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    EXPECT_NE(read_text(data + "/frontend.log").find("NVRAM restored from " + nv), std::string::npos);
}

}  // namespace
