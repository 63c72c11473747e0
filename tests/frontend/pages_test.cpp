// The menu pages driven by pushed SDL events and a virtual game controller:
// the rows each page declares in each situation, what their rows do, the
// ROM browser, every settings row's step, clamp and wrap, binding capture,
// and that every page can be reached and left with a controller alone and
// with the keyboard alone.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontend/rewind.h"
#include "frontend/savestates.h"
#include "tests/frontend/pages_driver.h"

using namespace pages_test;
using fe_test::g_test_game;
using rows_t = std::vector<std::string>;

namespace {

class Pages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        d.start(dir);
    }
    void TearDown() override {
        d.stop();
        SDL_Quit();
    }
    // A ROM file the test game takes, loaded as the current version's set.
    std::string load_rom(const char* name = "test.zip") {
        std::string path = dir.file(name);
        orb_test::write_file(path, {'T', 'E', 'S', 'T', 'R', 'O', 'M', 0});
        EXPECT_TRUE(fe_load_rom(path.c_str()));
        return path;
    }
    void start_game() {
        load_rom();
        fe_start_game();
        ASSERT_EQ(g_fe.running, 1);
    }
    void open(int screen) {
        fe_open_menu(screen);
        d.frame();
    }
    // The toast showing now.
    std::string toast() { return g_ui.current_toast.text; }

    orb_test::temp_dir dir;
    driver d;
};

TEST_F(Pages, MainMenuRowSets) {
    const rows_t settings_rows = {"Display Settings", "Audio Settings", "Controller Settings", "Gameplay Settings",
                                  "Gadgets", "Extras", "About", "Exit"};
    auto with_tail = [&](rows_t head) {
        head.insert(head.end(), settings_rows.begin(), settings_rows.end());
        return head;
    };
    // Several versions (an app record), no game, save states offered.
    open(MENU_MAIN);
    EXPECT_EQ(driver::rows(),
              with_tail({"Start Game", "Select Version", "Continue", "Load State", "ROM Configuration"}));
    EXPECT_FALSE(driver::row("Start Game")->enabled);  // no ROM loaded
    EXPECT_FALSE(driver::row("Continue")->enabled);
    // A running game adds Resume and Save State, and Start becomes Start New Game.
    start_game();
    open(MENU_MAIN);
    EXPECT_EQ(driver::rows(), with_tail({"Resume", "Start New Game", "Select Version", "Continue", "Load State",
                                         "Save State", "ROM Configuration"}));
    // Without save states the three state rows are gone.
    g_fe.feature_on[FE_FEATURE_SAVE_STATES] = 0;
    d.frame();
    EXPECT_EQ(driver::rows(), with_tail({"Resume", "Start New Game", "Select Version", "ROM Configuration"}));
    // One version (no app record): ROM Selection replaces ROM Configuration, no version row.
    g_fe.app = nullptr;
    d.frame();
    EXPECT_EQ(driver::rows(), with_tail({"Resume", "Start New Game", "ROM Selection"}));
    // Back over a running game closes the menu.
    d.key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(g_fe.menu_open, 0);
}

TEST_F(Pages, MainMenuActions) {
    load_rom();
    open(MENU_MAIN);
    // Back without a game does nothing: the Main Menu is the bottom screen.
    d.key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(fe_menu_top(), MENU_MAIN);
    ASSERT_TRUE(d.press("Start Game"));
    EXPECT_EQ(g_fe.running, 1);
    EXPECT_EQ(g_fe.menu_open, 0);
    // With a game running: Start New Game and Exit ask first.
    open(MENU_MAIN);
    ASSERT_TRUE(d.press("Start New Game"));
    EXPECT_EQ(fe_menu_top(), MENU_CONFIRM);
    EXPECT_EQ(g_ui.confirm.type, CONFIRM_NEW_GAME);
    d.key(SDL_SCANCODE_ESCAPE);
    g_fe.settings.autosave_exit = 1;
    ASSERT_TRUE(d.press("Exit"));
    EXPECT_STREQ(g_ui.confirm.text, "Exit the game? Progress will be autosaved.");
    d.key(SDL_SCANCODE_ESCAPE);
    fe_stop_game(false);
    ASSERT_TRUE(d.press("Exit"));
    EXPECT_EQ(g_fe.quit_requested, 1);
}

TEST_F(Pages, PausedRows) {
    start_game();
    open(MENU_PAUSED);
    EXPECT_EQ(driver::rows(), (rows_t{"Resume", "Restart Current Version", "Save State", "Load State",
                                      "Display Settings", "Audio Settings", "Controller Configuration", "Gadgets",
                                      "Extras", "Switch Version", "Return to Main Menu", "Exit"}));
    g_fe.feature_on[FE_FEATURE_SAVE_STATES] = 0;
    g_fe.app = nullptr;
    d.frame();
    EXPECT_EQ(driver::rows(), (rows_t{"Resume", "Restart Game", "Display Settings", "Audio Settings",
                                      "Controller Configuration", "Gadgets", "Extras", "Return to Main Menu", "Exit"}));
    g_fe.settings.autosave_menu = 0;
    ASSERT_TRUE(d.press("Return to Main Menu"));
    EXPECT_STREQ(g_ui.confirm.text, "Return to the main menu? Unsaved progress will be lost.");
    d.key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(fe_menu_top(), MENU_PAUSED);
    d.key(SDL_SCANCODE_ESCAPE);  // Back closes the menu
    EXPECT_EQ(g_fe.menu_open, 0);
}

TEST_F(Pages, SaveAndLoadSlots) {
    start_game();
    open(MENU_PAUSED);
    ASSERT_TRUE(d.press("Save State"));
    EXPECT_EQ(fe_menu_top(), MENU_SAVE_STATE);
    d.frame();
    EXPECT_EQ(driver::rows().front(), "Slot 1  *");  // no autosave row on the Save page
    EXPECT_EQ(driver::rows().size(), 10u);
    // An empty slot saves at once; from Paused the menu closes.
    ASSERT_TRUE(d.press("Slot 3"));
    EXPECT_EQ(g_fe.menu_open, 0);
    EXPECT_EQ(g_fe.quick_slot, 3);
    // From the Main Menu the page pops back to it.
    open(MENU_MAIN);
    ASSERT_TRUE(d.press("Save State"));
    ASSERT_TRUE(d.press("Slot 4"));
    EXPECT_EQ(fe_menu_top(), MENU_MAIN);
    // A slot with a file asks before it is overwritten; Delete asks too.
    ASSERT_TRUE(d.press("Save State"));
    ASSERT_TRUE(d.press("Slot 4  *"));
    EXPECT_EQ(g_ui.confirm.type, CONFIRM_SAVE_SLOT);
    EXPECT_EQ(std::string(g_ui.confirm.text).rfind("Overwrite slot 4 (saved ", 0), 0u);
    d.key(SDL_SCANCODE_ESCAPE);
    d.key(SDL_SCANCODE_DELETE);
    EXPECT_EQ(g_ui.confirm.type, CONFIRM_DELETE_SLOT);
    EXPECT_STREQ(g_ui.confirm.text, "Delete slot 4?");
    d.key(SDL_SCANCODE_ESCAPE);
    d.key(SDL_SCANCODE_ESCAPE);

    // Load page: the autosave row is there but disabled without a file.
    ASSERT_TRUE(d.press("Load State"));
    d.frame();
    EXPECT_EQ(driver::rows().front(), "Autosave");
    EXPECT_FALSE(driver::row("Autosave")->enabled);
    EXPECT_FALSE(driver::row("Slot 1")->enabled);
    EXPECT_TRUE(driver::row("Slot 3")->enabled);
    // Delete on the autosave row does nothing.
    g_ui.menu.selection[MENU_LOAD_STATE] = 0;
    d.key(SDL_SCANCODE_DELETE);
    EXPECT_EQ(fe_menu_top(), MENU_LOAD_STATE);
    ASSERT_TRUE(d.press("Slot 3"));
    EXPECT_EQ(g_ui.confirm.type, CONFIRM_LOAD_SLOT);
    EXPECT_STREQ(g_ui.confirm.text, "Load Slot 3? Unsaved progress will be lost.");
    d.key(SDL_SCANCODE_ESCAPE);
    // The quick slot's row is marked; the question names the slot alone.
    ASSERT_TRUE(d.press("Slot 4  *"));
    EXPECT_STREQ(g_ui.confirm.text, "Load Slot 4? Unsaved progress will be lost.");
    // Without a game a slot loads at once and the menu closes.
    d.key(SDL_SCANCODE_ESCAPE);
    fe_stop_game(false);
    ASSERT_TRUE(d.press("Slot 3"));
    EXPECT_EQ(g_fe.menu_open, 0);
    EXPECT_EQ(g_fe.quick_slot, 3);
}

// Delete removes a slot's file; one that cannot be removed stays, and the
// toast says why: a folder is named only when it is the reason (it holds
// files); any other refusal (no permission, injected: the tests run as
// root) gets the system's text, for a folder (listed as unusable) as for a
// file.
TEST_F(Pages, SlotThatCannotBeDeletedSaysWhy) {
    start_game();
    char path[FE_PATH_MAX];
    ASSERT_TRUE(fe_slot_path(5, path, sizeof path));
    const std::string slot5 = path;
    ASSERT_TRUE(fe_save_slot(6));
    ASSERT_TRUE(fe_slot_path(6, path, sizeof path));
    const std::string slot6 = path;
    const struct {
        const char* what;
        bool folder, holds_files;
        int remove_error;  // injected
        const char* toast;
    } cases[] = {
        {"a folder that holds files", true, true, 0,
         "Slot 5 could not be deleted: slot05.fest is a folder that holds files"},
        {"a folder, no permission", true, false, EACCES, "Slot 5 could not be deleted: Permission denied"},
        {"a file, no permission", false, false, EACCES, "Slot 5 could not be deleted: Permission denied"},
    };
    open(MENU_MAIN);
    ASSERT_TRUE(d.press("Save State"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::system(("rm -rf '" + slot5 + "'").c_str()), 0);
        if (c.folder) {
            ASSERT_TRUE(fe_make_dirs(slot5.c_str()));
            if (c.holds_files) orb_test::write_file(slot5 + "/inside", {1, 2, 3});
        } else {
            ASSERT_TRUE(fe_save_slot(5));
        }
        fe_mark_slots_for_rescan();
        d.frame();
        ASSERT_NE(driver::row("Slot 5"), nullptr);
        ASSERT_TRUE(d.go("Slot 5"));
        fe_test_file_faults = {slot5.c_str(), 0, 0, 0, c.remove_error};
        d.key(SDL_SCANCODE_DELETE);
        ASSERT_EQ(g_ui.confirm.type, CONFIRM_DELETE_SLOT);
        d.key(SDL_SCANCODE_LEFT);  // "Yes"
        d.key(SDL_SCANCODE_RETURN);
        fe_test_file_faults = {};
        EXPECT_EQ(toast(), c.toast);
        EXPECT_TRUE(c.folder ? fe_is_dir(slot5.c_str()) : fe_is_file(slot5.c_str()));
        if (c.holds_files) {
            EXPECT_EQ(orb_test::read_file(slot5 + "/inside"), std::vector<uint8_t>({1, 2, 3}));
        }
        g_ui.current_toast.text[0] = '\0';
    }
    // A slot that can be deleted is, without a word.
    g_ui.current_toast.text[0] = '\0';
    ASSERT_TRUE(d.go("Slot 6"));
    d.key(SDL_SCANCODE_DELETE);
    ASSERT_EQ(g_ui.confirm.type, CONFIRM_DELETE_SLOT);
    d.key(SDL_SCANCODE_LEFT);
    d.key(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(fe_is_file(slot6.c_str()));
    EXPECT_EQ(toast(), "");
}

// A save that fails keeps the Save State page open under its toast, and
// the quick slot as it was: for an empty slot, after the overwrite
// confirmation, and from the quick-save key.
TEST_F(Pages, FailedSaveKeepsThePageAndTheQuickSlot) {
    start_game();
    g_fe.quick_slot = 2;
    char path[FE_PATH_MAX];
    ASSERT_TRUE(fe_slot_path(4, path, sizeof path));
    const std::string slot4 = path;
    ASSERT_TRUE(fe_save_slot(4));
    const std::vector<uint8_t> saved = orb_test::read_file(slot4);
    // "<slot>.tmp" cannot be made over a folder: slot 4 cannot be rewritten.
    ASSERT_TRUE(fe_make_dirs((slot4 + ".tmp").c_str()));
    open(MENU_PAUSED);
    ASSERT_TRUE(d.press("Save State"));
    ASSERT_TRUE(d.press("Slot 4"));
    ASSERT_EQ(g_ui.confirm.type, CONFIRM_SAVE_SLOT);
    d.key(SDL_SCANCODE_LEFT);  // "Yes"
    d.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(toast(), "Save failed: cannot write " + slot4 + " (slot04.fest.tmp is a folder)");
    EXPECT_EQ(g_fe.menu_open, 1);
    EXPECT_EQ(fe_menu_top(), MENU_SAVE_STATE);
    EXPECT_EQ(g_fe.quick_slot, 2);
    EXPECT_EQ(orb_test::read_file(slot4), saved);

    // A regular file where the states folder should be: no slot can be written.
    const std::string blocker = dir.file("not-a-folder");
    orb_test::write_file(blocker, {1});
    std::snprintf(g_fe.states_dir, FE_PATH_MAX, "%s", blocker.c_str());
    fe_mark_slots_for_rescan();
    clock_ms() += 2001;  // a failed save's toast is not cut short: let it go first
    ASSERT_TRUE(d.press("Slot 3"));  // empty: saved at once
    EXPECT_EQ(toast(), "Save failed: cannot write " + blocker +
                           "/test-1234ABCD/slot03.fest (cannot make the folder test-1234ABCD: Not a directory)");
    EXPECT_EQ(g_fe.menu_open, 1);
    EXPECT_EQ(fe_menu_top(), MENU_SAVE_STATE);
    EXPECT_EQ(g_fe.quick_slot, 2);

    fe_close_menu();
    d.frame();
    clock_ms() += 2001;
    d.key(SDL_SCANCODE_F5);  // Quick Save
    EXPECT_EQ(toast(), "Save failed: cannot write " + blocker +
                           "/test-1234ABCD/slot02.fest (cannot make the folder test-1234ABCD: Not a directory)");
    EXPECT_EQ(g_fe.quick_slot, 2);
}

TEST_F(Pages, SelectVersionAndRomConfiguration) {
    g_fe.app = fe_test::test_game_app_two_versions();
    g_fe.desc = g_fe.app->descriptors[0];
    load_rom();
    fe_refresh_rom_status();
    open(MENU_MAIN);
    ASSERT_TRUE(d.press("Select Version"));
    EXPECT_EQ(fe_menu_top(), MENU_SELECT_VERSION);
    d.frame();
    EXPECT_EQ(driver::rows(), (rows_t{"Test Game", "Test Game 2"}));
    // The second version has no ROM set: the browser opens for it.
    ASSERT_TRUE(d.press("Test Game 2"));
    EXPECT_EQ(fe_menu_top(), MENU_ROM_SELECTION);
    EXPECT_EQ(g_fe.target_version, 1);
    EXPECT_EQ(toast(), "Pick the ROM set for Test Game 2");
    d.key(SDL_SCANCODE_ESCAPE);
    // Given a ROM path, it switches at once without a game.
    std::string other = dir.file("test2.zip");
    orb_test::write_file(other, {'T', 'E', 'S', 'T', 'R', 'O', 'M', 0});
    std::snprintf(g_fe.rom_paths[1], FE_PATH_MAX, "%s", other.c_str());
    fe_refresh_rom_status();
    d.frame();
    EXPECT_EQ(driver::row("Test Game 2") != nullptr, true);
    ASSERT_TRUE(d.press("Test Game 2"));
    EXPECT_EQ(g_fe.version_index, 1);
    EXPECT_EQ(fe_menu_top(), MENU_MAIN);
    EXPECT_EQ(g_ui.menu.depth, 1);
    // While a game runs it asks; Save State First is offered.
    fe_start_game();
    open(MENU_PAUSED);
    ASSERT_TRUE(d.press("Switch Version"));
    d.frame();
    EXPECT_EQ(driver::rows().back(), "Save State First");
    ASSERT_TRUE(d.press("Test Game"));
    EXPECT_EQ(g_ui.confirm.type, CONFIRM_SWITCH_VERSION);
    EXPECT_EQ(g_ui.confirm.value, 0);
    d.key(SDL_SCANCODE_ESCAPE);
    d.key(SDL_SCANCODE_ESCAPE);

    // ROM Configuration: one row per version, each leading to the browser.
    fe_stop_game(false);
    open(MENU_MAIN);
    ASSERT_TRUE(d.press("ROM Configuration"));
    d.frame();
    EXPECT_EQ(driver::rows(), (rows_t{"Test Game", "Test Game 2"}));
    ASSERT_TRUE(d.press("Test Game"));
    EXPECT_EQ(fe_menu_top(), MENU_ROM_SELECTION);
    EXPECT_EQ(g_fe.target_version, 0);
}

TEST_F(Pages, RomBrowser) {
    g_fe.app = nullptr;  // one version: the title is "ROM Selection"
    std::string games = dir.file("games");
    fe_make_dirs((games + "/sub").c_str());
    orb_test::write_file(games + "/test.zip", {'T', 'E', 'S', 'T', 'R', 'O', 'M', 0});
    orb_test::write_file(games + "/other.ZIP", {'x'});
    orb_test::write_file(games + "/readme.txt", {'x'});
    orb_test::write_file(games + "/.hidden.zip", {'x'});
    std::snprintf(g_fe.browse_dir, FE_PATH_MAX, "%s", games.c_str());
    open(MENU_MAIN);
    ASSERT_TRUE(d.press("ROM Selection"));
    d.frame();
    EXPECT_EQ(driver::rows(), (rows_t{".. (parent folder)", "Use this folder's ROM", "Use this folder", "Show", "sub/",
                                      "other.ZIP", "test.zip"}));
    // Show all adds the text file, never the hidden one.
    ASSERT_TRUE(d.press("Show"));
    d.frame();
    EXPECT_EQ(driver::rows(), (rows_t{".. (parent folder)", "Use this folder's ROM", "Use this folder", "Show", "sub/",
                                      "other.ZIP", "readme.txt", "test.zip"}));
    // Into a folder and back up.
    ASSERT_TRUE(d.press("sub/"));
    EXPECT_EQ(std::string(g_fe.browse_dir), games + "/sub");
    d.frame();
    EXPECT_EQ(driver::row_of("Use this folder's ROM"), -1);  // no test.zip here
    ASSERT_TRUE(d.press(".. (parent folder)"));
    EXPECT_EQ(std::string(g_fe.browse_dir), games);
    // The expected file is taken: loaded, and the page pops.
    ASSERT_TRUE(d.press("test.zip"));
    EXPECT_EQ(g_fe.rom_loaded, 1);
    EXPECT_EQ(fe_menu_top(), MENU_MAIN);
    EXPECT_EQ(toast(), "ROM ready: test.zip");
    // Back writes browse_dir to the settings.
    ASSERT_TRUE(d.press("ROM Selection"));
    d.key(SDL_SCANCODE_ESCAPE);
    std::vector<uint8_t> ini = orb_test::read_file(g_fe.settings_path);
    EXPECT_NE(std::string(ini.begin(), ini.end()).find(games), std::string::npos);
}

// A good set picked for the current version through ROM Configuration is
// loaded, and the page then shows that set as ready, not the error the
// last refresh found at the old path.
TEST_F(Pages, RomConfigurationShowsTheSetJustPicked) {
    std::string games = dir.file("games");
    fe_make_dirs(games.c_str());
    orb_test::write_file(games + "/bad.zip", {'N', 'O', 'T', 'A', 'R', 'O', 'M'});
    orb_test::write_file(games + "/good.zip", {'T', 'E', 'S', 'T', 'R', 'O', 'M', 0});
    std::snprintf(g_fe.current_rom_path, FE_PATH_MAX, "%s/bad.zip", games.c_str());
    std::snprintf(g_fe.browse_dir, FE_PATH_MAX, "%s", games.c_str());
    open(MENU_MAIN);
    ASSERT_TRUE(d.press("ROM Configuration"));
    EXPECT_EQ(g_fe.rom_status[0], ROM_STATUS_UNUSABLE);
    ASSERT_TRUE(d.press("Test Game"));
    d.frame();
    ASSERT_TRUE(d.press("good.zip"));
    EXPECT_EQ(g_fe.rom_loaded, 1);
    EXPECT_EQ(toast(), "ROM ready: good.zip");
    EXPECT_EQ(fe_menu_top(), MENU_ROM_CONFIGURATION);
    EXPECT_EQ(g_fe.rom_status[0], ROM_STATUS_READY);
    EXPECT_STREQ(g_fe.rom_status_text[0], "");
    EXPECT_EQ(std::string(g_fe.rom_paths[0]), games + "/good.zip");
}

TEST_F(Pages, RomBrowserLocationsFromTheRoot) {
    std::snprintf(g_fe.browse_dir, FE_PATH_MAX, "/");
    open(MENU_MAIN);
    ASSERT_TRUE(d.press("ROM Configuration"));
    ASSERT_TRUE(d.press("Test Game"));
    d.frame();
    ASSERT_TRUE(d.press(".. (parent folder)"));
    d.frame();
    EXPECT_EQ(driver::rows().front(), "(locations)");
    EXPECT_NE(driver::row_of("//"), -1);  // "/" as a location
    ASSERT_TRUE(d.press("//"));
    EXPECT_EQ(std::string(g_fe.browse_dir), "/");
    d.frame();
    EXPECT_EQ(driver::rows().front(), ".. (parent folder)");
}

TEST_F(Pages, ExpectedNameEvenForAZip) {
    g_fe.app = nullptr;
    std::string games = dir.file("games");
    fe_make_dirs(games.c_str());
    orb_test::write_file(games + "/test.zip", {'x'});
    orb_test::write_file(games + "/a.zip", {'x'});
    std::snprintf(g_fe.browse_dir, FE_PATH_MAX, "%s", games.c_str());
    open(MENU_MAIN);
    ASSERT_TRUE(d.press("ROM Selection"));
    // Values are not recorded; check through the drawn texts.
    static std::vector<std::string>* seen = nullptr;
    std::vector<std::string> texts;
    seen = &texts;
    fe_set_text_observer([](const char* t, int, int, int, int) { seen->push_back(t); });
    d.frame();
    fe_set_text_observer(nullptr);
    int expected = 0, zip = 0;
    for (const std::string& t : texts) {
        expected += t == "expected name";
        zip += t == "zip";
    }
    EXPECT_EQ(expected, 1);
    EXPECT_EQ(zip, 1);
}

// ---- Settings ----

struct step_case {
    int screen;
    const char* row;
    int32_t* value;
    int32_t start;
    int direction;
    int32_t expect;
};

TEST_F(Pages, SettingsStepClampAndWrap) {
    frontend_settings& s = g_fe.settings;
    gadget_settings& fps = s.gadgets[FE_GADGET_FPS];
    const step_case cases[] = {
        {MENU_DISPLAY, "Brightness", &s.brightness, 150, +1, 150},
        {MENU_DISPLAY, "Brightness", &s.brightness, 100, -1, 95},
        {MENU_DISPLAY, "Gamma", &s.gamma, 50, -1, 50},
        {MENU_DISPLAY, "Gamma", &s.gamma, 200, +1, 200},
        {MENU_DISPLAY, "Scanlines", &s.scanlines, 100, -1, 90},
        {MENU_DISPLAY, "Scanlines", &s.scanlines, 100, +1, 100},
        {MENU_DISPLAY, "Window Size", &s.window_scale, 8, +1, 8},
        {MENU_DISPLAY, "Window Size", &s.window_scale, 1, -1, 1},
        {MENU_DISPLAY, "Scaling", &s.scale_mode, 1, +1, 0},
        {MENU_DISPLAY, "Rotation", &s.rotation, 0, -1, 3},
        {MENU_DISPLAY, "Rotation", &s.rotation, 3, +1, 0},
        {MENU_DISPLAY, "Phosphor Mask", &s.mask, 0, -1, 3},
        {MENU_DISPLAY, "Background", &s.border, 2, +1, 0},
        {MENU_DISPLAY, "Menu Accent", &s.accent, 6, +1, 0},
        {MENU_DISPLAY, "Menu Accent", &s.accent, 0, -1, 6},
        {MENU_AUDIO, "Master Volume", &s.volume, 100, +1, 100},
        {MENU_AUDIO, "Master Volume", &s.volume, 0, -1, 0},
        {MENU_AUDIO, "Latency Target", &s.latency_ms, 248, +1, 250},
        {MENU_AUDIO, "Latency Target", &s.latency_ms, 16, -1, 16},
        {MENU_CONTROLS, "Stick Dead Zone", &s.deadzone, 90, +1, 90},
        {MENU_CONTROLS, "Stick Dead Zone", &s.deadzone, 5, -1, 5},
        {MENU_CONTROLS, "Quick Menu (controller)", &s.menu_combo, 0, -1, 3},
        {MENU_PLAYER_CONTROLLERS, "Player 1", &s.controller_of_player[0], 7, +1, 7},
        {MENU_PLAYER_CONTROLLERS, "Player 1", &s.controller_of_player[0], -1, -1, -1},
        {MENU_PLAYER_CONTROLLERS, "Player 2", &s.controller_of_player[1], -1, +1, 0},
        {MENU_GADGET_EDITOR, "Offset X", &fps.offset_x, 396, +1, 400},
        {MENU_GADGET_EDITOR, "Offset X", &fps.offset_x, 400, +1, 400},
        {MENU_GADGET_EDITOR, "Offset Y", &fps.offset_y, -300, -1, -300},
        {MENU_GADGET_EDITOR, "Position", &fps.anchor, 5, +1, 0},
        {MENU_GADGET_EDITOR, "Size", &fps.size, 0, -1, 2},
        {MENU_EXTRAS, "Rewind Memory Limit", &s.rewind_mb, 512, +1, 512},
        {MENU_EXTRAS, "Rewind Memory Limit", &s.rewind_mb, 16, -1, 16},
    };
    s.rewind = 1;
    g_fe_edited_gadget = FE_GADGET_FPS;
    for (const step_case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " from " + std::to_string(c.start));
        open(c.screen);
        *c.value = c.start;
        ASSERT_TRUE(d.change(c.row, c.direction));
        EXPECT_EQ(*c.value, c.expect);
    }
    // Activation counts as a step to the right.
    open(MENU_DISPLAY);
    s.scanlines = 40;
    ASSERT_TRUE(d.press("Scanlines"));
    EXPECT_EQ(s.scanlines, 50);
}

TEST_F(Pages, DisplayRowsAndRestore) {
    frontend_settings& s = g_fe.settings;
    open(MENU_DISPLAY);
    EXPECT_EQ(driver::rows(), (rows_t{"Mode", "Window Size", "Scaling", "Aspect Ratio", "Filtering", "VSync",
                                      "Frame Pacing", "Rotation", "Scanlines", "Phosphor Mask", "Mask Strength",
                                      "Brightness", "Gamma", "Background", "Menu Accent", "Restore Defaults"}));
    s.mask = 0;
    s.fullscreen = 1;
    d.frame();
    EXPECT_FALSE(driver::row("Window Size")->enabled);
    EXPECT_FALSE(driver::row("Mask Strength")->enabled);
    // Restore Defaults takes the display group only.
    frontend_settings defaults;
    fe_default_settings(&defaults);
    s.brightness = 70;
    s.rotation = (defaults.rotation + 1) & 3;
    s.volume = 35;
    s.accent = 4;
    g_fe.input_bindings[0] = binding{9, 10, 11};
    ASSERT_TRUE(d.press("Restore Defaults"));
    EXPECT_EQ(s.brightness, defaults.brightness);
    EXPECT_EQ(s.rotation, defaults.rotation);
    EXPECT_EQ(s.fullscreen, defaults.fullscreen);
    EXPECT_EQ(s.volume, 35);
    EXPECT_EQ(s.accent, 4);
    EXPECT_EQ(g_fe.input_bindings[0].key1, 9);
    EXPECT_EQ(toast(), "Display settings restored");
    // Leaving with Back writes the settings.
    d.key(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(fe_is_file(g_fe.settings_path));
}

// Window Size, Mode back to windowed, Display > Restore Defaults and Extras >
// Reset All Settings keep the window inside the usable area of its screen
// (the dummy video driver's 1024 x 768, with the room start-up leaves for
// the window's frame): the test game's 3x window, 720 x 960, does not fit, so
// the scale stays at 2, the size the window has and the row shows.
TEST_F(Pages, WindowSizeStaysOnTheScreen) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Rect area;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &area), 0);
    ASSERT_EQ(area.h, 768);
    g_fe.window = SDL_CreateWindow("size", 0, 0, 240, 320, 0);
    ASSERT_NE(g_fe.window, nullptr);
    frontend_settings& s = g_fe.settings;
    auto fits = [&](int scale) -> ::testing::AssertionResult {
        int w, h, x, y;
        SDL_GetWindowSize(g_fe.window, &w, &h);
        SDL_GetWindowPosition(g_fe.window, &x, &y);
        const int want_w = 240 * scale, want_h = 320 * scale;
        if (s.window_scale != scale || w != want_w || h != want_h)
            return ::testing::AssertionFailure() << "scale " << s.window_scale << ", window " << w << "x" << h;
        if (x < area.x || y < area.y || x + w > area.x + area.w || y + h > area.y + area.h)
            return ::testing::AssertionFailure() << "window at " << x << "," << y << " runs off the screen";
        return ::testing::AssertionSuccess();
    };
    s.window_scale = 1;
    open(MENU_DISPLAY);
    ASSERT_TRUE(d.change("Window Size", +1));
    EXPECT_TRUE(fits(2));
    ASSERT_TRUE(d.change("Window Size", +1));
    EXPECT_TRUE(fits(2));
    // Back from fullscreen with 3x wanted.
    s.window_scale = 3;
    ASSERT_TRUE(d.change("Mode", +1));
    EXPECT_EQ(s.fullscreen, 1);
    ASSERT_TRUE(d.change("Mode", +1));
    EXPECT_TRUE(fits(2));
    // Restore Defaults (3x), the window partly off the screen: it comes back.
    SDL_SetWindowPosition(g_fe.window, 900, 600);
    ASSERT_TRUE(d.press("Restore Defaults"));
    EXPECT_TRUE(fits(2));
    d.key(SDL_SCANCODE_ESCAPE);
    open(MENU_EXTRAS);
    s.window_scale = 1;
    ASSERT_TRUE(d.press("Reset All Settings"));
    d.key(SDL_SCANCODE_LEFT);  // "Yes"
    d.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(toast(), "All settings restored");
    EXPECT_TRUE(fits(2));
    SDL_DestroyWindow(g_fe.window);
    g_fe.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(Pages, AudioWithoutDevices) {
    open(MENU_AUDIO);
    EXPECT_EQ(driver::rows(), (rows_t{"Master Volume", "Mute", "Output Device", "Latency Target", "Output Format",
                                      "Diagnostics", "Music / Effects Volume"}));
    if (SDL_GetNumAudioDevices(0) <= 0) {
        EXPECT_FALSE(driver::row("Output Device")->enabled);
    }
    EXPECT_FALSE(driver::row("Output Format")->enabled);
    ASSERT_TRUE(d.change("Mute", +1));
    EXPECT_EQ(g_fe.settings.mute, 1);
}

TEST_F(Pages, GameplayDipRows) {
    static const dip_def dips[] = {
        {"lives", "Lives", 0, 0x0003, 0x0001, 3, {{"2", 0x0000}, {"3", 0x0001}, {"5", 0x0003}}},
        {"demo", "Demo Sound", 1, 0x0100, 0x0100, 2, {{"Off", 0x0000}, {"On", 0x0100}}},
    };
    g_fe.desc.dips = dips;
    g_fe.desc.dip_count = 2;
    g_fe.desc.dip_word_count = 2;
    g_fe.settings.dip_words[0] = 0xFF01;
    open(MENU_GAMEPLAY);
    EXPECT_EQ(driver::rows(), (rows_t{"Lives", "Demo Sound", "Restore Defaults"}));
    ASSERT_TRUE(d.change("Lives", +1));
    EXPECT_EQ(g_fe.settings.dip_words[0], 0xFF03);
    ASSERT_TRUE(d.change("Lives", +1));  // wraps to the first option
    EXPECT_EQ(g_fe.settings.dip_words[0], 0xFF00);
    ASSERT_TRUE(d.change("Lives", -1));
    EXPECT_EQ(g_fe.settings.dip_words[0], 0xFF03);
    ASSERT_TRUE(d.press("Restore Defaults"));
    EXPECT_EQ(g_fe.settings.dip_words[0], 0xFF01);
    EXPECT_EQ(g_fe.settings.dip_words[1] & 0x0100, 0x0100);
    start_game();
    open(MENU_GAMEPLAY);
    ASSERT_TRUE(d.press("Restart Now to Apply"));
    EXPECT_EQ(g_ui.confirm.type, CONFIRM_RESTART);
}

TEST_F(Pages, GadgetsToggleAndEditor) {
    open(MENU_GADGETS);
    EXPECT_EQ(driver::rows(), (rows_t{"FPS", "Frame Time", "Input Display", "Frames", "Hidden"}));
    const int before = g_fe.settings.gadgets[FE_GADGET_FRAME_TIME].enabled;
    ASSERT_TRUE(d.change("Frame Time", -1));
    EXPECT_EQ(g_fe.settings.gadgets[FE_GADGET_FRAME_TIME].enabled, !before);
    ASSERT_TRUE(d.press("Input Display"));
    EXPECT_EQ(fe_menu_top(), MENU_GADGET_EDITOR);
    EXPECT_EQ(g_fe_edited_gadget, FE_GADGET_INPUT_DISPLAY);
    d.frame();
    EXPECT_EQ(driver::rows(), (rows_t{"Enabled", "Position", "Size", "Offset X", "Offset Y"}));
    d.key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(fe_menu_top(), MENU_GADGETS);
}

TEST_F(Pages, BindingCapture) {
    open(MENU_CONTROLS);
    const int fire = 1;  // the test game's second input
    const std::string label = g_fe.desc.inputs[fire].label;
    // Enter captures key1.
    ASSERT_TRUE(d.press(label));
    EXPECT_EQ(fe_menu_top(), MENU_CAPTURE);
    d.key(SDL_SCANCODE_Q);
    EXPECT_EQ(fe_menu_top(), MENU_CONTROLS);
    EXPECT_EQ(g_fe.input_bindings[fire].key1, SDL_SCANCODE_Q);
    // Right captures key2; Tab the controller; Escape cancels.
    d.key(SDL_SCANCODE_RIGHT);
    d.key(SDL_SCANCODE_W);
    EXPECT_EQ(g_fe.input_bindings[fire].key2, SDL_SCANCODE_W);
    d.key(SDL_SCANCODE_TAB);
    EXPECT_EQ(g_fe.capture_slot, 2);
    d.key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(fe_menu_top(), MENU_CONTROLS);
    // A capture that receives nothing ends after 5 seconds, the countdown never below 0.
    d.key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(fe_menu_top(), MENU_CAPTURE);
    static std::vector<std::string>* seen = nullptr;
    std::vector<std::string> texts;
    seen = &texts;
    fe_set_text_observer([](const char* t, int, int, int, int) { seen->push_back(t); });
    clock_ms() += 4940;  // 40 ms short of the end with this frame
    d.frame();
    fe_set_text_observer(nullptr);
    EXPECT_EQ(fe_menu_top(), MENU_CAPTURE);
    bool zero = false;
    for (const std::string& t : texts) zero |= t == "Waiting 0 s  -  Esc cancels";
    EXPECT_TRUE(zero);
    clock_ms() += 20;
    d.frame();
    EXPECT_EQ(fe_menu_top(), MENU_CONTROLS);
    EXPECT_EQ(g_fe.input_bindings[fire].key1, SDL_SCANCODE_Q);  // unchanged
    // Delete clears all three.
    d.key(SDL_SCANCODE_DELETE);
    EXPECT_EQ(g_fe.input_bindings[fire].key1, -1);
    EXPECT_EQ(g_fe.input_bindings[fire].key2, -1);
    EXPECT_EQ(g_fe.input_bindings[fire].pad, -1);
    // Hotkeys: a controller button through a virtual pad.
    d.attach_pad();
    ASSERT_TRUE(d.press("Hotkeys"));
    ASSERT_TRUE(d.go("Quick Save"));
    d.key(SDL_SCANCODE_TAB);
    ASSERT_EQ(fe_menu_top(), MENU_CAPTURE);
    d.pad(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    EXPECT_EQ(g_fe.hotkeys[FE_HOTKEY_QUICK_SAVE].pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    EXPECT_EQ(fe_menu_top(), MENU_HOTKEYS);
}

// Delete or controller X on a binding row clears the binding and leaves the
// list where it was, at the top, in the middle and at the bottom of a list
// longer than the window shows.
TEST_F(Pages, ClearingABindingKeepsTheListInPlace) {
    d.stop();
    d.start(dir, 320, 240);  // five rows visible above the footer's two lines of description
    d.attach_pad();
    struct clear_case {
        int screen;
        int row, scroll;  // the selected row and the first visible one
        bool pad;         // controller X instead of Delete
    };
    // Controls: four rows, the five inputs (rows 4 to 8), Restore Default
    // Controls. Hotkeys: the eleven hotkeys.
    const clear_case cases[] = {
        {MENU_CONTROLS, 4, 4, false}, {MENU_CONTROLS, 6, 4, true},  {MENU_CONTROLS, 8, 4, false},
        {MENU_CONTROLS, 7, 3, true},  {MENU_HOTKEYS, 0, 0, false},  {MENU_HOTKEYS, 5, 5, true},
        {MENU_HOTKEYS, 6, 5, false},  {MENU_HOTKEYS, 10, 6, true},
    };
    for (const clear_case& c : cases) {
        SCOPED_TRACE((c.screen == MENU_CONTROLS ? "Controls row " : "Hotkeys row ") + std::to_string(c.row) +
                     (c.pad ? " by controller X" : " by Delete"));
        open(c.screen);
        ASSERT_GT(g_ui.menu.row_count, g_ui.menu.visible_rows);
        g_ui.menu.selection[c.screen] = c.row;
        g_ui.menu.scroll[c.screen] = c.scroll;
        d.frame();
        binding& b = c.screen == MENU_CONTROLS ? g_fe.input_bindings[c.row - 4] : g_fe.hotkeys[c.row];
        b = binding{4, 5, 6};
        if (c.pad)
            d.pad(SDL_CONTROLLER_BUTTON_X);
        else
            d.key(SDL_SCANCODE_DELETE);
        EXPECT_EQ(b.key1, -1);
        EXPECT_EQ(b.key2, -1);
        EXPECT_EQ(b.pad, -1);
        d.frame();
        EXPECT_EQ(fe_menu_top(), c.screen);
        EXPECT_EQ(g_ui.menu.selection[c.screen], c.row);
        EXPECT_EQ(g_ui.menu.scroll[c.screen], c.scroll);
    }
}

TEST_F(Pages, ExtrasRowsAndMovieRecording) {
    open(MENU_EXTRAS);
    EXPECT_EQ(driver::rows(), (rows_t{"Rewind", "Rewind Memory Limit", "Autosave on Exit", "Autosave on Main Menu",
                                      "Pause When Unfocused", "Record Input Movie", "Play Latest Movie",
                                      "Take Screenshot", "Data Folder", "Reset All Settings"}));
    EXPECT_FALSE(driver::row("Record Input Movie")->enabled);  // no game
    EXPECT_FALSE(driver::row("Data Folder")->enabled);
    start_game();
    open(MENU_EXTRAS);
    ASSERT_TRUE(d.press("Record Input Movie"));
    EXPECT_EQ(g_fe.menu_open, 0);
    EXPECT_TRUE(fe_movie_recording());
    EXPECT_EQ(toast().rfind("Recording inputs to movie-test-", 0), 0u);
    open(MENU_EXTRAS);
    EXPECT_NE(driver::row_of("Stop Recording"), -1);
    ASSERT_TRUE(d.press("Stop Recording"));
    EXPECT_FALSE(fe_movie_recording());
    EXPECT_EQ(toast(), "Recording saved");
    ASSERT_TRUE(d.press("Play Latest Movie"));
    EXPECT_EQ(g_ui.confirm.type, CONFIRM_PLAY_MOVIE);
    EXPECT_EQ(g_ui.confirm.value, 99);
    d.key(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(d.press("Reset All Settings"));
    EXPECT_EQ(g_ui.confirm.type, CONFIRM_RESET_SETTINGS);
}

// Switching rewind on or off during a game makes or empties the ring at
// once, by the Extras row and by "Reset All Settings" alike: afterwards no
// history is listed and none is left for the rewind key to step through.
TEST_F(Pages, RewindSwitchedDuringAGameTakesEffectAtOnce) {
    start_game();
    ASSERT_EQ(g_fe.settings.rewind, 0);
    open(MENU_EXTRAS);
    ASSERT_TRUE(d.press("Rewind"));
    EXPECT_EQ(g_fe.settings.rewind, 1);
    EXPECT_TRUE(fe_rewind_exists());
    for (int i = 0; i < 12; i++) fe_step_frame();
    EXPECT_EQ(g_fe.rewind.count, 3);
    d.frame();
    EXPECT_NE(driver::row_of("Rewind History"), -1);

    ASSERT_TRUE(d.press("Reset All Settings"));
    d.key(SDL_SCANCODE_LEFT);  // "Yes"
    d.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(toast(), "All settings restored");
    EXPECT_EQ(g_fe.settings.rewind, 0);
    EXPECT_FALSE(fe_rewind_exists());
    EXPECT_EQ(g_fe.rewind.count, 0);
    d.frame();
    EXPECT_EQ(fe_menu_top(), MENU_EXTRAS);
    EXPECT_EQ(driver::row_of("Rewind History"), -1);

    // The row switches it on again, and off.
    ASSERT_TRUE(d.press("Rewind"));
    EXPECT_TRUE(fe_rewind_exists());
    ASSERT_TRUE(d.press("Rewind"));
    EXPECT_FALSE(fe_rewind_exists());
}

TEST_F(Pages, RecordingThatCannotStartStillClosesTheMenu) {
    start_game();
    std::snprintf(g_fe.movies_dir, FE_PATH_MAX, "%s", dir.file("no/such/folder").c_str());
    open(MENU_EXTRAS);
    ASSERT_TRUE(d.press("Record Input Movie"));
    EXPECT_EQ(g_fe.menu_open, 0);
    EXPECT_FALSE(fe_movie_recording());
    EXPECT_EQ(toast().rfind("Cannot write ", 0), 0u);
}

TEST_F(Pages, AboutNamesTheLicences) {
    static std::string* all = nullptr;
    std::string text;
    all = &text;
    // The app's about text comes first, line by line.
    static app_info app = *g_fe.app;
    static const char kAbout[] =
        "Orbrenn\n"
        "TinyCC: LGPL-2.1. Inter font: SIL OFL 1.1. SDL2: zlib. zlib: zlib. libzip: BSD-3-Clause.";
    app.about_text = kAbout;
    g_fe.app = &app;
    open(MENU_ABOUT);
    fe_set_text_observer([](const char* t, int, int, int, int) { *all += std::string(t) + "\n"; });
    d.frame();
    fe_set_text_observer(nullptr);
    EXPECT_EQ(g_ui.menu.row_count, 0);
    const std::string about = std::string(kAbout) + "\nTest Game\n";
    for (const char* name : {about.c_str(), "Data folder: ", "SDL 2.", "Profile: none (adapter defaults)"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
    d.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(fe_menu_top(), MENU_MAIN);
}

// ---- Faults of the event handling ----

TEST_F(Pages, DropWhileTheMenuIsClosedOpensItUnderTheBrowser) {
    start_game();
    ASSERT_EQ(g_fe.menu_open, 0);
    std::string rom = dir.file("dropped.zip");
    orb_test::write_file(rom, {'T', 'E', 'S', 'T', 'R', 'O', 'M', 0});
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(rom.c_str());
    SDL_PushEvent(&e);
    d.frame();
    EXPECT_EQ(g_fe.menu_open, 1);
    ASSERT_GE(g_ui.menu.depth, 2);
    EXPECT_EQ(g_ui.menu.stack[0], MENU_PAUSED);
    EXPECT_EQ(g_ui.menu.stack[1], MENU_ROM_SELECTION);
    EXPECT_EQ(fe_menu_top(), MENU_CONFIRM);  // switching the running game's ROM asks first
    EXPECT_EQ(g_ui.confirm.type, CONFIRM_SWITCH_ROM);
}

// ---- Reachability ----

// Rows whose activation leaves the menu, starts or ends a game, or asks to.
bool leaves(const std::string& label) {
    static const std::set<std::string> kLeave = {
        "Resume", "Start Game", "Start New Game", "Exit", "Continue", "Record Input Movie", "Play Latest Movie",
        "Take Screenshot", "Return to Main Menu", "Restart Game", "Restart Current Version", "Reset All Settings",
        "Restore Default Controls", "Restart Now to Apply"};
    return kLeave.count(label) || label.rfind("Slot", 0) == 0 || label == "Autosave" || label == "Use this folder" ||
           label == "Use this folder's ROM" || label.find('/') != std::string::npos ||
           label.rfind("..", 0) == 0;
}

void explore(driver& d, driver::style style, std::set<int>& reached, int depth) {
    const int screen = fe_menu_top();
    reached.insert(screen);
    if (depth > 4) return;
    d.frame();
    const std::vector<std::string> labels = driver::rows();
    std::vector<int> enabled;
    for (size_t k = 0; k < labels.size(); k++) enabled.push_back(g_ui.menu.rows[k].enabled);
    for (size_t k = 0; k < labels.size(); k++) {
        if (leaves(labels[k]) || !enabled[k]) continue;
        if (!d.go(labels[k], style)) continue;
        const int depth_before = g_ui.menu.depth;
        d.activate(style);
        if (!g_fe.menu_open) {
            ADD_FAILURE() << labels[k] << " closed the menu";
            return;
        }
        if (g_ui.menu.depth < depth_before) return;  // the row left this page
        if (g_ui.menu.depth > depth_before && fe_menu_top() != screen) {
            const int top = fe_menu_top();
            if (top == MENU_CAPTURE && style == driver::CONTROLLER) {
                // A key capture takes no controller input: it ends after 5 seconds.
                reached.insert(top);
                clock_ms() += 5001;
                d.frame();
                continue;
            }
            if (top != MENU_CONFIRM && top != MENU_MESSAGE && top != MENU_CAPTURE && !reached.count(top))
                explore(d, style, reached, depth + 1);
            else
                reached.insert(top);
            // Back returns to this page.
            for (int n = 0; n < 3 && g_ui.menu.depth > depth_before; n++) d.back(style);
            EXPECT_EQ(fe_menu_top(), screen) << "Back from the page of " << labels[k];
            if (fe_menu_top() != screen) return;
        }
    }
}

TEST_F(Pages, EveryPageReachableAndLeftWithAControllerAloneOrTheKeyboardAlone) {
    std::string games = dir.file("games");
    fe_make_dirs(games.c_str());
    std::snprintf(g_fe.browse_dir, FE_PATH_MAX, "%s", games.c_str());
    d.attach_pad();
    start_game();
    for (driver::style style : {driver::CONTROLLER, driver::KEYBOARD}) {
        SCOPED_TRACE(style == driver::CONTROLLER ? "controller" : "keyboard");
        std::set<int> reached;
        // The game runs: the menu opens from the controller combination or Escape.
        if (style == driver::CONTROLLER) {
            d.pad_button(SDL_CONTROLLER_BUTTON_BACK, true);
            d.pad_button(SDL_CONTROLLER_BUTTON_START, true);
            d.frame();
            d.pad_button(SDL_CONTROLLER_BUTTON_BACK, false);
            d.pad_button(SDL_CONTROLLER_BUTTON_START, false);
            d.frame();
        } else {
            d.key(SDL_SCANCODE_ESCAPE);
        }
        ASSERT_EQ(fe_menu_top(), MENU_PAUSED);
        explore(d, style, reached, 0);
        // Every page beneath the Main Menu as well.
        g_fe.running = 0;
        fe_open_menu(MENU_MAIN);
        explore(d, style, reached, 0);
        for (int screen = 0; screen < MENU_SCREEN_COUNT; screen++) {
            if (screen == MENU_CONFIRM || screen == MENU_MESSAGE) continue;
            EXPECT_TRUE(reached.count(screen)) << "screen " << screen << " not reached";
        }
        // And left: Back from the Paused page returns to the game.
        g_fe.running = 1;
        fe_open_menu(MENU_PAUSED);
        d.frame();
        d.back(style);
        EXPECT_EQ(g_fe.menu_open, 0);
    }
}

}  // namespace
