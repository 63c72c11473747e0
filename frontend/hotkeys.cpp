// The hotkey table.
#include "frontend/hotkeys.h"

namespace {

// Each row sits at the position of its fe_hotkey value, since every function here indexes the
// table by that number. `name` is the settings key and `label` the page text.
struct hotkey_row {
    const char* name;
    const char* label;
    binding defaults;
};

// Default keys are SDL scancodes.
const hotkey_row hotkey_table[FE_HOTKEY_COUNT] = {
    {"menu", "Quick Menu", {41, -1, -1}},          // Escape
    {"quick_save", "Quick Save", {62, -1, -1}},    // F5
    {"quick_load", "Quick Load", {66, -1, -1}},    // F9
    {"slot_prev", "Previous Slot", {63, -1, -1}},  // F6
    {"slot_next", "Next Slot", {64, -1, -1}},      // F7
    {"screenshot", "Screenshot", {69, -1, -1}},    // F12
    {"fullscreen", "Toggle Fullscreen", {68, -1, -1}},  // F11
    {"rewind", "Rewind (hold)", {42, -1, -1}},     // Backspace
    {"pause", "Pause", {72, 19, -1}},              // Pause, P
    {"toggle_fps", "Toggle FPS", {67, -1, -1}},    // F10
    {"reset", "Reset Game", {60, -1, -1}},         // F3
};

}  // namespace

// A number outside 0 to FE_HOTKEY_COUNT - 1 (for example FE_HOTKEY_COUNT itself, 11) gives null
// instead of reading past the table; fe_hotkey_label does the same.
const char* fe_hotkey_name(int hotkey) {
    return hotkey >= 0 && hotkey < FE_HOTKEY_COUNT ? hotkey_table[hotkey].name : nullptr;
}

const char* fe_hotkey_label(int hotkey) {
    return hotkey >= 0 && hotkey < FE_HOTKEY_COUNT ? hotkey_table[hotkey].label : nullptr;
}

// `out` must hold FE_HOTKEY_COUNT bindings; each row's defaults are assigned in table order.
void fe_hotkey_defaults(binding out[FE_HOTKEY_COUNT]) {
    for (int i = 0; i < FE_HOTKEY_COUNT; i++) out[i] = hotkey_table[i].defaults;
}
