// The user's settings: the frontend_settings record with its defaults and
// limits, and how it and the bindings, ROM paths, last-played times, the
// browser's folder and the quick slot travel to and from settings.ini
// through the kept ini_store of the frontend state.
//
// An app with several versions (run with an app record) keeps per-version
// keys: [paths] rom_<id>, [ui] last_played_<id> and the DIP section
// [gameplay.<id>]; an app with one version (no app record) keeps [paths]
// rom and [gameplay].
#pragma once

#include <cstdint>

#include "frontend/ini.h"
#include "frontend/save_record.h"

// Overlay gadgets: the three built-in ones, then the descriptor's info
// gadgets in table order.
enum {
    FE_GADGET_FPS = 0,
    FE_GADGET_FRAME_TIME = 1,
    FE_GADGET_INPUT_DISPLAY = 2,
    FE_GADGET_INFO_FIRST = 3,
    FE_GADGET_COUNT = 11,
};

// Gadget anchors and sizes (indexes of the Gadgets page's labels).
enum { FE_ANCHOR_COUNT = 6, FE_GADGET_SIZE_COUNT = 3 };

struct gadget_settings {
    int32_t enabled;   // 0 or 1
    int32_t anchor;    // 0 to 5: top left, top right, bottom left, bottom right, top centre, bottom centre
    int32_t size;      // 0 to 2: small, medium, large
    int32_t offset_x;  // UI pixels
    int32_t offset_y;
};

enum { FE_DEVICE_NAME_MAX = 256, FE_QUICK_SLOTS = 10 };

struct frontend_settings {
    // [display]
    int32_t fullscreen;     // 1: desktop fullscreen
    int32_t window_scale;   // 1..8
    int32_t scale_mode;     // 0 fit, 1 integer multiples
    int32_t aspect_mode;    // 0 descriptor's aspect, 1 square pixels
    int32_t filter;         // 0 nearest, 1 bilinear
    int32_t vsync;
    int32_t pacing;         // 0 exact game rate, 1 display sync
    int32_t scanlines;      // 0..100 %
    int32_t mask;           // 0 off, 1 aperture grille, 2 shadow mask, 3 slot mask
    int32_t mask_strength;  // 0..100 %
    int32_t brightness;     // 50..150 %
    int32_t gamma;          // 50..200, gamma x 100
    int32_t border;         // 0 black, 1 gradient wallpaper, 2 ambient glow
    int32_t rotation;       // 0..3 quarter turns clockwise
    // [audio]
    int32_t volume;         // 0..100 %
    int32_t mute;
    int32_t latency_ms;     // 16..250
    char device[FE_DEVICE_NAME_MAX];  // empty: the system default
    // [ui]
    int32_t accent;         // 0..5 fixed colours, 6 per profile
    int32_t autosave_exit;
    int32_t autosave_menu;
    int32_t pause_on_focus_loss;
    int32_t rewind;
    int32_t rewind_mb;      // 16..512
    // [input]
    int32_t deadzone;       // 5..90 %
    int32_t menu_combo;     // 0 Back+Start, 1 Guide, 2 right stick click, 3 L3+R3
    int32_t controller_of_player[4];  // -1 automatic
    // [gameplay] (or [gameplay.<id>])
    uint16_t dip_words[4];
    // [gadgets]
    gadget_settings gadgets[FE_GADGET_COUNT];
};

// ---- Defaults ----
// The defaults for the current descriptor (rotation, accent, DIP words and
// gadgets included) without touching the state; the Display page's restore
// takes its group from here.
void fe_default_settings(frontend_settings* out);
// The settings record to its defaults.
void fe_reset_settings();
// The DIP words from the descriptor's defaults and the kept store.
void fe_load_dip_settings();
// Every info gadget (3 to 10) to its defaults.
void fe_default_info_gadgets();
// Settings key of gadget `index` ("fps", ..., an info gadget's key); null
// when the descriptor has no such gadget.
const char* fe_gadget_key(int index);

// ---- settings.ini ----
// Start-up: loads settings.ini (the state's settings_path) into the kept
// store and takes every setting from it; then, file or not, forces rewind
// off when the rewind feature is off and the quick slot into 1..10. False
// when the file could not be read (the defaults stand); a file that is
// there but not read (too large, no regular file, no permission) is logged,
// queued as a toast and then never overwritten in this run.
bool fe_read_settings();
// The read of fe_read_settings from the kept store alone.
void fe_settings_from_store();
// Copies every setting into the kept store (entries are replaced in place,
// so an existing file keeps its order and the keys the frontend does not use).
void fe_settings_to_store();
// fe_settings_to_store, then saves the store to settings.ini, which is
// written only when its text changes; a failure is told through
// g_fe.settings_saves as `moment` asks (save_record.h). False on failure,
// and (writing nothing) after settings.ini was not read.
bool fe_save_settings(int moment = FE_SAVE_CHECK);
// The version that [ui] version of the file names (read into a temporary
// store), or -1. For start-up without --version, with an app record.
int fe_settings_version_from_file(const char* path);
// After a version switch: the DIP words, the input bindings (defaults, then
// [input]) and the info gadgets (defaults, then [gadgets]) of the new
// current version; everything else stays.
void fe_settings_load_version();

// ---- Restores (the caller applies the values, saves and shows the toast) ----
// "All settings restored": the record, the input bindings and the hotkeys to
// their defaults; ROM paths, the browser's folder and last-played times stay.
void fe_restore_all_settings();
// "Default controls restored": input bindings and hotkeys to their
// defaults, deadzone 30, menu_combo 0; the controllers of the players stay.
void fe_restore_default_controls();
