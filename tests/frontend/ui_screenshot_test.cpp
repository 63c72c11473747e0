// Screenshots for a person to look at: a sample menu page, a confirmation
// dialog, a message box and a toast, rendered in a real window on a private
// Xvfb server and written with the frontend's PNG writer to
// <build>/tests/frontend/screenshots/. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>

#include <SDL.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/files.h"
#include "frontend/png.h"
#include "frontend/state.h"
#include "frontend/ui/draw.h"
#include "frontend/ui/font.h"
#include "frontend/ui/menu.h"
#include "tests/support/fixture.h"
#include "tests/support/xvfb.h"

namespace {

uint64_t g_clock = 1000000;
uint64_t fake_now() { return g_clock; }

const app_info* sample_app() {
    static game_descriptor versions[1] = {};
    static app_info app = {};
    versions[0].id = "orbrenn";
    versions[0].name = "Orbrenn (Ver. 1.1)";
    app.product_title = "Korvane Orbrenn Recomp";
    app.descriptors = versions;
    app.descriptor_count = 1;
    return &app;
}

uint32_t with_alpha_c8(uint32_t c) { return (c & 0x00FFFFFFu) | 0xC8000000u; }

// What the compositor puts behind the menu without a game.
void backdrop() {
    SDL_Renderer* r = g_ui.renderer;
    fe_fill_gradient(r, 0, 0, g_ui.width, g_ui.height, 0xFF211714u, 0xFF0C0807u);
    fe_fill_rect(r, 0, 0, g_ui.width, fe_ui_px(3), with_alpha_c8(fe_accent_color()));
}

void sample_page() {
    fe_menu_begin("Main Menu", "Arcade shooter - CV1000-D");
    int change = 0;
    fe_menu_row("Resume", nullptr, 1, nullptr, "Return to the game in progress.");
    fe_menu_row("Start New Game", "Orbrenn (Ver. 1.1)", 1, nullptr, "Start the game from power-on.");
    fe_menu_row("Volume", "80 %", 1, &change, "Output volume.");
    fe_menu_row("Continue", "Autosave", 1, nullptr, "Resume from the automatic save made when you last left a game.");
    fe_menu_row("Load State", nullptr, 0, nullptr, "Pick one of the save-state slots.");
    fe_menu_row("ROM Selection", "/home/player/Downloads/arcade/sets/korvane-orbrenn/orbrenn-v1.1-final.zip", 1,
                nullptr, "/home/player/Downloads/arcade/sets/korvane-orbrenn/orbrenn-v1.1-final.zip");
    fe_menu_row("A label long enough that it has to shrink and then be cut short at the end", "on", 1, nullptr,
                nullptr);
    fe_menu_row("Display Settings", nullptr, 1, nullptr, nullptr);
    fe_menu_row("Audio Settings", nullptr, 1, nullptr, nullptr);
    fe_menu_row("Controller Settings", nullptr, 1, nullptr, nullptr);
    fe_menu_row("Gadgets", nullptr, 1, nullptr, nullptr);
    fe_menu_row("Extras", nullptr, 1, nullptr, nullptr);
    fe_menu_row("About", nullptr, 1, nullptr, nullptr);
    fe_menu_row("Exit", nullptr, 1, nullptr, "Quit to the desktop.");
    fe_menu_end();
}

// One composed frame: backdrop, menu, toast; read back as RGB.
std::vector<uint8_t> compose(SDL_Renderer* r, int w, int h) {
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    fe_ui_begin_frame(r);
    backdrop();
    menu_page_fn pages[MENU_SCREEN_COUNT] = {};
    pages[MENU_MAIN] = sample_page;
    pages[MENU_PAUSED] = sample_page;
    fe_draw_menu(pages);
    fe_draw_toast();
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    if (SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) != 0) rgb.clear();
    SDL_RenderPresent(r);
    return rgb;
}

double mean(const std::vector<uint8_t>& rgb) {
    double sum = 0;
    for (uint8_t v : rgb) sum += v;
    return rgb.empty() ? 0 : sum / (double)rgb.size();
}

// The window part runs in a child process that ends with _exit: the X11
// client libraries SDL loads (and unloads) keep allocations of their own
// that the leak checker would otherwise blame on the test. The child
// reports what went wrong as text.
std::string draw_screenshots(const std::string& dir) {
    const int W = 1280, H = 720;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::string("SDL_Init: ") + SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("Korvane Orbrenn Recomp - UI", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, W, H, SDL_WINDOW_SHOWN);
    if (!window) return std::string("SDL_CreateWindow: ") + SDL_GetError();
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!r) return std::string("SDL_CreateRenderer: ") + SDL_GetError();
    if (!fe_init_font_atlas(r)) return "font atlas failed";

    fe_state_clear();
    g_fe.app = sample_app();
    g_fe.desc = g_fe.app->descriptors[0];
    fe_ui_reset();
    g_ui.hooks = menu_hooks{};
    g_ui.hooks.now = fake_now;
    g_ui.hooks.freq = 1000;

    std::string error;
    auto shoot = [&](const char* name) {
        // Past the header's fade-in; a second frame shows the state the
        // first one left (selection, scroll).
        std::vector<uint8_t> rgb;
        for (int i = 0; i < 2; i++) {
            fe_menu_clear_nav(-1, -1);
            g_clock += 200;
            rgb = compose(r, W, H);
        }
        std::string path = dir + "/" + name;
        if (rgb.empty())
            error += std::string("reading the picture failed: ") + SDL_GetError() + "\n";
        else if (!fe_write_png(path.c_str(), rgb.data(), W, H))
            error += "cannot write " + path + "\n";
        return rgb;
    };

    fe_open_menu(MENU_MAIN);
    g_ui.menu.selection[MENU_MAIN] = 5;  // the ROM row: a long path in the footer
    std::vector<uint8_t> menu = shoot("ui_menu.png");

    fe_show_confirm(CONFIRM_MAIN_MENU, 0, "Return to the main menu? The game will be autosaved.");
    g_ui.menu.selection[MENU_CONFIRM] = 0;
    std::vector<uint8_t> dialog = shoot("ui_confirm.png");
    fe_pop_menu();

    fe_show_message("ROM not usable",
                    "orbrenn.zip\n\nFile u4 has the wrong CRC-32 (expected 1A2B3C4D, found 00C0FFEE).\n\n"
                    "Expected: orbrenn.zip (ROM set, unmodified).");
    std::vector<uint8_t> message = shoot("ui_message.png");
    fe_pop_menu();

    fe_show_toast("ROM ready: %s", "orbrenn.zip");
    std::vector<uint8_t> toast = shoot("ui_toast.png");

    // The pictures differ as they should: the dialogs dim the page.
    if (!(mean(menu) > 10.0)) error += "the menu picture is black\n";
    if (!(mean(dialog) < mean(menu))) error += "the confirmation does not dim the page\n";
    if (!(mean(message) < mean(menu))) error += "the message box does not dim the page\n";
    if (toast == menu) error += "the toast is not drawn\n";

    fe_free_font_atlas();
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return error;
}

TEST(UiScreenshots, MenuDialogMessageAndToastInAWindow) {
    if (!orb_test::have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    orb_test::xvfb server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    std::string dir = std::string(ORB_TEST_BINARY_DIR) + "/screenshots";
    ASSERT_TRUE(fe_make_dirs(dir.c_str()));

    std::string report;
    EXPECT_TRUE(orb_test::run_on_display(server.display(), [&] { return draw_screenshots(dir); }, &report)) << report;

    for (const char* name : {"ui_menu.png", "ui_confirm.png", "ui_message.png", "ui_toast.png"}) {
        std::string path = dir + "/" + name;
        EXPECT_TRUE(fe_is_file(path.c_str())) << path;
        if (orb_test::have_program("pngcheck")) {
            EXPECT_EQ(orb_test::run_command("pngcheck -q '" + path + "' >/dev/null"), 0) << path;
        }
    }
}

}  // namespace
