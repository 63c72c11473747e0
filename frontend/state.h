// The frontend's state: one block that fe_run zeroes at start. The log
// file, the font texture and the large scratch buffers live outside it.
#pragma once

#include <cstdint>

#include "frontend/bindings.h"
#include "frontend/descriptor.h"
#include "frontend/files.h"
#include "frontend/hotkeys.h"
#include "frontend/ini.h"
#include "frontend/profile.h"
#include "frontend/settings.h"

struct frontend_state {
    // The game: the app record (null for a single descriptor run), the
    // current version and the frontend's own copy of its descriptor.
    const app_info* app;
    int32_t version_index;
    game_descriptor desc;

    // Run flags.
    int32_t running;
    int32_t paused;
    int32_t menu_open;
    int32_t quit_requested;
    int32_t rom_loaded;
    uint64_t frame_counter;  // emulated frames since the game last started

    // Folders and files. base_path is the executable's folder with its
    // trailing slash, empty when unknown.
    char base_path[FE_PATH_MAX];
    char data_dir[FE_PATH_MAX];
    char settings_path[FE_PATH_MAX];
    char states_dir[FE_PATH_MAX];
    char screenshots_dir[FE_PATH_MAX];
    char nvram_dir[FE_PATH_MAX];
    char movies_dir[FE_PATH_MAX];
    char log_path[FE_PATH_MAX];

    // ROM sets and history, per version (kept in settings.ini).
    char rom_paths[FE_MAX_VERSIONS][FE_PATH_MAX];
    char current_rom_path[FE_PATH_MAX];
    int64_t last_played[FE_MAX_VERSIONS];  // seconds since the epoch
    char browse_dir[FE_PATH_MAX];           // the ROM browser's folder

    // Settings, bindings and the kept settings store.
    frontend_settings settings;
    ini_store ini;
    binding input_bindings[FE_MAX_INPUTS];
    binding hotkeys[FE_HOTKEY_COUNT];
    int32_t quick_slot;  // 1..10, [ui] slot

    // The current version's profile and the negotiated features.
    game_profile profile;
    int32_t feature_on[FE_FEATURE_COUNT];
    char feature_summary[FE_FEATURE_SUMMARY_MAX];
};

extern frontend_state g_fe;

// Releases what the state owns (the settings store) and zeroes it.
void fe_state_clear();
// True when the frontend runs with an app record (per-version settings).
inline bool fe_has_app() { return g_fe.app != nullptr; }
// The descriptor of version `index` as the adapter gave it (not the copy).
const game_descriptor* fe_version_descriptor(int index);
int fe_version_count();

// Start-up, main loop and shutdown, run by fe_run with the state prepared.
int fe_main(int argc, char** argv);
