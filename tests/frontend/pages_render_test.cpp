// Every menu page drawn in a real window under Xvfb at 1280x720, 800x480 (a
// handheld screen) and 640x480, written as PNG files into the build folder
// (tests/frontend/screenshots/pages-*.png) and checked from the layout the
// menu computed: no text outside the screen, no row text running outside its
// row, no two rows overlapping. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/files.h"
#include "frontend/png.h"
#include "tests/frontend/pages_driver.h"
#include "tests/support/xvfb.h"

using namespace pages_test;

namespace {

struct text_box {
    std::string text;
    int x, y, w, h;
};
std::vector<text_box>* g_boxes = nullptr;
void observe(const char* t, int x, int y, int w, int h) { g_boxes->push_back({t, x, y, w, h}); }

// Checks the frame just drawn; returns the faults found.
// `overlay`: the capture prompt is drawn over the rows beneath it, which it
// covers by design; only its texts' place on the screen is checked.
std::string check_layout(const std::string& name, int W, int H, const std::vector<text_box>& boxes, bool overlay) {
    std::string error;
    const menu_state& m = g_ui.menu;
    const int pad = fe_ui_px(12);
    for (const text_box& b : boxes) {
        if (b.x < 0 || b.y < 0 || b.x + b.w > W || b.y + b.h > H)
            error += name + ": \"" + b.text + "\" runs outside the screen\n";
        for (int k = 0; !overlay && k < m.row_count && k < MENU_ROW_RECORDS; k++) {
            const menu_row_record& r = m.rows[k];
            if (!r.visible) continue;
            const int cy = b.y + b.h / 2;
            const bool in_row = cy >= r.y && cy < r.y + r.h && b.x >= r.x - pad && b.x < r.x + r.w;
            if (in_row && b.x + b.w > r.x + r.w)
                error += name + ": \"" + b.text + "\" runs outside its row\n";
        }
    }
    for (int k = 1; k < m.row_count && k < MENU_ROW_RECORDS; k++) {
        const menu_row_record& a = m.rows[k - 1];
        const menu_row_record& b = m.rows[k];
        if (a.visible && b.visible && a.y + a.h > b.y)
            error += name + ": rows " + a.label + " and " + b.label + " overlap\n";
        if (b.visible && b.y + b.h > H) error += name + ": row " + b.label + " is below the screen\n";
    }
    return error;
}

std::string draw_pages(const std::string& out) {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0)
        return std::string("SDL_Init: ") + SDL_GetError();
    std::string error;
    const int sizes[][2] = {{1280, 720}, {800, 480}, {640, 480}};
    orb_test::temp_dir tmp;
    for (const auto& size : sizes) {
        const int W = size[0], H = size[1];
        SDL_Window* window = SDL_CreateWindow("pages", 0, 0, W, H, SDL_WINDOW_SHOWN);
        if (!window) return std::string("SDL_CreateWindow: ") + SDL_GetError();
        SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!r) return std::string("SDL_CreateRenderer: ") + SDL_GetError();
        driver d;
        d.start(tmp, 16, 16);
        if (!fe_init_font_atlas(r)) return "font atlas failed";
        std::string rom = tmp.file("test.zip");
        FILE* f = std::fopen(rom.c_str(), "wb");
        if (f) {
            std::fputs("TESTROM", f);
            std::fclose(f);
        }
        fe_load_rom(rom.c_str());
        fe_start_game();
        fe_save_slot(2);
        fe_scan_slots();
        std::snprintf(g_fe.browse_dir, FE_PATH_MAX, "%s", tmp.path().c_str());
        for (int screen = 0; screen < MENU_SCREEN_COUNT; screen++) {
            if (screen == MENU_CONFIRM || screen == MENU_MESSAGE) continue;
            fe_open_menu(screen == MENU_MAIN ? MENU_MAIN : MENU_PAUSED);
            if (screen != MENU_MAIN && screen != MENU_PAUSED) fe_push_menu(screen);
            if (screen == MENU_CAPTURE) g_fe.capture_start = fe_ui_now();
            std::vector<text_box> boxes;
            for (int i = 0; i < 3; i++) {  // past the header's fade-in
                clock_ms() += 100;
                boxes.clear();
                g_boxes = &boxes;
                fe_set_text_observer(i == 2 ? observe : nullptr);
                fe_menu_clear_nav(-1, -1);
                SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
                SDL_RenderClear(r);
                fe_ui_begin_frame(r);
                fe_draw_menu(fe_menu_pages());
            }
            fe_set_text_observer(nullptr);
            char name[64];
            std::snprintf(name, sizeof name, "pages-%02d-%dx%d.png", screen, W, H);
            error += check_layout(name, W, H, boxes, screen == MENU_CAPTURE);
            std::vector<uint8_t> rgb((size_t)W * H * 3);
            if (SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), W * 3) != 0)
                error += std::string("reading ") + name + " failed\n";
            else if (!fe_write_png((out + "/" + name).c_str(), rgb.data(), W, H))
                error += std::string("cannot write ") + name + "\n";
            SDL_RenderPresent(r);
        }
        fe_stop_game(false);
        d.stop();
        SDL_DestroyRenderer(r);
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    return error;
}

TEST(PagesRender, EveryPageAtThreeSizesKeepsItsTextInside) {
    if (!orb_test::have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    orb_test::xvfb server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    std::string out = std::string(ORB_TEST_BINARY_DIR) + "/screenshots";
    ASSERT_TRUE(fe_make_dirs(out.c_str()));
    std::string report;
    EXPECT_TRUE(orb_test::run_on_display(server.display(), [&] { return draw_pages(out); }, &report)) << report;
    for (const char* size : {"1280x720", "800x480", "640x480"})
        EXPECT_TRUE(fe_is_file((out + "/pages-00-" + size + ".png").c_str())) << size;
}

}  // namespace
