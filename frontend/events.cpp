// Event handling and hotkeys (see events.h).
#include "frontend/events.h"

#include <SDL.h>

#include "frontend/audio.h"
#include "frontend/clock.h"
#include "frontend/input.h"
#include "frontend/rom_loading.h"
#include "frontend/savestates.h"
#include "frontend/screenshots.h"
#include "frontend/state.h"
#include "frontend/ui/menu.h"
#include "frontend/video.h"

namespace {

const int kScanEscape = SDL_SCANCODE_ESCAPE;  // 41

// Auto-repeat events are ignored, so a held key acts once.
bool key_press(const SDL_Event* e) { return e->type == SDL_KEYDOWN && !e->key.repeat; }

bool key_press_of(const SDL_Event* e, int scancode) {
    return key_press(e) && static_cast<int>(e->key.keysym.scancode) == scancode;
}

// Toggles fullscreen and applies it; the caller decides whether to save.
void toggle_fullscreen() {
    g_fe.settings.fullscreen = g_fe.settings.fullscreen ? 0 : 1;
    fe_apply_fullscreen();
}

// Slots wrap: stepping back from slot 1 gives FE_QUICK_SLOTS, and stepping on from the last slot
// gives 1.
void step_slot(int delta) {
    int slot = g_fe.quick_slot + delta;
    if (slot < 1) slot = FE_QUICK_SLOTS;
    if (slot > FE_QUICK_SLOTS) slot = 1;
    g_fe.quick_slot = slot;
    fe_show_toast("Slot %d", slot);
}

// The hotkeys while the menu is closed, in their order; the first that acts wins.
void dispatch_hotkeys(const SDL_Event* e) {
    // Escape opens the pause menu even when the menu hotkey is bound elsewhere, so the menu can
    // always be reached.
    if (fe_hotkey_matches(e, FE_HOTKEY_MENU) || key_press_of(e, kScanEscape)) {
        fe_open_menu(MENU_PAUSED);
        return;
    }
    // Quick save and load act only while save states are on; otherwise the
    // key goes on to the hotkeys after them.
    const bool states = g_fe.feature_on[FE_FEATURE_SAVE_STATES] != 0;
    if (states && fe_hotkey_matches(e, FE_HOTKEY_QUICK_SAVE)) {
        fe_save_slot(g_fe.quick_slot);
        return;
    }
    if (states && fe_hotkey_matches(e, FE_HOTKEY_QUICK_LOAD)) {
        fe_load_slot(g_fe.quick_slot);
        return;
    }
    if (fe_hotkey_matches(e, FE_HOTKEY_SLOT_PREV)) {
        step_slot(-1);
        return;
    }
    if (fe_hotkey_matches(e, FE_HOTKEY_SLOT_NEXT)) {
        step_slot(+1);
        return;
    }
    if (fe_hotkey_matches(e, FE_HOTKEY_SCREENSHOT)) {
        fe_take_screenshot();
    } else if (fe_hotkey_matches(e, FE_HOTKEY_FULLSCREEN)) {
        toggle_fullscreen();
        fe_save_settings();
    } else if (fe_hotkey_matches(e, FE_HOTKEY_PAUSE)) {
        // Each toggle also calls fe_release_inputs and fe_flush_audio.
        g_fe.paused = g_fe.paused ? 0 : 1;
        fe_release_inputs();
        fe_flush_audio();
    } else if (fe_hotkey_matches(e, FE_HOTKEY_TOGGLE_FPS)) {
        gadget_settings& fps = g_fe.settings.gadgets[FE_GADGET_FPS];
        // The FPS toggle is not followed by fe_save_settings, unlike the fullscreen hotkey.
        fps.enabled = fps.enabled ? 0 : 1;
    } else if (fe_hotkey_matches(e, FE_HOTKEY_RESET)) {
        // Reset never restarts directly: it opens the pause menu with a confirmation on top.
        fe_open_menu(MENU_PAUSED);
        fe_show_confirm(CONFIRM_RESTART, 0, "Restart the game? Unsaved progress will be lost.");
    }
}

// The navigation input from one event (menu open, no capture).
void navigate(const SDL_Event* e) {
    // The flags accumulate over all events of one poll; fe_poll_events clears them before polling.
    menu_nav& nav = g_ui.nav;
    switch (e->type) {
    case SDL_KEYDOWN: {
        int sc = static_cast<int>(e->key.keysym.scancode);
        bool fresh = !e->key.repeat;
        switch (sc) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_SPACE:
        case SDL_SCANCODE_KP_ENTER:
            // Activate, back and extra act only on fresh presses. The arrow and page keys also act
            // on repeats, so holding one keeps moving.
            if (fresh) nav.activate = 1;
            break;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_BACKSPACE:
            if (fresh) nav.back = 1;
            break;
        case SDL_SCANCODE_TAB:
            if (fresh) nav.extra = 1;
            break;
        case SDL_SCANCODE_DELETE:
            // Delete gives extra 2 and Tab gives 1, matching controller X and Y below.
            if (fresh) nav.extra = 2;
            break;
        case SDL_SCANCODE_PAGEUP: nav.page_up = 1; break;
        case SDL_SCANCODE_PAGEDOWN: nav.page_down = 1; break;
        case SDL_SCANCODE_UP: nav.up = 1; break;
        case SDL_SCANCODE_DOWN: nav.down = 1; break;
        case SDL_SCANCODE_LEFT: nav.left = 1; break;
        case SDL_SCANCODE_RIGHT: nav.right = 1; break;
        default: break;
        }
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
        switch (e->cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: nav.activate = 1; break;
        case SDL_CONTROLLER_BUTTON_B: nav.back = 1; break;
        case SDL_CONTROLLER_BUTTON_X: nav.extra = 2; break;
        case SDL_CONTROLLER_BUTTON_Y: nav.extra = 1; break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: nav.page_up = 1; break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: nav.page_down = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: nav.up = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: nav.down = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: nav.left = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: nav.right = 1; break;
        default: break;
        }
        break;
    case SDL_MOUSEMOTION:
        nav.mouse_x = e->motion.x;
        nav.mouse_y = e->motion.y;
        // The first motion only records the position, so movement is reported only from a second,
        // differing position onward.
        if (g_fe.mouse_seen && (e->motion.x != g_fe.mouse_last_x || e->motion.y != g_fe.mouse_last_y))
            nav.mouse_moved = 1;
        g_fe.mouse_seen = 1;
        g_fe.mouse_last_x = e->motion.x;
        g_fe.mouse_last_y = e->motion.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
        nav.mouse_x = e->button.x;
        nav.mouse_y = e->button.y;
        if (e->button.button == SDL_BUTTON_RIGHT) nav.back = 1;
        if (e->button.button == SDL_BUTTON_LEFT) nav.mouse_click = 1;
        break;
    // Wheel steps add up across the poll.
    case SDL_MOUSEWHEEL: nav.wheel += e->wheel.y; break;
    default: break;
    }
}

binding* capture_target() {
    int i = g_fe.capture_index;
    if (g_fe.capture_is_hotkey) return i >= 0 && i < FE_HOTKEY_COUNT ? &g_fe.hotkeys[i] : nullptr;
    // The input count is capped at FE_MAX_INPUTS. A negative count, which fe_check_app lets pass,
    // makes every index out of range.
    int n = g_fe.desc.input_count < FE_MAX_INPUTS ? g_fe.desc.input_count : FE_MAX_INPUTS;
    // An out-of-range index gives null; capture then records nothing but still leaves the screen.
    return i >= 0 && i < n ? &g_fe.input_bindings[i] : nullptr;
}

// Records a new binding while the capture screen is on top.
void capture(const SDL_Event* e) {
    binding* b = capture_target();
    int slot = g_fe.capture_slot;
    if (e->type == SDL_KEYDOWN) {
        if (e->key.repeat) return;
        int sc = static_cast<int>(e->key.keysym.scancode);
        // While the menu hotkey's keyboard slot is being captured, Escape is recorded as the new
        // key instead of cancelling.
        bool menu_key = g_fe.capture_is_hotkey && g_fe.capture_index == FE_HOTKEY_MENU && slot != 2;
        if (sc == kScanEscape && !menu_key) {
            fe_pop_menu();
            return;
        }
        // Slot 2 is the controller slot: keys other than Escape are ignored and the screen stays
        // open.
        if (slot == 2) return;
        if (b) (slot == 0 ? b->key1 : b->key2) = sc;
        fe_pop_menu();
    } else if (slot == 2 && e->type == SDL_CONTROLLERAXISMOTION) {
        int v = e->caxis.value;
        // Only a push beyond ±24000 binds, so resting drift does not; the sign picks the
        // direction.
        if (v > 24000 || v < -24000) {
            if (b) b->pad = fe_pad_axis(e->caxis.axis, v > 0);
            fe_pop_menu();
        }
    } else if (slot == 2 && e->type == SDL_CONTROLLERBUTTONDOWN) {
        if (b) b->pad = e->cbutton.button;
        fe_pop_menu();
    }
}

void controllers_changed(bool added) {
    // fe_release_inputs runs after every controller connect or disconnect.
    fe_open_controllers();
    fe_release_inputs();
    fe_show_toast(added ? "Controller connected" : "Controller disconnected");
}

}  // namespace

bool fe_hotkey_matches(const SDL_Event* e, int hotkey) {
    if (hotkey < 0 || hotkey >= FE_HOTKEY_COUNT) return false;
    const binding& b = g_fe.hotkeys[hotkey];
    if (key_press(e)) {
        int sc = static_cast<int>(e->key.keysym.scancode);
        return (b.key1 >= 0 && sc == b.key1) || (b.key2 >= 0 && sc == b.key2);
    }
    // Only pad values 0 to 99 are compared with a button press; other values never match one.
    if (e->type == SDL_CONTROLLERBUTTONDOWN) return b.pad >= 0 && b.pad < 100 && e->cbutton.button == b.pad;
    return false;
}

void fe_handle_event(const SDL_Event* e) {
    switch (e->type) {
    case SDL_QUIT:
        fe_request_quit();
        break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        controllers_changed(e->type == SDL_CONTROLLERDEVICEADDED);
        break;
    case SDL_WINDOWEVENT:
        if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            fe_release_inputs();
            // Inputs are released on every focus loss; the pause menu opens only when a game runs,
            // no menu is open and the setting is on.
            if (g_fe.running && !g_fe.menu_open && g_fe.settings.pause_on_focus_loss) fe_open_menu(MENU_PAUSED);
        }
        break;
    case SDL_DROPFILE:
        // A drop over a running game opens the menu first, so the ROM
        // Selection screen and any confirmation have a menu to sit in.
        g_fe.target_version = g_fe.version_index;
        // The menu opens first, so the ROM Selection screen pushed next has a menu beneath it.
        if (!g_fe.menu_open) fe_open_menu(g_fe.running ? MENU_PAUSED : MENU_MAIN);
        fe_push_menu(MENU_ROM_SELECTION);
        if (e->drop.file) fe_accept_rom_file(e->drop.file);
        // The dropped path is freed right after fe_accept_rom_file returns; SDL_free accepts null.
        SDL_free(e->drop.file);
        break;
    default:
        // While the capture screen is on top, raw events go to capture and none to navigation.
        if (g_fe.menu_open) {
            if (fe_menu_top() == MENU_CAPTURE)
                capture(e);
            else
                navigate(e);
        } else {
            dispatch_hotkeys(e);
        }
        break;
    }
    // Alt+Return flips fullscreen once per press (key repeats would flip it
    // back and forth while the keys are held).
    if (key_press_of(e, SDL_SCANCODE_RETURN) && (e->key.keysym.mod & KMOD_ALT)) toggle_fullscreen();
}

void fe_poll_events() {
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    // Navigation flags reset each poll, seeded with the current pointer position, before any event
    // sets them.
    fe_menu_clear_nav(mx, my);
    SDL_Event e;
    while (SDL_PollEvent(&e)) fe_handle_event(&e);
}

void fe_poll_stick_and_combo() {
    if (g_fe.menu_open) {
        int direction = 0;
        // The first controller with a deflected left stick wins; for each controller, vertical is
        // tested before horizontal.
        for (int i = 0; i < g_fe.controller_count && !direction; i++) {
            SDL_GameController* pad = g_fe.controllers[i];
            if (!pad) continue;
            int y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
            int x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
            if (y < -20000)
                direction = 1;
            else if (y > 20000)
                direction = 2;
            else if (x < -20000)
                direction = 3;
            else if (x > 20000)
                direction = 4;
        }
        if (!direction) {
            // Letting go clears the direction, so the next push acts at once.
            g_fe.stick_direction = 0;
        } else {
            uint64_t now = fe_now();
            bool same = direction == g_fe.stick_direction;
            // A new direction acts immediately. Holding it repeats first after 350 ms and then
            // every 110 ms; the signed difference survives counter wrap.
            if (!same || static_cast<int64_t>(now - g_fe.stick_next_time) >= 0) {
                menu_nav& nav = g_ui.nav;
                if (direction == 1) nav.up = 1;
                if (direction == 2) nav.down = 1;
                if (direction == 3) nav.left = 1;
                if (direction == 4) nav.right = 1;
                // Milliseconds become ticks: at 1000000 ticks per second, 350 ms is 350000 ticks.
                g_fe.stick_next_time = now + (same ? 110 : 350) * fe_clock_freq() / 1000;
                g_fe.stick_direction = direction;
            }
        }
    }
    bool held = fe_menu_combo_pressed();
    // The combo opens the menu only on the poll where it becomes held, and only while a game runs
    // with the menu closed.
    if (held && !g_fe.combo_was_held && g_fe.running && !g_fe.menu_open) fe_open_menu(MENU_PAUSED);
    g_fe.combo_was_held = held ? 1 : 0;
}
