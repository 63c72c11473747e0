// The menu framework: a stack of screens drawn immediate-mode, one frame
// at a time, and the three dialogs any part of the frontend raises (toast,
// message box, confirmation).
//
// Every presented frame the compositor calls fe_ui_begin_frame, then, while
// the menu is open, fe_draw_menu with the table of page functions; the page
// of the top screen declares its rows:
//
//     fe_menu_begin("Audio", nullptr);
//     int change;
//     if (fe_menu_row("Volume", text, 1, &change, "Output volume.")) ...;
//     if (change) ...;
//     fe_menu_end();
//
// fe_menu_row is called for every row in a fixed order, also for rows that
// are scrolled away; its result (and the change output) is read and acted
// on at once. Navigation input arrives in g_ui.nav, which the event
// handling fills each loop iteration after fe_menu_clear_nav.
//
// Sizes scale with the UI scale s (g_ui.scale, percent): "n%s" is
// n * s / 100 pixels. Colours are 0xAABBGGRR words.
//
// The framework reaches the rest of the frontend (inputs, audio, game
// control, save slots, movies, settings) only through g_ui.hooks, which the
// frontend fills at start-up; a hook left null is skipped.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Renderer;

enum menu_screen {
    MENU_MAIN = 0,
    MENU_PAUSED = 1,
    MENU_DISPLAY = 2,
    MENU_AUDIO = 3,
    MENU_CONTROLS = 4,
    MENU_PLAYER_CONTROLLERS = 5,
    MENU_HOTKEYS = 6,
    MENU_GAMEPLAY = 7,
    MENU_GADGETS = 8,
    MENU_EXTRAS = 9,
    MENU_ABOUT = 10,
    MENU_SAVE_STATE = 11,
    MENU_LOAD_STATE = 12,
    MENU_ROM_SELECTION = 13,
    MENU_CONFIRM = 14,
    MENU_MESSAGE = 15,
    MENU_CAPTURE = 16,
    MENU_GADGET_EDITOR = 17,
    MENU_SELECT_VERSION = 18,
    MENU_ROM_CONFIGURATION = 19,
    MENU_SCREEN_COUNT = 20,
};

enum { MENU_STACK_MAX = 16 };

enum confirm_type {
    CONFIRM_PLAY_MOVIE = 0,
    CONFIRM_EXIT = 1,
    CONFIRM_MAIN_MENU = 2,
    CONFIRM_RESTART = 3,
    CONFIRM_LOAD_SLOT = 4,
    CONFIRM_SAVE_SLOT = 5,
    CONFIRM_NEW_GAME = 6,
    CONFIRM_RESET_SETTINGS = 7,
    CONFIRM_RESET_CONTROLS = 8,
    CONFIRM_DELETE_SLOT = 9,
    CONFIRM_SWITCH_ROM = 10,
    CONFIRM_SWITCH_VERSION = 11,
};

// The navigation input of one loop iteration.
struct menu_nav {
    int32_t up, down, left, right;
    int32_t activate, back;
    int32_t page_up, page_down;
    int32_t extra;         // 0 none, 1 Tab or controller Y, 2 Delete or controller X
    int32_t mouse_x, mouse_y;
    int32_t mouse_moved;   // the pointer moved since the previous motion event
    int32_t mouse_click;   // left button pressed
    int32_t wheel;         // sum of wheel steps, positive away from the user
};

// A row of the page drawn last, as laid out (for layout checks and tests).
enum { MENU_ROW_LABEL_MAX = 96, MENU_ROW_RECORDS = 96 };
struct menu_row_record {
    char label[MENU_ROW_LABEL_MAX];
    int32_t enabled;
    int32_t visible;     // not scrolled away
    int32_t x, y, w, h;  // the row's box (when visible)
};

struct menu_state {
    int32_t stack[MENU_STACK_MAX];
    int32_t depth;                         // 0 to 16
    int32_t selection[MENU_SCREEN_COUNT];  // kept while a screen is off the stack
    int32_t scroll[MENU_SCREEN_COUNT];     // first visible row
    float glide_y;                         // drawn highlight position; -1 jumps
    uint64_t page_time;                    // counter when the top screen last changed
    // Layout of the page being drawn.
    int32_t screen;
    int32_t row_count;
    int32_t rows_x, rows_w, rows_top, rows_bottom, row_h, visible_rows;
    char description[256];  // help text of the selected row
    // The height the page lays its content out in: the window's less the
    // footer's description lines and, while one shows, the toast (the rows
    // and the previews end above it); and where the toast's box ends over
    // the page.
    int32_t page_h;
    int32_t toast_bottom;
    int32_t laid_out;  // fe_menu_begin ran in this frame
    // Height of the description lines above the footer's key hint, per
    // screen: the most any of its rows needed in its last frame on top (a
    // frame's row layout is made before its rows are declared). footer_need
    // gathers it over the frame being drawn.
    int32_t footer_room[MENU_SCREEN_COUNT];
    int32_t footer_need;
    // Height the page drawn next keeps free below its rows for a block of
    // its own (fe_menu_keep_below; taken by fe_menu_begin).
    int32_t below;
    // The box of the dialog drawn in this frame (dialog_h 0: none), which
    // the toast keeps clear of.
    int32_t dialog_x, dialog_y, dialog_w, dialog_h;
    menu_row_record rows[MENU_ROW_RECORDS];  // the first rows of the page drawn last
};

enum { FE_TOAST_TEXT_MAX = 160, FE_MESSAGE_TITLE_MAX = 64, FE_MESSAGE_TEXT_MAX = 700, FE_CONFIRM_TEXT_MAX = 256 };

struct toast {
    char text[FE_TOAST_TEXT_MAX];
    uint64_t expiry;  // counter value
    int32_t kind;     // fe_toast_kind (state.h)
};

struct message_box {
    char title[FE_MESSAGE_TITLE_MAX];
    char text[FE_MESSAGE_TEXT_MAX];
};

struct confirm_dialog {
    int32_t type;  // confirm_type
    int32_t value;
    char text[FE_CONFIRM_TEXT_MAX];
};

// What the framework asks of the rest of the frontend. Filled once at
// start-up; null entries are skipped.
struct menu_hooks {
    // The performance counter and its frequency; null / 0: SDL's.
    uint64_t (*now)();
    uint64_t freq;
    // Opening the menu: release the inputs (hold = false); closing it:
    // release and hold them (hold = true). Both send set_inputs(0) when a
    // ROM set is loaded.
    void (*release_inputs)(bool hold);
    // Opening: clear the queued audio and the stream and pause the device;
    // closing: unpause it.
    void (*pause_audio)(bool pause);
    // Closing: the frame-pacing accumulator to 0 and the last-frame time to now.
    void (*reset_pacing)();
    // Save slots.
    void (*mark_slots_for_rescan)();
    void (*scan_slots)();
    bool (*load_slot)(int slot);   // false: the running game is unchanged
    bool (*save_slot)(int slot);   // false: nothing was written (a toast says why)
    bool (*slot_path)(int slot, char* out, size_t size);
    // Game control.
    void (*start_game)();
    void (*stop_game)(bool autosave);
    void (*request_quit)();  // stops a running game (autosaved per autosave_exit) and ends the loop
    bool (*load_rom)(const char* path);
    const char* (*pending_rom_path)();  // the ROM file waiting for CONFIRM_SWITCH_ROM
    const char* (*status_text)();       // why the last ROM load failed
    void (*switch_version)(int index);
    bool (*play_latest_movie)();        // true when playback started
    // Settings: write settings.ini; restore everything / the controls
    // (values applied, not yet written).
    bool (*save_settings)();
    void (*restore_settings)();
    void (*restore_controls)();
};

// A page function draws one screen (see the top of this file).
typedef void (*menu_page_fn)();

// Everything the UI keeps between frames, zeroed by fe_ui_reset.
struct ui_state {
    menu_state menu;
    menu_nav nav;
    toast current_toast;
    message_box message;
    confirm_dialog confirm;
    menu_hooks hooks;
    // The frame being drawn: renderer, output size and UI scale.
    SDL_Renderer* renderer;
    int32_t width, height;
    int32_t scale;
};

extern ui_state g_ui;

// ---- Frame ----
// Zeroes the UI state except the hooks.
void fe_ui_reset();
// s = max(45, min(W x 100 / 1280, H x 100 / 760)).
int fe_ui_scale(int width, int height);
// Takes the renderer's output size and the UI scale for this frame.
void fe_ui_begin_frame(SDL_Renderer* renderer);
// n%s of the current UI scale.
inline int fe_ui_px(int n) { return n * g_ui.scale / 100; }
// The menu accent: the [ui] accent setting, 6 taking the profile's theme.
uint32_t fe_accent_color();
// "Azure", "Amber", "Crimson", "Jade", "Violet", "Silver"; Azure for any other name.
uint32_t fe_accent_color_named(const char* name);
// The counter (hooks.now or SDL's) and milliseconds between two values.
uint64_t fe_ui_now();
double fe_ui_ms_since(uint64_t then);

// ---- Screens ----
void fe_open_menu(int screen);  // the menu with that single screen
void fe_close_menu();
void fe_push_menu(int screen);  // ignored with 16 screens stacked
void fe_pop_menu();
int fe_menu_top();              // the top screen, -1 when the stack is empty
// After a page has run: an empty stack closes the menu over a running game
// and otherwise becomes the Main Menu alone.
void fe_menu_settle();
// Draws the top screen through `pages` (indexed by screen id; the entries
// for MENU_CONFIRM and MENU_MESSAGE are the framework's own and may be
// null); a dialog or the capture screen is drawn over the page beneath it,
// which sees no input. Then settles the stack.
void fe_draw_menu(const menu_page_fn pages[MENU_SCREEN_COUNT]);
// The navigation input to zero, the pointer at (mouse_x, mouse_y).
void fe_menu_clear_nav(int mouse_x, int mouse_y);

// ---- Dialogs ----
// A toast (a note, see fe_toast_kind in state.h); logged as it is shown.
void fe_show_toast(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A toast that tells of a save that failed: shown at once unless another
// such toast shows, then its full time.
void fe_show_failed_save(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The toast `prefix`, a path and `suffix`, of the kind given. A path too
// long for the toast loses the middle of its folders but keeps its start
// and its file name; the log line holds it whole.
void fe_show_toast_path(int kind, const char* prefix, const char* path, const char* suffix = "");
void fe_show_message(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));
void fe_show_confirm(int type, int value, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Shows the oldest toast waiting in the queue (state.h) unless a toast
// still shows; the main loop calls it once a frame.
void fe_show_queued_toast();
// The compositor's toast, while it has not expired.
void fe_draw_toast();
// The dialog pages (drawn and handled by fe_draw_menu).
void fe_message_page();
void fe_confirm_page();
// Runs the action of the confirmation's "Yes" (the dialog already popped).
void fe_confirm_action(int type, int value);

// ---- Page building ----
void fe_menu_begin(const char* title, const char* subtitle);
// Returns 1 when the row is activated; *change becomes -1 / +1 on left / right.
int fe_menu_row(const char* label, const char* value, int enabled, int* change, const char* description);
void fe_menu_end();
// The left edge of the room right of the rows (their highlight and scroll
// bar included) in this frame's window: a page's panels beside the rows
// start at or after it. Known before fe_menu_begin.
int fe_menu_side_x();
// Keeps `height` pixels free below the rows of the page drawn next, above
// the toast and the footer: called before its fe_menu_begin. After its
// fe_menu_end, fe_menu_below_y is the top of that room (under the rows,
// their scroll bar and the highlight).
void fe_menu_keep_below(int height);
int fe_menu_below_y();
// The box of a dialog drawn in this frame, which the toast keeps clear of
// where the window leaves room for both.
void fe_menu_dialog_box(int x, int y, int w, int h);
// Draws `text` wrapped into lines of at most max_width pixels, breaking at
// spaces, slashes and backslashes; returns the y below the last line.
int fe_draw_wrapped_text(const char* text, int x, int y, int max_width, int size, int line_step, uint32_t color,
                         int align);
// The height fe_draw_wrapped_text would give the text: its lines times the step.
int fe_wrapped_text_height(const char* text, int max_width, int size, int line_step);
// Display name of a controller binding value ("A", "D-Up", "leftx+", "-").
void fe_binding_name(int value, char out[48]);
