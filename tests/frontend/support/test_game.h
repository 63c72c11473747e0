// The shell's test game: a descriptor whose picture depends on the frame
// count and the input word, which plays a 1 kHz tone, keeps a small state
// blob and can be built with or without its optional callbacks. It records
// what the frontend asked of it so tests can check the calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <SDL.h>

#include "frontend/state.h"

namespace fe_test {

enum test_game_variant {
    TEST_GAME_FULL = 0,     // every optional callback present, xrgb picture
    TEST_GAME_MINIMAL = 1,  // only the required callbacks, rgb555 picture
};

enum {
    TEST_GAME_WIDTH = 320,
    TEST_GAME_HEIGHT = 240,
    TEST_GAME_TONE_HZ = 1000,
    TEST_GAME_TONE_AMPLITUDE = 8000,
};

// Input masks of the test game's inputs.
enum : uint32_t {
    TEST_INPUT_UP = 0x01,     // player 1, Up arrow, d-pad up
    TEST_INPUT_FIRE = 0x02,   // player 1, Z, button A
    TEST_INPUT_COIN = 0x04,   // player 0, 5, Back; a pulse of 3 frames
    TEST_INPUT_START = 0x08,  // player 0, 1, Start
    TEST_INPUT_P2_FIRE = 0x10,  // player 2, X, button A
};

// What the game saw.
struct test_game_log {
    int loads, unloads, resets, probes;
    int frames;                  // frames run since the last reset or state load
    uint32_t input_word;         // last set_inputs
    std::vector<uint32_t> words; // every set_inputs, in order
    int fail_at_frame;           // run_frame fails when frames reaches it (0: never)
    uint32_t nvram_value;        // the NVRAM blob's content
    bool nvram_dirty;
    bool nvram_still;            // the game stops changing its NVRAM (it changes it every 60 frames)
    void (*on_frame)(int frame);  // called after each frame is counted (tests peek at the frontend)
};

extern test_game_log g_test_game;

// The app record of the test game (one version "test" named "Test Game").
const app_info* test_game_app(int variant);
// The same with a second version, "test2" named "Test Game 2".
const app_info* test_game_app_two_versions();
// The pixel the game shows at (x, y) after `frames` frames with `word` held.
uint32_t test_game_pixel(int x, int y, int frames, uint32_t word);
// A valid save-state container for the test game holding `frames` and `word`.
std::vector<uint8_t> test_game_state_file(int frames, uint32_t word);

// Prepares the frontend state as start-up would, without SDL video: the
// test game current, defaults, bindings, hotkeys, buffers, UI hooks.
void setup_test_state(int variant);
// Frees what setup_test_state allocated.
void teardown_test_state();

// A software renderer drawing into a new w x h surface of `format`, made
// the frontend's renderer, with the game texture; null after a failure.
SDL_Surface* open_software_canvas(int w, int h, uint32_t format);
// Releases the canvas, the renderer and the frontend's textures on it.
void close_software_canvas(SDL_Surface*& surface);

}  // namespace fe_test
