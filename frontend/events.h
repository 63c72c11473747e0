// Event handling and hotkeys: every pending SDL event once per main-loop
// iteration (quit, focus loss, controller hot-plug, dropped files, the
// menu's navigation input, binding capture, the hotkeys), then the left
// stick's repeating menu navigation and the controller menu combination.
#pragma once

union SDL_Event;

// True when the event is a key press (not a repeat) of one of the hotkey's
// keys, or a controller button press of its button (pad 0 to 99).
bool fe_hotkey_matches(const SDL_Event* event, int hotkey);
// Acts on one event.
void fe_handle_event(const SDL_Event* event);
// Clears the navigation input, sets the pointer position and handles every
// pending event.
void fe_poll_events();
// The left-stick repeat (menu open) and the controller menu combination.
void fe_poll_stick_and_combo();
