// Input and the frame step (see input.h).
#include "frontend/input.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "frontend/audio.h"
#include "frontend/clock.h"
#include "frontend/log.h"
#include "frontend/movies.h"
#include "frontend/rewind.h"
#include "frontend/rom_loading.h"
#include "frontend/state.h"
#include "frontend/ui/menu.h"

namespace {

// Clamps the descriptor's count to 0..FE_MAX_INPUTS, so a negative count reads no rows and a
// larger one never indexes past the binding and pulse arrays.
int input_count() {
    int n = g_fe.desc.input_count;
    return n < 0 ? 0 : n > FE_MAX_INPUTS ? FE_MAX_INPUTS : n;
}

// Turns the percentage setting into SDL's axis scale: 25 gives 25 * 32767 / 100 = 8191, so an axis
// must read above 8191 (or below -8191) to count as pressed.
int32_t dead_zone() { return g_fe.settings.deadzone * 32767 / 100; }

// The binding's controller part on one controller.
bool pad_active(SDL_GameController* pad, int32_t value, int32_t t) {
    // A negative value means the binding has no controller part; values below FE_PAD_AXIS_BASE are
    // button numbers, the rest encode an axis and its direction.
    if (value < 0 || !pad) return false;
    if (value < FE_PAD_AXIS_BASE) {
        if (value >= SDL_CONTROLLER_BUTTON_MAX) return false;
        return SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(value)) != 0;
    }
    // The axis index is checked against SDL's range before the cast; the comparison is strict, so
    // a reading equal to the threshold counts as released.
    int axis = fe_pad_axis_index(value);
    if (axis >= SDL_CONTROLLER_AXIS_MAX) return false;
    int32_t v = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(axis));
    return fe_pad_axis_positive(value) ? v > t : v < -t;
}

// The left stick standing in for a d-pad binding.
bool stick_as_dpad(SDL_GameController* pad, int32_t value, int32_t t) {
    // Only the left stick stands in for the d-pad; a diagonal past the threshold on both axes
    // satisfies two directions at once.
    int32_t x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    int32_t y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
    switch (value) {
    case FE_PAD_DPAD_UP: return y < -t;
    case FE_PAD_DPAD_DOWN: return y > t;
    case FE_PAD_DPAD_LEFT: return x < -t;
    case FE_PAD_DPAD_RIGHT: return x > t;
    default: return false;
    }
}

// The bounds keep negative (unbound) codes and codes past the 512-entry keyboard state from
// indexing it; a null state ignores the keyboard.
bool key_held(int32_t key, const uint8_t* keys) { return keys && key >= 0 && key <= 511 && keys[key]; }

bool button(SDL_GameController* pad, SDL_GameControllerButton b) { return SDL_GameControllerGetButton(pad, b) != 0; }

}  // namespace

// ---- Controllers ----

void fe_close_controllers() {
    // Only the first controller_count slots hold pads; the whole array is then zeroed so no closed
    // pointer stays behind.
    for (int i = 0; i < g_fe.controller_count; i++)
        if (g_fe.controllers[i]) SDL_GameControllerClose(g_fe.controllers[i]);
    std::memset(g_fe.controllers, 0, sizeof g_fe.controllers);
    g_fe.controller_count = 0;
}

void fe_open_controllers() {
    // Closing first makes this a full rescan; opened pads are packed from index 0, so a
    // controller's index differs from its SDL joystick index whenever a joystick before it is
    // skipped.
    fe_close_controllers();
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n && g_fe.controller_count < FE_MAX_CONTROLLERS; i++) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* pad = SDL_GameControllerOpen(i);
        if (!pad) continue;  // listed but cannot be opened: skipped
        g_fe.controllers[g_fe.controller_count++] = pad;
        const char* name = SDL_GameControllerName(pad);
        fe_log("controller %d: %s", g_fe.controller_count, name ? name : "");
    }
}

// ---- Bindings ----

bool fe_binding_active(const binding* b, int player, const uint8_t* keys) {
    // A held key counts for every player, whatever controller the player is assigned.
    if (key_held(b->key1, keys) || key_held(b->key2, keys)) return true;
    if (b->pad < 0) return false;
    int32_t t = dead_zone();
    // Player 0 accepts any open controller, without the stick standing in for the d-pad.
    if (player == 0) {
        for (int i = 0; i < g_fe.controller_count; i++)
            if (pad_active(g_fe.controllers[i], b->pad, t)) return true;
        return false;
    }
    if (player < 1 || player > 4) return false;
    // A negative assignment means the default of controller n-1 for player n: player 2 with -1
    // uses index 1, which fails below when only one controller is open.
    int index = g_fe.settings.controller_of_player[player - 1];
    if (index < 0) index = player - 1;
    if (index >= g_fe.controller_count) return false;
    SDL_GameController* pad = g_fe.controllers[index];
    // pad_active returns false on a null pad itself; the stick test reads axes directly, so it
    // needs the explicit null check.
    return pad_active(pad, b->pad, t) || (pad && stick_as_dpad(pad, b->pad, t));
}

bool fe_menu_combo_pressed() {
    for (int i = 0; i < g_fe.controller_count; i++) {
        SDL_GameController* pad = g_fe.controllers[i];
        if (!pad) continue;
        bool held = false;
        // 0 is Back with Start, 1 Guide, 2 the right stick click, 3 both stick clicks; any other
        // setting never matches, so no controller opens the menu.
        switch (g_fe.settings.menu_combo) {
        case 0: held = button(pad, SDL_CONTROLLER_BUTTON_BACK) && button(pad, SDL_CONTROLLER_BUTTON_START); break;
        case 1: held = button(pad, SDL_CONTROLLER_BUTTON_GUIDE); break;
        case 2: held = button(pad, SDL_CONTROLLER_BUTTON_RIGHTSTICK); break;
        case 3:
            held = button(pad, SDL_CONTROLLER_BUTTON_LEFTSTICK) && button(pad, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
            break;
        default: break;
        }
        if (held) return true;
    }
    return false;
}

// ---- The input word ----

void fe_release_inputs() {
    // prev_active at 1 makes every input count as already pressed, so a pulse input still held
    // afterwards fires only after it is let go and pressed again.
    g_fe.input_word = 0;
    for (int j = 0; j < FE_MAX_INPUTS; j++) {
        g_fe.pulse_counter[j] = 0;
        g_fe.prev_active[j] = 1;
        g_fe.pulse_on_release[j] = 0;
    }
    // The game's set_inputs is only called while a ROM set is loaded.
    if (g_fe.desc.set_inputs && g_fe.rom_loaded) g_fe.desc.set_inputs(0);
}

void fe_release_and_hold_inputs() {
    fe_release_inputs();
    // The hold is ended by fe_input_word_from_bindings on the first frame with no binding held.
    g_fe.hold_all = 1;
}

// The controller buttons that make up the menu combination.
static bool combo_button(int32_t pad) {
    // Must name the same buttons as fe_menu_combo_pressed's cases, or a coin bound to a
    // combination button would fire before the combination completes.
    switch (g_fe.settings.menu_combo) {
    case 0: return pad == SDL_CONTROLLER_BUTTON_BACK || pad == SDL_CONTROLLER_BUTTON_START;
    case 1: return pad == SDL_CONTROLLER_BUTTON_GUIDE;
    case 2: return pad == SDL_CONTROLLER_BUTTON_RIGHTSTICK;
    case 3: return pad == SDL_CONTROLLER_BUTTON_LEFTSTICK || pad == SDL_CONTROLLER_BUTTON_RIGHTSTICK;
    default: return false;
    }
}

uint32_t fe_input_word_from_bindings(const uint8_t* keys) {
    int n = input_count();
    // With no inputs the hold ends at once; otherwise the check below, finding nothing to test,
    // would also clear it.
    if (n == 0) {
        g_fe.hold_all = 0;
        return 0;
    }
    // Tested once per frame, before the rows, so every row sees the same combination state.
    bool combo = fe_menu_combo_pressed();
    uint32_t word = 0;
    for (int j = 0; j < n; j++) {
        const input_def& row = g_fe.desc.inputs[j];
        bool active = fe_binding_active(&g_fe.input_bindings[j], row.player, keys);
        if (combo) {
            // Pressing the combination sends nothing; what stays held after
            // it counts as already pressed, and a waiting pulse is dropped.
            g_fe.prev_active[j] = active;
            g_fe.pulse_on_release[j] = 0;
        } else if (g_fe.hold_all && active) {
            // Under the hold only rows being held are silenced; released rows fall through to the
            // normal branches, and a running pulse counter still counts down below.
            g_fe.prev_active[j] = 0;
        } else if (row.pulse <= 0) {
            // A plain input's bit follows its binding frame by frame.
            if (active) word |= row.mask;
            g_fe.prev_active[j] = active;
        } else {
            // A pulse (a coin) bound to a button of the menu combination
            // waits for the button's release, so the first button of the
            // combination pressed does not insert a coin.
            const binding& b = g_fe.input_bindings[j];
            // A copy with both keys unbound tests only the controller part, so the same coin
            // pressed from the keyboard is not deferred.
            const binding pad_only{-1, -1, b.pad};
            const bool deferred = combo_button(b.pad) && fe_binding_active(&pad_only, row.player, keys);
            // Only the rising edge starts a pulse: holding the coin button inserts one coin, its
            // counter set to row.pulse frames.
            if (active && !g_fe.prev_active[j]) {
                if (deferred)
                    g_fe.pulse_on_release[j] = 1;
                else
                    g_fe.pulse_counter[j] = row.pulse;
            }
            // The waiting pulse fires once the controller button is let go; if the combination
            // completes first, the combo branch drops it. With Back+Start as the combination and a
            // coin on Back: press Back, nothing; add Start, dropped; release Back alone instead,
            // one coin.
            if (g_fe.pulse_on_release[j] && !deferred) {
                g_fe.pulse_on_release[j] = 0;
                g_fe.pulse_counter[j] = row.pulse;
            }
            g_fe.prev_active[j] = active;
        }
        // The bit stays set for row.pulse frames: with pulse 3 the word carries the mask on three
        // consecutive frames, then the counter rests at 0.
        if (row.pulse > 0 && g_fe.pulse_counter[j] > 0) {
            word |= row.mask;
            g_fe.pulse_counter[j]--;
        }
    }
    // The hold ends only on a frame with no binding held at all; held rows were already left out
    // of this frame's word.
    if (g_fe.hold_all) {
        bool any = false;
        for (int j = 0; j < n && !any; j++)
            any = fe_binding_active(&g_fe.input_bindings[j], g_fe.desc.inputs[j].player, keys);
        if (!any) g_fe.hold_all = 0;
    }
    return word;
}

// ---- Frame step ----

void fe_step_frame() {
    const game_descriptor& d = g_fe.desc;
    uint32_t word = 0;
    // A playing movie supplies the word, otherwise the live bindings do; either way it goes to
    // fe_movie_record_input before reaching the game.
    if (!fe_movie_next_input(&word)) word = fe_input_word_from_bindings(SDL_GetKeyboardState(nullptr));
    fe_movie_record_input(word);
    g_fe.input_word = word;
    d.set_inputs(word);

    char reason[300];
    // Zeroed so a failure that writes no reason prints an empty string rather than stack contents.
    std::memset(reason, 0, sizeof reason);
    int32_t frames = 0;
    uint64_t start = fe_now();
    int32_t result = d.run_frame(g_fe.audio_buffer, &frames, reason, sizeof reason);
    double took = fe_ms_between(start, fe_now());
    // An exponential moving average weighting each new frame by 5%: at 10 ms average, a 30 ms
    // frame gives 0.95 * 10 + 0.05 * 30 = 11 ms.
    g_fe.frame_time_ema = 0.95 * g_fe.frame_time_ema + 0.05 * took;
    g_fe.frame_counter++;
    g_fe.emulated_count++;

    // A nonzero result stops emulation; only the first failure text is kept in run_failure, and
    // that frame does no audio, rewind or NVRAM work.
    if (result != 0) {
        g_fe.running = 0;
        if (!g_fe.run_failure[0])
            std::snprintf(g_fe.run_failure, sizeof g_fe.run_failure, "the game stopped: %s", reason);
        fe_show_message("The game stopped",
                        "%s\n\nThe native translation does not interpret instructions, so it stops instead of "
                        "guessing. Your autosave and slots are unaffected. The log has details:\n%s",
                        reason, g_fe.log_path);
        return;
    }
    // The count is cut to the audio buffer's capacity before pushing.
    if (frames > static_cast<int32_t>(g_fe.audio_frames_max)) frames = static_cast<int32_t>(g_fe.audio_frames_max);
    if (frames > 0 && g_fe.audio.device && g_fe.audio.stream) fe_push_audio(g_fe.audio_buffer, frames);
    // Both periods key on frame_counter, incremented above: a rewind capture every 4th frame, an
    // NVRAM save every 120th.
    if (fe_rewind_exists() && g_fe.frame_counter % 4 == 0) fe_rewind_capture();
    if (g_fe.frame_counter % 120 == 0) fe_save_nvram();
}
