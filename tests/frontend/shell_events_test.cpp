// Events and hotkeys: their order, their repeat rules, the menu's
// navigation input, binding capture, focus loss, quitting, and the left
// stick's repeat in the menu (with an installed clock).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

#include "frontend/clock.h"
#include "frontend/events.h"
#include "frontend/input.h"
#include "frontend/state.h"
#include "frontend/ui/menu.h"
#include "tests/frontend/support/fake_game.h"
#include "tests/frontend/support/test_game.h"
#include "tests/frontend/support/virtual_pad.h"
#include "tests/support/fixture.h"

using namespace fe_test;

namespace {

uint64_t fake_ms = 1000;
uint64_t fake_now() { return fake_ms; }

SDL_Event key(int scancode, bool repeat = false, uint16_t mod = 0) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event pad_button(int b) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = static_cast<Uint8>(b);
    return e;
}

class ShellEvents : public ::testing::Test {
protected:
    void SetUp() override {
        fe_clock c{fake_now, 1000, nullptr};
        fe_set_clock(&c);
        setup_test_state(TEST_GAME_FULL);
        std::snprintf(g_fe.settings_path, sizeof g_fe.settings_path, "%s", dir.file("settings.ini").c_str());
        g_fe.rom_loaded = 1;
        g_fe.running = 1;
    }
    void TearDown() override {
        teardown_test_state();
        fe_set_clock(nullptr);
    }
    void send(SDL_Event e) { fe_handle_event(&e); }

    orb_test::temp_dir dir;
};

TEST_F(ShellEvents, EscapeOpensPausedEvenWhenTheMenuKeyIsElsewhere) {
    g_fe.hotkeys[FE_HOTKEY_MENU] = binding{SDL_SCANCODE_M, -1, -1};
    send(key(SDL_SCANCODE_ESCAPE, true));  // a repeat does nothing
    EXPECT_EQ(g_fe.menu_open, 0);
    send(key(SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(g_fe.menu_open, 1);
    EXPECT_EQ(fe_menu_top(), MENU_PAUSED);
    fe_close_menu();
    send(key(SDL_SCANCODE_M));
    EXPECT_EQ(fe_menu_top(), MENU_PAUSED);
    fe_close_menu();
    g_fe.hotkeys[FE_HOTKEY_MENU].pad = SDL_CONTROLLER_BUTTON_GUIDE;
    send(pad_button(SDL_CONTROLLER_BUTTON_GUIDE));
    EXPECT_EQ(g_fe.menu_open, 1);
}

TEST_F(ShellEvents, HotkeysActInTheirOrderAndOnlyOncePerPress) {
    // slot_prev at slot 1 gives 10; a repeat does not step again.
    g_fe.quick_slot = 1;
    send(key(SDL_SCANCODE_F6));
    EXPECT_EQ(g_fe.quick_slot, 10);
    EXPECT_STREQ(g_ui.current_toast.text, "Slot 10");
    send(key(SDL_SCANCODE_F6, true));
    EXPECT_EQ(g_fe.quick_slot, 10);
    send(key(SDL_SCANCODE_F7));
    EXPECT_EQ(g_fe.quick_slot, 1);

    // Two hotkeys on one key: the earlier one in the order acts alone.
    g_fe.hotkeys[FE_HOTKEY_TOGGLE_FPS] = binding{SDL_SCANCODE_F7, -1, -1};
    send(key(SDL_SCANCODE_F7));
    EXPECT_EQ(g_fe.quick_slot, 2);
    EXPECT_EQ(g_fe.settings.gadgets[FE_GADGET_FPS].enabled, 0);
    send(key(SDL_SCANCODE_F10));  // nothing bound there any more
    EXPECT_EQ(g_fe.settings.gadgets[FE_GADGET_FPS].enabled, 0);
    g_fe.hotkeys[FE_HOTKEY_TOGGLE_FPS] = binding{SDL_SCANCODE_F10, -1, -1};
    send(key(SDL_SCANCODE_F10));
    EXPECT_EQ(g_fe.settings.gadgets[FE_GADGET_FPS].enabled, 1);

    // Pause: both default keys, not on repeats; it releases the inputs.
    g_fe.input_word = 0xFF;
    send(key(SDL_SCANCODE_P));
    EXPECT_EQ(g_fe.paused, 1);
    EXPECT_EQ(g_fe.input_word, 0u);
    send(key(SDL_SCANCODE_P, true));
    EXPECT_EQ(g_fe.paused, 1);
    send(key(SDL_SCANCODE_PAUSE));
    EXPECT_EQ(g_fe.paused, 0);

    // F11 toggles fullscreen and writes the settings; its repeats do not.
    send(key(SDL_SCANCODE_F11));
    EXPECT_EQ(g_fe.settings.fullscreen, 1);
    EXPECT_NE(read_text(g_fe.settings_path).find("fullscreen = 1"), std::string::npos);
    send(key(SDL_SCANCODE_F11, true));
    EXPECT_EQ(g_fe.settings.fullscreen, 1);

    // Quick save acts only while save states are on; otherwise the key
    // reaches the later hotkeys.
    g_fe.hotkeys[FE_HOTKEY_QUICK_SAVE] = binding{SDL_SCANCODE_P, -1, -1};
    send(key(SDL_SCANCODE_P));
    EXPECT_EQ(g_fe.paused, 0);
    g_fe.feature_on[FE_FEATURE_SAVE_STATES] = 0;
    send(key(SDL_SCANCODE_P));
    EXPECT_EQ(g_fe.paused, 1);

    // A stick direction never fires a hotkey from an event.
    g_fe.hotkeys[FE_HOTKEY_PAUSE].pad = 101;
    SDL_Event b = pad_button(1);
    EXPECT_FALSE(fe_hotkey_matches(&b, FE_HOTKEY_PAUSE));
}

TEST_F(ShellEvents, AltReturnFlipsFullscreenOncePerPress) {
    const uint16_t alt = KMOD_LALT;
    send(key(SDL_SCANCODE_RETURN, false, alt));
    EXPECT_EQ(g_fe.settings.fullscreen, 1);
    for (int i = 0; i < 5; i++) send(key(SDL_SCANCODE_RETURN, true, alt));  // held: key repeats
    EXPECT_EQ(g_fe.settings.fullscreen, 1);
    send(key(SDL_SCANCODE_RETURN, false, KMOD_RALT));
    EXPECT_EQ(g_fe.settings.fullscreen, 0);
    send(key(SDL_SCANCODE_RETURN));  // without Alt
    EXPECT_EQ(g_fe.settings.fullscreen, 0);
    EXPECT_EQ(read_text(g_fe.settings_path), "");  // not written

    // In the menu the same press also activates.
    fe_open_menu(MENU_MAIN);
    fe_menu_clear_nav(0, 0);
    send(key(SDL_SCANCODE_RETURN, false, alt));
    EXPECT_EQ(g_fe.settings.fullscreen, 1);
    EXPECT_EQ(g_ui.nav.activate, 1);
}

TEST_F(ShellEvents, ResetAsksOverThePausedPage) {
    send(key(SDL_SCANCODE_F3));
    EXPECT_EQ(g_fe.menu_open, 1);
    ASSERT_EQ(g_ui.menu.depth, 2);
    EXPECT_EQ(g_ui.menu.stack[0], MENU_PAUSED);
    EXPECT_EQ(g_ui.menu.stack[1], MENU_CONFIRM);
    EXPECT_EQ(g_ui.confirm.type, CONFIRM_RESTART);
    EXPECT_STREQ(g_ui.confirm.text, "Restart the game? Unsaved progress will be lost.");
}

TEST_F(ShellEvents, NavigationInput) {
    fe_open_menu(MENU_MAIN);
    fe_menu_clear_nav(0, 0);
    send(key(SDL_SCANCODE_DOWN, true));      // arrows repeat
    send(key(SDL_SCANCODE_PAGEDOWN, true));  // page keys repeat
    send(key(SDL_SCANCODE_SPACE, true));     // the rest do not
    send(key(SDL_SCANCODE_BACKSPACE, true));
    send(key(SDL_SCANCODE_DELETE));
    EXPECT_EQ(g_ui.nav.down, 1);
    EXPECT_EQ(g_ui.nav.page_down, 1);
    EXPECT_EQ(g_ui.nav.activate, 0);
    EXPECT_EQ(g_ui.nav.back, 0);
    EXPECT_EQ(g_ui.nav.extra, 2);
    send(pad_button(SDL_CONTROLLER_BUTTON_Y));
    EXPECT_EQ(g_ui.nav.extra, 1);
    send(pad_button(SDL_CONTROLLER_BUTTON_B));
    EXPECT_EQ(g_ui.nav.back, 1);

    SDL_Event m;
    SDL_zero(m);
    m.type = SDL_MOUSEMOTION;
    m.motion.x = 10;
    m.motion.y = 20;
    send(m);
    EXPECT_EQ(g_ui.nav.mouse_moved, 0);  // the first motion is only seen
    EXPECT_EQ(g_ui.nav.mouse_x, 10);
    send(m);
    EXPECT_EQ(g_ui.nav.mouse_moved, 0);  // the same place
    m.motion.x = 11;
    send(m);
    EXPECT_EQ(g_ui.nav.mouse_moved, 1);
    SDL_Event w;
    SDL_zero(w);
    w.type = SDL_MOUSEWHEEL;
    w.wheel.y = 2;
    send(w);
    send(w);
    EXPECT_EQ(g_ui.nav.wheel, 4);
    // Hotkeys do not act while the menu is open.
    send(key(SDL_SCANCODE_F7));
    EXPECT_EQ(g_fe.quick_slot, 1);
}

TEST_F(ShellEvents, CaptureRules) {
    fe_open_menu(MENU_CONTROLS);
    auto start = [](int hotkey, int index, int slot) {
        g_fe.capture_is_hotkey = hotkey;
        g_fe.capture_index = index;
        g_fe.capture_slot = slot;
        fe_push_menu(MENU_CAPTURE);
    };
    // Escape cancels on an input's key...
    start(0, 1, 0);
    send(key(SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(fe_menu_top(), MENU_CONTROLS);
    EXPECT_EQ(g_fe.input_bindings[1].key1, 29);
    // ...but binds on the menu hotkey's first key.
    g_fe.hotkeys[FE_HOTKEY_MENU].key1 = SDL_SCANCODE_M;
    start(1, FE_HOTKEY_MENU, 0);
    send(key(SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(g_fe.hotkeys[FE_HOTKEY_MENU].key1, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(fe_menu_top(), MENU_CONTROLS);
    // A key into key2, repeats ignored.
    start(0, 1, 1);
    send(key(SDL_SCANCODE_X, true));
    EXPECT_EQ(fe_menu_top(), MENU_CAPTURE);
    send(key(SDL_SCANCODE_X));
    EXPECT_EQ(g_fe.input_bindings[1].key2, SDL_SCANCODE_X);
    EXPECT_EQ(fe_menu_top(), MENU_CONTROLS);
    // The pad slot ignores keys and takes a stick only past 24000.
    start(0, 1, 2);
    send(key(SDL_SCANCODE_Y));
    EXPECT_EQ(fe_menu_top(), MENU_CAPTURE);
    SDL_Event a;
    SDL_zero(a);
    a.type = SDL_CONTROLLERAXISMOTION;
    a.caxis.axis = SDL_CONTROLLER_AXIS_RIGHTY;
    a.caxis.value = -24000;
    send(a);
    EXPECT_EQ(fe_menu_top(), MENU_CAPTURE);
    a.caxis.value = -24001;
    send(a);
    EXPECT_EQ(g_fe.input_bindings[1].pad, 100 + 2 * 3);
    EXPECT_EQ(fe_menu_top(), MENU_CONTROLS);
    start(0, 1, 2);
    send(pad_button(SDL_CONTROLLER_BUTTON_X));
    EXPECT_EQ(g_fe.input_bindings[1].pad, 2);
    EXPECT_EQ(g_ui.nav.extra, 0);  // the capture leaves the navigation empty
}

TEST_F(ShellEvents, FocusLossAndQuit) {
    SDL_Event f;
    SDL_zero(f);
    f.type = SDL_WINDOWEVENT;
    f.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    g_fe.settings.pause_on_focus_loss = 0;
    g_fe.input_word = 3;
    send(f);
    EXPECT_EQ(g_fe.menu_open, 0);
    EXPECT_EQ(g_fe.input_word, 0u);
    g_fe.settings.pause_on_focus_loss = 1;
    send(f);
    EXPECT_EQ(fe_menu_top(), MENU_PAUSED);

    SDL_Event q;
    SDL_zero(q);
    q.type = SDL_QUIT;
    send(q);
    EXPECT_EQ(g_fe.quit_requested, 1);
    EXPECT_EQ(g_fe.running, 0);
}

TEST_F(ShellEvents, LeftStickRepeatsInTheMenu) {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0);
    SDL_Joystick* j = orb_test::attach_virtual_pad();
    ASSERT_NE(j, nullptr);
    fe_open_controllers();
    ASSERT_EQ(g_fe.controller_count, 1);
    fe_open_menu(MENU_MAIN);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -30000);
    SDL_GameControllerUpdate();

    // Moves at once, again after 350 ms, then every 110 ms.
    std::vector<uint64_t> at;
    uint64_t t0 = fake_ms;
    for (int ms = 0; ms <= 600; ms += 10) {
        fake_ms = t0 + (uint64_t)ms;
        fe_menu_clear_nav(0, 0);
        fe_poll_stick_and_combo();
        if (g_ui.nav.up) {
            at.push_back((uint64_t)ms);
        }
    }
    EXPECT_EQ(at, (std::vector<uint64_t>{0, 350, 460, 570}));
    // Switching to down moves at once.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, 30000);
    SDL_GameControllerUpdate();
    fe_menu_clear_nav(0, 0);
    fe_poll_stick_and_combo();
    EXPECT_EQ(g_ui.nav.down, 1);

    // The menu combination opens Paused once, on the press.
    fe_close_menu();
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, 0);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_BACK, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_GameControllerUpdate();
    fe_poll_stick_and_combo();
    EXPECT_EQ(fe_menu_top(), MENU_PAUSED);
    fe_close_menu();
    fe_poll_stick_and_combo();  // still held: no second opening
    EXPECT_EQ(g_fe.menu_open, 0);

    fe_close_controllers();
    SDL_JoystickClose(j);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_Quit();
}

}  // namespace
