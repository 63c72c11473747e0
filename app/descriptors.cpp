// The three game descriptors and the app record.
#include <cstring>

#include "app/adapter.h"
#include "app/app.h"
#include "board/board.h"
#include "board/romset.h"
#include "frontend/bindings.h"

const char APP_PRODUCT_TITLE[] = "Korvane Orbrenn Recomp";
const char APP_VERSION_TEXT[] = "0.1.0";

const char APP_ABOUT_TEXT[] =
    "Korvane Orbrenn Ver 1.5, Ver 1.0 and Black Label  (CV1000-D: SH-3, EP1C12, YMZ770)\n"
    "Version 0.1.0. The game's SH-3 program is recompiled to native code as it runs (the interpreter's\n"
    "SH-3 handlers, compiled in memory by TinyCC); the EP1C12 blitter, YMZ770, NAND flash and RTC9701\n"
    "are emulated in software. Requires your own ROM sets; no game data is distributed.\n"
    "TinyCC: LGPL-2.1. Inter font: SIL OFL 1.1. SDL2: zlib. zlib: zlib. libzip: BSD-3-Clause.\n"
    "";

namespace {

// One subtitle shared by all three versions.
const char SUBTITLE[] = "CV1000-D - SH-3 program recompiled to native code";
// Indexed by version, in the same order as the ROM sets' indexes and game_descriptors.
const char* const NAMES[APP_VERSION_COUNT] = {"Orbrenn Ver 1.5", "Orbrenn Ver 1.0", "Orbrenn Black Label"};
const char* const ROM_HINTS[APP_VERSION_COUNT] = {"kvnorb.zip", "kvnorb10.zip", "orbbl.zip"};

// The frontend's probe and load callbacks take no version, so each index gets a wrapper that fixes
// it.
typedef bool (*rom_fn)(const char*, char*, size_t);
const rom_fn PROBES[APP_VERSION_COUNT] = {adapter_probe_rom_0, adapter_probe_rom_1, adapter_probe_rom_2};
const rom_fn LOADS[APP_VERSION_COUNT] = {adapter_load_rom_0, adapter_load_rom_1, adapter_load_rom_2};

// SDL scancodes of the default keys.
enum : int32_t {
    KEY_C = 6, KEY_F = 9, KEY_G = 10, KEY_H = 11, KEY_I = 12, KEY_J = 13, KEY_K = 14, KEY_L = 15, KEY_T = 23,
    KEY_V = 25, KEY_X = 27, KEY_Z = 29, KEY_1 = 30, KEY_2 = 31, KEY_5 = 34, KEY_6 = 35, KEY_9 = 38,
    KEY_RETURN = 40, KEY_F1 = 58, KEY_F2 = 59, KEY_RIGHT = 79, KEY_LEFT = 80, KEY_DOWN = 81, KEY_UP = 82,
};

constexpr int32_t COIN_PULSE = 5;  // frames a coin or service-coin press lasts

}  // namespace

// Builds one version's 23 input rows; P is a string literal joined to each key so each version's
// entries are kept apart. Player 2's directions and buttons are player 1's bits shifted by
// INPUT_P2_SHIFT. The starts, coins and cabinet switches have bits of their own.
#define APP_INPUT_TABLE(P)                                                                              \
    {                                                                                                   \
        {P "p1_up", "P1 Up", 1, INPUT_P1_UP, KEY_UP, -1, FE_PAD_DPAD_UP, 0},                            \
        {P "p1_down", "P1 Down", 1, INPUT_P1_DOWN, KEY_DOWN, -1, FE_PAD_DPAD_DOWN, 0},                  \
        {P "p1_left", "P1 Left", 1, INPUT_P1_LEFT, KEY_LEFT, -1, FE_PAD_DPAD_LEFT, 0},                  \
        {P "p1_right", "P1 Right", 1, INPUT_P1_RIGHT, KEY_RIGHT, -1, FE_PAD_DPAD_RIGHT, 0},             \
        {P "p1_b1", "P1 Button A", 1, INPUT_P1_A, KEY_Z, -1, FE_PAD_A, 0},                              \
        {P "p1_b2", "P1 Button B", 1, INPUT_P1_B, KEY_X, -1, FE_PAD_B, 0},                              \
        {P "p1_b3", "P1 Button C", 1, INPUT_P1_C, KEY_C, -1, FE_PAD_X, 0},                              \
        {P "p1_b4", "P1 Button D", 1, INPUT_P1_D, KEY_V, -1, FE_PAD_Y, 0},                              \
        {P "p1_start", "P1 Start", 1, INPUT_P1_START, KEY_RETURN, KEY_1, FE_PAD_START, 0},              \
        {P "p2_up", "P2 Up", 2, INPUT_P1_UP << INPUT_P2_SHIFT, KEY_I, -1, FE_PAD_DPAD_UP, 0},           \
        {P "p2_down", "P2 Down", 2, INPUT_P1_DOWN << INPUT_P2_SHIFT, KEY_K, -1, FE_PAD_DPAD_DOWN, 0},   \
        {P "p2_left", "P2 Left", 2, INPUT_P1_LEFT << INPUT_P2_SHIFT, KEY_J, -1, FE_PAD_DPAD_LEFT, 0},   \
        {P "p2_right", "P2 Right", 2, INPUT_P1_RIGHT << INPUT_P2_SHIFT, KEY_L, -1, FE_PAD_DPAD_RIGHT, 0}, \
        {P "p2_b1", "P2 Button A", 2, INPUT_P1_A << INPUT_P2_SHIFT, KEY_F, -1, FE_PAD_A, 0},            \
        {P "p2_b2", "P2 Button B", 2, INPUT_P1_B << INPUT_P2_SHIFT, KEY_G, -1, FE_PAD_B, 0},            \
        {P "p2_b3", "P2 Button C", 2, INPUT_P1_C << INPUT_P2_SHIFT, KEY_H, -1, FE_PAD_X, 0},            \
        {P "p2_b4", "P2 Button D", 2, INPUT_P1_D << INPUT_P2_SHIFT, KEY_T, -1, FE_PAD_Y, 0},            \
        {P "p2_start", "P2 Start", 2, INPUT_P2_START, KEY_2, -1, FE_PAD_START, 0},                      \
        {P "coin1", "Coin 1", 1, INPUT_COIN1, KEY_5, -1, FE_PAD_BACK, COIN_PULSE},                      \
        {P "coin2", "Coin 2", 2, INPUT_COIN2, KEY_6, -1, FE_PAD_BACK, COIN_PULSE},                      \
        {P "service1", "Service Coin", 0, INPUT_SERVICE_COIN, KEY_9, -1, -1, COIN_PULSE},               \
        {P "service2", "Test Button (JAMMA)", 0, INPUT_TEST_BUTTON, KEY_F1, -1, -1, 0},                 \
        {P "test", "Test Switch (S3)", 0, INPUT_TEST_SWITCH, KEY_F2, -1, -1, 0},                        \
    }

// The three tables are identical apart from the key prefix, in the descriptors' order.
const input_def app_inputs[APP_VERSION_COUNT][APP_INPUT_COUNT] = {
    APP_INPUT_TABLE("orb15_"),
    APP_INPUT_TABLE("orb10_"),
    APP_INPUT_TABLE("orbbl_"),
};

// Shared by all versions; each gadget formats into the caller's buffer and returns false when no
// game is loaded.
const info_gadget_def app_info_gadgets[APP_GADGET_COUNT] = {
    {"version", "Current Game", adapter_gadget_version},
    {"native", "Recompiled Code", adapter_gadget_native},
};

// Zero until fill_game_descriptor sets each entry.
game_descriptor game_descriptors[APP_VERSION_COUNT];

void fill_game_descriptor(int version) {
    // An index outside the three versions is ignored.
    if (version < 0 || version >= APP_VERSION_COUNT) return;
    game_descriptor& d = game_descriptors[version];
    // Everything from the rotation on is cleared first: what is not set
    // below stays zero or null.
    std::memset(reinterpret_cast<char*>(&d) + offsetof(game_descriptor, rotation), 0,
                sizeof d - offsetof(game_descriptor, rotation));
    const rom_set_info* info = romset_by_index(version);
    // The ROM set's id also serves as profile_id below.
    d.id = info->id;
    d.name = NAMES[version];
    d.subtitle = SUBTITLE;
    d.full_title = info->full_title;
    d.rom_hint = ROM_HINTS[version];
    d.native_width = BOARD_SCREEN_WIDTH;
    d.native_height = BOARD_SCREEN_HEIGHT;
    d.aspect = 4.0 / 3.0;
    d.rotation = 3;  // three quarter turns clockwise, as the cabinet's screen stands
    // With the sample rate below, this gives ADAPTER_FRAME_SAMPLES: 16000 / 60.024 is about 266.56
    // samples per frame.
    d.frame_rate = 60.024;
    d.sample_rate = 16000.0;
    // The most stereo frames adapter_audio_pull writes in one call.
    d.max_audio_frames = ADAPTER_MAX_AUDIO_FRAMES;
    // No DIP words, matching adapter_apply_dips, which ignores its argument.
    d.dip_word_count = 0;
    d.players = 2;
    d.inputs = app_inputs[version];
    d.input_count = APP_INPUT_COUNT;
    d.info_gadgets = app_info_gadgets;
    d.info_gadget_count = APP_GADGET_COUNT;
    // The per-version wrappers pass this descriptor's index to the adapter.
    d.probe_rom = PROBES[version];
    d.load_rom = LOADS[version];
    d.unload = adapter_unload;
    d.reset = adapter_reset;
    d.apply_dips = adapter_apply_dips;
    d.set_inputs = adapter_set_inputs;
    d.run_frame = adapter_run_frame;
    d.get_frame_xrgb = adapter_get_frame;
    d.save_state = adapter_save_state;
    d.check_state = adapter_check_state;
    d.load_state = adapter_load_state;
    d.rom_fingerprint = adapter_rom_fingerprint;
    d.runtime_version = APP_VERSION_TEXT;
    d.nvram_save = adapter_nvram_save;
    d.nvram_load = adapter_nvram_load;
    d.nvram_changed = adapter_nvram_changed;
    d.rewind_capture = adapter_rewind_capture;
    d.rewind_restore = adapter_rewind_restore;
    d.rewind_reset = adapter_rewind_reset;
    d.profile_id = info->id;
}

// Fills the descriptors and the record on the first call only; later calls return the same static
// record.
const app_info* app_record() {
    static bool filled = false;
    static app_info app;
    if (!filled) {
        for (int v = 0; v < APP_VERSION_COUNT; v++) fill_game_descriptor(v);
        app.app_id = "kvnorb";
        app.product_title = APP_PRODUCT_TITLE;
        app.about_text = APP_ABOUT_TEXT;
        app.descriptors = game_descriptors;
        app.descriptor_count = APP_VERSION_COUNT;
        app.item_noun = nullptr;
        app.version_label = "Select Version";
        filled = true;
    }
    return &app;
}
