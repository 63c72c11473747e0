// The settings pages: Display, Audio, Controls with the binding capture,
// Hotkeys, Player Controllers, Gameplay (DIP switches), Gadgets with the
// gadget editor, and Extras. A change takes effect at once; a page writes
// settings.ini when it is left with Back.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "frontend/audio.h"
#include "frontend/log.h"
#include "frontend/pages.h"
#include "frontend/rewind.h"
#include "frontend/rom_loading.h"
#include "frontend/screenshots.h"
#include "frontend/state.h"
#include "frontend/ui/draw.h"
#include "frontend/ui/font.h"
#include "frontend/video.h"

// Index of the gadget that the editor page shows. fe_page_gadgets sets it before pushing the
// editor, and the editor falls back to 0 when it lies outside [0, gadget_count()).
int g_fe_edited_gadget = 0;

namespace {

// Shorthand for the UI renderer; display_preview returns early when it is null.
SDL_Renderer* R() { return g_ui.renderer; }
int px(int n) { return fe_ui_px(n); }
const char* on_off(int v) { return v ? "On" : "Off"; }

// A change of a stepped value, clamped to [lo, hi].
void step_clamped(int32_t* v, int change, int step, int lo, int hi) {
    // A zero change leaves the value alone even if it already lies outside [lo, hi]; only a real
    // step clamps. Example: brightness 148, change +1, step 5 gives 153, which is clamped to 150.
    if (!change) return;
    int n = *v + change * step;
    *v = n < lo ? lo : n > hi ? hi : n;
}

// A change of a value that cycles through count values.
void step_wrapped(int32_t* v, int change, int count) {
    // The double modulo keeps the result in [0, count) for negative changes, because C++ % keeps
    // the sign of the dividend. Example: value 0, change -1, count 4 gives -1 % 4 = -1, then +4 =
    // 3, and 3 % 4 = 3.
    if (!change || count <= 0) return;
    *v = ((*v + change) % count + count) % count;
}

// The change of a row: Left -1, Right +1, activation +1.
int row_change(const char* label, const char* value, int enabled, const char* description) {
    int change = 0;
    // Activation overrides any Left/Right change reported by the same call, so an activated row
    // always yields +1.
    if (fe_menu_row(label, value, enabled, &change, description)) change = 1;
    return change;
}

// Back on a settings page: write the settings and pop.
void leave_on_back(int screen) {
    // Acts only when this page is the top screen, so Back is not taken by a page lying beneath
    // another one; the settings are written before the page is popped.
    if (g_ui.nav.back && fe_menu_top() == screen) {
        fe_save_settings();
        fe_pop_menu();
    }
}

void reopen_audio() {
    fe_open_audio();
    // While the menu is open the reopened device is paused again, so the audio state stays
    // consistent with the open menu.
    if (g_fe.menu_open) fe_pause_audio(true);
}

// Seven names; "Per profile" is the last. The Display page indexes this table only after checking
// that the accent lies in [0, 7).
const char* const kAccentNames[] = {"Azure", "Amber", "Crimson", "Jade", "Violet", "Silver", "Per profile"};
const char* const kAnchorNames[FE_ANCHOR_COUNT] = {"Top left",    "Top right",  "Bottom left",
                                                   "Bottom right", "Top centre", "Bottom centre"};
const char* const kSizeNames[FE_GADGET_SIZE_COUNT] = {"Small", "Medium", "Large"};

// The live preview, right of the rows (moved further right where they
// reach past 52% of the width) and above the footer and a toast.
void display_preview() {
    // Geometry: x is 52% of the width or the menu's side x, whichever is larger; the right edge
    // stops px(48) short of the width; the bottom stops px(120) above the page height. Example: W
    // 1920 gives x 998 unless the side x is larger.
    if (!g_fe.running || !R()) return;
    const int W = g_ui.width;
    SDL_Rect area{std::max(W * 52 / 100, fe_menu_side_x()), px(150), 0, 0};
    area.w = W - px(48) - area.x;
    area.h = g_ui.menu.page_h - px(120) - area.y;
    // Skips drawing when there is no real room: px(200) or less in width, or no height.
    if (area.w <= px(200) || area.h <= 0) return;
    fe_note_panel(area.x, area.y, area.w, area.h);
    // The viewport confines the game picture to the preview area. It is reset to the whole target
    // afterwards so later drawing is not clipped.
    SDL_RenderSetViewport(R(), &area);
    // Resets the colour modulation to white so the preview is drawn without any tint left on the
    // texture.
    if (g_fe.game_texture) SDL_SetTextureColorMod(g_fe.game_texture, 255, 255, 255);
    fe_draw_game_picture(area.w, area.h, false);
    SDL_RenderSetViewport(R(), nullptr);
}

}  // namespace

// ---- Display ----

void fe_page_display() {
    frontend_settings& set = g_fe.settings;
    char text[64];
    fe_menu_begin("Display", nullptr);

    // Every change (Left, Right or activation) simply toggles the mode, and fe_apply_fullscreen
    // applies it at once.
    int c = row_change("Mode", set.fullscreen ? "Fullscreen" : "Windowed", 1, "Borderless fullscreen or a window.");
    if (c) {
        set.fullscreen = !set.fullscreen;
        fe_apply_fullscreen();
    }
    std::snprintf(text, sizeof text, "%dx", set.window_scale);
    // Disabled while fullscreen. The scale runs 1 to 8 and is applied through fe_apply_fullscreen
    // as well.
    c = row_change("Window Size", text, !set.fullscreen, "Initial window size as a multiple of the native height.");
    if (c) {
        step_clamped(&set.window_scale, c, 1, 1, 8);
        fe_apply_fullscreen();
    }
    static const char* const scaling[] = {"Fit to screen", "Integer"};
    // Masking the stored value with &1 keeps the index inside the two-entry table even if
    // settings.ini holds an odd value. The filters, pacing, degrees, masks and combos tables use
    // the same pattern with &1 or &3.
    step_wrapped(&set.scale_mode,
                 row_change("Scaling", scaling[set.scale_mode & 1], 1,
                            "Integer keeps every source line the same height (pixel-perfect)."),
                 2);
    // An aspect between 1.32 and 1.34 counts as 4:3 (4/3 is about 1.333). This changes only the
    // label and description; the stored mode is still 0 (original) or 1 (square pixels).
    const bool four_three = g_fe.desc.aspect > 1.32 && g_fe.desc.aspect < 1.34;
    step_wrapped(&set.aspect_mode,
                 row_change("Aspect Ratio",
                            set.aspect_mode == 1 ? "Square pixels" : four_three ? "Original 4:3" : "Original", 1,
                            four_three ? "4:3 matches the original arcade monitor."
                                       : "Original shows the handheld screen's own shape (square pixels)."),
                 2);
    static const char* const filters[] = {"Nearest (sharp)", "Bilinear (smooth)"};
    c = row_change("Filtering", filters[set.filter & 1], 1, nullptr);
    if (c) {
        step_wrapped(&set.filter, c, 2);
        fe_apply_filter();
    }
    c = row_change("VSync", on_off(set.vsync), 1, "Synchronise presentation with the display refresh.");
    if (c) {
        set.vsync = !set.vsync;
        fe_apply_vsync();
    }
    static const char* const pacing[] = {"Exact game rate", "Display sync"};
    step_wrapped(&set.pacing,
                 row_change("Frame Pacing", pacing[set.pacing & 1], 1,
                            "Exact keeps the game's own frame rate; Display sync locks one game frame per refresh "
                            "when the display is 59-61 Hz."),
                 2);
    static const char* const degrees[] = {"0", "90", "180", "270"};
    // The game's own rotation, masked to 0-3. The row marks the setting that matches it. Example:
    // a descriptor rotation of 1 with set.rotation 1 shows "90 (original)".
    const int original = static_cast<int>(g_fe.desc.rotation & 3);
    std::snprintf(text, sizeof text, "%s%s", degrees[set.rotation & 3],
                  (set.rotation & 3) == original ? " (original)" : "");
    step_wrapped(&set.rotation, row_change("Rotation", text, 1, "Rotate the picture for rotated or vertical monitors."),
                 4);
    std::snprintf(text, sizeof text, "%d%%", set.scanlines);
    // Scanlines move in steps of 10 within 0-100%.
    step_clamped(&set.scanlines, row_change("Scanlines", text, 1, "Darkens every other line of the scaled picture."),
                 10, 0, 100);
    static const char* const masks[] = {"Off", "Aperture grille", "Shadow mask", "Slot mask"};
    step_wrapped(&set.mask, row_change("Phosphor Mask", masks[set.mask & 3], 1, "Simulated CRT phosphor pattern."), 4);
    std::snprintf(text, sizeof text, "%d%%", set.mask_strength);
    // Disabled while the mask is Off, since the strength has no effect then.
    step_clamped(&set.mask_strength, row_change("Mask Strength", text, set.mask != 0, nullptr), 10, 0, 100);
    std::snprintf(text, sizeof text, "%d%%", set.brightness);
    c = row_change("Brightness", text, 1, nullptr);
    if (c) {
        // Brightness and gamma share fe_apply_brightness. Gamma is stored in hundredths: 120 is
        // shown as "1.20", and it moves by 0.05 within 0.50-2.00.
        step_clamped(&set.brightness, c, 5, 50, 150);
        fe_apply_brightness();
    }
    std::snprintf(text, sizeof text, "%.2f", set.gamma / 100.0);
    c = row_change("Gamma", text, 1, nullptr);
    if (c) {
        step_clamped(&set.gamma, c, 5, 50, 200);
        fe_apply_brightness();
    }
    static const char* const borders[] = {"Black", "Gradient wallpaper", "Ambient glow"};
    // An out-of-range stored border is shown as Black. The next step wraps it back into range: 5
    // with +1 gives 6 % 3 = 0.
    step_wrapped(&set.border,
                 row_change("Background", borders[set.border >= 0 && set.border < 3 ? set.border : 0], 1,
                            "What fills the space around the picture."),
                 3);
    const int accent = set.accent >= 0 && set.accent < 7 ? set.accent : 0;
    // No apply call follows, so the accent is simply read from the settings wherever it is used.
    step_wrapped(&set.accent, row_change("Menu Accent", kAccentNames[accent], 1, nullptr), 7);
    // Restore copies only the display fields listed below. Menu Accent is not among them, so it
    // keeps its value.
    if (fe_menu_row("Restore Defaults", nullptr, 1, nullptr, "Reset display settings only.")) {
        frontend_settings defaults;
        fe_default_settings(&defaults);
        set.fullscreen = defaults.fullscreen;
        set.window_scale = defaults.window_scale;
        set.scale_mode = defaults.scale_mode;
        set.aspect_mode = defaults.aspect_mode;
        set.filter = defaults.filter;
        set.vsync = defaults.vsync;
        set.pacing = defaults.pacing;
        set.scanlines = defaults.scanlines;
        set.mask = defaults.mask;
        set.mask_strength = defaults.mask_strength;
        set.brightness = defaults.brightness;
        set.gamma = defaults.gamma;
        set.border = defaults.border;
        set.rotation = defaults.rotation;
        // Every apply function runs after the copy so the live renderer, window and vsync match
        // the restored values.
        fe_apply_brightness();
        fe_apply_filter();
        fe_apply_vsync();
        fe_apply_fullscreen();
        fe_show_toast("Display settings restored");
    }
    fe_menu_end();
    // Back is handled first. The preview is then drawn only if this page is still on top, so it
    // never appears over the page beneath after a pop.
    leave_on_back(MENU_DISPLAY);
    if (fe_menu_top() == MENU_DISPLAY) display_preview();
}

// ---- Audio ----

void fe_page_audio() {
    frontend_settings& set = g_fe.settings;
    char text[96];
    fe_menu_begin("Audio", nullptr);
    std::snprintf(text, sizeof text, "%d%%", set.volume);
    // Volume moves in 5% steps within 0-100; Mute only toggles the flag.
    step_clamped(&set.volume, row_change("Master Volume", text, 1, nullptr), 5, 0, 100);
    if (row_change("Mute", on_off(set.mute), 1, nullptr)) set.mute = !set.mute;

    // Output devices are enumerated with 0 (not capture). current stays -1, meaning "System
    // default", when the stored name matches no device, and that is what the row then shows.
    const int devices = SDL_GetNumAudioDevices(0);
    int current = -1;
    for (int i = 0; i < devices; i++) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name && std::strcmp(name, set.device) == 0) current = i;
    }
    const char* shown = current >= 0 ? SDL_GetAudioDeviceName(current, 0) : nullptr;
    int c = row_change("Output Device", shown ? shown : "System default", devices > 0,
                       "Changes take effect immediately.");
    if (c && devices > 0) {
        // The cycle includes -1 as a position. Example with 3 devices: current 2 and Right gives
        // 3, which wraps to -1 (System default); current -1 and Left gives -2, which wraps to 2.
        int next = current + c;
        if (next < -1) next = devices - 1;
        if (next >= devices) next = -1;
        // The default is stored as an empty name; snprintf truncates a long device name to the
        // size of set.device.
        const char* name = next >= 0 ? SDL_GetAudioDeviceName(next, 0) : "";
        std::snprintf(set.device, sizeof set.device, "%s", name ? name : "");
        reopen_audio();
    }
    std::snprintf(text, sizeof text, "%d ms", set.latency_ms);
    c = row_change("Latency Target", text, 1, "Lower is more responsive; raise it only if you hear crackling.");
    if (c) {
        // Steps of 8 ms within 16-250. Example: 248 + 8 = 256, which is clamped to 250. The device
        // is reopened so the new target takes effect.
        step_clamped(&set.latency_ms, c, 8, 16, 250);
        reopen_audio();
    }
    // The game's rate is rounded to the nearest whole hertz by adding 0.5 before truncating:
    // 44100.6 becomes 44101. The row is informational and disabled.
    std::snprintf(text, sizeof text, "%d Hz -> %d Hz", static_cast<int>(g_fe.desc.sample_rate + 0.5), g_fe.audio.rate);
    fe_menu_row("Output Format", text, 0, nullptr,
                "The game's sound chip runs at its native rate and is resampled to the device.");
    std::snprintf(text, sizeof text, "%d underruns, %d drops", g_fe.audio.underruns, g_fe.audio.drops);
    fe_menu_row("Diagnostics", text, 0, nullptr,
                "Counts since start. Non-zero values point to a timing problem; see the log.");
    fe_menu_row("Music / Effects Volume", "Not exposed", 0, nullptr,
                "The original hardware mixes music and effects on the same sound chips, so separate levels are "
                "not available.");
    fe_menu_end();
    leave_on_back(MENU_AUDIO);
}

// ---- Controls, Hotkeys and the capture ----

namespace {

void key_name(int32_t scancode, char* out, size_t size) {
    // A negative scancode marks an unbound slot and is shown as "-"; a scancode whose name is
    // empty is shown as "?".
    if (scancode < 0) {
        std::snprintf(out, size, "-");
        return;
    }
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    std::snprintf(out, size, "%s", name && name[0] ? name : "?");
}

void binding_value(const binding& b, char* out, size_t size) {
    char k1[64], k2[64], pad[48];
    key_name(b.key1, k1, sizeof k1);
    key_name(b.key2, k2, sizeof k2);
    fe_binding_name(b.pad, pad);
    // Format: primary key, alternate key, then the controller binding, e.g. "A / -   |   ...".
    std::snprintf(out, size, "%s / %s   |   %s", k1, k2, pad);
}

// Records what is being captured and when. The capture page reads these fields for its label and
// its 5-second timeout. Slot 0 is key1, slot 1 is key2 and slot 2 is the controller.
void start_capture(bool hotkey, int index, int slot) {
    g_fe.capture_is_hotkey = hotkey ? 1 : 0;
    g_fe.capture_index = index;
    g_fe.capture_slot = slot;
    g_fe.capture_start = fe_ui_now();
    fe_push_menu(MENU_CAPTURE);
}

// One binding row: activation captures key1, Right key2, extra 1 the pad,
// extra 2 clears all three. Only the selected row of the top screen acts,
// so the page declares every row after one that acted all the same (a page
// that stopped early would have its scroll clamped to the rows declared).
void binding_row(const char* label, binding* b, bool hotkey, int index, const char* description) {
    char value[256];
    binding_value(*b, value, sizeof value);
    // Both values are taken before the row is declared, so that comparing them with the selection
    // identifies this row.
    const int row = g_ui.menu.row_count;
    const int screen = g_ui.menu.screen;
    int change = 0;
    if (fe_menu_row(label, value, 1, &change, description)) {
        start_capture(hotkey, index, 0);
    } else if (change > 0) {
        start_capture(hotkey, index, 1);
    } else if (g_ui.menu.selection[screen] == row && fe_menu_top() == screen) {
        if (g_ui.nav.extra == 1) start_capture(hotkey, index, 2);
        if (g_ui.nav.extra == 2) *b = binding{-1, -1, -1};
    }
}

}  // namespace

void fe_page_controls() {
    frontend_settings& set = g_fe.settings;
    fe_menu_begin("Controls", "Enter: keyboard   Right: alternate key   Y/Tab: controller   Del: clear");
    static const char* const combos[] = {"Back + Start", "Guide", "Right stick click", "L3 + R3"};
    // Four controller shortcuts cycle with wrap-around; the label index is masked to the table
    // size.
    step_wrapped(&set.menu_combo,
                 row_change("Quick Menu (controller)", combos[set.menu_combo & 3], 1,
                            "Controller shortcut that opens the in-game menu. Esc always works."),
                 4);
    if (fe_menu_row("Hotkeys", nullptr, 1, nullptr, "Quick save/load, slots, screenshot, rewind, pause."))
        fe_push_menu(MENU_HOTKEYS);
    if (fe_menu_row("Player Controllers", nullptr, 1, nullptr,
                    "Which connected controller drives Player 1 and Player 2."))
        fe_push_menu(MENU_PLAYER_CONTROLLERS);
    char text[32];
    std::snprintf(text, sizeof text, "%d%%", set.deadzone);
    // The dead zone moves in 5% steps within 5-90%.
    step_clamped(&set.deadzone,
                 row_change("Stick Dead Zone", text, 1, "Analog sticks act as the D-pad beyond this deflection."), 5, 5,
                 90);
    // Caps the number of binding rows at FE_MAX_INPUTS whatever the game declares.
    const int n = g_fe.desc.input_count < FE_MAX_INPUTS ? g_fe.desc.input_count : FE_MAX_INPUTS;
    for (int j = 0; j < n; j++)
        binding_row(g_fe.desc.inputs[j].label, &g_fe.input_bindings[j], false, j,
                    "Enter: set key.  Right: set alternate key.  Y or Tab: set controller button.  "
                    "Delete/X: clear.");
    if (fe_menu_row("Restore Default Controls", nullptr, 1, nullptr, nullptr))
        fe_show_confirm(CONFIRM_RESET_CONTROLS, 0, "Restore all default keyboard and controller mappings?");
    fe_menu_end();
    leave_on_back(MENU_CONTROLS);
}

void fe_page_hotkeys() {
    fe_menu_begin("Hotkeys", "Enter: key   Right: alternate key   Y/Tab: controller   Del: clear");
    for (int i = 0; i < FE_HOTKEY_COUNT; i++)
        binding_row(fe_hotkey_label(i), &g_fe.hotkeys[i], true, i,
                    i == 0 ? "Esc is always available as a fallback for the menu."
                           : "Enter: set key.  Right: set alternate key.  Y or Tab: set controller button.  "
                             "Delete/X: clear.");
    fe_menu_end();
    leave_on_back(MENU_HOTKEYS);
}

void fe_page_capture() {
    // The capture times out after 5 s and then pops itself. Example: 3200 ms elapsed leaves 1.8 s,
    // which is shown as "Waiting 2 s" because %.0f rounds.
    const double remaining = 5.0 - fe_ui_ms_since(g_fe.capture_start) / 1000.0;
    if (remaining <= 0.0) {
        fe_pop_menu();
        return;
    }
    const int s = g_ui.scale, W = g_ui.width, H = g_ui.height;
    const int cx = W / 2, cy = H / 2;
    // Declares the same rectangle that the rounded box below draws.
    fe_menu_dialog_box(cx - px(360), cy - px(110), px(720), px(220));
    // Dims the whole screen before the dialog box is drawn over it.
    fe_fill_rect(R(), 0, 0, W, H, 0xAA000000u);
    fe_fill_rounded_rect(R(), cx - px(360), cy - px(110), px(720), px(220), px(14), 0xFA261B18u);
    // The prompt depends on the slot: the controller slot (2) asks for a button or stick, the key
    // slots ask for a key.
    const char* prompt = g_fe.capture_slot == 2 ? "Press a controller button or move a stick for" : "Press a key for";
    fe_draw_text(R(), prompt, cx, cy - px(70) - fe_line_height(px(24)) / 2, px(24), 0xFFD6CCC8u, FE_ALIGN_CENTER);
    const char* label = "";
    // The label lookup is bounds-checked: a null hotkey label or an out-of-range input index
    // leaves it empty.
    if (g_fe.capture_is_hotkey) {
        const char* l = fe_hotkey_label(g_fe.capture_index);
        label = l ? l : "";
    } else if (g_fe.capture_index >= 0 && g_fe.capture_index < g_fe.desc.input_count) {
        label = g_fe.desc.inputs[g_fe.capture_index].label;
    }
    fe_draw_text(R(), label ? label : "", cx, cy - px(30) - fe_line_height(px(36)) / 2, px(36), fe_accent_color(),
                 FE_ALIGN_CENTER);
    char line[64];
    std::snprintf(line, sizeof line, "Waiting %.0f s  -  Esc cancels", remaining < 0 ? 0.0 : remaining);
    // This line's text size is derived from the UI scale rather than from px().
    fe_draw_text(R(), line, cx, cy + px(40) - fe_line_height(s / 5) / 2, s / 5, 0xFFA0928Cu, FE_ALIGN_CENTER);
}

// ---- Player Controllers ----

void fe_page_player_controllers() {
    frontend_settings& set = g_fe.settings;
    fe_menu_begin("Player Controllers", nullptr);
    // The player count comes from the descriptor: zero or negative is treated as 2, and anything
    // above 4 is capped at 4.
    int players = static_cast<int>(g_fe.desc.players);
    if (players < 1) players = 2;
    if (players > 4) players = 4;
    for (int p = 0; p < players; p++) {
        char label[32], value[160];
        std::snprintf(label, sizeof label, "Player %d", p + 1);
        // -1 means Automatic. A valid index with a live controller shows its 1-based number and
        // name; otherwise the chosen slot is kept and reported as not connected.
        const int index = set.controller_of_player[p];
        if (index < 0) {
            std::snprintf(value, sizeof value, "Automatic");
        } else if (index < g_fe.controller_count && g_fe.controllers[index]) {
            const char* name = SDL_GameControllerName(g_fe.controllers[index]);
            std::snprintf(value, sizeof value, "%d: %s", index + 1, name ? name : "?");
        } else {
            std::snprintf(value, sizeof value, "Controller %d (not connected)", index + 1);
        }
        // The range -1 to 7 covers Automatic plus eight controller slots. There is no wrap, so
        // Left at Automatic stays there.
        step_clamped(&set.controller_of_player[p],
                     row_change(label, value, 1, "Coin, service and test accept every controller."), 1, -1, 7);
    }
    int shown = 0;
    // Informational, disabled rows. Null slots are skipped, so the numbers follow slot indices and
    // may have gaps.
    for (int i = 0; i < g_fe.controller_count; i++) {
        if (!g_fe.controllers[i]) continue;
        char label[160];
        const char* name = SDL_GameControllerName(g_fe.controllers[i]);
        std::snprintf(label, sizeof label, "Connected %d: %s", i + 1, name ? name : "?");
        fe_menu_row(label, nullptr, 0, nullptr, nullptr);
        shown++;
    }
    if (!shown)
        fe_menu_row("No controllers connected", nullptr, 0, nullptr,
                    "Plug one in at any time; it is detected automatically.");
    fe_menu_end();
    leave_on_back(MENU_PLAYER_CONTROLLERS);
}

// ---- Gameplay ----

void fe_page_gameplay() {
    frontend_settings& set = g_fe.settings;
    fe_menu_begin("Gameplay", "Cabinet DIP switches - applied when the game is next started or restarted");
    const game_descriptor& d = g_fe.desc;
    // Iteration requires a non-null dips table. Switches with an invalid word index or without
    // options are skipped entirely.
    for (int i = 0; d.dips && i < d.dip_count; i++) {
        const dip_def& dip = d.dips[i];
        if (dip.word < 0 || dip.word >= FE_MAX_DIP_WORDS || dip.option_count < 1) continue;
        // Caps the options considered at FE_MAX_DIP_OPTIONS.
        const int count = dip.option_count < FE_MAX_DIP_OPTIONS ? dip.option_count : FE_MAX_DIP_OPTIONS;
        uint16_t& word = set.dip_words[dip.word];
        int32_t selected = 0;
        // selected ends as the last option whose value equals the masked bits, or 0 when none
        // match. Example: mask 0x0C and word 0x0A give 0x08, matching the option with value 0x08.
        for (int k = 0; k < count; k++)
            if (dip.options[k].value == (word & dip.mask)) selected = k;
        const int c = row_change(dip.label, dip.options[selected].label, 1, nullptr);
        if (c) {
            step_wrapped(&selected, c, count);
            // Clears the switch's bits, then ORs in the chosen value. Example: word 0x0A, mask
            // 0x0C, value 0x04 gives 0x02 | 0x04 = 0x06.
            word = static_cast<uint16_t>((word & ~dip.mask) | dip.options[selected].value);
        }
    }
    // Every switch with a valid word index gets its masked default, including switches the loop
    // above skipped for having no options.
    if (fe_menu_row("Restore Defaults", nullptr, 1, nullptr, nullptr)) {
        for (int i = 0; d.dips && i < d.dip_count; i++) {
            const dip_def& dip = d.dips[i];
            if (dip.word < 0 || dip.word >= FE_MAX_DIP_WORDS) continue;
            uint16_t& word = set.dip_words[dip.word];
            word = static_cast<uint16_t>((word & ~dip.mask) | (dip.default_value & dip.mask));
        }
    }
    // The short-circuit means the restart row is declared only while a game is running.
    if (g_fe.running && fe_menu_row("Restart Now to Apply", nullptr, 1, nullptr, nullptr))
        fe_show_confirm(CONFIRM_RESTART, 0,
                        "Restart the game with the new switch settings? Unsaved progress will be lost.");
    fe_menu_end();
    leave_on_back(MENU_GAMEPLAY);
}

// ---- Gadgets ----

namespace {

int gadget_count() {
    // The fixed gadgets come before FE_GADGET_INFO_FIRST, followed by the game's info gadgets; the
    // total is capped at FE_GADGET_COUNT.
    int n = FE_GADGET_INFO_FIRST + g_fe.desc.info_gadget_count;
    return n < FE_GADGET_COUNT ? n : FE_GADGET_COUNT;
}

const char* gadget_name(int index) {
    switch (index) {
    case FE_GADGET_FPS: return "FPS";
    case FE_GADGET_FRAME_TIME: return "Frame Time";
    case FE_GADGET_INPUT_DISPLAY: return "Input Display";
    default: break;
    }
    // Info gadget names come from the descriptor; an unknown index or a missing table yields an
    // empty name.
    int k = index - FE_GADGET_INFO_FIRST;
    if (k >= 0 && k < g_fe.desc.info_gadget_count && g_fe.desc.info_gadgets) {
        const char* l = g_fe.desc.info_gadgets[k].label;
        return l ? l : "";
    }
    return "";
}

// An out-of-range anchor is shown with the first name.
const char* anchor_name(int anchor) { return kAnchorNames[anchor >= 0 && anchor < FE_ANCHOR_COUNT ? anchor : 0]; }

}  // namespace

void fe_page_gadgets() {
    fe_menu_begin("Gadgets", "Enter: position and size");
    for (int i = 0; i < gadget_count(); i++) {
        gadget_settings& g = g_fe.settings.gadgets[i];
        char value[64];
        if (g.enabled)
            std::snprintf(value, sizeof value, "On  -  %s", anchor_name(g.anchor));
        else
            std::snprintf(value, sizeof value, "Off");
        const char* description = i == FE_GADGET_INPUT_DISPLAY ? "Shows the inputs sent to the board each frame."
                                  : i >= FE_GADGET_INFO_FIRST  ? "Read from the game's verified RAM layout."
                                                               : nullptr;
        int change = 0;
        // Activation opens the editor for this gadget, while a Left/Right change toggles it in
        // place.
        if (fe_menu_row(gadget_name(i), value, 1, &change, description)) {
            g_fe_edited_gadget = i;
            fe_push_menu(MENU_GADGET_EDITOR);
        }
        if (change) g.enabled = !g.enabled;
    }
    fe_menu_end();
    leave_on_back(MENU_GADGETS);
}

void fe_page_gadget_editor() {
    // Guards the shared index, so a stale value cannot reach past the gadgets that exist.
    const int i = g_fe_edited_gadget >= 0 && g_fe_edited_gadget < gadget_count() ? g_fe_edited_gadget : 0;
    gadget_settings& g = g_fe.settings.gadgets[i];
    char text[32];
    fe_menu_begin(gadget_name(i), nullptr);
    if (row_change("Enabled", on_off(g.enabled), 1, nullptr)) g.enabled = !g.enabled;
    step_wrapped(&g.anchor, row_change("Position", anchor_name(g.anchor), 1, nullptr), FE_ANCHOR_COUNT);
    step_wrapped(&g.size,
                 row_change("Size", kSizeNames[g.size >= 0 && g.size < FE_GADGET_SIZE_COUNT ? g.size : 0], 1, nullptr),
                 FE_GADGET_SIZE_COUNT);
    // %+d always shows the sign, e.g. "+8" or "-16". Offsets move in steps of 8, within ±400 for X
    // and ±300 for Y.
    std::snprintf(text, sizeof text, "%+d", g.offset_x);
    step_clamped(&g.offset_x, row_change("Offset X", text, 1, "Fine horizontal adjustment in UI pixels."), 8, -400,
                 400);
    std::snprintf(text, sizeof text, "%+d", g.offset_y);
    step_clamped(&g.offset_y, row_change("Offset Y", text, 1, nullptr), 8, -300, 300);
    fe_menu_end();
    leave_on_back(MENU_GADGET_EDITOR);
}

// ---- Extras ----

void fe_page_extras() {
    frontend_settings& set = g_fe.settings;
    const bool rewind_feature = g_fe.feature_on[FE_FEATURE_REWIND] != 0;
    const bool recording = fe_movie_recording();
    char text[128];
    fe_menu_begin("Extras", nullptr);
    // When the game lacks rewind support, the row is disabled and reads "Unsupported"; the limit
    // row below is disabled while rewind is off.
    if (row_change("Rewind", rewind_feature ? on_off(set.rewind) : "Unsupported", rewind_feature,
                   "Hold the Rewind hotkey (Backspace) to step back in time.")) {
        set.rewind = !set.rewind;
        fe_apply_rewind_setting();
    }
    std::snprintf(text, sizeof text, "%d MB", set.rewind_mb);
    const int c = row_change("Rewind Memory Limit", text, set.rewind != 0,
                             "Older history is discarded beyond this budget.");
    if (c) {
        step_clamped(&set.rewind_mb, c, 16, 16, 512);
        // The budget is kept in bytes: 64 MB gives 67,108,864.
        g_fe.rewind.budget = static_cast<uint64_t>(set.rewind_mb) * 1048576u;
    }
    if (fe_rewind_exists()) {
        // The history length counts four frames per stored entry, and the rate falls back to 60
        // when the descriptor's rate is not positive. Example: 300 entries at 60 fps shows 20.0 s.
        const double rate = g_fe.desc.frame_rate > 0 ? g_fe.desc.frame_rate : 60.0;
        std::snprintf(text, sizeof text, "%.1f s, %.1f MB", g_fe.rewind.count * 4 / rate,
                      g_fe.rewind.total_bytes / 1048576.0);
        fe_menu_row("Rewind History", text, 0, nullptr, nullptr);
    }
    if (row_change("Autosave on Exit", on_off(set.autosave_exit), 1, nullptr)) set.autosave_exit = !set.autosave_exit;
    if (row_change("Autosave on Main Menu", on_off(set.autosave_menu), 1, nullptr))
        set.autosave_menu = !set.autosave_menu;
    if (row_change("Pause When Unfocused", on_off(set.pause_on_focus_loss), 1, nullptr))
        set.pause_on_focus_loss = !set.pause_on_focus_loss;
    // Shows either Record or Stop, depending on whether a movie is being recorded. Record needs
    // the movie feature and a running game, and it closes the menu so recording starts from
    // gameplay.
    if (!recording) {
        if (fe_menu_row("Record Input Movie", nullptr, g_fe.feature_on[FE_FEATURE_INPUT_MOVIES] && g_fe.running,
                        nullptr, "Records your inputs from the current moment; replays exactly.")) {
            fe_start_recording();  // shows its own toasts, success or not
            fe_close_menu();
        }
    } else if (fe_menu_row("Stop Recording", nullptr, 1, nullptr, fe_movie_status())) {
        fe_end_movies();
    }
    if (fe_menu_row("Play Latest Movie", nullptr, !fe_movie_recording() && g_fe.rom_loaded, nullptr,
                    "Loads the movie's starting point and replays its inputs.")) {
        // While a game is running, playing a movie asks for confirmation first; otherwise it plays
        // at once and closes the menu only when playback started.
        if (g_fe.running)
            fe_show_confirm(CONFIRM_PLAY_MOVIE, 99, "Play the latest movie? Unsaved progress will be lost.");
        else if (fe_play_latest_movie())
            fe_close_menu();
    }
    // Enabled only while a game is running; the description shows the screenshot folder.
    if (fe_menu_row("Take Screenshot", nullptr, g_fe.running, nullptr, g_fe.screenshots_dir)) fe_take_screenshot();
    fe_menu_row("Data Folder", g_fe.data_dir, 0, nullptr,
                "Settings, save states, screenshots, movies and the log live here.");
    if (fe_menu_row("Reset All Settings", nullptr, 1, nullptr,
                    "Restores every setting and mapping. Save states are kept."))
        fe_show_confirm(CONFIRM_RESET_SETTINGS, 0,
                        "Reset all settings and controls to defaults? Save states are kept.");
    fe_menu_end();
    leave_on_back(MENU_EXTRAS);
}

// ---- The page table ----

namespace {

// Indexed by menu screen, so the order must follow the screen enumeration noted on each entry. The
// confirm and message screens have no page function here, and both save and load use
// fe_page_slots.
const menu_page_fn kPages[MENU_SCREEN_COUNT] = {
    fe_page_main,                // MENU_MAIN
    fe_page_paused,              // MENU_PAUSED
    fe_page_display,             // MENU_DISPLAY
    fe_page_audio,               // MENU_AUDIO
    fe_page_controls,            // MENU_CONTROLS
    fe_page_player_controllers,  // MENU_PLAYER_CONTROLLERS
    fe_page_hotkeys,             // MENU_HOTKEYS
    fe_page_gameplay,            // MENU_GAMEPLAY
    fe_page_gadgets,             // MENU_GADGETS
    fe_page_extras,              // MENU_EXTRAS
    fe_page_about,               // MENU_ABOUT
    fe_page_slots,               // MENU_SAVE_STATE
    fe_page_slots,               // MENU_LOAD_STATE
    fe_page_rom_selection,       // MENU_ROM_SELECTION
    nullptr,                     // MENU_CONFIRM
    nullptr,                     // MENU_MESSAGE
    fe_page_capture,             // MENU_CAPTURE
    fe_page_gadget_editor,       // MENU_GADGET_EDITOR
    fe_page_select_version,      // MENU_SELECT_VERSION
    fe_page_rom_configuration,   // MENU_ROM_CONFIGURATION
};

}  // namespace

// Hands out the page table; a caller indexes it by screen and must allow for the null entries.
const menu_page_fn* fe_menu_pages() { return kPages; }
