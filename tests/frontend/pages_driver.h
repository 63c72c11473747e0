// Drives the menu pages as the main loop does: SDL events pushed onto the
// queue (keys, or the buttons of a virtual game controller), then one
// presented frame drawn into a memory canvas. Header-only, shared by the
// page tests.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frontend/clock.h"
#include "frontend/events.h"
#include "frontend/input.h"
#include "frontend/pages.h"
#include "frontend/state.h"
#include "frontend/ui/font.h"
#include "frontend/ui/menu.h"
#include "tests/frontend/support/test_game.h"
#include "tests/frontend/support/virtual_pad.h"
#include "tests/frontend/ui_canvas.h"
#include "tests/support/fixture.h"

namespace pages_test {

inline uint64_t& clock_ms() {
    static uint64_t ms = 100000;
    return ms;
}
inline uint64_t fake_now() { return clock_ms(); }

// Queues a key's press and release.
inline void push_key(int scancode) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

class driver {
public:
    // A frontend state over the test game with its folders in `dir`.
    void start(const orb_test::temp_dir& dir, int w = 1280, int h = 720) {
        fe_clock c{fake_now, 1000, nullptr};
        fe_set_clock(&c);
        canvas_.reset(new ui_test::canvas(w, h));
        ASSERT_TRUE(canvas_->ok());
        ASSERT_TRUE(fe_init_font_atlas(canvas_->renderer()));
        fe_test::setup_test_state(fe_test::TEST_GAME_FULL);
        auto set = [&](char* out, const char* name) {
            std::snprintf(out, FE_PATH_MAX, "%s", dir.file(name).c_str());
            fe_make_dirs(out);
        };
        set(g_fe.data_dir, "data");
        set(g_fe.states_dir, "data/states");
        set(g_fe.movies_dir, "data/movies");
        set(g_fe.screenshots_dir, "data/screenshots");
        set(g_fe.nvram_dir, "data/nvram");
        std::snprintf(g_fe.settings_path, FE_PATH_MAX, "%s", dir.file("data/settings.ini").c_str());
        fe_refresh_rom_status();
    }
    void stop() {
        fe_free_rom_listing();
        fe_free_slot_thumbnails();
        fe_close_controllers();
        for (SDL_Joystick* j : sticks_) SDL_JoystickClose(j);
        sticks_.clear();
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        fe_end_movies();
        fe_free_rewind();
        fe_test::teardown_test_state();
        fe_free_font_atlas();
        canvas_.reset();
        fe_set_clock(nullptr);
    }

    SDL_Renderer* renderer() { return canvas_->renderer(); }

    // One main-loop iteration's events and menu frame; the clock moves on 20 ms.
    void frame() {
        clock_ms() += 20;
        SDL_GameControllerUpdate();
        fe_poll_events();
        fe_poll_stick_and_combo();
        fe_ui_begin_frame(canvas_->renderer());
        if (g_fe.menu_open) fe_draw_menu(fe_menu_pages());
    }
    void key(int scancode) {
        push_key(scancode);
        frame();
    }
    // A virtual game controller, opened by the frontend.
    SDL_Joystick* attach_pad() {
        SDL_Joystick* j = orb_test::attach_virtual_pad();
        sticks_.push_back(j);
        frame();  // "Controller connected": the frontend opens it
        return j;
    }
    void pad_button(int b, bool down) {
        SDL_JoystickSetVirtualButton(sticks_.at(0), b, down ? 1 : 0);
    }
    // A press and release of a controller button, one frame each.
    void pad(int b) {
        pad_button(b, true);
        frame();
        pad_button(b, false);
        frame();
    }

    // Input styles for reaching rows.
    enum style { KEYBOARD, CONTROLLER };
    void down(style s) { s == KEYBOARD ? key(SDL_SCANCODE_DOWN) : pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN); }
    void activate(style s) { s == KEYBOARD ? key(SDL_SCANCODE_RETURN) : pad(SDL_CONTROLLER_BUTTON_A); }
    void back(style s) { s == KEYBOARD ? key(SDL_SCANCODE_ESCAPE) : pad(SDL_CONTROLLER_BUTTON_B); }

    // The labels of the rows the top page declared in the last frame.
    static std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int k = 0; k < g_ui.menu.row_count && k < MENU_ROW_RECORDS; k++) out.push_back(g_ui.menu.rows[k].label);
        return out;
    }
    static int row_of(const std::string& label) {
        std::vector<std::string> r = rows();
        for (size_t k = 0; k < r.size(); k++)
            if (r[k] == label) return static_cast<int>(k);
        return -1;
    }
    static int selection() { return g_ui.menu.selection[fe_menu_top() < 0 ? 0 : fe_menu_top()]; }
    static const menu_row_record* row(const std::string& label) {
        int k = row_of(label);
        return k < 0 ? nullptr : &g_ui.menu.rows[k];
    }

    // Moves the selection onto the row with Down presses; false when absent.
    bool go(const std::string& label, style s = KEYBOARD) {
        frame();
        int k = row_of(label);
        if (k < 0) return false;
        for (int n = 0; selection() != k && n < 100; n++) down(s);
        return selection() == k;
    }
    // Goes to the row and activates it.
    bool press(const std::string& label, style s = KEYBOARD) {
        if (!go(label, s)) return false;
        activate(s);
        return true;
    }
    // Right or Left on the row.
    bool change(const std::string& label, int direction) {
        if (!go(label)) return false;
        key(direction > 0 ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT);
        return true;
    }

private:
    std::unique_ptr<ui_test::canvas> canvas_;
    std::vector<SDL_Joystick*> sticks_;
};

}  // namespace pages_test
