// The binding encoding shared by the game's inputs and the hotkeys.
//
// key1, key2: SDL scancodes (0 to 511 can be pressed), -1 for none.
// pad: -1 none; 0 to 20 an SDL game-controller button; 100 + 2 x axis + 1
// the positive and 100 + 2 x axis the negative direction of an SDL
// game-controller axis. In settings.ini a binding is "key1,key2,pad".
#pragma once

#include <cstddef>
#include <cstdint>

struct game_descriptor;
struct input_def;

struct binding {
    int32_t key1;
    int32_t key2;
    int32_t pad;
};

// Controller buttons (SDL_GameControllerButton numbering).
enum fe_pad_button {
    FE_PAD_NONE = -1,
    FE_PAD_A = 0,
    FE_PAD_B = 1,
    FE_PAD_X = 2,
    FE_PAD_Y = 3,
    FE_PAD_BACK = 4,
    FE_PAD_GUIDE = 5,
    FE_PAD_START = 6,
    FE_PAD_LEFT_STICK = 7,
    FE_PAD_RIGHT_STICK = 8,
    FE_PAD_LEFT_SHOULDER = 9,
    FE_PAD_RIGHT_SHOULDER = 10,
    FE_PAD_DPAD_UP = 11,
    FE_PAD_DPAD_DOWN = 12,
    FE_PAD_DPAD_LEFT = 13,
    FE_PAD_DPAD_RIGHT = 14,
    FE_PAD_BUTTON_LAST = 20,
    FE_PAD_AXIS_BASE = 100,
};

// Controller axes (SDL_GameControllerAxis numbering).
enum fe_pad_axis_id {
    FE_AXIS_LEFT_X = 0,
    FE_AXIS_LEFT_Y = 1,
    FE_AXIS_RIGHT_X = 2,
    FE_AXIS_RIGHT_Y = 3,
    FE_AXIS_TRIGGER_LEFT = 4,
    FE_AXIS_TRIGGER_RIGHT = 5,
};

// The pad value of one direction of an axis.
inline int32_t fe_pad_axis(int32_t axis, bool positive) {
    return FE_PAD_AXIS_BASE + 2 * axis + (positive ? 1 : 0);
}
inline bool fe_pad_is_axis(int32_t pad) { return pad >= FE_PAD_AXIS_BASE; }
inline int32_t fe_pad_axis_index(int32_t pad) { return (pad - FE_PAD_AXIS_BASE) / 2; }
inline bool fe_pad_axis_positive(int32_t pad) { return ((pad - FE_PAD_AXIS_BASE) & 1) != 0; }

// The default binding of an input row.
binding fe_binding_from_input(const input_def* row);
// One binding per input row of the descriptor (at most 40), in table order.
void fe_default_input_bindings(const game_descriptor* desc, binding* out);

// "key1,key2,pad". True (and *out set) only when all three numbers parse.
bool fe_binding_parse(const char* text, binding* out);
void fe_binding_format(const binding* b, char* out, size_t size);

// Reads up to `max` integers separated by `sep`, as scanf("%d<sep>%d...")
// would: white space before each number is skipped, the separator must
// follow a number directly. Returns how many numbers were read before the
// first that does not parse; a number outside 32 bits does not parse.
int fe_parse_ints(const char* text, char sep, int32_t* out, int max);
