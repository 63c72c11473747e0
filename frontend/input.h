// Input: the open game controllers, the binding test, the input word with
// its pulses and the hold after menus and loads, the controller menu
// combination, and the frame step that hands the word to the game and
// runs one emulated frame.
#pragma once

#include <cstdint>

#include "frontend/bindings.h"

// ---- Controllers ----
// Closes every open controller, then opens each joystick that SDL sees as
// a game controller, in index order, until 8 are open; logs each one.
void fe_open_controllers();
void fe_close_controllers();

// ---- Bindings ----
// True when the binding is held: a key in `keys` (SDL's keyboard state, 512
// entries; may be null), or its controller binding on the player's
// controller (player 1-4), on any controller (player 0), with the left
// stick standing in for the d-pad on a player's own controller. Axis values
// must exceed the dead zone strictly.
bool fe_binding_active(const binding* b, int player, const uint8_t* keys);
// The menu_combo combination is held on at least one open controller.
bool fe_menu_combo_pressed();

// ---- The input word ----
// Input word and pulse counters to 0, every input counts as already
// pressed, set_inputs(0) while a ROM set is loaded.
void fe_release_inputs();
// The same, then no input reaches the game until every binding is let go.
void fe_release_and_hold_inputs();
// The word from the bindings for one frame (updates pulses and the hold).
uint32_t fe_input_word_from_bindings(const uint8_t* keys);

// ---- Frame step ----
// One emulated frame: input word, set_inputs, run_frame, audio, rewind
// capture and the periodic NVRAM save.
void fe_step_frame();
