// The contract between the frontend and a game adapter.
//
// An adapter fills one game_descriptor per game version (values and
// callbacks), gathers them in an app_info record and hands that record to
// fe_run. The frontend checks the record, copies the current version's
// descriptor and from then on reaches the game only through the copy's
// callbacks, all on the main thread, one at a time. It never writes into
// the adapter's records; they, and everything they point to, must live
// until fe_run returns. Texts are NUL-terminated; `err` buffers are
// caller-owned, `errlen` bytes, and take a one-line reason on failure.
//
// Required callbacks are called without a presence test: probe_rom,
// load_rom, reset, apply_dips, set_inputs, run_frame, one of
// get_frame_xrgb / get_frame_rgb555, and every info gadget's format. The
// others switch features off when absent (see fe_feature_supported).
// Adapter obligations the frontend does not test: dip_word_count <= 4, each
// dip_def's word below it and option_count 1 to 20, nvram_load present with
// nvram_save, rewind_restore present with rewind_capture, and the unsigned
// 32-bit fields below 2^31.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    FE_MAX_VERSIONS = 8,
    FE_MAX_INPUTS = 40,
    FE_MAX_INFO_GADGETS = 8,
    FE_MAX_DIP_WORDS = 4,
    FE_MAX_DIP_OPTIONS = 20,
    FE_GADGET_TEXT_MAX = 96,     // buffer size handed to info_gadget_def::format
    FE_NVRAM_MAX = 1048576,      // buffer size first handed to nvram_save
};

// One game input.
struct input_def {
    const char* key;    // settings key of its binding in [input]
    const char* label;  // name on the Controls page
    int32_t player;     // 1 to 4: that player's controller drives it; 0: any controller
    uint32_t mask;      // bits it sets in the input word
    int32_t key1, key2; // default SDL scancodes, -1 for none
    int32_t pad;        // default controller binding (see frontend/bindings.h), -1 for none
    int32_t pulse;      // <= 0: held; N > 0: a new press sets the bits for exactly N frames
};

struct dip_option {
    const char* label;
    uint16_t value;  // bits within the row's mask
};

// One DIP setting.
struct dip_def {
    const char* name;        // not read by the frontend
    const char* label;
    int32_t word;            // index of the DIP word, below dip_word_count
    uint16_t mask;           // bits of the word that the setting owns
    uint16_t default_value;  // default bits, in place within the mask
    int32_t option_count;    // 1 to 20
    dip_option options[FE_MAX_DIP_OPTIONS];
};

// One info gadget: a line of text the game provides for the overlay.
struct info_gadget_def {
    const char* key;    // settings key in [gadgets]
    const char* label;  // name on the Gadgets page
    // Writes the one-line text into `text` (size FE_GADGET_TEXT_MAX);
    // false hides the gadget for this frame.
    bool (*format)(char* text, size_t size);
};

struct game_descriptor {
    const char* id;          // settings keys, NVRAM/state/screenshot/movie names, --version
    const char* name;        // display name
    const char* subtitle;    // line under the Main Menu's title
    const char* full_title;  // About page
    const char* rom_hint;    // file name of the ROM set, "game.zip" style
    uint32_t native_width, native_height;
    double aspect;           // display aspect, width / height
    uint32_t rotation;       // default rotation, quarter turns clockwise (taken AND 3)
    double frame_rate;       // emulated frames per second
    double sample_rate;      // Hz of the samples run_frame returns
    uint32_t max_audio_frames;  // most stereo frames one run_frame writes
    uint32_t dip_word_count;    // 0 to 4
    uint32_t players;           // 1 to 4
    const input_def* inputs;
    int32_t input_count;        // 0 to 40
    const dip_def* dips;        // may be null
    int32_t dip_count;
    const info_gadget_def* info_gadgets;
    int32_t info_gadget_count;  // 0 to 8

    // Checks that `path` holds a usable ROM set for this version without
    // loading it or touching the running game.
    bool (*probe_rom)(const char* path, char* err, size_t errlen);
    // Loads the set, leaving the game ready for reset; on false nothing is loaded.
    bool (*load_rom)(const char* path, char* err, size_t errlen);
    void (*unload)();  // optional; harmless when nothing is loaded
    void (*reset)();   // power-cycles the loaded game
    void (*apply_dips)(const uint16_t words[FE_MAX_DIP_WORDS]);
    void (*set_inputs)(uint32_t word);
    // Runs one frame; writes interleaved stereo samples and their frame
    // count; non-zero with `err` filled when the game cannot go on.
    int32_t (*run_frame)(int16_t* samples, int32_t* frames, char* err, size_t errlen);
    void (*get_frame_rgb555)(uint16_t* pixels);  // used only without get_frame_xrgb
    void (*get_frame_xrgb)(uint32_t* pixels);    // 0x00RRGGBB, row by row
    // A malloc'd blob (the frontend frees it) and its size, or null.
    void* (*save_state)(size_t* size);
    bool (*check_state)(const void* blob, size_t size, char* err, size_t errlen);
    bool (*load_state)(const void* blob, size_t size, char* err, size_t errlen);  // false: game unchanged
    uint32_t (*rom_fingerprint)();  // optional; 0 when nothing is loaded

    const char* runtime_version;  // stored in every save state; null: empty

    // The non-volatile memory into `buffer`: its length, 0 for nothing to
    // write. When it needs more than `max` bytes, nothing is written and
    // the length it needs is returned; the frontend then asks again with a
    // buffer of that size (up to FE_NVRAM_LIMIT).
    size_t (*nvram_save)(uint8_t* buffer, size_t max);
    // Restores the non-volatile memory from a file's contents. False: they
    // are refused and nothing changed. True: restored; `note` is then
    // empty, or, when only part of the contents could be taken, says what
    // was left out (the frontend keeps such a file aside, as it does one
    // that is refused).
    bool (*nvram_load)(const uint8_t* data, size_t size, char* note, size_t note_size);
    bool (*nvram_changed)();
    void* (*rewind_capture)(size_t* size);  // malloc'd blob or null
    bool (*rewind_restore)(const void* blob, size_t size, int32_t apply_undo);
    void (*rewind_reset)();

    const char* profile_id;           // names "<profile_id>.json"; null: the id
    const char* unavailable_message;  // present: the version cannot be played
    const char* rom_extensions;       // ";"-separated endings for the ROM browser; null: .zip only
};

struct app_info {
    const char* app_id;         // names the shared profile folder
    const char* product_title;
    const char* about_text;     // may be null
    const game_descriptor* descriptors;  // the versions, in menu order
    int32_t descriptor_count;   // 1 to 8
    const char* item_noun;      // null: menus speak of versions; else of games
    const char* version_label;  // null: "Select Version"
};

// ---- Entry ----
// Checks the record, chooses the start version (--version ID), copies its
// descriptor and runs the frontend; the process's exit status (0 or 1).
int fe_run(const app_info* app, int argc, char** argv);
// The same start-up for one descriptor without an app record and without
// any test of the descriptor: settings under unversioned keys, no version choice.
int fe_run_single(const game_descriptor* desc, int argc, char** argv);

// ---- The checks and the choice fe_run makes ----
// False for a null record, 0 or more than 8 descriptors, or a descriptor
// with more than 40 inputs or 8 info gadgets (negative counts pass).
bool fe_check_app(const app_info* app);
// The index chosen by "--version ID" or "--version=ID" among argv[1..] (a
// later match wins; unknown ids change nothing); 0 without a match.
int fe_start_version(const app_info* app, int argc, char** argv);
// True when argv[1..] holds "--version" or "--version=..." anywhere.
bool fe_args_name_version(int argc, char** argv);

// ---- Features the callbacks allow ----
enum fe_feature {
    FE_FEATURE_SAVE_STATES = 0,
    FE_FEATURE_REWIND = 1,
    FE_FEATURE_NVRAM = 2,
    FE_FEATURE_INPUT_MOVIES = 3,
    FE_FEATURE_GADGETS = 4,
    FE_FEATURE_INPUT_DISPLAY = 5,
    FE_FEATURE_SCREENSHOTS = 6,
    FE_FEATURE_WIDESCREEN = 7,
    FE_FEATURE_COUNT = 8,
};
// Save states, rewind and input movies need save_state, check_state and
// load_state; NVRAM files need nvram_save and nvram_load; gadgets, the
// input display and screenshots need nothing; widescreen is never offered.
bool fe_feature_supported(const game_descriptor* desc, int feature);
