// The process entry's option and environment variable, the three game
// descriptors with their input tables and info gadgets, and the app record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/adapter.h"
#include "app/app.h"
#include "board/romset.h"

namespace {

// The exact text app_take_options prints to standard output once for each help argument; the help
// test builds its expectation by repeating this string.
const char HELP[] =
    "Korvane Orbrenn Recomp 0.1.0\n"
    "  --interpreter     run the SH-3 program on the interpreter instead of the recompiled code\n";

// Runs app_take_options over the words (argument zero added) with the
// environment variable set as given (null: unset); the arguments left,
// what went to standard output and the choice made.
struct taken {
    // Arguments left after the call, from argument zero up to the count the call returned, in
    // their remaining order.
    std::vector<std::string> args;
    // Everything written to standard output during the call, captured around it.
    std::string out;
    // adapter_interpreter as the call left it; take sets it to 0 beforehand, so any 1 here was set
    // by this call.
    int interpreter;
};

// The words come by value so their own buffers can serve as the writable strings of argv; argv is
// null-terminated like a real one. ORB_INTERPRETER is set or unset before the call and unset again
// afterwards, so no row's value reaches a later test.
taken take(std::vector<std::string> words, const char* env) {
    if (env)
        setenv("ORB_INTERPRETER", env, 1);
    else
        unsetenv("ORB_INTERPRETER");
    // Cleared so that a 1 seen afterwards can only come from this call, not from an earlier row or
    // test.
    adapter_interpreter = 0;
    words.insert(words.begin(), "korvane-orbrenn");
    std::vector<char*> argv;
    // &w[0] gives a writable char* into each string; the strings live in words until take returns,
    // and the kept arguments are copied into t.args before that.
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    const int argc = app_take_options(int(words.size()), argv.data());
    taken t;
    t.out = testing::internal::GetCapturedStdout();
    for (int i = 0; i < argc; i++) t.args.push_back(argv[size_t(i)]);
    // Removing options shifts the rest down and must keep the null terminator at the new argc.
    EXPECT_EQ(argv[size_t(argc)], nullptr);
    t.interpreter = adapter_interpreter;
    unsetenv("ORB_INTERPRETER");
    return t;
}

using args = std::vector<std::string>;

}  // namespace

// Each "--interpreter" is removed wherever it stands and however often it appears; the other words
// keep their order, and nothing is printed.
TEST(ProcessEntry, InterpreterOptionIsTakenOutEveryTime) {
    taken t = take({"--interpreter", "--rom", "a.zip", "--interpreter", "--no-menu"}, nullptr);
    EXPECT_EQ(t.args, (args{"korvane-orbrenn", "--rom", "a.zip", "--no-menu"}));
    EXPECT_EQ(t.interpreter, 1);
    EXPECT_EQ(t.out, "");

    // Only the exact word matches: a longer word or a single-dash spelling stays in the arguments
    // and selects nothing.
    t = take({"--rom", "a.zip", "--interpreters", "-interpreter"}, nullptr);  // near misses stay and select nothing
    EXPECT_EQ(t.args, (args{"korvane-orbrenn", "--rom", "a.zip", "--interpreters", "-interpreter"}));
    EXPECT_EQ(t.interpreter, 0);
}

// Per these rows, unset, empty and any value whose first character is '0' ("0", "00", "0x") leave
// the choice at 0, while any other first character, even a space as in " 0", selects the
// interpreter; with the option present the variable's value no longer matters.
TEST(ProcessEntry, EnvironmentVariableOnlyWithoutTheOption) {
    struct row {
        const char* value;  // null: unset
        bool option;
        int interpreter;
    };
    const row rows[] = {
        {nullptr, false, 0}, {"", false, 0},    {"0", false, 0},  {"0x", false, 0}, {"00", false, 0},
        {"1", false, 1},     {"yes", false, 1}, {"x0", false, 1}, {" 0", false, 1},
        {"0", true, 1},      {"", true, 1},     {nullptr, true, 1},
    };
    for (const row& r : rows) {
        args words = {"--no-menu"};
        if (r.option) words.push_back("--interpreter");
        EXPECT_EQ(take(words, r.value).interpreter, r.interpreter)
            << "ORB_INTERPRETER=" << (r.value ? r.value : "(unset)") << (r.option ? " with --interpreter" : "");
    }
}

// Help arguments print HELP once each but are left in place for the frontend to see; only "--help"
// and "-h" count, so "-hx", "--helpme", "-H" and "help" print nothing.
TEST(ProcessEntry, HelpLinesForEveryHelpArgumentWhichStaysForTheFrontend) {
    struct row {
        args words;
        int helps;
    };
    const row rows[] = {
        {{"--help"}, 1},
        {{"-h"}, 1},
        {{"-h", "--rom", "x", "--help"}, 2},
        {{"-hx"}, 0},
        {{"--helpme", "-H", "help"}, 0},
        {{"--interpreter", "-h", "--interpreter"}, 1},
    };
    for (const row& r : rows) {
        taken t = take(r.words, nullptr);
        std::string expected;
        for (int i = 0; i < r.helps; i++) expected += HELP;
        EXPECT_EQ(t.out, expected) << testing::PrintToString(r.words);
        for (const std::string& w : r.words) {
            // "--interpreter" is the one word expected to be taken out, so it is not looked for
            // among the remaining arguments.
            if (w == "--interpreter") continue;
            EXPECT_NE(std::find(t.args.begin(), t.args.end(), w), t.args.end()) << w << " was removed";
        }
    }
}

// Checks every field of the three descriptors against fixed values, after fe_check_app has
// accepted the record as a whole.
TEST(GameDescriptors, ThreeVersionsWithTheirValues) {
    const app_info* app = app_record();
    ASSERT_EQ(app->descriptor_count, 3);
    EXPECT_TRUE(fe_check_app(app));
    const char* ids[3] = {"kvnorb", "kvnorb10", "orbbl"};
    const char* names[3] = {"Orbrenn Ver 1.5", "Orbrenn Ver 1.0", "Orbrenn Black Label"};
    const char* fulls[3] = {"Korvane Orbrenn Ver 1.5 (2008/06/23 MASTER VER 1.5)",
                            "Korvane Orbrenn Ver 1.0 (2008/05/16 MASTER VER)",
                            "Korvane Orbrenn Black Label (2010/1/18 BLACK LABEL)"};
    const char* hints[3] = {"kvnorb.zip", "kvnorb10.zip", "orbbl.zip"};
    for (int v = 0; v < 3; v++) {
        SCOPED_TRACE(v);
        const game_descriptor& d = app->descriptors[v];
        EXPECT_STREQ(d.id, ids[v]);
        EXPECT_STREQ(d.name, names[v]);
        EXPECT_STREQ(d.subtitle, "CV1000-D - SH-3 program recompiled to native code");
        EXPECT_STREQ(d.full_title, fulls[v]);
        EXPECT_STREQ(d.rom_hint, hints[v]);
        EXPECT_EQ(d.native_width, 320u);
        EXPECT_EQ(d.native_height, 240u);
        // An exact double comparison: the descriptor must hold the same value as this literal for
        // 4/3, not merely a close one.
        EXPECT_EQ(d.aspect, 1.3333333333333333);
        EXPECT_EQ(d.rotation, 3u);
        // With 16000 samples a second at 60.024 frames a second, each frame owes 16000 / 60.024 =
        // 266.56 samples, the share the audio FIFO works with.
        EXPECT_EQ(d.frame_rate, 60.024);
        EXPECT_EQ(d.sample_rate, 16000.0);
        EXPECT_EQ(d.max_audio_frames, 4096u);
        EXPECT_EQ(d.dip_word_count, 0u);
        EXPECT_EQ(d.players, 2u);
        EXPECT_EQ(d.inputs, app_inputs[v]);
        EXPECT_EQ(d.input_count, 23);
        EXPECT_EQ(d.dips, nullptr);
        EXPECT_EQ(d.dip_count, 0);
        EXPECT_EQ(d.info_gadgets, app_info_gadgets);
        EXPECT_EQ(d.info_gadget_count, 2);
        EXPECT_STREQ(d.runtime_version, "0.1.0");
        EXPECT_STREQ(d.profile_id, ids[v]);
        EXPECT_EQ(d.get_frame_rgb555, nullptr);
        EXPECT_EQ(d.unavailable_message, nullptr);
        EXPECT_EQ(d.rom_extensions, nullptr);
        // Every feature of the frontend is offered but widescreen.
        for (int f = 0; f < FE_FEATURE_COUNT; f++)
            EXPECT_EQ(fe_feature_supported(&d, f), f != FE_FEATURE_WIDESCREEN) << "feature " << f;
    }
}

// Version v gets the probe and load callbacks of its own index; every other callback is the same
// function for all three.
TEST(GameDescriptors, ShareEveryCallbackButProbeAndLoad) {
    const app_info* app = app_record();
    const game_descriptor* d = app->descriptors;
    typedef bool (*rom_fn)(const char*, char*, size_t);
    const rom_fn probes[3] = {adapter_probe_rom_0, adapter_probe_rom_1, adapter_probe_rom_2};
    const rom_fn loads[3] = {adapter_load_rom_0, adapter_load_rom_1, adapter_load_rom_2};
    for (int v = 0; v < 3; v++) {
        EXPECT_EQ(d[v].probe_rom, probes[v]);
        EXPECT_EQ(d[v].load_rom, loads[v]);
        EXPECT_EQ(d[v].unload, adapter_unload);
        EXPECT_EQ(d[v].reset, adapter_reset);
        EXPECT_EQ(d[v].apply_dips, adapter_apply_dips);
        EXPECT_EQ(d[v].set_inputs, adapter_set_inputs);
        EXPECT_EQ(d[v].run_frame, adapter_run_frame);
        EXPECT_EQ(d[v].get_frame_xrgb, adapter_get_frame);
        EXPECT_EQ(d[v].save_state, adapter_save_state);
        EXPECT_EQ(d[v].check_state, adapter_check_state);
        EXPECT_EQ(d[v].load_state, adapter_load_state);
        EXPECT_EQ(d[v].rom_fingerprint, adapter_rom_fingerprint);
        EXPECT_EQ(d[v].nvram_save, adapter_nvram_save);
        EXPECT_EQ(d[v].nvram_load, adapter_nvram_load);
        EXPECT_EQ(d[v].nvram_changed, adapter_nvram_changed);
        EXPECT_EQ(d[v].rewind_capture, adapter_rewind_capture);
        EXPECT_EQ(d[v].rewind_restore, adapter_rewind_restore);
        EXPECT_EQ(d[v].rewind_reset, adapter_rewind_reset);
    }
    // Filling a descriptor again clears what was put there and sets it anew.
    game_descriptors[1].unavailable_message = "stale";
    game_descriptors[1].dip_count = 7;
    fill_game_descriptor(1);
    EXPECT_EQ(game_descriptors[1].unavailable_message, nullptr);
    EXPECT_EQ(game_descriptors[1].dip_count, 0);
    EXPECT_EQ(game_descriptors[1].load_rom, adapter_load_rom_1);
}

// One expected table serves all three versions: each version's 23 entries match these rows in
// order, and only the key's prefix differs between them.
TEST(GameDescriptors, InputTables) {
    struct row {
        const char* key;
        const char* label;
        int32_t player;
        uint32_t mask;
        int32_t key1, key2, pad, pulse;
    };
    // Masks match the input word that adapter_clear_opposites works on: P1 directions in 0x1 to
    // 0x8, P2 directions in 0x100 to 0x800, and buttons, coins, starts and test bits above them.
    const row rows[23] = {
        {"p1_up", "P1 Up", 1, 0x1, 82, -1, 11, 0},
        {"p1_down", "P1 Down", 1, 0x2, 81, -1, 12, 0},
        {"p1_left", "P1 Left", 1, 0x4, 80, -1, 13, 0},
        {"p1_right", "P1 Right", 1, 0x8, 79, -1, 14, 0},
        {"p1_b1", "P1 Button A", 1, 0x10, 29, -1, 0, 0},
        {"p1_b2", "P1 Button B", 1, 0x20, 27, -1, 1, 0},
        {"p1_b3", "P1 Button C", 1, 0x40, 6, -1, 2, 0},
        {"p1_b4", "P1 Button D", 1, 0x80, 25, -1, 3, 0},
        {"p1_start", "P1 Start", 1, 0x40000, 40, 30, 6, 0},
        {"p2_up", "P2 Up", 2, 0x100, 12, -1, 11, 0},
        {"p2_down", "P2 Down", 2, 0x200, 14, -1, 12, 0},
        {"p2_left", "P2 Left", 2, 0x400, 13, -1, 13, 0},
        {"p2_right", "P2 Right", 2, 0x800, 15, -1, 14, 0},
        {"p2_b1", "P2 Button A", 2, 0x1000, 9, -1, 0, 0},
        {"p2_b2", "P2 Button B", 2, 0x2000, 10, -1, 1, 0},
        {"p2_b3", "P2 Button C", 2, 0x4000, 11, -1, 2, 0},
        {"p2_b4", "P2 Button D", 2, 0x8000, 23, -1, 3, 0},
        {"p2_start", "P2 Start", 2, 0x80000, 31, -1, 6, 0},
        {"coin1", "Coin 1", 1, 0x10000, 34, -1, 4, 5},
        {"coin2", "Coin 2", 2, 0x20000, 35, -1, 4, 5},
        {"service1", "Service Coin", 0, 0x100000, 38, -1, -1, 5},
        {"service2", "Test Button (JAMMA)", 0, 0x200000, 58, -1, -1, 0},
        {"test", "Test Switch (S3)", 0, 0x400000, 59, -1, -1, 0},
    };
    const char* prefixes[3] = {"orb15_", "orb10_", "orbbl_"};
    std::set<std::string> keys;
    for (int v = 0; v < 3; v++) {
        for (int i = 0; i < 23; i++) {
            SCOPED_TRACE(std::to_string(v) + " row " + std::to_string(i));
            const input_def& in = app_inputs[v][i];
            const row& r = rows[i];
            EXPECT_EQ(std::string(in.key), std::string(prefixes[v]) + r.key);
            EXPECT_STREQ(in.label, r.label);
            EXPECT_EQ(in.player, r.player);
            EXPECT_EQ(in.mask, r.mask);
            EXPECT_EQ(in.key1, r.key1);
            EXPECT_EQ(in.key2, r.key2);
            EXPECT_EQ(in.pad, r.pad);
            EXPECT_EQ(in.pulse, r.pulse);
            keys.insert(in.key);
        }
    }
    // 3 versions times 23 entries gives 69, so every key is distinct and the prefixes keep each
    // version's settings apart.
    EXPECT_EQ(keys.size(), 69u);  // no two versions share a settings key
}

// The two gadgets come in this order, each formatted by the adapter's gadget callback of the same
// name.
TEST(GameDescriptors, InfoGadgetsAndAppRecord) {
    EXPECT_STREQ(app_info_gadgets[0].key, "version");
    EXPECT_STREQ(app_info_gadgets[0].label, "Current Game");
    EXPECT_EQ(app_info_gadgets[0].format, adapter_gadget_version);
    EXPECT_STREQ(app_info_gadgets[1].key, "native");
    EXPECT_STREQ(app_info_gadgets[1].label, "Recompiled Code");
    EXPECT_EQ(app_info_gadgets[1].format, adapter_gadget_native);

    const app_info* app = app_record();
    // app_record hands back the same record on every call, not a fresh copy.
    EXPECT_EQ(app_record(), app);
    EXPECT_STREQ(app->app_id, "kvnorb");
    EXPECT_STREQ(app->product_title, "Korvane Orbrenn Recomp");
    EXPECT_EQ(app->descriptors, game_descriptors);
    EXPECT_EQ(app->item_noun, nullptr);
    EXPECT_STREQ(app->version_label, "Select Version");
    const std::string about = app->about_text;
    EXPECT_EQ(about,
              "Korvane Orbrenn Ver 1.5, Ver 1.0 and Black Label  (CV1000-D: SH-3, EP1C12, YMZ770)\n"
              "Version 0.1.0. The game's SH-3 program is recompiled to native code as it runs (the "
              "interpreter's\n"
              "SH-3 handlers, compiled in memory by TinyCC); the EP1C12 blitter, YMZ770, NAND flash and "
              "RTC9701\n"
              "are emulated in software. Requires your own ROM sets; no game data is distributed.\n"
              "TinyCC: LGPL-2.1. Inter font: SIL OFL 1.1. SDL2: zlib. zlib: zlib. libzip: BSD-3-Clause.\n");
    // The version ids and titles are the ROM sets' own.
    for (int v = 0; v < 3; v++) {
        // Descriptor index v and ROM set index v name the same set, so id and short title must
        // agree entry by entry.
        EXPECT_STREQ(app->descriptors[v].id, romset_by_index(v)->id);
        EXPECT_STREQ(app->descriptors[v].name, romset_by_index(v)->short_title);
    }
    // The frontend picks the start version by id.
    char prog[] = "p", opt[] = "--version", id[] = "orbbl";
    char* argv[] = {prog, opt, id, nullptr};
    EXPECT_EQ(fe_start_version(app, 3, argv), 2);
}
