// The input word: bindings, pulses, the hold after menus and loads, the
// dead zone, the left stick standing in for the d-pad, the controller menu
// combination and controller hot-plug, with SDL's virtual joysticks.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

#include "frontend/events.h"
#include "frontend/input.h"
#include "frontend/state.h"
#include "tests/frontend/support/test_game.h"
#include "tests/frontend/support/virtual_pad.h"

using namespace fe_test;

namespace {

class ShellInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        setup_test_state(TEST_GAME_FULL);
        g_fe.rom_loaded = 1;
        std::memset(keys, 0, sizeof keys);
    }
    void TearDown() override {
        fe_close_controllers();
        for (SDL_Joystick* j : sticks)
            if (j) SDL_JoystickClose(j);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        teardown_test_state();
        SDL_Quit();
    }

    // Attaches a virtual game controller and returns its joystick handle.
    SDL_Joystick* attach() {
        SDL_Joystick* j = orb_test::attach_virtual_pad();
        sticks.push_back(j);
        return j;
    }
    void button(SDL_Joystick* j, int b, bool down) {
        SDL_JoystickSetVirtualButton(j, b, down ? 1 : 0);
        SDL_GameControllerUpdate();
    }
    void axis(SDL_Joystick* j, int a, int16_t v) {
        SDL_JoystickSetVirtualAxis(j, a, v);
        SDL_GameControllerUpdate();
    }
    uint32_t word() { return fe_input_word_from_bindings(keys); }
    // Handles every pending SDL event as the main loop does.
    void events() {
        SDL_GameControllerUpdate();
        fe_poll_events();
    }

    uint8_t keys[512];
    std::vector<SDL_Joystick*> sticks;
};

TEST_F(ShellInput, PulseInputSetsItsBitForExactlyItsLength) {
    fe_release_inputs();
    for (int j = 0; j < FE_MAX_INPUTS; j++) g_fe.prev_active[j] = 0;
    keys[34] = 1;  // coin: a pulse of 3 frames
    int set = 0;
    for (int f = 0; f < 10; f++) set += (word() & TEST_INPUT_COIN) ? 1 : 0;
    EXPECT_EQ(set, 3);
    // Pressed twice with one frame between: the second press starts anew.
    keys[34] = 0;
    EXPECT_EQ(word() & TEST_INPUT_COIN, 0u);
    keys[34] = 1;
    EXPECT_NE(word() & TEST_INPUT_COIN, 0u);
    keys[34] = 0;
    EXPECT_NE(word() & TEST_INPUT_COIN, 0u);  // a running pulse finishes
    EXPECT_NE(word() & TEST_INPUT_COIN, 0u);
    EXPECT_EQ(word() & TEST_INPUT_COIN, 0u);
}

TEST_F(ShellInput, HeldInputStaysOffAfterTheHoldUntilEverythingIsLetGo) {
    keys[29] = 1;  // fire
    keys[82] = 1;  // up
    fe_release_and_hold_inputs();
    EXPECT_EQ(word(), 0u);
    keys[29] = 0;
    EXPECT_EQ(word(), 0u);  // up still held: still on hold
    keys[82] = 0;
    EXPECT_EQ(word(), 0u);
    EXPECT_EQ(g_fe.hold_all, 0);
    keys[29] = 1;
    EXPECT_EQ(word(), TEST_INPUT_FIRE);
    // A pulse held through a release does not fire until pressed anew.
    keys[34] = 1;
    fe_release_inputs();
    EXPECT_EQ(word() & TEST_INPUT_COIN, 0u);
    EXPECT_EQ(g_test_game.input_word, 0u);  // set_inputs(0) with a ROM set loaded
}

TEST_F(ShellInput, DeadZoneIsStrict) {
    SDL_Joystick* pad = attach();
    fe_open_controllers();
    ASSERT_EQ(g_fe.controller_count, 1);
    g_fe.settings.deadzone = 30;
    const int16_t T = 30 * 32767 / 100;
    g_fe.input_bindings[1] = binding{-1, -1, fe_pad_axis(SDL_CONTROLLER_AXIS_LEFTX, true)};  // fire on left X+
    axis(pad, SDL_CONTROLLER_AXIS_LEFTX, T);
    EXPECT_EQ(word() & TEST_INPUT_FIRE, 0u);
    axis(pad, SDL_CONTROLLER_AXIS_LEFTX, (int16_t)(T + 1));
    EXPECT_NE(word() & TEST_INPUT_FIRE, 0u);
    g_fe.input_bindings[1].pad = fe_pad_axis(SDL_CONTROLLER_AXIS_LEFTX, false);
    EXPECT_EQ(word() & TEST_INPUT_FIRE, 0u);
}

TEST_F(ShellInput, LeftStickActsAsDpadOnlyForAPlayersBinding) {
    SDL_Joystick* pad = attach();
    fe_open_controllers();
    axis(pad, SDL_CONTROLLER_AXIS_LEFTY, -30000);
    EXPECT_NE(word() & TEST_INPUT_UP, 0u);  // player 1, bound to d-pad up
    binding up{-1, -1, FE_PAD_DPAD_UP};
    EXPECT_TRUE(fe_binding_active(&up, 1, keys));
    EXPECT_FALSE(fe_binding_active(&up, 0, keys));  // any controller: the d-pad only
    EXPECT_FALSE(fe_binding_active(&up, 2, keys));  // player 2 has no controller
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    EXPECT_TRUE(fe_binding_active(&up, 0, keys));
}

TEST_F(ShellInput, PlayersUseTheirOwnControllers) {
    SDL_Joystick* one = attach();
    SDL_Joystick* two = attach();
    fe_open_controllers();
    ASSERT_EQ(g_fe.controller_count, 2);
    button(two, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(word() & (TEST_INPUT_FIRE | TEST_INPUT_P2_FIRE), TEST_INPUT_P2_FIRE);
    g_fe.settings.controller_of_player[0] = 1;  // player 1 on the second controller
    EXPECT_EQ(word() & (TEST_INPUT_FIRE | TEST_INPUT_P2_FIRE), TEST_INPUT_FIRE | TEST_INPUT_P2_FIRE);
    button(one, SDL_CONTROLLER_BUTTON_A, true);
    button(two, SDL_CONTROLLER_BUTTON_A, false);
    g_fe.settings.controller_of_player[0] = -1;  // automatic: player 1 on the first
    EXPECT_EQ(word() & (TEST_INPUT_FIRE | TEST_INPUT_P2_FIRE), TEST_INPUT_FIRE);
}

TEST_F(ShellInput, MenuCombinationKeepsEveryInputOff) {
    SDL_Joystick* pad = attach();
    fe_open_controllers();
    keys[29] = 1;
    button(pad, SDL_CONTROLLER_BUTTON_BACK, true);
    button(pad, SDL_CONTROLLER_BUTTON_START, true);
    g_fe.settings.menu_combo = 0;
    EXPECT_TRUE(fe_menu_combo_pressed());
    EXPECT_EQ(word(), 0u);
    EXPECT_EQ(word(), 0u);
    g_fe.settings.menu_combo = 1;  // Guide
    EXPECT_FALSE(fe_menu_combo_pressed());
    EXPECT_EQ(word() & TEST_INPUT_FIRE, TEST_INPUT_FIRE);
    g_fe.settings.menu_combo = 7;  // no such combination
    EXPECT_FALSE(fe_menu_combo_pressed());
}

TEST_F(ShellInput, HotPlugReleasesInputs) {
    SDL_Joystick* pad = attach();
    events();  // "Controller connected": the controller opens
    ASSERT_EQ(g_fe.controller_count, 1);
    for (int j = 0; j < FE_MAX_INPUTS; j++) g_fe.prev_active[j] = 0;
    button(pad, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(word() & TEST_INPUT_FIRE, TEST_INPUT_FIRE);

    // Unplugged with the button held: the input does not stay set.
    SDL_JoystickClose(pad);
    sticks.clear();
    SDL_JoystickDetachVirtual(0);
    events();
    EXPECT_EQ(g_fe.controller_count, 0);
    EXPECT_EQ(g_fe.input_word, 0u);
    EXPECT_EQ(g_test_game.input_word, 0u);
    EXPECT_EQ(word() & TEST_INPUT_FIRE, 0u);

    // Plugged back with Back (coin, a pulse) already held: no new pulse.
    pad = attach();
    button(pad, SDL_CONTROLLER_BUTTON_BACK, true);
    events();
    ASSERT_EQ(g_fe.controller_count, 1);
    for (int f = 0; f < 5; f++) EXPECT_EQ(word() & TEST_INPUT_COIN, 0u);
    button(pad, SDL_CONTROLLER_BUTTON_BACK, false);
    EXPECT_EQ(word() & TEST_INPUT_COIN, 0u);
    // A new press does (on its release: Back is part of the menu combination).
    button(pad, SDL_CONTROLLER_BUTTON_BACK, true);
    EXPECT_EQ(word() & TEST_INPUT_COIN, 0u);
    button(pad, SDL_CONTROLLER_BUTTON_BACK, false);
    EXPECT_EQ(word() & TEST_INPUT_COIN, TEST_INPUT_COIN);
}

}  // namespace

namespace {

// Coin 1 is bound to Back, one of the default combination's buttons: the
// combination never inserts a coin, however its buttons are pressed, while
// Back alone still does (on its release).
TEST_F(ShellInput, MenuCombinationInsertsNoCoin) {
    SDL_Joystick* pad = attach();
    fe_open_controllers();
    ASSERT_EQ(g_fe.controller_count, 1);
    g_fe.settings.menu_combo = 0;
    fe_release_inputs();
    for (int j = 0; j < FE_MAX_INPUTS; j++) g_fe.prev_active[j] = 0;
    auto coins = [&](int frames) {
        int n = 0;
        for (int f = 0; f < frames; f++) n += (word() & TEST_INPUT_COIN) ? 1 : 0;
        return n;
    };
    // Back a frame before Start, then Start let go before Back.
    button(pad, SDL_CONTROLLER_BUTTON_BACK, true);
    EXPECT_EQ(coins(1), 0);
    button(pad, SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(coins(2), 0);
    button(pad, SDL_CONTROLLER_BUTTON_START, false);
    EXPECT_EQ(coins(2), 0);
    button(pad, SDL_CONTROLLER_BUTTON_BACK, false);
    EXPECT_EQ(coins(10), 0);
    // Back alone inserts one coin of the full pulse length when let go.
    button(pad, SDL_CONTROLLER_BUTTON_BACK, true);
    EXPECT_EQ(coins(4), 0);
    button(pad, SDL_CONTROLLER_BUTTON_BACK, false);
    EXPECT_EQ(coins(10), 3);
    // The coin key still inserts a coin on its press.
    keys[34] = 1;
    EXPECT_NE(word() & TEST_INPUT_COIN, 0u);
    keys[34] = 0;
    // With another combination Back is an ordinary button again.
    g_fe.settings.menu_combo = 1;
    coins(5);
    button(pad, SDL_CONTROLLER_BUTTON_BACK, true);
    EXPECT_NE(word() & TEST_INPUT_COIN, 0u);
    button(pad, SDL_CONTROLLER_BUTTON_BACK, false);
}

}  // namespace
