// settings.ini: the store, the text format, the settings record with its
// defaults and limits, per-version keys and the restores.
#include "frontend/bindings.h"
#include "frontend/files.h"
#include "frontend/hotkeys.h"
#include "frontend/ini.h"
#include "frontend/settings.h"
#include "frontend/state.h"
#include "frontend/ui/menu.h"
#include "tests/frontend/support/big_file.h"
#include "tests/frontend/support/fake_game.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using fe_test::read_text;
using fe_test::write_text;
using orb_test::temp_dir;

namespace {

const char* const header = "# Settings written by the frontend. Safe to edit while the game is closed.\n";

std::string format_of(const std::string& text) {
    ini_store s{};
    fe_ini_parse(&s, text.data(), text.size());
    std::string out = fe_ini_format(&s);
    fe_ini_free(&s);
    return out;
}

// The order of the section headers in a settings text.
std::string sections_of(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while ((pos = text.find("\n[", pos)) != std::string::npos) {
        size_t end = text.find(']', pos);
        out += text.substr(pos + 1, end - pos) + " ";
        pos = end;
    }
    return out;
}

class Settings : public testing::Test {
protected:
    void SetUp() override {
        fe_test::make_fake_app(&fake, 3);
        path = dir.file("settings.ini");
    }
    void TearDown() override {
        fe_test_file_faults = {};
        fe_state_clear();
    }
    // Start-up with an app record: defaults, then the file.
    void start(int version = 0) {
        fe_test::prepare_state(&fake.app, nullptr, version, path);
        fe_read_settings();
    }
    void start_single() {
        fe_test::prepare_state(nullptr, &fake.descriptors[0], 0, path);
        fe_read_settings();
    }
    temp_dir dir;
    std::string path;
    fe_test::fake_app fake;
};

}  // namespace

TEST(Ini, ParseRules) {
    const std::string text =
        "top = before any section\n"
        "# comment = no\n"
        "  ; also = no\n"
        "[display]\r\n"
        "  window_scale\t=  4  \r\n"
        "no equals sign here\n"
        "[broken\n"                       // no "]": skipped, the section stays
        "kept = display\n"
        "eq = a=b=c\n"                    // everything after the first "="
        "trail = 5 ; x\n"                 // no trailing comments
        "quoted = \"q\"\n"
        "empty =\n"
        "[" + std::string(60, 's') + "]\n" +  // a section is cut to 47 characters
        std::string(70, 'k') + " = long key\n"
        "[display]\n"
        "window_scale = 5\n";            // the same key again: replaced in place
    ini_store s{};
    fe_ini_parse(&s, text.data(), text.size());
    EXPECT_STREQ(fe_ini_get(&s, "", "top"), "before any section");
    EXPECT_EQ(fe_ini_get(&s, "", "# comment"), nullptr);
    EXPECT_EQ(fe_ini_get(&s, "", "; also"), nullptr);
    EXPECT_STREQ(fe_ini_get(&s, "display", "window_scale"), "5");
    EXPECT_STREQ(fe_ini_get(&s, "display", "kept"), "display");
    EXPECT_STREQ(fe_ini_get(&s, "display", "eq"), "a=b=c");
    EXPECT_STREQ(fe_ini_get(&s, "display", "trail"), "5 ; x");
    EXPECT_STREQ(fe_ini_get(&s, "display", "quoted"), "\"q\"");
    EXPECT_STREQ(fe_ini_get(&s, "display", "empty"), "");
    EXPECT_STREQ(fe_ini_get(&s, std::string(47, 's').c_str(), std::string(63, 'k').c_str()), "long key");
    EXPECT_EQ(fe_ini_get(&s, "Display", "window_scale"), nullptr);  // case-sensitive
    EXPECT_EQ(s.count, 8);
    EXPECT_STREQ(s.entries[1].key, "window_scale");  // kept its first place

    // Numbers: base 0, default when missing, empty or not a number,
    // saturated beyond 32 bits.
    const std::string nums =
        "[n]\nhex = 0x20\noct = 010\ndec = -7\nabc = abc\nempty =\nsp = 12abc\nbig = 99999999999\n"
        "small = -99999999999\nwrap = 0x100000005\n";
    fe_ini_parse(&s, nums.data(), nums.size());
    EXPECT_EQ(fe_ini_get_int(&s, "n", "hex", 1), 32);
    EXPECT_EQ(fe_ini_get_int(&s, "n", "oct", 1), 8);
    EXPECT_EQ(fe_ini_get_int(&s, "n", "dec", 1), -7);
    EXPECT_EQ(fe_ini_get_int(&s, "n", "abc", 100), 100);
    EXPECT_EQ(fe_ini_get_int(&s, "n", "empty", 80), 80);
    EXPECT_EQ(fe_ini_get_int(&s, "n", "sp", 0), 12);
    EXPECT_EQ(fe_ini_get_int(&s, "n", "missing", 3), 3);
    EXPECT_EQ(fe_ini_get_int(&s, "n", "big", 0), INT32_MAX);
    EXPECT_EQ(fe_ini_get_int(&s, "n", "small", 0), INT32_MIN);
    EXPECT_EQ(fe_ini_get_int(&s, "n", "wrap", 0), INT32_MAX);  // not 5
    fe_ini_free(&s);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.entries, nullptr);
}

TEST(Ini, SetGrowsKeepsOrderAndRefusesLineBreaks) {
    ini_store s{};
    for (int i = 0; i < 200; i++) {
        char key[16];
        std::snprintf(key, sizeof key, "k%d", i);
        ASSERT_TRUE(fe_ini_set_int(&s, i % 2 ? "odd" : "even", key, i));
    }
    EXPECT_EQ(s.count, 200);
    EXPECT_GE(s.capacity, 200);
    EXPECT_EQ(fe_ini_get_int(&s, "odd", "k199", 0), 199);
    ASSERT_TRUE(fe_ini_set(&s, "even", "k0", "changed"));
    EXPECT_STREQ(s.entries[0].value, "changed");
    EXPECT_EQ(s.count, 200);
    // Texts are cut to the field widths.
    ASSERT_TRUE(fe_ini_set(&s, "v", "long", std::string(3000, 'v').c_str()));
    EXPECT_EQ(std::strlen(fe_ini_get(&s, "v", "long")), 2047u);
    // A line break would add lines to the file: refused, the old value stays.
    EXPECT_FALSE(fe_ini_set(&s, "even", "k0", "x\n[evil]\nk = v"));
    EXPECT_FALSE(fe_ini_set(&s, "even", "k0", "x\rk = v"));
    EXPECT_FALSE(fe_ini_set(&s, "new\n", "k", "v"));
    EXPECT_FALSE(fe_ini_set(&s, "even", "k\n", "v"));
    EXPECT_STREQ(fe_ini_get(&s, "even", "k0"), "changed");
    EXPECT_EQ(s.count, 201);
    // Sections are written in the order of their first entry, keys in store order.
    std::string text = fe_ini_format(&s);
    EXPECT_EQ(text.find(header), 0u);
    EXPECT_LT(text.find("\n[even]\nk0 = changed\nk2 = 2\n"), text.find("\n[odd]\nk1 = 1\n"));
    EXPECT_LT(text.find("\n[odd]\n"), text.find("\n[v]\n"));
    fe_ini_free(&s);
}

TEST(Ini, FormatIsStableAndKeysBeforeSectionsGoUnderEmptyHeader) {
    const std::string text = "lonely = 1\n[a]\nx = 1\n[b]\ny = 2\n[a]\nz = 3\n[]\nmore = 4\n";
    std::string once = format_of(text);
    EXPECT_EQ(once, std::string(header) + "\n[]\nlonely = 1\nmore = 4\n\n[a]\nx = 1\nz = 3\n\n[b]\ny = 2\n");
    EXPECT_EQ(format_of(once), once);
}

// One file adds at most FE_INI_FILE_MAX_ENTRIES entries: later new keys
// are ignored and counted, later values of keys it holds still apply.
// Each file has its own allowance, and sets by the frontend are not
// limited. Lookups stay right through the index, also after a caller
// empties the store by its count.
TEST(Ini, OneFileAddsAtMostTheLimit) {
    const int limit = FE_INI_FILE_MAX_ENTRIES;
    std::string text;
    for (int i = 0; i < limit + 300; i++) {
        if (i % 100 == 0) text += "[s" + std::to_string(i / 100) + "]\n";
        text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    text += "[s0]\nk0 = again\n";  // a key the file holds: replaced
    ini_store s{};
    EXPECT_EQ(fe_ini_parse(&s, text.data(), text.size()), 300);
    EXPECT_EQ(s.count, limit);
    EXPECT_STREQ(fe_ini_get(&s, "s0", "k0"), "again");
    const std::string last = std::to_string(limit - 1), first_out = std::to_string(limit);
    EXPECT_STREQ(fe_ini_get(&s, ("s" + std::to_string((limit - 1) / 100)).c_str(), ("k" + last).c_str()),
                 last.c_str());
    EXPECT_EQ(fe_ini_get(&s, ("s" + std::to_string(limit / 100)).c_str(), ("k" + first_out).c_str()), nullptr);
    for (int i = 0; i < limit; i += 7)
        ASSERT_EQ(fe_ini_get_int(&s, ("s" + std::to_string(i / 100)).c_str(), ("k" + std::to_string(i)).c_str(), -1),
                  i ? i : -1);  // k0 holds "again"
    // Another file, and the frontend's own sets, still add entries.
    const std::string more = "[more]\na = 1\nb = 2\n";
    EXPECT_EQ(fe_ini_parse(&s, more.data(), more.size()), 0);
    EXPECT_TRUE(fe_ini_set(&s, "display", "window_scale", "4"));
    EXPECT_EQ(s.count, limit + 3);
    EXPECT_STREQ(fe_ini_get(&s, "more", "b"), "2");
    EXPECT_STREQ(fe_ini_get(&s, "display", "window_scale"), "4");
    // Emptied by its count and filled again: the old entries are gone.
    s.count = 0;
    EXPECT_EQ(fe_ini_parse(&s, more.data(), more.size()), 0);
    EXPECT_EQ(s.count, 2);
    EXPECT_STREQ(fe_ini_get(&s, "more", "a"), "1");
    EXPECT_EQ(fe_ini_get(&s, "s0", "k0"), nullptr);
    EXPECT_EQ(fe_ini_get(&s, "display", "window_scale"), nullptr);
    fe_ini_free(&s);
    EXPECT_EQ(s.index, nullptr);
}

TEST_F(Settings, DefaultsWithoutAFile) {
    unsetenv("SteamDeck");
    unsetenv("STEAM_DECK");
    start();
    const frontend_settings& s = g_fe.settings;
    EXPECT_EQ(s.fullscreen, 0);
    EXPECT_EQ(s.window_scale, 3);
    EXPECT_EQ(s.vsync, 1);
    EXPECT_EQ(s.mask_strength, 30);
    EXPECT_EQ(s.brightness, 100);
    EXPECT_EQ(s.gamma, 100);
    EXPECT_EQ(s.border, 1);
    EXPECT_EQ(s.rotation, 3);  // the descriptor's
    EXPECT_EQ(s.volume, 80);
    EXPECT_EQ(s.latency_ms, 64);
    EXPECT_STREQ(s.device, "");
    EXPECT_EQ(s.accent, 6);  // several versions
    EXPECT_EQ(s.autosave_exit, 1);
    EXPECT_EQ(s.autosave_menu, 1);
    EXPECT_EQ(s.pause_on_focus_loss, 1);
    EXPECT_EQ(s.rewind, 0);
    EXPECT_EQ(s.rewind_mb, 64);
    EXPECT_EQ(s.deadzone, 30);
    EXPECT_EQ(s.menu_combo, 0);
    for (int p = 0; p < 4; p++) EXPECT_EQ(s.controller_of_player[p], p);
    EXPECT_EQ(s.dip_words[0], 0xFFFE);  // row default 2 within mask 3
    EXPECT_EQ(s.dip_words[1], 0xFFFF);
    const int anchors[FE_GADGET_COUNT] = {1, 0, 3, 2, 0, 4, 5, 2, 0, 4, 5};
    for (int i = 0; i < FE_GADGET_COUNT; i++) {
        EXPECT_EQ(s.gadgets[i].enabled, 0);
        EXPECT_EQ(s.gadgets[i].anchor, anchors[i]) << i;
        EXPECT_EQ(s.gadgets[i].size, 1);
    }
    EXPECT_EQ(g_fe.quick_slot, 1);
    EXPECT_EQ(g_fe.input_bindings[1].key1, 34);
    EXPECT_EQ(g_fe.input_bindings[1].key2, 35);
    EXPECT_EQ(g_fe.input_bindings[1].pad, 4);
    binding defaults[FE_HOTKEY_COUNT];
    fe_hotkey_defaults(defaults);
    EXPECT_EQ(std::memcmp(g_fe.hotkeys, defaults, sizeof defaults), 0);

    start_single();
    EXPECT_EQ(g_fe.settings.accent, 0);  // one version
    setenv("STEAM_DECK", "", 1);         // any value, even empty
    start();
    EXPECT_EQ(g_fe.settings.fullscreen, 1);
    unsetenv("STEAM_DECK");
}

TEST_F(Settings, ValuesAndClampsFromTheFile) {
    write_text(path,
               "[display]\nwindow_scale = 12\ngamma = 20\nbrightness = abc\nfullscreen = 5\npacing = 7\n"
               "mask = -3\nrotation = 9\nscanlines = 99999999999\n"
               "[audio]\nlatency_ms = 0x20\nvolume =\ndevice = " + std::string(300, 'd') + "\n"
               "[ui]\nslot = 11\naccent = 010\nrewind = 1\nrewind_mb = 4\n"
               "[input]\ndeadzone = 95\nmenu_combo = -1\np2_controller = -1\np3_controller = 17\n"
               "[gameplay.alpha]\ndsw1 = 0x1FFFF\n");
    start();
    const frontend_settings& s = g_fe.settings;
    EXPECT_EQ(s.window_scale, 8);
    EXPECT_EQ(s.gamma, 50);
    EXPECT_EQ(s.brightness, 100);
    EXPECT_EQ(s.fullscreen, 5);  // no clamp
    EXPECT_EQ(s.pacing, 1);      // picks one of two labels
    EXPECT_EQ(s.mask, 0);
    EXPECT_EQ(s.rotation, 3);
    EXPECT_EQ(s.scanlines, 100);
    EXPECT_EQ(s.latency_ms, 32);
    EXPECT_EQ(s.volume, 80);
    EXPECT_EQ(std::strlen(s.device), 255u);
    EXPECT_EQ(g_fe.quick_slot, 1);
    EXPECT_EQ(s.accent, 6);  // octal 010 = 8, clamped
    EXPECT_EQ(s.rewind, 1);  // the fake game supports rewind
    EXPECT_EQ(s.rewind_mb, 16);
    EXPECT_EQ(s.deadzone, 90);
    EXPECT_EQ(s.menu_combo, 0);
    EXPECT_EQ(s.controller_of_player[1], -1);
    EXPECT_EQ(s.controller_of_player[2], 17);  // no clamp
    EXPECT_EQ(s.dip_words[0], 0xFFFF);

    // Written back as read (fullscreen 5 stays 5).
    ASSERT_TRUE(fe_save_settings());
    std::string text = read_text(path);
    EXPECT_NE(text.find("\nfullscreen = 5\n"), std::string::npos);
    EXPECT_NE(text.find("\ndsw1 = 0xFFFF\n"), std::string::npos);
    EXPECT_NE(text.find("\nslot = 1\n"), std::string::npos);

    write_text(path, "[gameplay.alpha]\ndsw1 = 010\n[ui]\nslot = 10\nrewind = 1\n");
    fe_test::prepare_state(&fake.app, nullptr, 0, path);
    g_fe.feature_on[FE_FEATURE_REWIND] = 0;  // e.g. no save states, or the profile turned it off
    fe_read_settings();
    EXPECT_EQ(g_fe.settings.dip_words[0], 8);
    EXPECT_EQ(g_fe.quick_slot, 10);
    EXPECT_EQ(g_fe.settings.rewind, 0);  // forced off
}

TEST_F(Settings, PartialBindingAndGadgetValues) {
    write_text(path,
               "[input]\nfire = 1,2\ncoin = 7, 8,-1\n"
               "[hotkeys]\nmenu = 10,11,12\npause = 1,2,3,4\nreset = 1 ,2,3\nscreenshot = 99999999999,1,1\n"
               "[gadgets]\nfps = 1,2\nframe_time = 1,x,2\ninput_display = 1,9,-4,-400,300\nscore = 1,5,2,8,16\n"
               "stage = junk\n");
    start();
    EXPECT_EQ(g_fe.input_bindings[0].key1, 29);  // two numbers: the default stays
    EXPECT_EQ(g_fe.input_bindings[0].pad, 0);
    EXPECT_EQ(g_fe.input_bindings[1].key1, 7);
    EXPECT_EQ(g_fe.input_bindings[1].key2, 8);
    EXPECT_EQ(g_fe.input_bindings[1].pad, -1);
    EXPECT_EQ(g_fe.hotkeys[FE_HOTKEY_MENU].pad, 12);
    EXPECT_EQ(g_fe.hotkeys[FE_HOTKEY_PAUSE].key1, 1);  // extra text after three numbers is ignored
    EXPECT_EQ(g_fe.hotkeys[FE_HOTKEY_RESET].key1, 60);  // "1 ,2": the comma must follow the number
    EXPECT_EQ(g_fe.hotkeys[FE_HOTKEY_SCREENSHOT].key1, 69);  // out of range: no parse
    const gadget_settings* g = g_fe.settings.gadgets;
    EXPECT_EQ(g[0].enabled, 1);
    EXPECT_EQ(g[0].anchor, 2);
    EXPECT_EQ(g[0].size, 1);
    EXPECT_EQ(g[1].enabled, 1);
    EXPECT_EQ(g[1].anchor, 0);  // stopped at "x"
    EXPECT_EQ(g[2].anchor, 5);  // label indexes are clamped
    EXPECT_EQ(g[2].size, 0);
    EXPECT_EQ(g[2].offset_x, -400);
    EXPECT_EQ(g[2].offset_y, 300);
    EXPECT_EQ(g[3].anchor, 5);
    EXPECT_EQ(g[3].size, 2);
    EXPECT_EQ(g[3].offset_y, 16);
    EXPECT_EQ(g[4].enabled, 0);
    EXPECT_EQ(g[4].anchor, 0);

    struct {
        const char* text;
        int count;
    } lists[] = {{"1,2,3", 3}, {" -1, +2,\t3", 3}, {"1,,3", 1}, {"", 0}, {"2147483647,-2147483648", 2},
                 {"2147483648", 0}, {"5x", 1}};
    for (const auto& c : lists) {
        int32_t v[3];
        EXPECT_EQ(fe_parse_ints(c.text, ',', v, 3), c.count) << c.text;
    }
}

TEST_F(Settings, UnknownEntriesStayInPlaceAndTwoSavesAreIdentical) {
    const std::string original =
        "# my notes\n"
        "orphan = kept\n"
        "[custom]\nmine = 1\n"
        "[display]\nwindow_scale = 2\nfuture_option = yes\n";
    write_text(path, original);
    start();
    EXPECT_EQ(g_fe.settings.window_scale, 2);
    ASSERT_TRUE(fe_save_settings());
    std::string first = read_text(path);
    ASSERT_TRUE(fe_save_settings());
    EXPECT_EQ(read_text(path), first);
    EXPECT_FALSE(fe_is_file((path + ".tmp").c_str()));

    EXPECT_EQ(first.find(header), 0u);
    EXPECT_EQ(first.find("# my notes"), std::string::npos);  // comments are not kept
    // The old sections first, in their order, with their keys in place.
    EXPECT_EQ(first.find(std::string(header) + "\n[]\norphan = kept\n\n[custom]\nmine = 1\n\n[display]\n"
                                               "window_scale = 2\nfuture_option = yes\nfullscreen = 0\n"),
              0u);
    EXPECT_EQ(sections_of(first), "[] [custom] [display] [paths] [ui] [audio] [input] [hotkeys] "
                                  "[gameplay.alpha] [gadgets] ");
}

TEST_F(Settings, NewFileSectionOrder) {
    start();
    ASSERT_TRUE(fe_save_settings());
    std::string several = read_text(path);
    EXPECT_EQ(sections_of(several),
              "[paths] [ui] [display] [audio] [input] [hotkeys] [gameplay.alpha] [gadgets] ");
    EXPECT_NE(several.find("\n[paths]\nrom_alpha = \nrom_beta = \nrom_gamma = \nbrowse_dir = \n"),
              std::string::npos);
    EXPECT_NE(several.find("\n[ui]\nversion = alpha\nlast_played_alpha = 0\n"), std::string::npos);
    EXPECT_NE(several.find("\nfire = 29,-1,0\ncoin = 34,35,4\n"), std::string::npos);
    EXPECT_NE(several.find("\n[hotkeys]\nmenu = 41,-1,-1\n"), std::string::npos);
    EXPECT_NE(several.find("\npause = 72,19,-1\n"), std::string::npos);
    EXPECT_NE(several.find("\n[gameplay.alpha]\ndsw1 = 0xFFFE\n"), std::string::npos);
    EXPECT_NE(several.find("\n[gadgets]\nfps = 0,1,1,0,0\nframe_time = 0,0,1,0,0\ninput_display = 0,3,1,0,0\n"
                           "score = 0,2,1,0,0\nstage = 0,0,1,0,0\n"),
              std::string::npos);

    std::remove(path.c_str());
    start_single();
    ASSERT_TRUE(fe_save_settings());
    std::string single = read_text(path);
    EXPECT_EQ(sections_of(single), "[paths] [display] [audio] [ui] [input] [hotkeys] [gameplay] [gadgets] ");
    EXPECT_NE(single.find("\n[paths]\nrom = \nbrowse_dir = \n"), std::string::npos);
    EXPECT_EQ(single.find("version"), std::string::npos);
}

TEST_F(Settings, PathsAndTimesPerVersion) {
    write_text(path,
               "[paths]\nrom_alpha = /roms/a.zip\nrom_beta = /roms/b.zip\nbrowse_dir = /roms\n"
               "[ui]\nlast_played_beta = 1700000000123\nlast_played_gamma = junk\n");
    start(1);
    EXPECT_STREQ(g_fe.rom_paths[0], "/roms/a.zip");
    EXPECT_STREQ(g_fe.current_rom_path, "/roms/b.zip");
    EXPECT_STREQ(g_fe.browse_dir, "/roms");
    EXPECT_EQ(g_fe.last_played[1], 1700000000123LL);
    EXPECT_EQ(g_fe.last_played[2], 0);
    // The current path goes to the current version's key.
    std::snprintf(g_fe.current_rom_path, FE_PATH_MAX, "/new/b.zip");
    ASSERT_TRUE(fe_save_settings());
    std::string text = read_text(path);
    EXPECT_NE(text.find("rom_beta = /new/b.zip\n"), std::string::npos);
    EXPECT_NE(text.find("version = beta\n"), std::string::npos);
    EXPECT_NE(text.find("last_played_beta = 1700000000123\n"), std::string::npos);

    // A path holding a line break could add lines to the file: it is not
    // stored, the old value stays.
    std::snprintf(g_fe.current_rom_path, FE_PATH_MAX, "/x.zip\n[paths]\nrom_alpha = /evil.zip");
    std::snprintf(g_fe.browse_dir, FE_PATH_MAX, "/dir\r\nk = v");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(fe_save_settings());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("rom_beta not stored"), std::string::npos);
    text = read_text(path);
    EXPECT_EQ(text.find("evil"), std::string::npos);
    EXPECT_EQ(text.find("k = v"), std::string::npos);
    EXPECT_NE(text.find("rom_beta = /new/b.zip\n"), std::string::npos);
    EXPECT_NE(text.find("browse_dir = /roms\n"), std::string::npos);

    // One version: [paths] rom.
    write_text(path, "[paths]\nrom = /single.zip\nrom_alpha = /other.zip\n");
    start_single();
    EXPECT_STREQ(g_fe.current_rom_path, "/single.zip");
}

TEST_F(Settings, VersionFromFileAndSwitch) {
    write_text(path, "[ui]\nversion = gamma\n");
    fe_test::prepare_state(&fake.app, nullptr, 0, path);
    EXPECT_EQ(fe_settings_version_from_file(path.c_str()), 2);
    write_text(path, "[ui]\nversion = GAMMA\n");
    EXPECT_EQ(fe_settings_version_from_file(path.c_str()), -1);
    EXPECT_EQ(fe_settings_version_from_file(dir.file("missing.ini").c_str()), -1);
    EXPECT_EQ(g_fe.ini.count, 0);  // the kept store is not touched

    // Beta has its own inputs and gadgets.
    std::vector<input_def> beta_inputs = {{"b_fire", "Fire", 1, 0x1, 4, -1, 1, 0}};
    std::vector<info_gadget_def> beta_gadgets = {{"lives", "Lives", fake.gadgets[0].format}};
    fake.descriptors[1].inputs = beta_inputs.data();
    fake.descriptors[1].input_count = 1;
    fake.descriptors[1].info_gadgets = beta_gadgets.data();
    fake.descriptors[1].info_gadget_count = 1;
    write_text(path,
               "[input]\nfire = 1,1,1\nb_fire = 5,6,7\n"
               "[gameplay.alpha]\ndsw1 = 0x1234\n[gameplay.beta]\ndsw1 = 0x00AB\n"
               "[gadgets]\nscore = 1,4,2,0,0\nlives = 1,3\n");
    start(0);
    EXPECT_EQ(g_fe.settings.dip_words[0], 0x1234);
    EXPECT_EQ(g_fe.input_bindings[0].key1, 1);
    g_fe.settings.gadgets[FE_GADGET_FPS].enabled = 1;
    g_fe.settings.volume = 33;
    g_fe.hotkeys[FE_HOTKEY_MENU].key1 = 7;
    ASSERT_TRUE(fe_save_settings());

    // The switch: a fresh copy of the new descriptor, then its keys.
    g_fe.version_index = 1;
    g_fe.desc = fake.descriptors[1];
    fe_settings_load_version();
    EXPECT_EQ(g_fe.settings.dip_words[0], 0x00AB);
    EXPECT_EQ(g_fe.input_bindings[0].key1, 5);
    EXPECT_EQ(g_fe.input_bindings[0].pad, 7);
    EXPECT_EQ(g_fe.settings.gadgets[3].enabled, 1);  // "lives"
    EXPECT_EQ(g_fe.settings.gadgets[3].anchor, 3);
    EXPECT_EQ(g_fe.settings.gadgets[4].enabled, 0);  // back to the defaults
    EXPECT_EQ(g_fe.settings.gadgets[4].anchor, 0);
    // Everything else stays.
    EXPECT_EQ(g_fe.settings.gadgets[FE_GADGET_FPS].enabled, 1);
    EXPECT_EQ(g_fe.settings.volume, 33);
    EXPECT_EQ(g_fe.hotkeys[FE_HOTKEY_MENU].key1, 7);
    // A missing DIP key for the new version falls back to the row defaults.
    g_fe.version_index = 2;
    g_fe.desc = fake.descriptors[2];
    fe_settings_load_version();
    EXPECT_EQ(g_fe.settings.dip_words[0], 0xFFFE);
}

TEST_F(Settings, Restores) {
    write_text(path, "[paths]\nrom_alpha = /a.zip\nbrowse_dir = /b\n[ui]\nlast_played_alpha = 5\nslot = 4\n");
    start();
    frontend_settings& s = g_fe.settings;
    s.volume = 10;
    s.brightness = 60;
    s.deadzone = 50;
    s.menu_combo = 2;
    s.controller_of_player[0] = 3;
    s.gadgets[0].enabled = 1;
    s.dip_words[0] = 0;
    g_fe.input_bindings[0] = binding{1, 2, 3};
    g_fe.hotkeys[FE_HOTKEY_PAUSE] = binding{4, 5, 6};

    fe_restore_default_controls();
    EXPECT_EQ(g_fe.input_bindings[0].key1, 29);
    EXPECT_EQ(g_fe.hotkeys[FE_HOTKEY_PAUSE].key2, 19);
    EXPECT_EQ(s.deadzone, 30);
    EXPECT_EQ(s.menu_combo, 0);
    EXPECT_EQ(s.controller_of_player[0], 3);  // stays
    EXPECT_EQ(s.volume, 10);                  // not a control

    g_fe.input_bindings[0] = binding{1, 2, 3};
    fe_restore_all_settings();
    EXPECT_EQ(s.volume, 80);
    EXPECT_EQ(s.brightness, 100);
    EXPECT_EQ(s.controller_of_player[0], 0);
    EXPECT_EQ(s.gadgets[0].enabled, 0);
    EXPECT_EQ(s.dip_words[0], 0xFFFE);
    EXPECT_EQ(g_fe.input_bindings[0].key1, 29);
    // ROM paths, the browser's folder, last-played times and the slot stay.
    EXPECT_STREQ(g_fe.current_rom_path, "/a.zip");
    EXPECT_STREQ(g_fe.browse_dir, "/b");
    EXPECT_EQ(g_fe.last_played[0], 5);
    EXPECT_EQ(g_fe.quick_slot, 4);

    // The Display page's restore takes its group from the defaults.
    frontend_settings d;
    fe_default_settings(&d);
    EXPECT_EQ(d.rotation, 3);
    EXPECT_EQ(d.window_scale, 3);
}

// A settings.ini of 30,000 keys (a damaged or hostile file) is read up to
// the limit, the rest reported in the log and ignored, a known key past
// the limit included; the frontend's own settings are still written.
TEST_F(Settings, OversizedFileIsCappedAndReported) {
    std::string text = "[junk]\n";
    for (int i = 0; i < 30000; i++) text += "key" + std::to_string(i) + " = value\n";
    text += "[display]\nwindow_scale = 5\n";
    write_text(path, text);
    testing::internal::CaptureStderr();
    start();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("settings: " + path + " holds more than " + std::to_string(FE_INI_FILE_MAX_ENTRIES) +
                       " entries; the other " + std::to_string(30001 - FE_INI_FILE_MAX_ENTRIES) + " were ignored"),
              std::string::npos)
        << log;
    EXPECT_EQ(g_fe.ini.count, FE_INI_FILE_MAX_ENTRIES);
    EXPECT_EQ(g_fe.settings.window_scale, 3);
    g_fe.settings.window_scale = 6;
    ASSERT_TRUE(fe_save_settings());
    std::string saved = read_text(path);
    size_t display = saved.find("\n[display]\n");
    ASSERT_NE(display, std::string::npos);
    EXPECT_NE(saved.find("\nwindow_scale = 6\n", display), std::string::npos);
    EXPECT_NE(saved.find("\nkey" + std::to_string(FE_INI_FILE_MAX_ENTRIES - 1) + " = value\n"), std::string::npos);
    EXPECT_EQ(saved.find("\nkey" + std::to_string(FE_INI_FILE_MAX_ENTRIES) + " = value\n"), std::string::npos);
}

// A settings.ini of several GiB cannot be one the frontend wrote or a user
// edited: it is refused by its size before any of it is read, the defaults
// stand, and the file is left as it is for the whole run.
TEST_F(Settings, FileTooLargeToBeSettingsIsNeitherReadNorOverwritten) {
    fe_test::sparse_file(path, 3 * fe_test::GiB, {'[', 'd', 'i', 's', 'p', 'l', 'a', 'y', ']', '\n'});
    const uint64_t before = fe_test::peak_memory();
    EXPECT_EQ(fe_settings_version_from_file(path.c_str()), -1);
    testing::internal::CaptureStderr();
    start();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("settings: " + path + " is larger than a settings file may be (more than 16777216 bytes); "
                       "it is not read, and not overwritten, in this run"),
              std::string::npos)
        << log;
    EXPECT_EQ(g_fe.ini.count, 0);
    EXPECT_EQ(g_fe.settings.window_scale, 3);
    g_fe.settings.window_scale = 6;
    EXPECT_FALSE(fe_save_settings());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ((uint64_t)st.st_size, 3 * fe_test::GiB);
    EXPECT_EQ(read_text(path + ".tmp"), "");
    EXPECT_LT(fe_test::peak_memory() - before, 256ull << 20);
}

// A failed save keeps the old file whole. The log names the reason when
// saving starts failing and when the reason changes, not at every save;
// the player gets one toast naming the true cause; the log says when a save
// works again. The first failure comes from the real create-and-rename
// code: a folder at the temporary name.
TEST_F(Settings, FailedSaveKeepsTheFileAndIsToldOnceWithItsReason) {
    fe_ui_reset();
    start();
    ASSERT_TRUE(fe_save_settings());
    const std::string before = read_text(path);
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
    g_fe.settings.volume = 1;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) EXPECT_FALSE(fe_save_settings());
    fe_show_queued_toast();  // as the main loop does
    EXPECT_STREQ(g_ui.current_toast.text, "Settings could not be saved: settings.ini.tmp is a folder");
    EXPECT_EQ(g_fe.queued_toast_count, 0);
    // A full disk, then a read-only one (injected: the tests run as root).
    ASSERT_EQ(rmdir((path + ".tmp").c_str()), 0);
    for (int error : {ENOSPC, ENOSPC, EROFS}) {
        fe_test_file_faults = {path.c_str(), 0, 0, error, 0};
        EXPECT_FALSE(fe_save_settings());
    }
    fe_test_file_faults = {};
    EXPECT_EQ(g_fe.queued_toast_count, 0);  // told once
    EXPECT_EQ(read_text(path), before);
    EXPECT_TRUE(fe_save_settings());
    EXPECT_TRUE(fe_save_settings());
    const std::string log = testing::internal::GetCapturedStderr();
    auto lines = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(lines("] could not write settings to "), 3u) << log;
    EXPECT_EQ(lines("] could not write settings to " + path + " (settings.ini.tmp is a folder)\n"), 1u) << log;
    EXPECT_EQ(lines("] could not write settings to " + path + " (No space left on device)\n"), 1u) << log;
    EXPECT_EQ(lines("] could not write settings to " + path + " (Read-only file system)\n"), 1u) << log;
    EXPECT_EQ(lines("] Settings could not be saved: "), 1u) << log;
    EXPECT_EQ(lines("] settings saved to " + path + " after earlier failures\n"), 1u) << log;
    EXPECT_NE(read_text(path).find("\nvolume = 1\n"), std::string::npos);
}

// settings.ini is written only when its text would change: a save of what
// the file holds (as it was read, or last written) writes nothing, so an
// unchanged file where nothing may be written is no failure, while a
// changed setting that cannot be written is still told. (Writing is
// refused by injection: the tests run as root.)
TEST_F(Settings, OnlyChangedTextIsWritten) {
    struct file_id {
        ino_t ino;
        timespec mtime;
    };
    auto id = [&] {
        struct stat st{};
        stat(path.c_str(), &st);
        return file_id{st.st_ino, st.st_mtim};
    };
    auto same = [](const file_id& a, const file_id& b) {
        return a.ino == b.ino && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
    };
    auto refused = [&] { fe_test_file_faults = {path.c_str(), 0, 0, EACCES, 0}; };
    fe_ui_reset();
    start();
    ASSERT_TRUE(fe_save_settings());  // no file yet: written
    const std::string text = read_text(path);
    const file_id written = id();
    for (int run = 1; run <= 2; run++) {
        SCOPED_TRACE(run == 1 ? "as written" : "as read at the next start");
        if (run == 2) {
            fe_state_clear();
            start();
        }
        refused();
        EXPECT_TRUE(fe_save_settings());
        EXPECT_TRUE(fe_save_settings());
        fe_test_file_faults = {};
        EXPECT_EQ(g_fe.settings_saves.failing, 0);
        EXPECT_EQ(g_fe.queued_toast_count, 0);
        EXPECT_TRUE(same(id(), written));
        EXPECT_EQ(read_text(path), text);
    }
    // A changed setting that cannot be written is told; once it can, it is.
    g_fe.settings.volume = 1;
    refused();
    EXPECT_FALSE(fe_save_settings());
    fe_test_file_faults = {};
    EXPECT_EQ(g_fe.settings_saves.failing, 1);
    fe_show_queued_toast();
    EXPECT_STREQ(g_ui.current_toast.text, "Settings could not be saved: Permission denied");
    EXPECT_TRUE(fe_save_settings());
    EXPECT_NE(read_text(path).find("\nvolume = 1\n"), std::string::npos);
    // A file edited by hand is written once in the frontend's own form.
    write_text(path, "# mine\n" + read_text(path));
    fe_state_clear();
    start();
    EXPECT_TRUE(fe_save_settings());
    const file_id rewritten = id();
    EXPECT_EQ(read_text(path).rfind(header, 0), 0u);
    EXPECT_TRUE(fe_save_settings());
    EXPECT_TRUE(same(id(), rewritten));
    fe_ui_reset();
}

// A settings.ini that is there but cannot be read is never overwritten in
// that run, so every change made in it is lost: the player is told once,
// when the picture is up, with the reason. That save left undone is no
// failed save.
TEST_F(Settings, UnreadableFileIsToldAtStartUp) {
    const struct {
        const char* what;
        int read_error;  // injected; 0: the folder is real
        const char* toast;
    } cases[] = {
        {"a folder", 0,
         "Settings will not be saved in this run: settings.ini cannot be read (it is a folder, not a file)"},
        {"no permission", EACCES,
         "Settings will not be saved in this run: settings.ini cannot be read (Permission denied)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(path.c_str());
        rmdir(path.c_str());
        if (c.read_error) {
            write_text(path, "[display]\nwindow_scale = 5\n");
        } else {
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        }
        fe_ui_reset();
        fe_test_file_faults = {path.c_str(), c.read_error, 0, 0, 0};
        start();
        fe_test_file_faults = {};
        EXPECT_STREQ(g_ui.current_toast.text, "");  // not yet: nothing can be seen before the picture
        fe_show_queued_toast();
        EXPECT_STREQ(g_ui.current_toast.text, c.toast);
        g_ui.current_toast.text[0] = '\0';
        fe_show_queued_toast();  // told once
        EXPECT_STREQ(g_ui.current_toast.text, "");
        g_fe.settings.volume = 1;
        EXPECT_FALSE(fe_save_settings());
        EXPECT_EQ(g_fe.settings_saves.failing, 0);
        if (c.read_error) {
            EXPECT_EQ(read_text(path), "[display]\nwindow_scale = 5\n");
        }
    }
    rmdir(path.c_str());
    fe_ui_reset();
}
