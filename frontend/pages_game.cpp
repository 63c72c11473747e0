// The pages that lead into and out of a game: Main Menu, Paused, Load and
// Save State, Select Version, ROM Configuration, the ROM browser and About.
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/pages.h"
#include "frontend/rom_loading.h"
#include "frontend/savestates.h"
#include "frontend/state.h"
#include "frontend/ui/draw.h"
#include "frontend/ui/font.h"

namespace {

// Turns a null C string into "" so that it can go straight to snprintf, strstr and the text
// drawing calls without a check at each use.
const char* or_empty(const char* s) { return s ? s : ""; }
// Every multi-version branch in this file is decided by this test. The pages use g_fe.app only
// where it is true: the rows, the labels, the version and ROM Configuration pages, and the About
// text.
bool several_versions() { return fe_has_app(); }
// Gates the Continue, Load State, Save State and Save State First rows. Without it, none of the
// pages offers slots.
bool states_offered() { return g_fe.feature_on[FE_FEATURE_SAVE_STATES] != 0; }
const char* version_name() { return or_empty(g_fe.desc.name); }
SDL_Renderer* R() { return g_ui.renderer; }
int px(int n) { return fe_ui_px(n); }

// "%Y-%m-%d %H:%M" of a time in local time; false when it cannot be converted.
bool format_time(int64_t when, const char* format, char* out, size_t size) {
    // localtime_r fails for a time the platform cannot convert. strftime returns 0 when the result
    // does not fit `size`. Either case gives false, and callers then print their own fallback ("?"
    // or "unknown").
    time_t t = static_cast<time_t>(when);
    struct tm tm_local;
    if (!localtime_r(&t, &tm_local)) return false;
    return std::strftime(out, size, format, &tm_local) != 0;
}

void last_played_line(int version, char* out, size_t size) {
    // A stored time of 0 means the version has never been played. Any other value is formatted as
    // local time.
    int64_t when = g_fe.last_played[version];
    char stamp[64];
    if (when == 0)
        std::snprintf(out, size, "Never played");
    else if (format_time(when, "%Y-%m-%d %H:%M", stamp, sizeof stamp))
        std::snprintf(out, size, "Last played %s", stamp);
    else
        std::snprintf(out, size, "Last played: unknown");
}

void rescan_slots_when_marked() {
    // The scan only runs when slots_dirty is set, so a page that calls this every frame does not
    // read the slot files every frame.
    if (g_fe.slots_dirty) fe_scan_slots();
}

// The picture's aspect as shown (inverted for an odd rotation).
double shown_aspect() {
    // A missing or non-positive aspect falls back to 4:3. An odd rotation (a quarter or
    // three-quarter turn) shows the picture on its side, so 4/3 becomes 0.75.
    double a = g_fe.desc.aspect > 0 ? g_fe.desc.aspect : 4.0 / 3.0;
    return (g_fe.settings.rotation & 1) ? 1.0 / a : a;
}

// A box of the picture's aspect fitted into w x h.
void fit_box(int w, int h, int* bw, int* bh) {
    // Fills the width first and shrinks to the height only when the box would be too tall. With
    // aspect 4/3, w = 800 and h = 400: bh = 600 > 400, so bh = 400 and bw = 533.
    double a = shown_aspect();
    *bw = w;
    *bh = static_cast<int>(w / a);
    if (*bh > h) {
        *bh = h;
        *bw = static_cast<int>(h * a);
    }
}

void draw_texture_rotated(SDL_Texture* tex, int x, int y, int w, int h) {
    if (!tex || !R()) return;
    // Only the low two bits count, as quarter turns of 90 degrees each.
    int turns = g_fe.settings.rotation & 3;
    SDL_Rect dst{x, y, w, h};
    // SDL_RenderCopyEx turns the picture about the centre of dst. So for a quarter turn, the box
    // is swapped and re-centred. With x = 0, y = 0, w = 400, h = 300, dst becomes 300 x 400 at
    // (50, -50), and once turned it covers the 400 x 300 box again.
    if (turns & 1) {  // the texture is drawn unrotated into the swapped box, then turned
        dst.w = h;
        dst.h = w;
        dst.x = x + (w - h) / 2;
        dst.y = y + (h - w) / 2;
    }
    SDL_RenderCopyEx(R(), tex, nullptr, &dst, 90.0 * turns, nullptr, SDL_FLIP_NONE);
}

void open_slots(int screen) {
    // The slot page is pushed before the slot list is marked for a rescan. The page calls
    // rescan_slots_when_marked at its start, so it shows the current files on its first frame.
    fe_push_menu(screen);
    fe_mark_slots_for_rescan();
}

// ---- Main Menu ----

// The Main Menu's preview, in the right half of the window; moved right of
// the rows where they reach into that half (narrow windows), and left out
// when that leaves less than 200%s x 150%s.
void main_preview() {
    const int s = g_ui.scale, W = g_ui.width;
    // The preview's left edge is the window's middle, or 6%s right of the menu rows when they
    // reach further. Its top is 140%s down, and it keeps 48%s free on the right and 110%s at the
    // bottom of the page.
    const int left = std::max(W / 2, fe_menu_side_x() + px(6));
    int pw = W - px(48) - left, ph = g_ui.menu.page_h - px(110) - px(140);
    // In a narrow or short window the preview is left out, not squeezed.
    if (pw < px(200) || ph < px(150)) return;
    int bw, bh;
    fit_box(pw, ph, &bw, &bh);
    int x = left + (pw - bw) / 2, y = px(140) + (ph - bh) / 2;
    // The frame is a rounded rectangle 6%s larger than the picture on each side, drawn before the
    // picture so it shows as a border.
    fe_fill_rounded_rect(R(), x - px(6), y - px(6), bw + px(12), bh + px(12), s / 10, 0xFF2E221Eu);
    if (g_fe.running) {
        if (g_fe.game_texture) {
            // A texture's colour mod persists between draws, so it is reset to white here. The
            // preview then shows the frame untinted, whatever was set on the shared game texture
            // before.
            SDL_SetTextureColorMod(g_fe.game_texture, 255, 255, 255);
            draw_texture_rotated(g_fe.game_texture, x, y, bw, bh);
        }
        return;
    }
    // A game is loaded but not running: a dark box shows "Ready" and the ROM's file name. The
    // version's last-played line is added only when there are several versions.
    fe_fill_rect(R(), x, y, bw, bh, 0xFF120C0Au);
    int cx = x + bw / 2, cy = y + bh / 2;
    fe_draw_text(R(), "Ready", cx, cy - s / 5 - fe_line_height(px(30)) / 2, px(30), 0xFFD6CCC8u, FE_ALIGN_CENTER);
    fe_draw_text(R(), fe_path_basename(g_fe.current_rom_path), cx, cy + s / 5 - fe_line_height(px(18)) / 2, px(18),
                 0xFF968882u, FE_ALIGN_CENTER);
    if (several_versions()) {
        char line[96];
        last_played_line(g_fe.version_index, line, sizeof line);
        fe_draw_text(R(), line, cx, cy + s / 2 - fe_line_height(px(18)) / 2, px(18), 0xFF968882u, FE_ALIGN_CENTER);
    }
}

// Why there is no game, under a heading: in the right half of the window,
// or right of the rows where they reach into it; where that leaves a
// column narrower than 200%s or than the heading, under the rows, as wide
// as the window, in room the rows leave it.
struct status_place {
    // Where the no-game status goes: its left edge, its wrap width, and whether it sits under the
    // rows instead of beside them.
    int x, w;
    bool below;
};
status_place place_status(const char* heading) {
    const int W = g_ui.width;
    // The same left edge rule as the preview, without the 6%s gap. The column is whatever stays
    // free up to 40%s from the right edge.
    const int x = std::max(W / 2, fe_menu_side_x());
    const int w = W - px(40) - x;
    // The side column is used only when it is at least 200%s wide and holds the heading at size
    // 26%s on one line. Otherwise the text spans the window less 40%s on each side, under the
    // rows.
    if (w >= std::max(px(200), fe_text_width(heading, px(26)))) return {x, w, false};
    return {px(40), W - px(80), true};
}

}  // namespace

void fe_page_main() {
    rescan_slots_when_marked();
    // `loaded` means a ROM is set; `running` means a game is under way. Many rows are enabled or
    // worded by these two flags.
    const bool many = several_versions(), running = g_fe.running != 0, loaded = g_fe.rom_loaded != 0;
    const frontend_settings& set = g_fe.settings;
    const char* version_label = many ? g_fe.app->version_label : nullptr;
    const bool has_label = version_label && version_label[0];
    // Slot 0 is the autosave. Continue is enabled only when its file exists and can be used.
    const bool autosave_usable = g_fe.slots[0].usable != 0;
    // The status block appears only when no ROM is loaded and there is status text to explain why.
    const bool no_game = !loaded && fe_status_text()[0];
    const char* heading = g_fe.desc.unavailable_message ? "In development" : "ROM not ready";
    status_place status{};
    // The status place is worked out before fe_menu_begin. When the status goes below the rows,
    // its height (the 40%s heading step plus the wrapped text) is passed to fe_menu_keep_below
    // before any row is built.
    if (no_game) {
        status = place_status(heading);
        if (status.below)  // the heading, and the text 40%s below it
            fe_menu_keep_below(px(40) + fe_wrapped_text_height(fe_status_text(), status.w, px(18), px(26)));
    }

    fe_menu_begin("Main Menu", or_empty(g_fe.desc.subtitle));
    // Resume is only offered while a game is running. Activating it just closes the menu.
    if (running && fe_menu_row("Resume", nullptr, 1, nullptr, "Return to the game in progress.")) fe_close_menu();
    // The start row is disabled until a ROM is loaded. Its description then tells the player to
    // pick one.
    if (fe_menu_row(running ? "Start New Game" : "Start Game", many ? version_name() : nullptr, loaded, nullptr,
                    loaded ? "Start the game from power-on." : "Select a ROM set first.")) {
        // Restarting over a running game goes through a confirmation, since progress is lost.
        // Otherwise the game starts, and the menu closes only if the game is really running
        // afterwards, so a failed start leaves the menu open.
        if (running) {
            fe_show_confirm(CONFIRM_NEW_GAME, 0,
                            "Start a new game? Unsaved progress in the current game will be lost.");
        } else {
            fe_start_game();
            if (g_fe.running) fe_close_menu();
        }
    }
    if (many && fe_menu_row(has_label ? version_label : "Select Version", version_name(), 1, nullptr,
                            has_label ? "Choose the game Start Game and Continue use."
                                      : "Choose which version Start Game and Continue use.")) {
        // ROM statuses are refreshed before the version page opens, so its values and cards match
        // the files as they are now.
        fe_refresh_rom_status();
        fe_push_menu(MENU_SELECT_VERSION);
    }
    if (states_offered()) {
        // The row's value is "none" when the autosave cannot be used. Otherwise it is the version
        // name with several versions, else "Autosave".
        const char* value = !autosave_usable ? "none" : many ? version_name() : "Autosave";
        if (fe_menu_row("Continue", value, loaded && autosave_usable, nullptr,
                        "Resume from the automatic save made when you last left a game.")) {
            // While running, loading the autosave discards progress, so it asks first. Otherwise
            // slot 0 is loaded, and the menu closes only when the load succeeded.
            if (running)
                fe_show_confirm(CONFIRM_LOAD_SLOT, 0, "Continue from the autosave? Unsaved progress will be lost.");
            else if (fe_load_slot(0))
                fe_close_menu();
        }
        if (fe_menu_row("Load State", nullptr, loaded, nullptr, "Pick one of the save-state slots."))
            open_slots(MENU_LOAD_STATE);
        if (running && fe_menu_row("Save State", nullptr, 1, nullptr, "Save the current game to a slot."))
            open_slots(MENU_SAVE_STATE);
    }
    // With one version, the ROM is chosen here directly. With several, ROM Configuration lists one
    // ROM set per version.
    if (!many) {
        const char* value = loaded ? fe_path_basename(g_fe.current_rom_path) : "not set";
        if (fe_menu_row("ROM Selection", value, 1, nullptr,
                        loaded ? g_fe.current_rom_path : "Choose the ROM archive to play.")) {
            // The browser works on target_version, so it is pointed at the current version before
            // the page is pushed.
            g_fe.target_version = g_fe.version_index;
            fe_push_menu(MENU_ROM_SELECTION);
        }
    } else if (fe_menu_row("ROM Configuration", nullptr, 1, nullptr,
                           g_fe.app->item_noun ? "Choose the game files of each game."
                                               : "Choose the ROM set of each version.")) {
        fe_refresh_rom_status();
        fe_push_menu(MENU_ROM_CONFIGURATION);
    }
    struct link {
        const char* label;
        const char* description;
        int screen;
    };
    // Each entry pairs a row with the screen it opens. The table is static, so it is built once
    // and not on every frame.
    static const link links[] = {
        {"Display Settings", "Scaling, filtering, CRT effects, colour and borders.", MENU_DISPLAY},
        {"Audio Settings", "Volume, output device and latency.", MENU_AUDIO},
        {"Controller Settings", "Keyboard and controller mappings for both players.", MENU_CONTROLS},
        {"Gameplay Settings", "Cabinet DIP switches: difficulty, coinage and cabinet options.", MENU_GAMEPLAY},
        {"Gadgets", "On-screen panels: FPS, frame time, input display and game information.", MENU_GADGETS},
        {"Extras", "Rewind, input movies, screenshots and folders.", MENU_EXTRAS},
        {"About", "Version, credits and licences.", MENU_ABOUT},
    };
    for (const link& l : links)
        if (fe_menu_row(l.label, nullptr, 1, nullptr, l.description)) fe_push_menu(l.screen);
    if (fe_menu_row("Exit", nullptr, 1, nullptr, "Quit to the desktop.")) {
        // Exit confirms only while a game is running; the wording depends on whether exit
        // autosaves. With no game, quitting is requested at once.
        if (running)
            fe_show_confirm(CONFIRM_EXIT, 0, "%s",
                            set.autosave_exit ? "Exit the game? Progress will be autosaved."
                                              : "Exit the game? Unsaved progress will be lost.");
        else
            g_fe.quit_requested = 1;
    }
    fe_menu_end();
    // Back closes the Main Menu only over a running game. Without a game there is nothing to
    // return to, so the menu stays.
    if (fe_menu_top() == MENU_MAIN && g_ui.nav.back && running) fe_close_menu();

    // The preview and the status are drawn after fe_menu_end, on top of the finished page.
    if (loaded || running) main_preview();
    if (no_game) {
        // Below the rows, the status starts at fe_menu_below_y. In the side column it starts 150%s
        // down.
        const int y = status.below ? fe_menu_below_y() : px(150);
        fe_draw_text(R(), heading, status.x, y, px(26), 0xFF78A0FFu, FE_ALIGN_LEFT);
        fe_draw_wrapped_text(fe_status_text(), status.x, y + px(40), status.w, px(18), px(26), 0xFFD2C8C8u,
                             FE_ALIGN_LEFT);
    }
}

// ---- Paused ----

void fe_page_paused() {
    const bool many = several_versions();
    const bool noun = many && g_fe.app->item_noun;
    const frontend_settings& set = g_fe.settings;
    char slot_text[32];
    // The quick slot is shown as the value of both Save State and Load State.
    std::snprintf(slot_text, sizeof slot_text, "Slot %d", g_fe.quick_slot);
    const char* movie = fe_movie_status();

    // While a movie records or plays, its "REC"/"PLAY" status is the page's subtitle. With no
    // movie there is no subtitle.
    fe_menu_begin("Paused", movie && movie[0] ? movie : nullptr);
    if (fe_menu_row("Resume", nullptr, 1, nullptr, "Return to the game.")) fe_close_menu();
    // The row says "Restart Current Version" only when there are several versions named as
    // versions (no item noun). Either way it resets only after a confirmation.
    if (fe_menu_row(many && !noun ? "Restart Current Version" : "Restart Game", nullptr, 1, nullptr,
                    "Reset the board. Unsaved progress is lost."))
        fe_show_confirm(CONFIRM_RESTART, 0, "Restart the game? Unsaved progress will be lost.");
    if (states_offered()) {
        if (fe_menu_row("Save State", slot_text, 1, nullptr, "Choose a slot to save to.")) open_slots(MENU_SAVE_STATE);
        if (fe_menu_row("Load State", slot_text, 1, nullptr, "Choose a slot to load.")) open_slots(MENU_LOAD_STATE);
    }
    if (fe_menu_row("Display Settings", nullptr, 1, nullptr, nullptr)) fe_push_menu(MENU_DISPLAY);
    if (fe_menu_row("Audio Settings", nullptr, 1, nullptr, nullptr)) fe_push_menu(MENU_AUDIO);
    if (fe_menu_row("Controller Configuration", nullptr, 1, nullptr, nullptr)) fe_push_menu(MENU_CONTROLS);
    if (fe_menu_row("Gadgets", nullptr, 1, nullptr, nullptr)) fe_push_menu(MENU_GADGETS);
    if (fe_menu_row("Extras", nullptr, 1, nullptr, "Rewind, input movie recording, screenshots."))
        fe_push_menu(MENU_EXTRAS);
    if (many && fe_menu_row(noun ? "Switch Game" : "Switch Version", version_name(), 1, nullptr,
                            noun ? "End this game and play another one." : "End this game and play another version.")) {
        fe_refresh_rom_status();
        fe_push_menu(MENU_SELECT_VERSION);
    }
    // The description and the confirmation both follow autosave_menu, so the player knows before
    // confirming whether the game is saved on the way out.
    if (fe_menu_row("Return to Main Menu", nullptr, 1, nullptr,
                    set.autosave_menu ? "Leaves the game; it is autosaved first." : "Leaves the game without saving."))
        fe_show_confirm(CONFIRM_MAIN_MENU, 0, "%s",
                        set.autosave_menu ? "Return to the main menu? The game will be autosaved."
                                          : "Return to the main menu? Unsaved progress will be lost.");
    if (fe_menu_row("Exit", nullptr, 1, nullptr, nullptr))
        fe_show_confirm(CONFIRM_EXIT, 0, "%s",
                        set.autosave_exit ? "Exit to the desktop? The game will be autosaved."
                                          : "Exit to the desktop? Unsaved progress will be lost.");
    fe_menu_end();
    // Back on the Paused page closes the whole menu and returns to the game.
    if (g_ui.nav.back && fe_menu_top() == MENU_PAUSED) fe_close_menu();
}

// ---- Load State and Save State ----

void fe_page_slots() {
    rescan_slots_when_marked();
    // One function serves both Load State and Save State. Which one is decided by the screen on
    // top of the menu stack.
    const int screen = fe_menu_top();
    const bool load = screen == MENU_LOAD_STATE;
    fe_menu_begin(load ? "Load State" : "Save State", "Thumbnails show the moment each slot was saved");
    int selected_slot = -1;
    bool done = false;
    // Load lists slot 0 (the autosave) first; Save starts at slot 1, so the autosave cannot be
    // overwritten by hand. After an action, `done` stops the loop, so no further rows are built
    // that frame.
    for (int slot = load ? 0 : 1; slot < FE_SLOT_COUNT && !done; slot++) {
        const slot_info& info = g_fe.slots[slot];
        // The row's label marks the quick slot; questions name the slot alone.
        char name[16], label[32], value[64];
        if (slot == 0)
            std::snprintf(name, sizeof name, "Autosave");
        else
            std::snprintf(name, sizeof name, "Slot %d", slot);
        // Two spaces and "*" mark the quick slot. The autosave is never marked.
        std::snprintf(label, sizeof label, "%s%s", name, slot != 0 && slot == g_fe.quick_slot ? "  *" : "");
        // The value is "Empty" for a missing file, "Unusable" for one that cannot be loaded, and
        // otherwise the save time. The time becomes "?" when it cannot be formatted.
        if (!info.exists)
            std::snprintf(value, sizeof value, "Empty");
        else if (!info.usable)
            std::snprintf(value, sizeof value, "Unusable");
        else if (!format_time(info.saved_at, "%Y-%m-%d %H:%M", value, sizeof value))
            std::snprintf(value, sizeof value, "?");
        // The row's index is taken before fe_menu_row adds the row. Comparing it with the screen's
        // selection finds which slot is highlighted.
        const int row = g_ui.menu.row_count;
        // On Load, only usable slots can be picked. On Save, every slot can, since a slot is
        // either empty or can be overwritten.
        const int enabled = load ? info.usable : 1;
        // For a slot whose file exists but cannot be used, the description shows the reason stored
        // with the slot.
        const char* description = info.exists && !info.usable ? info.error : nullptr;
        const int activated = fe_menu_row(label, value, enabled, nullptr, description);
        if (g_ui.menu.selection[g_ui.menu.screen] == row) selected_slot = slot;
        if (activated) {
            if (load) {
                // Loading over a running game asks first. Otherwise the slot is loaded directly.
                // On success, a numbered slot becomes the quick slot, and the menu closes.
                if (g_fe.running) {
                    fe_show_confirm(CONFIRM_LOAD_SLOT, slot, "Load %s? Unsaved progress will be lost.", name);
                } else if (fe_load_slot(slot)) {
                    if (slot != 0) g_fe.quick_slot = slot;
                    fe_close_menu();
                }
            } else if (!info.exists) {
                // A failed save keeps the page open under its toast.
                if (fe_save_slot(slot)) {
                    g_fe.quick_slot = slot;
                    fe_scan_slots();
                    fe_pop_menu();
                    if (fe_menu_top() == MENU_PAUSED) fe_close_menu();
                }
            } else {
                // An occupied slot is only overwritten after a confirmation that shows the time it
                // was saved.
                fe_show_confirm(CONFIRM_SAVE_SLOT, slot, "Overwrite slot %d (saved %s)?", slot, value);
            }
            done = true;
        } else if (selected_slot == slot && slot != 0 && info.exists && g_ui.nav.extra == 2 &&
                   fe_menu_top() == screen) {
            fe_show_confirm(CONFIRM_DELETE_SLOT, slot, "Delete slot %d?", slot);
            done = true;
        }
    }
    fe_menu_end();
    // Back pops this page and returns before drawing the preview of a page that is no longer
    // shown.
    if (g_ui.nav.back && fe_menu_top() == screen) {
        fe_pop_menu();
        return;
    }
    // No preview when no slot row is highlighted, or when an action this frame has changed the
    // menu.
    if (selected_slot < 0 || done) return;

    // Preview of the selected slot, as the Main Menu's: moved right of the
    // rows where they reach past 52% of the width, and left out when that
    // leaves less than 200%s x 150%s.
    const int s = g_ui.scale, W = g_ui.width;
    const slot_info& info = g_fe.slots[selected_slot];
    // The preview starts at 52% of the width, or 8%s right of the rows, and 150%s down. It leaves
    // 60%s on the right and 160%s above the page's bottom.
    int x = std::max(W * 52 / 100, fe_menu_side_x() + px(8)), y = px(150);
    int pw = W - px(60) - x, ph = g_ui.menu.page_h - px(160) - y;
    if (pw < px(200) || ph < px(150)) return;
    int bw, bh;
    fit_box(pw, ph, &bw, &bh);
    fe_fill_rounded_rect(R(), x - px(8), y - px(8), bw + px(16), bh + px(16), s / 10, 0xFF2E221Eu);
    // A usable slot shows its thumbnail, turned like the game. Otherwise a dark box shows "Empty"
    // or "Unusable".
    if (info.usable && info.thumbnail) {
        draw_texture_rotated(info.thumbnail, x, y, bw, bh);
    } else {
        fe_fill_rect(R(), x, y, bw, bh, 0xFF120C0Au);
        fe_draw_text(R(), info.exists ? "Unusable" : "Empty", x + bw / 2,
                     y + bh / 2 - px(16) - fe_line_height(px(28)) / 2, px(28), 0xFF8C7E78u, FE_ALIGN_CENTER);
    }
    // The info line starts a fifth of the scale below the picture. A usable slot shows its save
    // time and frame count; an unusable one shows its error.
    int below = y + bh + s / 5;
    if (info.usable) {
        char when[64] = "?", line[160];
        format_time(info.saved_at, "%Y-%m-%d %H:%M", when, sizeof when);
        std::snprintf(line, sizeof line, "%s   -   %u frames played", when, info.frames);
        fe_draw_wrapped_text(line, x, below, pw, s / 5, fe_line_height(s / 5), 0xFFCEC2BEu, FE_ALIGN_LEFT);
    } else if (info.exists) {
        fe_draw_wrapped_text(info.error, x, below, pw, px(18), px(26), 0xFF78A0FFu, FE_ALIGN_LEFT);
    }
}

// ---- Select Version ----

namespace {

struct version_card_profile {
    // looked_up makes the profile lookup happen once. present[v] is set only for versions whose
    // profile loaded and matched.
    int32_t looked_up;
    int32_t present[FE_MAX_VERSIONS];
    game_profile profiles[FE_MAX_VERSIONS];
};
version_card_profile g_cards;

void load_card_profiles() {
    // Nothing in this file clears looked_up, so profiles found on the first visit are the ones
    // every later card uses.
    if (g_cards.looked_up) return;
    g_cards.looked_up = 1;
    for (int v = 0; v < fe_version_count() && v < FE_MAX_VERSIONS; v++) {
        const game_descriptor* d = fe_version_descriptor(v);
        char path[FE_PATH_MAX];
        // A version with no descriptor or no profile file keeps present[v] = 0, and its card falls
        // back to the default accent with no maker line.
        if (!d || !fe_find_profile_path(d, nullptr, path)) continue;
        game_profile& p = g_cards.profiles[v];
        // The profile is zeroed before each load, so fields the file does not set read as empty
        // strings.
        std::memset(&p, 0, sizeof p);
        // A profile counts only when it loaded and its id is empty or equals the descriptor's id.
        // A profile made for another game is ignored.
        if (fe_profile_load(&p, path) && (!p.id[0] || (d->id && std::strcmp(p.id, d->id) == 0)))
            g_cards.present[v] = 1;
    }
}

// "not playable", "selected", "ready" ... as the Select Version page shows it.
const char* version_value(int v) {
    // The order matters. "not playable" wins over everything, and the current version reads
    // "selected" even when its ROM is not ready. Only the other versions show ready, not set or
    // not usable.
    int status = g_fe.rom_status[v];
    if (status == ROM_STATUS_UNAVAILABLE) return "not playable";
    if (v == g_fe.version_index) return g_fe.rom_loaded ? "selected" : "selected - no ROM";
    if (status == ROM_STATUS_READY) return "ready";
    if (status == ROM_STATUS_NOT_SET) return "ROM not set";
    return "ROM not usable";
}

uint32_t card_accent(int v) {
    // Without a matched profile, the card uses the "Azure" accent. Otherwise it uses the accent
    // named in the profile.
    if (!g_cards.present[v]) return fe_accent_color_named("Azure");
    return fe_accent_color_named(g_cards.profiles[v].accent);
}

// The card of version v: right of the rows (in the right half of the
// window, or further right where the rows reach into it) and above the
// toast and the footer; left out where it would be narrower than 200%s or
// than its one-line texts need.
void version_card(int v) {
    const game_descriptor* d = fe_version_descriptor(v);
    if (!d) return;
    const int s = g_ui.scale, W = g_ui.width;
    const char* subtitle = or_empty(d->subtitle);
    // The subtitle is split at its first " - ". The part before it is uppercased into `kind` and
    // capped at 127 characters. The rest is shown lower on the card. "Arcade - Japan" gives
    // "ARCADE" and "Japan".
    const char* dash = std::strstr(subtitle, " - ");
    char kind[128];
    size_t kind_len = dash ? static_cast<size_t>(dash - subtitle) : std::strlen(subtitle);
    if (kind_len >= sizeof kind) kind_len = sizeof kind - 1;
    for (size_t i = 0; i < kind_len; i++) kind[i] = (char)std::toupper((unsigned char)subtitle[i]);
    kind[kind_len] = 0;
    char maker[160] = "";
    if (g_cards.present[v]) {
        const game_profile& p = g_cards.profiles[v];
        // The maker line is the manufacturer and year, joined by "  -  " only when both are
        // non-empty. It stays empty with no matched profile.
        std::snprintf(maker, sizeof maker, "%s%s%s", p.manufacturer, p.manufacturer[0] && p.year[0] ? "  -  " : "",
                      p.year);
    }
    const bool playable = g_fe.rom_status[v] != ROM_STATUS_UNAVAILABLE;
    const char* pill;
    uint32_t pill_color;
    // The pill's text and colour follow the ROM status. Any status other than ready, not set or
    // unavailable reads "Game files not usable".
    switch (g_fe.rom_status[v]) {
    case ROM_STATUS_READY: pill = "Game files ready", pill_color = 0xFF96D66Eu; break;
    case ROM_STATUS_NOT_SET: pill = "Game files not set", pill_color = 0xFF78A0FFu; break;
    case ROM_STATUS_UNAVAILABLE: pill = "Not playable yet", pill_color = 0xFFBEB0AAu; break;
    default: pill = "Game files not usable", pill_color = 0xFF78A0FFu; break;
    }
    char played[96] = "";
    if (playable) last_played_line(v, played, sizeof played);
    // The pill is its text plus 28%s, 14%s of padding on each side, matching the text drawn 14%s
    // in from its left edge.
    const int pill_w = fe_text_width(pill, px(18)) + px(28);
    // The card needs room for the widest of its single-line texts. Only the name, the subtitle's
    // rest and the unavailable message wrap.
    const int one_line = std::max({fe_text_width(kind, px(18)), fe_text_width(maker, s / 5), pill_w,
                                   fe_text_width(played, px(18))});

    int x = std::max(W / 2, fe_menu_side_x()), y = px(150), w = W - px(48) - x, h = g_ui.menu.page_h - px(110) - y;
    // With 32%s of padding on each side, the card must be at least 200%s and the widest line plus
    // 64%s wide, and more than 60%s tall. Otherwise it is left out.
    if (w < std::max(px(200), one_line + px(64)) || h <= px(60)) return;
    const uint32_t accent = card_accent(v), base = 0xFF241916u;
    fe_fill_rounded_rect(R(), x, y, w, h, px(14), base);
    // Each colour channel of the accent is cut to a third and the alpha is made opaque; a channel
    // of 0x96 becomes 0x32. This darker accent fades into the base over the card's top half.
    uint32_t dim = 0xFF000000u | ((((accent >> 16) & 0xFF) / 3) << 16) | ((((accent >> 8) & 0xFF) / 3) << 8) |
                   ((accent & 0xFF) / 3);
    fe_fill_gradient(R(), x, y, w, h / 2, dim, base);
    fe_fill_rect(R(), x, y, w, px(6), accent);

    const int tx = x + px(32), tw = w - px(64);
    int ty = y + px(34);
    fe_draw_text(R(), kind, tx, ty, px(18), accent, FE_ALIGN_LEFT);
    // fe_draw_wrapped_text returns the y below the wrapped name, so each following line is placed
    // under however many lines the name took.
    ty = fe_draw_wrapped_text(or_empty(d->name), tx, ty + px(30), tw, px(36), px(44), 0xFFFAF7F6u, FE_ALIGN_LEFT);
    if (maker[0]) {
        fe_draw_text(R(), maker, tx, ty, s / 5, 0xFFBEB0AAu, FE_ALIGN_LEFT);
        ty += px(30);
    }
    // dash + 3 skips the " - " separator. The subtitle's rest is shown only for playable versions.
    if (dash && playable) ty = fe_draw_wrapped_text(dash + 3, tx, ty, tw, s / 5, px(28), 0xFFD6CCC8u, FE_ALIGN_LEFT);

    ty += px(12);
    fe_fill_rounded_rect(R(), tx, ty, pill_w, px(36), px(18), pill_color & 0x28FEF6FFu);
    fe_draw_text(R(), pill, tx + px(14), ty + (px(36) - fe_line_height(px(18))) / 2, px(18), pill_color,
                 FE_ALIGN_LEFT);
    // The last-played line or the unavailable message sits 80%s below the pill's top.
    ty += px(80);
    if (!playable) {
        fe_draw_wrapped_text(or_empty(d->unavailable_message), tx, ty, tw, px(18), px(26), 0xFFBEB0AAu,
                             FE_ALIGN_LEFT);
    } else {
        fe_draw_text(R(), played, tx, ty, px(18), 0xFFBEB0AAu, FE_ALIGN_LEFT);
    }
}

}  // namespace

void fe_page_select_version() {
    // The page has no use with a single version, so it removes itself if it is ever reached then.
    if (!several_versions()) {
        fe_pop_menu();
        return;
    }
    load_card_profiles();
    const char* label = g_fe.app->version_label;
    const bool has_label = label && label[0];
    const char* subtitle = g_fe.running ? "Switching ends the game in progress"
                           : has_label  ? "Start Game and Continue use the selected game"
                                        : "Start Game and Continue use the selected version";
    fe_menu_begin(has_label ? label : "Select Version", subtitle);
    const int n = fe_version_count();
    int selected = -1;
    for (int v = 0; v < n; v++) {
        const game_descriptor* d = fe_version_descriptor(v);
        const char* sub = or_empty(d->subtitle);
        const bool playable = g_fe.rom_status[v] != ROM_STATUS_UNAVAILABLE;
        const bool ready = g_fe.rom_status[v] == ROM_STATUS_READY;
        char description[FE_PATH_MAX + 256];
        if (!playable)
            std::snprintf(description, sizeof description, "%s", sub);
        else
            std::snprintf(description, sizeof description, "%s%s%s", sub, sub[0] ? ":  " : "",
                          ready ? g_fe.rom_paths[v] : g_fe.rom_status_text[v]);
        // The row index is captured before the row is added, to find the highlighted version for
        // the card.
        const int row = g_ui.menu.row_count;
        const int activated = fe_menu_row(or_empty(d->name), version_value(v), 1, nullptr, description);
        if (g_ui.menu.selection[g_ui.menu.screen] == row) selected = v;
        if (!activated) continue;
        // Unplayable: only a toast. The current version: back out. Not ready: the browser opens
        // for that version. Running: a confirmation worded by autosave_menu. Otherwise: an
        // immediate switch. The break stops building rows once one has acted.
        if (!playable) {
            fe_show_toast("%s is not playable yet", or_empty(d->name));
        } else if (v == g_fe.version_index) {
            fe_pop_menu();
        } else if (!ready) {
            g_fe.target_version = v;
            fe_push_menu(MENU_ROM_SELECTION);
            fe_show_toast("Pick the ROM set for %s", or_empty(d->name));
        } else if (g_fe.running) {
            if (g_fe.settings.autosave_menu)
                fe_show_confirm(CONFIRM_SWITCH_VERSION, v, "Switch to %s? This game ends and is autosaved first.",
                                or_empty(d->name));
            else
                fe_show_confirm(CONFIRM_SWITCH_VERSION, v, "Switch to %s? Unsaved progress in this game will be lost.",
                                or_empty(d->name));
        } else {
            // After a direct switch the menu starts over at the Main Menu, with its selection and
            // scroll at the top.
            fe_switch_version(v);
            fe_open_menu(MENU_MAIN);
            g_ui.menu.selection[MENU_MAIN] = 0;
            g_ui.menu.scroll[MENU_MAIN] = 0;
        }
        break;
    }
    // Checked again after the loop, because an activation above may already have changed the top
    // screen.
    if (g_fe.running && states_offered() && fe_menu_top() == MENU_SELECT_VERSION &&
        fe_menu_row("Save State First", nullptr, 1, nullptr, "Save this game to a slot before switching."))
        open_slots(MENU_SAVE_STATE);
    fe_menu_end();
    if (g_ui.nav.back && fe_menu_top() == MENU_SELECT_VERSION) {
        fe_pop_menu();
        return;
    }
    // The card is drawn only while this page is still on top, so it does not paint over a page
    // pushed this frame.
    if (selected >= 0 && fe_menu_top() == MENU_SELECT_VERSION) version_card(selected);
}

// ---- ROM Configuration ----

void fe_page_rom_configuration() {
    // Like Select Version, this page only exists with several versions.
    if (!several_versions()) {
        fe_pop_menu();
        return;
    }
    fe_menu_begin("ROM Configuration",
                  g_fe.app->item_noun ? "Each game needs its own game files; any configured game runs on its own"
                                      : "Each version needs its own ROM set; any configured version runs on its own");
    for (int v = 0; v < fe_version_count(); v++) {
        const game_descriptor* d = fe_version_descriptor(v);
        const int status = g_fe.rom_status[v];
        char value[FE_DIR_NAME_MAX + 32];
        // The value shows the ROM path's file name, or "not set", with "  (not usable)" added for
        // an unusable set. Unplayable versions show only "not playable".
        if (status == ROM_STATUS_UNAVAILABLE)
            std::snprintf(value, sizeof value, "not playable");
        else
            std::snprintf(value, sizeof value, "%s%s",
                          g_fe.rom_paths[v][0] ? fe_path_basename(g_fe.rom_paths[v]) : "not set",
                          status == ROM_STATUS_UNUSABLE ? "  (not usable)" : "");
        const char* description = status == ROM_STATUS_READY ? g_fe.rom_paths[v] : g_fe.rom_status_text[v];
        if (!fe_menu_row(or_empty(d->name), value, 1, nullptr, description)) continue;
        if (status == ROM_STATUS_UNAVAILABLE) {
            fe_show_toast("%s is not playable yet", or_empty(d->name));
        } else {
            // The browser reads target_version to know which version's file types, hint and title
            // to use.
            g_fe.target_version = v;
            fe_push_menu(MENU_ROM_SELECTION);
        }
        break;
    }
    fe_menu_end();
    // Back pops only while this page is on top, so a browser pushed this frame is not popped
    // again.
    if (g_ui.nav.back && fe_menu_top() == MENU_ROM_CONFIGURATION) fe_pop_menu();
}

// ---- ROM Selection: the file browser ----

namespace {

struct rom_browser {
    // Entries from fe_list_dir or fe_list_locations. `count` is 0 whenever the listing is null.
    dir_entry* listing;
    int32_t count;
    int32_t listed;     // the listing (or the locations) is current
    int32_t locations;  // the listing shows the browse locations
    // Toggled by the Show row. release_listing leaves it as it is, so the choice carries over from
    // folder to folder.
    int32_t show_all;
};
rom_browser g_browser;

void release_listing() {
    // The listing is released with std::free, and `listed` is cleared so the page knows it has
    // nothing current.
    std::free(g_browser.listing);
    g_browser.listing = nullptr;
    g_browser.count = 0;
    g_browser.listed = 0;
}

void reset_browser_rows() {
    g_ui.menu.selection[MENU_ROM_SELECTION] = 0;
    g_ui.menu.scroll[MENU_ROM_SELECTION] = 0;
}

void list_folder(const char* folder) {
    char copy[FE_PATH_MAX];
    // The folder is copied before the listing is freed and browse_dir is overwritten. An argument
    // pointing into either stays readable.
    std::snprintf(copy, sizeof copy, "%s", folder);
    release_listing();
    g_browser.locations = 0;
    std::snprintf(g_fe.browse_dir, sizeof g_fe.browse_dir, "%s", copy);
    int n = fe_list_dir(copy, &g_browser.listing);
    // A folder that cannot be listed still becomes browse_dir. It shows as empty, with a toast
    // naming it.
    if (n < 0) {
        g_browser.listing = nullptr;
        n = 0;
        fe_show_toast_path(FE_TOAST_NOTE, "Cannot open ", copy);
    }
    g_browser.count = n;
    g_browser.listed = 1;
    reset_browser_rows();
}

// The locations view replaces the folder listing. Unlike a folder, a failed listing here shows no
// toast, only an empty list.
void list_locations() {
    release_listing();
    g_browser.locations = 1;
    int n = fe_list_locations(&g_browser.listing);
    if (n < 0) {
        g_browser.listing = nullptr;
        n = 0;
    }
    g_browser.count = n;
    g_browser.listed = 1;
    reset_browser_rows();
}

void open_start_folder() {
    char folder[FE_PATH_MAX] = "";
    // The browser starts in the last browsed folder if it still exists, else the current ROM's
    // folder. If that is unusable too, it starts in the home folder.
    if (g_fe.browse_dir[0] && fe_is_dir(g_fe.browse_dir))
        std::snprintf(folder, sizeof folder, "%s", g_fe.browse_dir);
    else if (g_fe.current_rom_path[0])
        fe_path_dirname(g_fe.current_rom_path, folder, sizeof folder);
    if (!folder[0] || !fe_is_dir(folder)) fe_home_dir(folder, sizeof folder);
    list_folder(folder);
}

bool ends_with_nocase(const char* name, const char* ending) {
    size_t n = std::strlen(name), e = std::strlen(ending);
    // An empty ending never matches, and neither does one longer than the name. Case is ignored,
    // so "GAME.ZIP" ends with ".zip".
    return e > 0 && e <= n && strcasecmp(name + n - e, ending) == 0;
}

// The file matches ".zip" or one of the target's ";"-separated endings.
bool is_game_file(const char* name, const game_descriptor* target) {
    // ".zip" always counts, whatever the target lists.
    if (ends_with_nocase(name, ".zip")) return true;
    const char* list = target->rom_extensions;
    while (list && *list) {
        const char* end = std::strchr(list, ';');
        size_t len = end ? static_cast<size_t>(end - list) : std::strlen(list);
        char ending[64];
        // Empty entries, such as from ";;" or a trailing ";", and entries of 64 bytes or more are
        // skipped, not treated as errors.
        if (len > 0 && len < sizeof ending) {
            std::memcpy(ending, list, len);
            ending[len] = 0;
            if (ends_with_nocase(name, ending)) return true;
        }
        list = end ? end + 1 : nullptr;
    }
    return false;
}

// Hands a picked path to the ROM acceptance; the listing may be gone after.
void offer(const char* path) {
    char copy[FE_PATH_MAX];
    // The path is copied first, because accepting a ROM can free the listing or change browse_dir,
    // either of which the argument may point into.
    std::snprintf(copy, sizeof copy, "%s", path);
    fe_accept_rom_file(copy);
}

}  // namespace

void fe_free_rom_listing() {
    release_listing();
    // Clearing `locations` as well makes the next visit open the start folder again, since the
    // page re-lists only when neither flag is set.
    g_browser.locations = 0;
}

void fe_page_rom_selection() {
    // On the first frame after the listing was freed, the browser opens its start folder.
    if (!g_browser.listed && !g_browser.locations) open_start_folder();
    const bool many = several_versions();
    const game_descriptor* target = &g_fe.desc;
    // The browser names and filters for the target version. That is the current one unless a
    // different version was picked for configuration.
    if (many && g_fe.target_version != g_fe.version_index) {
        const game_descriptor* d = fe_version_descriptor(g_fe.target_version);
        if (d) target = d;
    }
    const char* hint = or_empty(target->rom_hint);
    char title[160];
    if (many)
        std::snprintf(title, sizeof title, "ROM: %s", or_empty(target->name));
    else
        std::snprintf(title, sizeof title, "ROM Selection");
    fe_menu_begin(title, g_browser.locations ? "Drives and locations" : g_fe.browse_dir);

    char path[FE_PATH_MAX];
    bool ended = false;
    // In the locations view, the top row is a label and activating it does nothing. In a folder,
    // it goes to the parent, and at the root (no parent, or a parent equal to the folder) to the
    // locations.
    if (fe_menu_row(g_browser.locations ? "(locations)" : ".. (parent folder)", nullptr, 1, nullptr,
                    "Go up one level.") &&
        !g_browser.locations) {
        char parent[FE_PATH_MAX] = "";
        fe_path_dirname(g_fe.browse_dir, parent, sizeof parent);
        if (!parent[0] || std::strcmp(parent, g_fe.browse_dir) == 0)
            list_locations();
        else
            list_folder(parent);
        // After the listing is replaced, `ended` keeps every later row from being built. This
        // stops the loop from reading entries of the freed listing.
        ended = true;
    }
    if (!ended && !g_browser.locations) {
        // This row appears only when a file with the target's expected name exists in the folder.
        // Its description shows the full path.
        if (hint[0] && fe_path_join(path, sizeof path, g_fe.browse_dir, hint) && fe_is_file(path) &&
            fe_menu_row("Use this folder's ROM", hint, 1, nullptr, path)) {
            offer(path);
            ended = true;
        }
        if (!ended && fe_menu_row("Use this folder", "unzipped set", 1, nullptr,
                                  "Use the ROM files in this folder (an unzipped ROM set).")) {
            offer(g_fe.browse_dir);
            ended = true;
        }
    }
    if (!ended && fe_menu_row("Show", g_browser.show_all ? "All files" : target->rom_extensions ? "Game files"
                                                                                                  : "ZIP archives",
                              1, nullptr, "Toggle between the game's file types and every file.")) {
        g_browser.show_all = !g_browser.show_all;
        reset_browser_rows();
    }
    for (int i = 0; !ended && i < g_browser.count; i++) {
        const dir_entry& e = g_browser.listing[i];
        if (e.is_dir) {
            char label[FE_DIR_NAME_MAX + 2];
            std::snprintf(label, sizeof label, "%s/", e.name);
            if (!fe_menu_row(label, "folder", 1, nullptr, nullptr)) continue;
            // In the locations view, an entry's name is itself the path to open. In a folder, it
            // is joined to browse_dir, and a name that cannot be joined is skipped.
            if (g_browser.locations)
                std::snprintf(path, sizeof path, "%s", e.name);
            else if (!fe_path_join(path, sizeof path, g_fe.browse_dir, e.name))
                continue;
            list_folder(path);
            ended = true;
            continue;
        }
        const bool game_file = is_game_file(e.name, target);
        // Other files are hidden unless the Show row is set to all files.
        if (!game_file && !g_browser.show_all) continue;
        // The file with the expected name is marked "expected name". Other game files, including
        // those matched by the target's own endings, read "zip".
        const char* value = std::strcmp(e.name, hint) == 0 ? "expected name" : game_file ? "zip" : "";
        if (!fe_menu_row(e.name, value, 1, nullptr, nullptr)) continue;
        // The loop ends even when the join fails and nothing is offered, because the row was used
        // this frame.
        if (fe_path_join(path, sizeof path, g_fe.browse_dir, e.name)) offer(path);
        ended = true;
    }
    fe_menu_end();
    if (g_ui.nav.back && fe_menu_top() == MENU_ROM_SELECTION) {
        // Back frees the listing, saves the settings and pops the page. The next visit starts
        // again from open_start_folder.
        fe_free_rom_listing();
        fe_save_settings();
        fe_pop_menu();
    }
}

// ---- About ----

namespace {

// The About texts at k / 21 of their sizes and spacing (no size below
// 15%s), wrapped to the window less 40%s on each side; the app's text and
// the title are cut at line feeds and each line at 255 bytes. Drawn when
// `draw` is set; returns the y below them.
int about_texts(int k, bool draw) {
    const int s = g_ui.scale, x = px(40), width = g_ui.width - px(80);
    // Sizes scale by k/21. At k = 18 and px(n) = n, scaled(30) = 540 / 21 = 25. size() then keeps
    // no text below 15%s.
    auto scaled = [&](int n) { return px(n) * k / 21; };
    auto size = [&](int n) { return std::max(px(15), scaled(n)); };
    // One lambda both measures and draws, so the fitting pass and the drawing pass lay the texts
    // out the same way. Either way it returns the y below the text.
    auto wrapped = [&](const char* text, int y, int at, int step, uint32_t color) {
        if (draw) return fe_draw_wrapped_text(text, x, y, width, at, step, color, FE_ALIGN_LEFT);
        return y + fe_wrapped_text_height(text, width, at, step);
    };
    auto lines = [&](const char* text, int y, uint32_t color) {
        while (text) {
            const char* end = std::strchr(text, '\n');
            size_t len = end ? static_cast<size_t>(end - text) : std::strlen(text);
            char line[256];
            if (len > 255) len = 255;
            std::memcpy(line, text, len);
            line[len] = 0;
            // A non-empty line is wrapped at size 21, and an empty one only moves y down one
            // spacing step. Blank lines in the text keep their height.
            y = line[0] ? wrapped(line, y, size(21), scaled(30), color) : y + scaled(30);
            text = end ? end + 1 : nullptr;
        }
        return y;
    };
    const uint32_t bright = 0xFFDCD2CEu, dim = 0xFFA0928Cu;
    // The gap between blocks is a tenth of the scale, shrunk by the same k/21.
    const int gap = s / 10 * k / 21;
    int y = px(160);
    // The app's own text leads only with several versions.
    if (several_versions() && g_fe.app->about_text) y = lines(g_fe.app->about_text, y, bright) + gap;
    y = lines(or_empty(g_fe.desc.full_title), y, bright) + gap;
    char line[FE_PATH_MAX + 64];
    std::snprintf(line, sizeof line, "Data folder: %s", g_fe.data_dir);
    y = wrapped(line, y + scaled(16), size(18), scaled(28), dim);
    SDL_version v;
    SDL_GetVersion(&v);
    SDL_RendererInfo info;
    // When the renderer cannot be queried or has no name, "SDL_Renderer" is shown.
    const char* renderer = R() && SDL_GetRendererInfo(R(), &info) == 0 && info.name ? info.name : "SDL_Renderer";
    std::snprintf(line, sizeof line, "SDL %d.%d.%d   Renderer: %s", v.major, v.minor, v.patch, renderer);
    y = wrapped(line, y, size(18), scaled(28), dim);
    // "none (adapter defaults)" is shown when no valid profile was loaded.
    std::snprintf(line, sizeof line, "Profile: %s", g_fe.profile.valid ? g_fe.profile.path : "none (adapter defaults)");
    y = wrapped(line, y, size(18), scaled(28), dim);
    return wrapped(g_fe.feature_summary, y, size(16), scaled(28), dim);
}

}  // namespace

// The texts at their sizes where they end 8%s above a toast (40%s above
// the bottom without one); else at the largest smaller scale that lets
// them, and at the smallest where none does.
void fe_page_about() {
    // The page has no rows; it is begun and ended only for its frame. The texts are drawn
    // afterwards in the space below.
    fe_menu_begin("About", nullptr);
    fe_menu_end();
    // Each step measures without drawing, trying k from 21 down to 16 and then 15. The first k
    // whose texts end above rows_bottom is used. k = 15 is used even when the texts still do not
    // fit.
    int k = 21;
    while (k > 15 && about_texts(k, false) > g_ui.menu.rows_bottom) k--;
    about_texts(k, true);
    // Both back and activate close the page, since it has no row to act on.
    if ((g_ui.nav.back || g_ui.nav.activate) && fe_menu_top() == MENU_ABOUT) fe_pop_menu();
}
