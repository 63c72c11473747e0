// The hotkey table: eleven bindings in a fixed order, with the names that
// settings.ini keeps them under, their labels and their default keys.
#pragma once

#include "frontend/bindings.h"

enum fe_hotkey {
    FE_HOTKEY_MENU = 0,
    FE_HOTKEY_QUICK_SAVE,
    FE_HOTKEY_QUICK_LOAD,
    FE_HOTKEY_SLOT_PREV,
    FE_HOTKEY_SLOT_NEXT,
    FE_HOTKEY_SCREENSHOT,
    FE_HOTKEY_FULLSCREEN,
    FE_HOTKEY_REWIND,
    FE_HOTKEY_PAUSE,
    FE_HOTKEY_TOGGLE_FPS,
    FE_HOTKEY_RESET,
    FE_HOTKEY_COUNT,
};

// Settings key ("menu", "quick_save", ...); null outside the table.
const char* fe_hotkey_name(int hotkey);
// Label on the Hotkeys page ("Quick Menu", ...); null outside the table.
const char* fe_hotkey_label(int hotkey);
// The defaults: keys only, no controller binding.
void fe_hotkey_defaults(binding out[FE_HOTKEY_COUNT]);
