// The menu framework: the screen stack, navigation, rows, the footer's
// description, toasts, message boxes, confirmation dialogs and their
// actions, wrapped text and binding names. Drawn on the software renderer
// with a fake clock (1 tick = 1 ms).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/files.h"
#include "frontend/state.h"
#include "frontend/ui/font.h"
#include "frontend/ui/menu.h"
#include "tests/frontend/ui_canvas.h"
#include "tests/support/fixture.h"

namespace {

using ui_test::canvas;

// ---- Fakes for the rest of the frontend ----

uint64_t g_clock = 0;
// Calls made to the hooks, in order; the tests compare whole sequences, so the order in which the
// menu calls hooks is checked as well.
std::vector<std::string> g_calls;
bool g_load_ok = true;  // what the load, save, ROM and movie hooks report
// The path slot_path reports; while it is empty, no slot has a file.
std::string g_slot_file;

void record(const std::string& s) { g_calls.push_back(s); }

void install_hooks() {
    menu_hooks& h = g_ui.hooks;
    // A fresh menu_hooks clears every hook before the ones below are set.
    h = menu_hooks{};
    h.now = [] { return g_clock; };
    h.freq = 1000;
    h.release_inputs = [](bool hold) { record(hold ? "release+hold" : "release"); };
    h.pause_audio = [](bool pause) { record(pause ? "audio paused" : "audio resumed"); };
    h.reset_pacing = [] { record("pacing reset"); };
    h.mark_slots_for_rescan = [] { record("slots marked"); };
    h.scan_slots = [] { record("slots scanned"); };
    h.load_slot = [](int slot) {
        record("load slot " + std::to_string(slot));
        return g_load_ok;
    };
    h.save_slot = [](int slot) {
        record("save slot " + std::to_string(slot));
        return g_load_ok;
    };
    h.slot_path = [](int slot, char* out, size_t size) {
        std::snprintf(out, size, "%s", g_slot_file.c_str());
        // Success only for slots above 0 with a file set, so slot 0 never has a path.
        return slot > 0 && !g_slot_file.empty();
    };
    h.start_game = [] { record("start game"); };
    h.stop_game = [](bool autosave) { record(autosave ? "stop game, autosave" : "stop game"); };
    // Besides recording, quit sets g_fe.quit_requested, which the exit confirmation checks.
    h.request_quit = [] {
        record("quit");
        g_fe.quit_requested = 1;
    };
    h.load_rom = [](const char* path) {
        record(std::string("load rom ") + path);
        return g_load_ok;
    };
    // ROM switching reads this path: on success its file name appears in the toast, and on failure
    // status_text becomes the message text.
    h.pending_rom_path = [] { return "/data/roms/orbrenn.zip"; };
    h.status_text = [] { return "CRC mismatch in u4"; };
    h.switch_version = [](int index) { record("switch version " + std::to_string(index)); };
    h.play_latest_movie = [] {
        record("play movie");
        return g_load_ok;
    };
    h.save_settings = [] {
        record("save settings");
        return true;
    };
    h.restore_settings = [] { record("restore settings"); };
    h.restore_controls = [] { record("restore controls"); };
}

// ---- A test page ----

struct page_record {
    // What test_page saw on its most recent call: the input it was given, the stack depth, and the
    // rows it reported as activated or changed.
    int calls = 0;
    menu_nav nav{};
    int depth = 0;
    std::vector<int> activated;
    std::vector<std::pair<int, int>> changes;
};
page_record g_page;
int g_rows = 10;
std::vector<int> g_disabled;

void test_page() {
    g_page.calls++;
    // The navigation is copied as the page sees it, so the tests can check whether a dialog on top
    // took the input away.
    g_page.nav = g_ui.nav;
    g_page.depth = g_ui.menu.depth;
    fe_menu_begin("Test Page", "a subtitle");
    for (int k = 0; k < g_rows; k++) {
        char label[32], desc[64];
        std::snprintf(label, sizeof label, "Row %d", k);
        std::snprintf(desc, sizeof desc, "Help for row %d.", k);
        bool enabled = std::find(g_disabled.begin(), g_disabled.end(), k) == g_disabled.end();
        int change = 0;
        // Only even rows pass an output for left/right, so the odd rows can never report a change.
        int* out = k % 2 == 0 ? &change : nullptr;  // even rows take left/right
        // A row reports true when it is activated and writes its left/right direction, -1 or +1,
        // into change.
        if (fe_menu_row(label, k == 1 ? "a value" : nullptr, enabled, out, desc)) g_page.activated.push_back(k);
        if (change) g_page.changes.push_back({k, change});
    }
    fe_menu_end();
}

// Page functions by screen number; reset points every screen at test_page except the confirmation
// and message screens, which are drawn without a page function.
menu_page_fn g_pages[MENU_SCREEN_COUNT];

class UiMenu : public ::testing::Test {
protected:
    // 1280 × 760 is the size at which the UI scale is 100, the scale that the pixel positions in
    // these tests assume.
    void SetUp() override { reset(1280, 760); }
    void TearDown() override {
        // The atlas is freed while the canvas that owns its renderer still exists; c_ goes only
        // after TearDown.
        fe_free_font_atlas();
        fe_state_clear();
    }

    void reset(int w, int h) {
        // The atlas belongs to the old canvas's renderer, so it is freed before that canvas is
        // destroyed and then made again on the new one.
        fe_free_font_atlas();
        c_.reset();
        c_.reset(new canvas(w, h));
        ASSERT_TRUE(c_->ok());
        ASSERT_TRUE(fe_init_font_atlas(c_->renderer()));
        // Frontend state, UI state and hooks are cleared in that order before the hooks and fakes
        // are set up again.
        fe_state_clear();
        fe_ui_reset();
        install_hooks();
        g_clock = 100000;
        g_calls.clear();
        g_load_ok = true;
        g_page = page_record{};
        g_rows = 10;
        g_disabled.clear();
        for (auto& p : g_pages) p = test_page;
        g_pages[MENU_CONFIRM] = nullptr;
        g_pages[MENU_MESSAGE] = nullptr;
        static const char* kName = "Orbrenn (Ver. 1.1)";
        g_fe.desc.name = kName;
    }

    // One presented frame: the frame's navigation, then the menu.
    void frame(const std::function<void(menu_nav&)>& input = nullptr) {
        // Clearing the navigation first means each frame sees only the input given to this call.
        fe_menu_clear_nav(-1, -1);
        if (input) input(g_ui.nav);
        fe_ui_begin_frame(c_->renderer());
        fe_draw_menu(g_pages);
    }

    // The stack from bottom to top, as many entries as its depth.
    std::vector<int> stack() const { return {g_ui.menu.stack, g_ui.menu.stack + g_ui.menu.depth}; }

    std::unique_ptr<canvas> c_;
};

TEST(UiScale, FromTheRenderTarget) {
    // The cases match the smaller of width / 1280 and height / 760 as a percentage, truncated and
    // never below 45: 720 / 760 gives 94, and 320 × 240 would give 25 but gets 45.
    EXPECT_EQ(fe_ui_scale(1280, 760), 100);
    EXPECT_EQ(fe_ui_scale(640, 480), 50);
    EXPECT_EQ(fe_ui_scale(320, 240), 45);
    EXPECT_EQ(fe_ui_scale(1280, 720), 94);
    EXPECT_EQ(fe_ui_scale(2560, 1600), 200);
}

TEST_F(UiMenu, AccentColour) {
    const uint32_t table[6] = {0xFFFF9C40u, 0xFF2EB0FFu, 0xFF5848ECu, 0xFF84CE40u, 0xFFFF70A8u, 0xFFECE6E6u};
    for (int i = 0; i < 6; i++) {
        g_fe.settings.accent = i;
        EXPECT_EQ(fe_accent_color(), table[i]);
    }
    // Accent 6 takes the profile's accent name; without a valid profile it falls back to the first
    // colour.
    g_fe.settings.accent = 6;
    EXPECT_EQ(fe_accent_color(), table[0]) << "per profile without a profile";
    g_fe.profile.valid = 1;
    std::strcpy(g_fe.profile.accent, "Jade");
    EXPECT_EQ(fe_accent_color(), table[3]);
    std::strcpy(g_fe.profile.accent, "jade");
    EXPECT_EQ(fe_accent_color(), table[0]) << "names match exactly";
}

TEST_F(UiMenu, OpenPushPopClose) {
    fe_open_menu(MENU_PAUSED);
    EXPECT_EQ(g_fe.menu_open, 1);
    EXPECT_EQ(stack(), std::vector<int>{MENU_PAUSED});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"release", "audio paused"}));
    // -1 appears to stand for no previous highlight position yet, as set whenever the menu opens.
    EXPECT_EQ(g_ui.menu.glide_y, -1.0f);

    g_clock += 500;
    fe_push_menu(MENU_AUDIO);
    EXPECT_EQ(fe_menu_top(), MENU_AUDIO);
    // Pushing a screen stamps page_time with the current clock.
    EXPECT_EQ(g_ui.menu.page_time, g_clock);
    // 16 screens at most: a further push is ignored.
    for (int i = 0; i < 20; i++) fe_push_menu(MENU_DISPLAY);
    // The stack holds at most 16 screens; further pushes are ignored, so entry 1 is still the
    // audio screen.
    EXPECT_EQ(g_ui.menu.depth, 16);
    EXPECT_EQ(g_ui.menu.stack[1], MENU_AUDIO);
    for (int i = 0; i < 20; i++) fe_pop_menu();
    // Popping an empty stack does nothing, and the top of an empty stack is -1.
    EXPECT_EQ(g_ui.menu.depth, 0);
    EXPECT_EQ(fe_menu_top(), -1);

    g_calls.clear();
    fe_close_menu();
    EXPECT_EQ(g_fe.menu_open, 0);
    // Closing releases the inputs with a hold, resets pacing and then resumes audio, in that
    // order.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"release+hold", "pacing reset", "audio resumed"}));

    // Opening on a state page marks the slot list for rescanning.
    g_calls.clear();
    fe_open_menu(MENU_LOAD_STATE);
    EXPECT_EQ(g_calls.front(), "slots marked");
}

TEST_F(UiMenu, EmptyStackSettles) {
    fe_open_menu(MENU_AUDIO);
    fe_pop_menu();
    // fe_menu_settle decides what an empty stack becomes: the Main Menu without a game, a closed
    // menu over a running one.
    fe_menu_settle();
    EXPECT_EQ(stack(), std::vector<int>{MENU_MAIN}) << "without a game the Main Menu stays";
    EXPECT_EQ(g_fe.menu_open, 1);
    g_fe.running = 1;
    fe_pop_menu();
    fe_menu_settle();
    EXPECT_EQ(g_fe.menu_open, 0) << "over a running game the menu closes";
}

TEST_F(UiMenu, Navigation) {
    // At 600 × 180 the scale rule gives 23.7 and thus 45, which leaves room for four rows; ten
    // rows then allow a scroll of at most 10 - 4 = 6.
    reset(600, 180);  // UI scale 45: four visible rows
    fe_open_menu(MENU_AUDIO);
    frame();
    ASSERT_EQ(g_ui.menu.visible_rows, 4);
    ASSERT_EQ(g_ui.menu.row_count, 10);
    struct {
        const char* what;
        int sel, scroll;
        std::function<void(menu_nav&)> input;
        int want_sel, want_scroll;
    } cases[] = {
        {"up on the first row wraps to the last", 0, 0, [](menu_nav& n) { n.up = 1; }, 9, 6},
        {"down on the last row wraps to the first", 9, 6, [](menu_nav& n) { n.down = 1; }, 0, 0},
        {"page up on row 2 stops at 0", 2, 0, [](menu_nav& n) { n.page_up = 1; }, 0, 0},
        {"page down on row 8 stops at 9", 8, 5, [](menu_nav& n) { n.page_down = 1; }, 9, 6},
        {"page down from row 0", 0, 0, [](menu_nav& n) { n.page_down = 1; }, 4, 1},
        {"wheel +3 on row 1 clamps to 0", 1, 0, [](menu_nav& n) { n.wheel = 3; }, 0, 0},
        {"wheel -3 on row 8 clamps to 9", 8, 5, [](menu_nav& n) { n.wheel = -3; }, 9, 6},
        {"down past the window scrolls", 3, 0, [](menu_nav& n) { n.down = 1; }, 4, 1},
        {"up above the window scrolls", 4, 4, [](menu_nav& n) { n.up = 1; }, 3, 3},
        {"scroll beyond the end is pulled back", 9, 8, nullptr, 9, 6},
        {"up with page up does not wrap", 1, 0, [](menu_nav& n) { n.up = 1; n.page_up = 1; }, 0, 0},
    };
    for (const auto& k : cases) {
        g_ui.menu.selection[MENU_AUDIO] = k.sel;
        g_ui.menu.scroll[MENU_AUDIO] = k.scroll;
        frame(k.input);
        EXPECT_EQ(g_ui.menu.selection[MENU_AUDIO], k.want_sel) << k.what;
        EXPECT_EQ(g_ui.menu.scroll[MENU_AUDIO], k.want_scroll) << k.what;
    }
    // Selection and scroll persist per screen while it is off the stack.
    fe_push_menu(MENU_DISPLAY);
    // One frame with down moves the display screen's selection from 0 to 1 without touching the
    // audio screen's.
    frame([](menu_nav& n) { n.down = 1; });
    fe_pop_menu();
    EXPECT_EQ(g_ui.menu.selection[MENU_DISPLAY], 1);
    EXPECT_EQ(g_ui.menu.selection[MENU_AUDIO], 0);
}

TEST_F(UiMenu, FewRowsNeverScroll) {
    g_rows = 3;
    fe_open_menu(MENU_AUDIO);
    // With three rows and four visible, any scroll is pulled back to 0, and up on row 0 wraps to
    // row 2.
    g_ui.menu.scroll[MENU_AUDIO] = 2;
    frame([](menu_nav& n) { n.up = 1; });
    EXPECT_EQ(g_ui.menu.selection[MENU_AUDIO], 2);
    EXPECT_EQ(g_ui.menu.scroll[MENU_AUDIO], 0);
    g_rows = 0;
    // With no rows, navigation leaves the selection where it was.
    frame([](menu_nav& n) { n.down = 1; });
    EXPECT_EQ(g_ui.menu.selection[MENU_AUDIO], 2) << "a page without rows does not navigate";
}

TEST_F(UiMenu, RowActivationChangeAndDescription) {
    fe_open_menu(MENU_AUDIO);
    g_disabled = {4};
    g_ui.menu.selection[MENU_AUDIO] = 2;
    frame([](menu_nav& n) { n.activate = 1; });
    EXPECT_EQ(g_page.activated, std::vector<int>{2});
    EXPECT_STREQ(g_ui.menu.description, "Help for row 2.");

    g_page = page_record{};
    // With both directions pressed, the change is +1; only the selected row (2) reports it.
    frame([](menu_nav& n) { n.left = 1; n.right = 1; });
    EXPECT_EQ(g_page.changes, (std::vector<std::pair<int, int>>{{2, 1}})) << "right wins";
    g_page = page_record{};
    frame([](menu_nav& n) { n.left = 1; });
    EXPECT_EQ(g_page.changes, (std::vector<std::pair<int, int>>{{2, -1}}));

    // A disabled row neither activates nor changes.
    g_ui.menu.selection[MENU_AUDIO] = 4;
    g_page = page_record{};
    frame([](menu_nav& n) { n.activate = 1; n.right = 1; });
    EXPECT_TRUE(g_page.activated.empty());
    EXPECT_TRUE(g_page.changes.empty());
    // The footer description follows the selection even on a disabled row.
    EXPECT_STREQ(g_ui.menu.description, "Help for row 4.");
}

TEST_F(UiMenu, MouseHoverSelectsAndClickActivates) {
    fe_open_menu(MENU_AUDIO);
    // Scale 100: rows from y = 146, 48 apart, highlight 42 high, x 40 to 588.
    const int row3_y = 146 + 3 * 48 + 20;
    frame([&](menu_nav& n) {
        n.mouse_x = 300;
        n.mouse_y = row3_y;
    });
    // Only a frame with mouse_moved set lets hovering change the selection.
    EXPECT_EQ(g_ui.menu.selection[MENU_AUDIO], 0) << "hovering without moving selects nothing";
    frame([&](menu_nav& n) {
        n.mouse_x = 300;
        n.mouse_y = row3_y;
        n.mouse_moved = 1;
    });
    EXPECT_EQ(g_ui.menu.selection[MENU_AUDIO], 3);
    EXPECT_TRUE(g_page.activated.empty());
    frame([&](menu_nav& n) {
        n.mouse_x = 300;
        n.mouse_y = row3_y;
        n.mouse_click = 1;
    });
    // A click on the row under the pointer activates it.
    EXPECT_EQ(g_page.activated, std::vector<int>{3});
    // A click outside the selected row does nothing; the gap under a
    // highlight is no part of the row.
    g_page = page_record{};
    frame([&](menu_nav& n) {
        // x = 700 lies right of the rows' 40 to 588 span.
        n.mouse_x = 700;
        n.mouse_y = row3_y;
        n.mouse_click = 1;
    });
    frame([&](menu_nav& n) {
        n.mouse_x = 300;
        // y = 146 + 144 + 44 = 334 lies in the gap between row 3's highlight, which ends at 332,
        // and row 4, which starts at 338.
        n.mouse_y = 146 + 3 * 48 + 44;
        n.mouse_click = 1;
    });
    EXPECT_TRUE(g_page.activated.empty());
}

TEST_F(UiMenu, RowsOutsideTheWindowDoNotAnswer) {
    g_rows = 20;
    fe_open_menu(MENU_AUDIO);
    frame();
    // Scale 100 shows eleven rows, so with scroll 0 rows 0 to 10 are in the window.
    ASSERT_EQ(g_ui.menu.visible_rows, 11);
    g_ui.menu.selection[MENU_AUDIO] = 15;
    frame([](menu_nav& n) { n.activate = 1; });
    EXPECT_TRUE(g_page.activated.empty()) << "row 15 is scrolled away";
    // The frame pulls the scroll so that row 15 is the last visible row: 15 - 11 + 1 = 5. The
    // activation in that frame is lost, and the next frame's is answered.
    EXPECT_EQ(g_ui.menu.scroll[MENU_AUDIO], 5) << "the end of the page scrolls it into view";
    frame([](menu_nav& n) { n.activate = 1; });
    EXPECT_EQ(g_page.activated, std::vector<int>{15});
}

TEST_F(UiMenu, HeaderFadesIn) {
    fe_open_menu(MENU_AUDIO);
    auto header_ink = [&] {
        int n = 0;
        // The header area is scanned for any pixel that is not black.
        for (int y = 30; y < 130; y++)
            for (int x = 30; x < 600; x++) n += c_->at(x, y) != 0xFF000000u;
        return n;
    };
    frame();
    EXPECT_EQ(header_ink(), 0) << "fully transparent at the page's first frame";
    // 200 ms after the page's first frame, the header has faded in far enough to show ink.
    g_clock += 200;
    frame();
    EXPECT_GT(header_ink(), 500);
}

TEST_F(UiMenu, ToastLastsTwoSecondsAndIsReplaced) {
    fe_ui_begin_frame(c_->renderer());
    auto box_ink = [&] {
        // Scale 100: the box's bottom is 40 above the window's bottom.
        return c_->at(640, 760 - 40 - 5) != 0xFF000000u;
    };
    testing::internal::CaptureStderr();
    fe_show_toast("Slot %d", 3);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Slot 3"), std::string::npos) << "toasts are logged";
    EXPECT_STREQ(g_ui.current_toast.text, "Slot 3");
    // A toast lasts 2000 ticks, 2 seconds on this clock.
    EXPECT_EQ(g_ui.current_toast.expiry, g_clock + 2000);

    g_clock += 2000;
    fe_draw_toast();
    EXPECT_TRUE(box_ink()) << "still shown at exactly 2 s";

    fe_free_font_atlas();
    // A fresh canvas makes sure that pixels left by the previous draw cannot count as the box.
    c_.reset(new canvas(1280, 760));
    ASSERT_TRUE(fe_init_font_atlas(c_->renderer()));
    fe_ui_begin_frame(c_->renderer());
    g_clock += 1;
    fe_draw_toast();
    EXPECT_FALSE(box_ink()) << "gone after 2 s";

    // A new toast replaces the old one and restarts the time.
    testing::internal::CaptureStderr();
    fe_show_toast("first");
    g_clock += 1500;
    fe_show_toast("second %s", "toast");
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(g_ui.current_toast.text, "second toast");
    // The first toast would have ended 3400 ms after it was raised, but the second restarted the
    // time and is only 1900 ms old.
    g_clock += 1900;
    fe_draw_toast();
    EXPECT_TRUE(box_ink());

    // Cut to 159 bytes.
    testing::internal::CaptureStderr();
    fe_show_toast("%s", std::string(300, 'x').c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::strlen(g_ui.current_toast.text), 159u);

    // A toast naming a long path keeps the file name: the middle of the
    // folders goes, and the log has the path whole.
    const std::string path = "/home/ann/" + std::string(300, 'd') + "/states/slot01.fest";
    testing::internal::CaptureStderr();
    // The shown text is 159 bytes: the prefix and the start of the path, then ".../" and the file
    // name, while the log gets the path whole.
    fe_show_toast_path(FE_TOAST_FAILED_SAVE, "Save failed: cannot write ", path.c_str());
    log = testing::internal::GetCapturedStderr();
    const std::string shown = g_ui.current_toast.text;
    EXPECT_EQ(shown.size(), 159u);
    EXPECT_EQ(shown.rfind("Save failed: cannot write /home/ann/ddd", 0), 0u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 15), ".../slot01.fest") << shown;
    EXPECT_NE(log.find("Save failed: cannot write " + path), std::string::npos);
    // Moving past 2000 ms lets the failed-save toast expire, so the note below replaces it at
    // once.
    g_clock += 2001;
    fe_show_toast_path(FE_TOAST_NOTE, "Cannot open ", "/short/folder");
    EXPECT_STREQ(g_ui.current_toast.text, "Cannot open /short/folder");
}

// A toast that tells of a failed save is shown its full two seconds, and
// the first of two such is shown first: a toast raised meanwhile (the slot
// key's, a second failure) waits its turn and is then shown its own full
// time, the newest note alone when several came. A note gives way to a
// failed save at once.
TEST_F(UiMenu, FailedSaveToastIsShownItsFullTime) {
    auto shown = [] {
        // Each call lets a queued toast replace the current one when the current one may give way.
        fe_show_queued_toast();  // as the main loop does every iteration
        return std::string(g_ui.current_toast.text);
    };
    testing::internal::CaptureStderr();
    // A failed save that a save queued (the NVRAM's), then the slot key twice.
    fe_queue_toast(FE_TOAST_FAILED_SAVE, "NVRAM could not be saved: %s", "full disk");
    EXPECT_EQ(shown(), "NVRAM could not be saved: full disk");
    // Both slot toasts wait behind the failure; only the newest, "Slot 3", is shown after it, and
    // "Slot 2" is dropped.
    fe_show_toast("Slot %d", 2);
    fe_show_toast("Slot %d", 3);
    EXPECT_EQ(shown(), "NVRAM could not be saved: full disk");
    g_clock += 2000;
    EXPECT_EQ(shown(), "NVRAM could not be saved: full disk") << "still at exactly 2 s";
    g_clock += 1;
    EXPECT_EQ(shown(), "Slot 3");
    // A waiting toast gets its full two seconds from the moment it is shown, not from when it was
    // raised.
    EXPECT_EQ(g_ui.current_toast.expiry, g_clock + 2000);
    g_clock += 2001;
    EXPECT_EQ(shown(), "Slot 3");
    EXPECT_EQ(g_fe.queued_toast_count, 0);

    // A note gives way to a failed save; a second failed save (the path
    // form, as a movie's) waits for the first.
    fe_show_toast("Recording inputs to movie.femv");
    // A failed save replaces the note that is showing immediately.
    fe_show_failed_save("Save failed: %s", "slot 1");
    EXPECT_EQ(shown(), "Save failed: slot 1");
    fe_show_toast_path(FE_TOAST_FAILED_SAVE, "Recording stopped: cannot write ", "/m/movie.femv");
    g_clock += 1999;
    EXPECT_EQ(shown(), "Save failed: slot 1");
    // 1999 + 2 ticks puts the clock past the first failure's two seconds, so the second failure
    // takes its place.
    g_clock += 2;
    EXPECT_EQ(shown(), "Recording stopped: cannot write /m/movie.femv");
    fe_show_toast("Slot %d", 4);
    g_clock += 2001;
    EXPECT_EQ(shown(), "Slot 4");
    // Each is logged once, as it is raised.
    const std::string log = testing::internal::GetCapturedStderr();
    for (const char* line : {"] NVRAM could not be saved: full disk\n", "] Slot 2\n", "] Slot 3\n",
                             "] Recording stopped: cannot write /m/movie.femv\n"})
        EXPECT_EQ(log.find(line), log.rfind(line)) << line << log;
    EXPECT_NE(log.find("] Slot 3\n"), std::string::npos) << log;
}

TEST_F(UiMenu, MessageBoxOpensTheMenuAndGoesAway) {
    testing::internal::CaptureStderr();
    fe_show_message("ROM not usable", "%s\n\n%s", "game.zip", "missing u4");
    std::string log = testing::internal::GetCapturedStderr();
    // The log line is the title, ": " and the formatted text.
    EXPECT_NE(log.find("ROM not usable: game.zip\n\nmissing u4"), std::string::npos);
    EXPECT_EQ(g_fe.menu_open, 1);
    EXPECT_EQ(stack(), std::vector<int>{MENU_MESSAGE});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"release", "audio paused"}));

    frame();
    EXPECT_EQ(fe_menu_top(), MENU_MESSAGE) << "stays until dismissed";
    // A message opened on its own is the only screen, so no page is drawn under it.
    EXPECT_EQ(g_page.calls, 0) << "nothing beneath it";
    frame([](menu_nav& n) { n.activate = 1; });
    EXPECT_EQ(stack(), std::vector<int>{MENU_MAIN}) << "no game: the Main Menu";
    EXPECT_EQ(g_fe.menu_open, 1);

    // With a game running, dismissing closes the menu again.
    fe_close_menu();
    g_fe.running = 1;
    testing::internal::CaptureStderr();
    fe_show_message("The game stopped", "reason");
    testing::internal::GetCapturedStderr();
    frame([](menu_nav& n) { n.mouse_click = 1; });
    // With a game running, dismissing the only screen closes the menu, as an empty stack does in
    // fe_menu_settle.
    EXPECT_EQ(g_fe.menu_open, 0);

    // Raised over an open menu it is pushed; back dismisses it.
    fe_open_menu(MENU_PAUSED);
    testing::internal::CaptureStderr();
    fe_show_message("Title", "%s", std::string(900, 'y').c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(stack(), (std::vector<int>{MENU_PAUSED, MENU_MESSAGE}));
    // The 900-byte text is cut to 699 bytes.
    EXPECT_EQ(std::strlen(g_ui.message.text), 699u);
    frame();
    EXPECT_EQ(g_page.calls, 1) << "the page beneath is drawn";
    frame([](menu_nav& n) { n.back = 1; });
    EXPECT_EQ(stack(), std::vector<int>{MENU_PAUSED});
}

TEST_F(UiMenu, DialogOverAPageCutsItsInput) {
    fe_open_menu(MENU_PAUSED);
    g_ui.menu.selection[MENU_PAUSED] = 2;
    fe_show_confirm(CONFIRM_RESTART, 0, "Restart the game? %s", "Unsaved progress will be lost.");
    EXPECT_EQ(stack(), (std::vector<int>{MENU_PAUSED, MENU_CONFIRM}));
    EXPECT_STREQ(g_ui.confirm.text, "Restart the game? Unsaved progress will be lost.");
    // Index 1 is "No", selected when the dialog opens.
    EXPECT_EQ(g_ui.menu.selection[MENU_CONFIRM], 1) << "No is preselected";
    EXPECT_EQ(g_fe.menu_open, 1);

    frame([](menu_nav& n) { n.down = 1; n.activate = 1; n.mouse_x = 300; n.mouse_y = 200; });
    EXPECT_EQ(g_page.calls, 1);
    EXPECT_EQ(g_page.nav.activate, 0);
    EXPECT_EQ(g_page.nav.down, 0);
    EXPECT_EQ(g_page.nav.mouse_x, -1);
    // The page under the dialog is drawn with the depth lowered to its own level and with cleared
    // input: no activate, no down, and the mouse at -1.
    EXPECT_EQ(g_page.depth, 1) << "drawn with the stack lowered";
    EXPECT_TRUE(g_page.activated.empty());
    EXPECT_EQ(g_ui.menu.selection[MENU_PAUSED], 2);
    // The dialog got the input: activate on "No" pops it without an action.
    EXPECT_EQ(stack(), std::vector<int>{MENU_PAUSED});
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "start game"), 0);

    // Over a screen that is not drawn beneath dialogs, only the dialog shows.
    fe_open_menu(MENU_ABOUT);
    // The about screen is not drawn under dialogs, so test_page is never called.
    fe_show_confirm(CONFIRM_EXIT, 0, "Exit?");
    g_page = page_record{};
    frame();
    EXPECT_EQ(g_page.calls, 0);
}

TEST_F(UiMenu, ConfirmationInput) {
    fe_open_menu(MENU_PAUSED);
    g_fe.running = 1;
    auto raise = [] { fe_show_confirm(CONFIRM_RESTART, 0, "Restart?"); };
    // Scale 100: buttons 200 x 56 with their top at y = 413; Yes from x = 420, No from x = 660.
    struct {
        const char* what;
        std::function<void(menu_nav&)> input;
        bool popped, yes;
    } cases[] = {
        {"back cancels", [](menu_nav& n) { n.back = 1; }, true, false},
        {"activate takes No by default", [](menu_nav& n) { n.activate = 1; }, true, false},
        {"left then activate takes Yes", [](menu_nav& n) { n.left = 1; n.activate = 1; }, true, true},
        {"up selects Yes", [](menu_nav& n) { n.up = 1; n.activate = 1; }, true, true},
        {"right keeps No", [](menu_nav& n) { n.right = 1; n.activate = 1; }, true, false},
        {"click on Yes", [](menu_nav& n) { n.mouse_x = 500; n.mouse_y = 440; n.mouse_click = 1; }, true, true},
        {"click on No", [](menu_nav& n) { n.mouse_x = 700; n.mouse_y = 440; n.mouse_click = 1; }, true, false},
        {"click beside the buttons", [](menu_nav& n) { n.mouse_x = 640; n.mouse_y = 440; n.mouse_click = 1; },
         false, false},
        {"nothing", nullptr, false, false},
    };
    for (const auto& k : cases) {
        fe_open_menu(MENU_PAUSED);
        raise();
        g_calls.clear();
        frame(k.input);
        // popped means the dialog is gone from the top; yes means the restart's "start game" ran
        // exactly once.
        EXPECT_EQ(fe_menu_top() != MENU_CONFIRM, k.popped) << k.what;
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "start game"), k.yes ? 1 : 0) << k.what;
    }
    // Moving the pointer onto a button selects it.
    fe_open_menu(MENU_PAUSED);
    raise();
    frame([](menu_nav& n) { n.mouse_x = 500; n.mouse_y = 440; n.mouse_moved = 1; });
    EXPECT_EQ(g_ui.menu.selection[MENU_CONFIRM], 0);
    // (800, 420) lies on "No", so moving there selects index 1.
    frame([](menu_nav& n) { n.mouse_x = 800; n.mouse_y = 420; n.mouse_moved = 1; });
    EXPECT_EQ(g_ui.menu.selection[MENU_CONFIRM], 1);
}

TEST_F(UiMenu, ConfirmationActions) {
    orb_test::temp_dir tmp;
    struct {
        int type, value;
        std::vector<int> screens;  // the stack beneath the dialog
        std::function<void()> setup;
        std::vector<std::string> calls;
        std::function<void()> check;
    } cases[] = {
        {CONFIRM_PLAY_MOVIE, 99, {MENU_EXTRAS}, nullptr, {"play movie", "release+hold", "pacing reset", "audio resumed"},
         [] { EXPECT_EQ(g_fe.menu_open, 0); }},
        {CONFIRM_PLAY_MOVIE, 99, {MENU_EXTRAS}, [] { g_load_ok = false; }, {"play movie"},
         [] { EXPECT_EQ(g_fe.menu_open, 1); }},
        {CONFIRM_EXIT, 0, {MENU_PAUSED}, [] {}, {"quit"},
         [] { EXPECT_EQ(g_fe.quit_requested, 1); }},
        {CONFIRM_MAIN_MENU, 0, {MENU_PAUSED}, [] { g_fe.settings.autosave_menu = 0; }, {"stop game"},
         [] {
             EXPECT_EQ(g_ui.menu.depth, 1);
             EXPECT_EQ(g_ui.menu.stack[0], MENU_MAIN);
             EXPECT_EQ(g_fe.menu_open, 1);
         }},
        {CONFIRM_RESTART, 0, {MENU_PAUSED}, nullptr, {"start game", "release+hold", "pacing reset", "audio resumed"},
         [] { EXPECT_EQ(g_fe.menu_open, 0); }},
        {CONFIRM_NEW_GAME, 0, {MENU_MAIN}, nullptr, {"start game", "release+hold", "pacing reset", "audio resumed"},
         [] { EXPECT_EQ(g_fe.menu_open, 0); }},
        {CONFIRM_LOAD_SLOT, 3, {MENU_PAUSED, MENU_LOAD_STATE}, nullptr,
         {"load slot 3", "release+hold", "pacing reset", "audio resumed"},
         [] {
             EXPECT_EQ(g_fe.quick_slot, 3);
             EXPECT_EQ(g_fe.menu_open, 0);
         }},
        {CONFIRM_LOAD_SLOT, 0, {MENU_MAIN}, nullptr, {"load slot 0", "release+hold", "pacing reset", "audio resumed"},
         [] { EXPECT_EQ(g_fe.quick_slot, 7) << "the autosave never becomes the quick slot"; }},
        {CONFIRM_LOAD_SLOT, 3, {MENU_PAUSED, MENU_LOAD_STATE}, [] { g_load_ok = false; }, {"load slot 3"},
         [] {
             EXPECT_EQ(g_fe.quick_slot, 7);
             EXPECT_EQ(g_fe.menu_open, 1);
             EXPECT_EQ(fe_menu_top(), MENU_LOAD_STATE);
         }},
        {CONFIRM_SAVE_SLOT, 4, {MENU_PAUSED, MENU_SAVE_STATE}, nullptr,
         {"save slot 4", "slots scanned", "release+hold", "pacing reset", "audio resumed"},
         [] {
             EXPECT_EQ(g_fe.quick_slot, 4);
             EXPECT_EQ(g_fe.menu_open, 0) << "saved from Paused: back to the game";
         }},
        {CONFIRM_SAVE_SLOT, 5, {MENU_MAIN, MENU_SAVE_STATE}, nullptr, {"save slot 5", "slots scanned"},
         [] {
             EXPECT_EQ(g_fe.menu_open, 1);
             EXPECT_EQ(fe_menu_top(), MENU_MAIN);
         }},
        {CONFIRM_SAVE_SLOT, 4, {MENU_PAUSED, MENU_SAVE_STATE}, [] { g_load_ok = false; }, {"save slot 4"},
         [] {
             EXPECT_EQ(g_fe.quick_slot, 7) << "a failed save does not become the quick slot";
             EXPECT_EQ(g_fe.menu_open, 1);
             EXPECT_EQ(fe_menu_top(), MENU_SAVE_STATE) << "a failed save keeps its page open";
         }},
        {CONFIRM_RESET_SETTINGS, 0, {MENU_DISPLAY}, nullptr, {"restore settings"},
         [] { EXPECT_STREQ(g_ui.current_toast.text, "All settings restored"); }},
        {CONFIRM_RESET_CONTROLS, 0, {MENU_CONTROLS}, nullptr, {"restore controls"},
         [] { EXPECT_STREQ(g_ui.current_toast.text, "Default controls restored"); }},
        {CONFIRM_DELETE_SLOT, 6, {MENU_LOAD_STATE}, [&] {
             g_slot_file = tmp.file("slot6.state");
             orb_test::write_file(g_slot_file, {1, 2, 3});
         },
         {"slots marked"}, [&] { EXPECT_FALSE(fe_is_file(tmp.file("slot6.state").c_str())); }},
        {CONFIRM_SWITCH_ROM, 0, {MENU_PAUSED, MENU_ROM_SELECTION}, [] { g_fe.settings.autosave_menu = 1; },
         {"stop game, autosave", "load rom /data/roms/orbrenn.zip", "save settings"},
         [] {
             EXPECT_STREQ(g_ui.current_toast.text, "ROM ready: orbrenn.zip");
             EXPECT_EQ(g_ui.menu.depth, 1);
             EXPECT_EQ(g_ui.menu.stack[0], MENU_MAIN);
         }},
        {CONFIRM_SWITCH_ROM, 0, {MENU_PAUSED, MENU_ROM_SELECTION}, [] { g_load_ok = false; },
         {"stop game", "load rom /data/roms/orbrenn.zip"},
         [] {
             // A failed load opens the message screen, with the status text as its body.
             EXPECT_EQ(fe_menu_top(), MENU_MESSAGE);
             EXPECT_STREQ(g_ui.message.title, "ROM not usable");
             EXPECT_STREQ(g_ui.message.text, "CRC mismatch in u4");
         }},
        {CONFIRM_SWITCH_VERSION, 2, {MENU_PAUSED, MENU_SELECT_VERSION}, [] {
             g_ui.menu.selection[MENU_MAIN] = 5;
             g_ui.menu.scroll[MENU_MAIN] = 2;
         },
         {"stop game", "switch version 2"},
         [] {
             EXPECT_EQ(g_ui.menu.depth, 1);
             EXPECT_EQ(g_ui.menu.stack[0], MENU_MAIN);
             EXPECT_EQ(g_ui.menu.selection[MENU_MAIN], 0);
             EXPECT_EQ(g_ui.menu.scroll[MENU_MAIN], 0);
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("confirmation type " + std::to_string(k.type));
        fe_state_clear();
        g_fe.running = 1;
        // 7 is a sentinel quick slot, so the cases can tell whether a load or save changed it.
        g_fe.quick_slot = 7;
        g_load_ok = true;
        fe_open_menu(k.screens[0]);
        for (size_t i = 1; i < k.screens.size(); i++) fe_push_menu(k.screens[i]);
        if (k.setup) k.setup();
        fe_show_confirm(k.type, k.value, "Sure?");
        g_calls.clear();
        testing::internal::CaptureStderr();
        // left selects "Yes" and activate confirms it in the same frame.
        frame([](menu_nav& n) { n.left = 1; n.activate = 1; });  // "Yes"
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_calls, k.calls);
        if (k.check) k.check();
    }
}

TEST_F(UiMenu, WrappedTextBreaksAtSpacesAndSlashes) {
    const int size = 22, step = 30;
    // The room is exactly "aaaa aaaa", so "aaaa aaaa/aaaa" cannot fit on one line and the break
    // comes before the slash.
    const int max = fe_text_width("aaaa aaaa", size);
    const char* text = "aaaa aaaa/aaaa aaaa\n\n  bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    // Expected lines: broken before the slash, the slash starting the next
    // line, leading spaces skipped, an empty line kept, and a word without a
    // break cut byte by byte.
    std::vector<std::string> lines = {"aaaa aaaa", "/aaaa", "aaaa", ""};
    std::string rest(36, 'b');
    while (!rest.empty()) {
        size_t n = rest.size();
        while (n > 1 && fe_text_width(rest.substr(0, n).c_str(), size) > max) n--;
        lines.push_back(rest.substr(0, n));
        rest = rest.substr(n);
    }
    ASSERT_GT(fe_text_width("/aaaa aaaa", size), max);
    ASSERT_GE(lines.size(), 6u);

    fe_ui_begin_frame(c_->renderer());
    int end = fe_draw_wrapped_text(text, 20, 10, max, size, step, 0xFFFFFFFFu, FE_ALIGN_LEFT);
    // The return value is the y below the last line: the start y plus one step per line, the empty
    // line included.
    EXPECT_EQ(end, 10 + (int)lines.size() * step);

    canvas expected(1280, 760);
    fe_free_font_atlas();
    // The atlas texture belongs to one renderer, so it is made again for the reference canvas and
    // made once more for c_ afterwards.
    ASSERT_TRUE(fe_init_font_atlas(expected.renderer()));
    for (size_t i = 0; i < lines.size(); i++)
        fe_draw_text(expected.renderer(), lines[i].c_str(), 20, 10 + (int)i * step, size, 0xFFFFFFFFu, 0);
    int differ = 0;
    for (int y = 0; y < 400; y++)
        for (int x = 0; x < 300; x++) differ += expected.at(x, y) != c_->at(x, y);
    EXPECT_EQ(differ, 0);
    fe_free_font_atlas();
    ASSERT_TRUE(fe_init_font_atlas(c_->renderer()));

    // Every line keeps at least one byte, however narrow the room.
    EXPECT_EQ(fe_draw_wrapped_text("abc", 0, 0, 1, size, step, 0xFFFFFFFFu, 0), 3 * step);
    EXPECT_EQ(fe_draw_wrapped_text("", 0, 7, 100, size, step, 0xFFFFFFFFu, 0), 7);
    EXPECT_EQ(fe_draw_wrapped_text("   ", 0, 7, 100, size, step, 0xFFFFFFFFu, 0), 7);
    // A line is at most 255 bytes.
    std::string longest(600, 'z');
    // 600 bytes at 255 per line give 255 + 255 + 90 bytes, three lines.
    EXPECT_EQ(fe_draw_wrapped_text(longest.c_str(), 0, 0, 100000, size, step, 0xFFFFFFFFu, 0), 3 * step);

    // A word without a break, or a line over 255 bytes, is cut between
    // characters, never inside one: every line decodes whole.
    static std::vector<std::string>* seen = nullptr;
    std::vector<std::string> lines_seen;
    seen = &lines_seen;
    fe_set_text_observer([](const char* t, int, int, int, int) { seen->push_back(t); });
    std::string accents, joined;
    for (int i = 0; i < 200; i++) accents += "\xC3\xA9";  // "é"
    // Narrow room breaks after every three 'é'. With unlimited room, the 255-byte limit would
    // split a two-byte character, so the line must stop at 254 bytes instead.
    for (int max_width : {fe_text_width("\xC3\xA9\xC3\xA9\xC3\xA9", size), 100000}) {
        lines_seen.clear();
        fe_draw_wrapped_text(accents.c_str(), 0, 0, max_width, size, step, 0xFFFFFFFFu, 0);
        joined.clear();
        for (const std::string& l : lines_seen) {
            EXPECT_EQ(l.size() % 2, 0u) << l;
            joined += l;
        }
        // Rejoined, the lines must give back the exact input bytes: nothing lost or duplicated at
        // a cut.
        EXPECT_EQ(joined, accents);
    }
    fe_set_text_observer(nullptr);
}

TEST(UiBindingName, Names) {
    struct {
        int value;
        const char* name;
    } cases[] = {{-1, "-"},          {-5, "-"},          {0, "A"},           {3, "Y"},
                 {4, "Back"},        {9, "LB"},          {11, "D-Up"},       {14, "D-Right"},
                 {20, "Touchpad"},   {21, "Button 21"},  {99, "Button 99"},  {100, "leftx-"},
                 {101, "leftx+"},    {103, "lefty+"},    {108, "lefttrigger-"}, {111, "righttrigger+"},
                 {112, "axis-"},     {1001, "axis+"}};
    char out[48];
    for (const auto& c : cases) {
        fe_binding_name(c.value, out);
        EXPECT_STREQ(out, c.name) << c.value;
    }
}

}  // namespace
