// The frontend's state: one block that fe_run zeroes at start. The log
// file, the font texture and the large scratch buffers live outside it.
#pragma once

#include <cstdint>

#include "frontend/bindings.h"
#include "frontend/descriptor.h"
#include "frontend/files.h"
#include "frontend/hotkeys.h"
#include "frontend/ini.h"
#include "frontend/movies.h"
#include "frontend/profile.h"
#include "frontend/rewind.h"
#include "frontend/rom_loading.h"
#include "frontend/save_record.h"
#include "frontend/savestates.h"
#include "frontend/settings.h"

// SDL's handle types, declared here so the state needs no SDL header.
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
typedef struct _SDL_GameController SDL_GameController;
typedef struct _SDL_AudioStream SDL_AudioStream;

enum { FE_MAX_CONTROLLERS = 8, FE_QUEUED_TOASTS_MAX = 8, FE_QUEUED_TOAST_TEXT_MAX = 160 };

// What a toast tells: a note, which the next toast replaces at once, or a
// save that failed or will not happen (NVRAM, settings, a slot, the
// autosave, a movie), which is shown its full time: a toast raised while
// it shows waits its turn (see fe_show_queued_toast).
enum fe_toast_kind { FE_TOAST_NOTE = 0, FE_TOAST_FAILED_SAVE = 1 };

// The NVRAM of a set no longer loaded, whose last save failed: kept until
// a save of it works (see rom_loading.cpp). saves.path is its file.
struct pending_nvram_image {
    uint8_t* data;  // malloc'd
    size_t size;
    save_record saves;
};

struct queued_toast {
    char text[FE_QUEUED_TOAST_TEXT_MAX];
    int32_t kind;      // fe_toast_kind, as it is shown
    int32_t replaced;  // a note that waits for a failed save: the next such note replaces it
};

// A texture that SDL's software renderer draws unscaled and unturned: made
// by the frontend at the size and orientation it takes on screen, and kept
// with what it was made from until that changes (see video.cpp).
struct prepared_texture {
    SDL_Texture* texture;
    int32_t w, h;       // the rectangle in the picture's own (unturned) frame
    int32_t turns;      // quarter turns clockwise
    int32_t filter;     // the filter it was scaled with (the picture only)
    uint32_t serial;    // the picture upload it was made from
};

// The command line as fe_main read it (see frontend/cmdline.h).
struct fe_options {
    char rom_path[FE_PATH_MAX];     // --rom, or the first bare argument; empty: none
    int32_t rom_from_option;        // the ROM path came from --rom
    int32_t fullscreen;             // --fullscreen 1, --windowed 0, -1: not given
    int32_t scale;                  // --scale, 0: not given
    int32_t window_w, window_h;     // --window, 0 x 0: not given or unreadable
    int32_t portable;               // --portable
    char state_path[FE_PATH_MAX];   // --state, empty: none
    int32_t no_menu;                // --no-menu
    int32_t rotate;                 // --rotate, -1: not given
    char profile_path[FE_PATH_MAX]; // --profile, empty: none
    char error[FE_PATH_MAX + 128];  // why the command line was refused (FE_CMDLINE_BAD)
};

// The audio output: a push-mode device fed through a resampling stream.
struct audio_output {
    uint32_t device;          // SDL audio device id, 0 when none is open
    SDL_AudioStream* stream;  // converts the game's rate to the device's
    int32_t rate, channels, samples;  // the obtained specification
    uint16_t format;
    int32_t underruns, drops;         // for the whole run, logged at exit
};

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

    // ---- ROM loading and game control (frontend/rom_loading.cpp) ----
    int32_t rom_status[FE_MAX_VERSIONS];  // fe_rom_status
    char rom_status_text[FE_MAX_VERSIONS][FE_ROM_STATUS_TEXT_MAX];
    char status_text[FE_STATUS_TEXT_MAX];  // why the current version has no game
    char pending_rom_path[FE_PATH_MAX];    // the ROM file waiting for CONFIRM_SWITCH_ROM
    int32_t nvram_oversize_told;           // the user was told that the NVRAM does not fit
    int32_t nvram_saving_off;              // an unrestored NVRAM file could not be moved aside
    save_record nvram_saves;               // how the NVRAM saves of the loaded set go
    pending_nvram_image* pending_nvram;    // unsaved NVRAM of sets unloaded since, one per file
    int32_t pending_nvram_count;
    save_record quit_autosave;             // the autosave made by the last request to quit

    // ---- Save slots (frontend/savestates.cpp) ----
    slot_info slots[FE_SLOT_COUNT];
    int32_t slots_dirty;  // rescan before the slots are shown

    // ---- Rewind ring and input movies (frontend/rewind.cpp, frontend/movies.cpp) ----
    rewind_ring rewind;
    movie_state movie;

    // Settings, bindings and the kept settings store.
    frontend_settings settings;
    ini_store ini;
    int32_t settings_refused;  // settings.ini was not read: it is left as it is in this run
    save_record settings_saves;  // how the saves of settings.ini go
    binding input_bindings[FE_MAX_INPUTS];
    binding hotkeys[FE_HOTKEY_COUNT];
    int32_t quick_slot;  // 1..10, [ui] slot

    // Toasts waiting to be shown, oldest first (fe_queue_toast).
    queued_toast queued_toasts[FE_QUEUED_TOASTS_MAX];
    int32_t queued_toast_count;

    // The current version's profile and the negotiated features.
    game_profile profile;
    int32_t feature_on[FE_FEATURE_COUNT];
    char feature_summary[FE_FEATURE_SUMMARY_MAX];

    // ---- Start-up, main loop and shutdown (frontend/main.cpp) ----
    fe_options options;
    int32_t frame_limit;                   // --frames, 0 for none
    // What fails a --frames run even when its frames ran: a refused --state
    // file, the first frame that stopped the game. Empty: nothing.
    char run_failure[FE_STATUS_TEXT_MAX];
    int32_t frame_limit_ended;  // the --frames limit ended the loop (not a quit)
    char screenshot_path[FE_PATH_MAX];     // --screenshot, empty for none
    uint64_t perf_freq;                    // performance counter ticks per second
    uint64_t loop_time;                    // counter at the previous loop iteration
    double pacing_acc;                     // milliseconds of game time owed
    double frame_time_ema;                 // smoothed duration of run_frame, ms
    double emulated_fps, presented_fps;
    int32_t emulated_count, presented_count;  // since the last rate update
    uint64_t fps_time;                     // counter at the last rate update
    uint64_t presented_total;              // pictures presented in this run
    double loop_ms_sum, present_ms_sum;    // profiling sums over 120 renders
    int32_t render_count;
    uint64_t last_render_start;            // 0 before the first render
    uint32_t last_sleep_ms;                // the main loop's last sleep (0: none)
    int32_t frames_this_iteration;         // emulated in the last loop iteration
    int32_t fast_iterations;               // unslept iterations in a row shorter than 2 ms

    // ---- Video (frontend/video.cpp) ----
    SDL_Window* window;
    SDL_Renderer* renderer;
    int32_t renderer_vsync;  // the renderer presents in step with vsync (as SDL reports it)
    SDL_Texture* game_texture;
    SDL_Texture* scanline_texture;
    SDL_Texture* mask_texture;
    int32_t mask_w, mask_h, mask_kind, mask_strength;  // what the mask texture was made for
    SDL_Texture* glow_texture;
    int32_t glow_failed;     // the glow texture cannot be made or drawn into
    int32_t mask_turns;      // quarter turns the mask texture was made with
    // SDL's software renderer only: the picture, the scanlines and the glow
    // as they are drawn on screen, the picture scaled before it is turned,
    // and a count of the uploads that tells when the picture changed.
    prepared_texture shown_picture, shown_scanlines, shown_glow;
    SDL_Surface* scaled_picture;
    uint32_t picture_serial;
    uint32_t* xrgb_frame;    // the game's picture, 0x00RRGGBB
    uint16_t* rgb555_frame;  // for descriptors that deliver 15-bit pictures
    uint32_t* corrected_frame;  // after the brightness table
    int16_t* audio_buffer;      // one run_frame's samples
    uint32_t frame_pixels_max;  // pixels of the largest picture among the versions
    uint32_t audio_frames_max;  // largest max_audio_frames among the versions
    uint8_t brightness_table[256];
    int32_t brightness_identity;  // the table leaves every value as it is
    int32_t table_dirty;

    // ---- Input (frontend/input.cpp) ----
    SDL_GameController* controllers[FE_MAX_CONTROLLERS];
    int32_t controller_count;
    int32_t pulse_counter[FE_MAX_INPUTS];
    int32_t prev_active[FE_MAX_INPUTS];
    // A pulse input pressed on a button of the menu combination: it fires when
    // the button is let go, unless the combination was completed meanwhile.
    int32_t pulse_on_release[FE_MAX_INPUTS];
    uint32_t input_word;  // the word sent in the last frame step
    int32_t hold_all;     // no active binding reaches the game until all are let go

    // ---- Audio (frontend/audio.cpp) ----
    audio_output audio;

    // ---- Events (frontend/events.cpp) ----
    int32_t mouse_seen;
    int32_t mouse_last_x, mouse_last_y;
    int32_t stick_direction;   // 0 none, 1 up, 2 down, 3 left, 4 right
    uint64_t stick_next_time;  // counter value
    int32_t combo_was_held;
    int32_t target_version;  // the version a picked or dropped ROM file is for
    // The binding slot the capture screen fills while MENU_CAPTURE is stacked.
    int32_t capture_is_hotkey;  // 1: a hotkey, 0: a game input
    int32_t capture_index;      // index into the hotkeys or the input bindings
    int32_t capture_slot;       // 0 key1, 1 key2, 2 pad
    uint64_t capture_start;     // counter when the capture began
};

extern frontend_state g_fe;

// Releases what the state owns (the settings store, the unsaved NVRAM of
// unloaded sets) and zeroes it.
void fe_state_clear();
// Forgets the unsaved NVRAM of unloaded sets (at shutdown, after the saves).
void fe_free_pending_nvram();
// True when the frontend runs with an app record (per-version settings).
inline bool fe_has_app() { return g_fe.app != nullptr; }
// The descriptor of version `index` as the adapter gave it (not the copy).
const game_descriptor* fe_version_descriptor(int index);
int fe_version_count();

// A toast for later: news from code that runs before the picture is up (at
// start-up, during a ROM load) or away from the menus (saves). The main
// loop shows it once no other toast shows, so it neither goes unseen nor
// covers another (fe_show_queued_toast). It is logged now. Past
// FE_QUEUED_TOASTS_MAX waiting, it is only logged.
void fe_queue_toast(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Puts a toast already logged in the queue. A `replaced` one gives way to
// the next that is (the newest of them waits, as notes replace each other).
void fe_queue_toast_text(int kind, bool replaced, const char* text);

// Start-up, main loop and shutdown, run by fe_run with the state prepared.
int fe_main(int argc, char** argv);
