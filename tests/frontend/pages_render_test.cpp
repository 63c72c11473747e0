// Every menu page drawn in a real window under Xvfb at 1280x720, 800x480 (a
// handheld screen) and 640x480, written as PNG files into the build folder
// (tests/frontend/screenshots/pages-*.png) and checked from the layout the
// menu computed: no text outside the screen, no row text running outside its
// row, no two rows overlapping. The longest toast, message box and
// confirmation at those sizes and in the smallest windows: inside the screen,
// with the whole text shown. And, with SDL's OpenGL renderer, the menu's text
// unchanged by a change of the game texture's filter. Skipped when Xvfb is
// not installed.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frontend/files.h"
#include "frontend/png.h"
#include "frontend/video.h"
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

// SDL on the private display with a shown W x H window and a renderer of
// `flags`; the fault, or "".
std::string open_window(int W, int H, uint32_t flags, SDL_Window** window, SDL_Renderer** renderer) {
    *window = SDL_CreateWindow("pages", 0, 0, W, H, SDL_WINDOW_SHOWN);
    if (!*window) return std::string("SDL_CreateWindow: ") + SDL_GetError();
    *renderer = SDL_CreateRenderer(*window, -1, flags);
    if (!*renderer) return std::string("SDL_CreateRenderer: ") + SDL_GetError();
    return "";
}

// The picture drawn so far written as out/name; the fault, or "".
std::string save_picture(SDL_Renderer* r, int W, int H, const std::string& out, const std::string& name) {
    std::vector<uint8_t> rgb((size_t)W * H * 3);
    if (SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), W * 3) != 0)
        return "reading " + name + " failed\n";
    if (!fe_write_png((out + "/" + name).c_str(), rgb.data(), W, H)) return "cannot write " + name + "\n";
    return "";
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
        SDL_Window* window = nullptr;
        SDL_Renderer* r = nullptr;
        const std::string opened = open_window(W, H, SDL_RENDERER_SOFTWARE, &window, &r);
        if (!opened.empty()) return opened;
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
            error += save_picture(r, W, H, out, name);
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

// ---- Dialogs ----

// A text without its spaces and line feeds: what a reader gets of it,
// however it is broken into lines.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n') out += c;
    return out;
}

// The texts drawn from `first` to the end less `skip_end`, joined.
std::string joined(const std::vector<text_box>& boxes, size_t first, size_t skip_end) {
    std::string out;
    for (size_t i = first; i + skip_end < boxes.size(); i++) out += boxes[i].text;
    return out;
}

// A dialog raised with the longest text it holds. `first` and `last`: the
// texts drawn before and after that text (the title; the hint or the last
// button), empty for none.
struct dialog_case {
    const char* name;
    const char* first;
    const char* last;
    std::function<const char*()> show;  // raises it and returns the text it holds
};

// The longest toast, message boxes and confirmation, each alone, at the
// pages' sizes and in the smallest windows (the minimum 320 x 240, and 240 x 320,
// a turned 1x window before that minimum applies): every text inside the
// screen and the whole message in what is drawn.
std::string draw_dialogs(const std::string& out) {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0)
        return std::string("SDL_Init: ") + SDL_GetError();
    // A save-state path as long as paths get, with spaces and slashes.
    std::string path = "/home/player";
    while (path.size() < FE_PATH_MAX - 40) path += "/Korvane Orbrenn saves";
    path += "/kvnorb10-slot-03.state";
    const std::string words = "Overwrite the save state in slot 3? It was saved from another version of the game";
    std::string error;
    const int sizes[][2] = {{1280, 720}, {800, 480}, {640, 480}, {320, 240}, {240, 320}};
    orb_test::temp_dir tmp;
    for (const auto& size : sizes) {
        const int W = size[0], H = size[1];
        SDL_Window* window = nullptr;
        SDL_Renderer* r = nullptr;
        const std::string opened = open_window(W, H, SDL_RENDERER_SOFTWARE, &window, &r);
        if (!opened.empty()) return opened;
        driver d;
        d.start(tmp, 16, 16);
        if (!fe_init_font_atlas(r)) return "font atlas failed";
        const dialog_case dialogs[] = {
            {"toast", "", "",
             [&] {
                 fe_show_toast_path("Save failed: cannot write ", path.c_str());
                 return g_ui.current_toast.text;
             }},
            {"message", "Cannot load state", "Press Enter / A to continue",
             [&] {
                 fe_show_message("Cannot load state", "Slot 3 could not be loaded from %s:\nthe file is cut short",
                                 path.c_str());
                 return g_ui.message.text;
             }},
            {"widest", "Cannot load state", "Press Enter / A to continue",
             [&] {  // the widest letter, and nowhere to break
                 fe_show_message("Cannot load state", "%s", std::string(800, 'W').c_str());
                 return g_ui.message.text;
             }},
            {"confirm", "", "No",
             [&] {
                 fe_show_confirm(CONFIRM_SAVE_SLOT, 3, "%s %s %s %s", words.c_str(), words.c_str(), words.c_str(),
                                 path.c_str());
                 return g_ui.confirm.text;
             }},
        };
        for (const dialog_case& dialog : dialogs) {
            g_ui.menu.depth = 0;  // each dialog alone
            g_fe.menu_open = 0;
            const std::string text = dialog.show();
            std::vector<text_box> boxes;
            g_boxes = &boxes;
            fe_set_text_observer(observe);
            fe_menu_clear_nav(-1, -1);
            SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
            SDL_RenderClear(r);
            fe_ui_begin_frame(r);
            if (dialog.name == std::string("toast"))
                fe_draw_toast();
            else
                fe_draw_menu(fe_menu_pages());
            fe_set_text_observer(nullptr);
            char name[64];
            std::snprintf(name, sizeof name, "dialog-%s-%dx%d.png", dialog.name, W, H);
            for (size_t i = 0; i < boxes.size(); i++) {
                const text_box& b = boxes[i];
                if (b.x < 0 || b.y < 0 || b.x + b.w > W || b.y + b.h > H)
                    error += std::string(name) + ": \"" + b.text + "\" runs outside the screen\n";
                for (size_t k = 0; k < i; k++) {
                    const text_box& a = boxes[k];
                    if (a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
                        error += std::string(name) + ": \"" + a.text + "\" and \"" + b.text + "\" overlap\n";
                }
            }
            const std::string first = dialog.first, last = dialog.last;
            const size_t head = first.empty() ? 0 : 1, tail = last.empty() ? 0 : last == "No" ? 2 : 1;
            if (boxes.size() < head + tail || (head && boxes.front().text != first) ||
                (tail && boxes.back().text != last))
                error += std::string(name) + ": the title, the hint or the buttons are missing\n";
            else if (squeezed(joined(boxes, head, tail)) != squeezed(text))
                error += std::string(name) + ": text lost, drawn \"" + joined(boxes, head, tail) + "\"\n";
            error += save_picture(r, W, H, out, name);
            SDL_RenderPresent(r);
        }
        d.stop();
        SDL_DestroyRenderer(r);
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    return error;
}

// The folder the drawn pages are written to as PNG files.
std::string screenshots_folder() {
    std::string out = std::string(ORB_TEST_BINARY_DIR) + "/screenshots";
    EXPECT_TRUE(fe_make_dirs(out.c_str()));
    return out;
}

// Runs `draw` on a private X server, which reports what went wrong.
void expect_drawn_on_x(const std::function<std::string()>& draw) {
    orb_test::xvfb server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    std::string report;
    EXPECT_TRUE(orb_test::run_on_display(server.display(), draw, &report)) << report;
}

TEST(PagesRender, LongestDialogsFitEveryWindowSize) {
    if (!orb_test::have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const std::string out = screenshots_folder();
    expect_drawn_on_x([&] { return draw_dialogs(out); });
}

// ---- The game texture's filter and the menu's text ----

// One menu frame drawn into the window with `nav`, read back before it is
// presented, with the boxes of the texts drawn.
struct menu_frame {
    std::vector<uint8_t> rgb;
    std::vector<text_box> boxes;
};

menu_frame draw_menu_frame(SDL_Renderer* r, int W, int H, const menu_nav& nav) {
    menu_frame f;
    clock_ms() += 200;  // past the header's fade-in and the highlight's glide
    g_boxes = &f.boxes;
    fe_set_text_observer(observe);
    fe_menu_clear_nav(-1, -1);
    g_ui.nav = nav;
    SDL_SetRenderDrawColor(r, 24, 16, 12, 255);
    SDL_RenderClear(r);
    fe_ui_begin_frame(r);
    fe_draw_menu(fe_menu_pages());
    fe_set_text_observer(nullptr);
    f.rgb.resize((size_t)W * H * 3);
    if (SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGB24, f.rgb.data(), W * 3) != 0) f.rgb.clear();
    SDL_RenderPresent(r);
    return f;
}

// Every text drawn at the same place in both frames has the same pixels in both.
std::string compare_texts(const std::string& name, const menu_frame& a, const menu_frame& b, int W, int H) {
    if (a.rgb.empty() || b.rgb.empty()) return name + ": reading the window failed\n";
    int compared = 0;
    for (const text_box& t : a.boxes) {
        bool in_both = false;
        for (const text_box& u : b.boxes) in_both |= u.text == t.text && u.x == t.x && u.y == t.y;
        if (!in_both) continue;
        compared++;
        for (int y = t.y < 0 ? 0 : t.y; y < t.y + t.h && y < H; y++) {
            const int x0 = t.x < 0 ? 0 : t.x, x1 = t.x + t.w < W ? t.x + t.w : W;
            const size_t at = ((size_t)y * W + x0) * 3, n = (size_t)(x1 - x0) * 3;
            if (x1 > x0 && std::memcmp(&a.rgb[at], &b.rgb[at], n) != 0)
                return name + ": the pixels of \"" + t.text + "\" changed\n";
        }
    }
    return compared > 5 ? "" : name + ": too few texts to compare\n";
}

// Filtering, Display > Restore Defaults and Extras > Reset All Settings
// change the game texture's scale mode; with the OpenGL renderer, the page's
// text must look the same before and after, with and without a game.
std::string filter_changes_keep_the_text() {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0)
        return std::string("SDL_Init: ") + SDL_GetError();
    const int W = 640, H = 480;
    SDL_Window* window = nullptr;
    SDL_Renderer* r = nullptr;
    const std::string opened =
        open_window(W, H, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE, &window, &r);
    SDL_RendererInfo info;
    if (!opened.empty() || SDL_GetRendererInfo(r, &info) != 0 || std::strcmp(info.name, "opengl") != 0)
        return std::string("no OpenGL renderer (is libgl1-mesa-dri installed?): ") + SDL_GetError();
    orb_test::temp_dir tmp;
    driver d;
    d.start(tmp, 16, 16);
    if (!fe_init_font_atlas(r)) return "font atlas failed";
    g_fe.renderer = r;
    std::string rom = tmp.file("test.zip");
    FILE* f = std::fopen(rom.c_str(), "wb");
    if (f) {
        std::fputs("TESTROM", f);
        std::fclose(f);
    }
    if (!fe_load_rom(rom.c_str())) return "test ROM not loaded";

    struct filter_case {
        const char* name;
        int screen;
        const char* row;
        int filter_before;  // activation turns Filtering on; the restores turn it off
        bool confirm;       // the row asks first: "Yes" is chosen in the next frame
    };
    const filter_case cases[] = {
        {"Filtering", MENU_DISPLAY, "Filtering", 0, false},
        {"Display Restore Defaults", MENU_DISPLAY, "Restore Defaults", 1, false},
        {"Reset All Settings", MENU_EXTRAS, "Reset All Settings", 1, true},
    };
    std::string error;
    menu_nav none{};
    menu_nav activate{};
    activate.activate = 1;
    for (const bool game : {false, true}) {
        for (const filter_case& c : cases) {
            const std::string name = std::string(c.name) + (game ? " with a game" : " without a game");
            if (game) {
                fe_start_game();
                fe_fetch_frame();
            } else {
                fe_stop_game(false);  // the picture stays as it was: black, then the game's last
            }
            g_fe.settings.filter = c.filter_before;
            if (!fe_create_game_texture()) return "no game texture";  // made as at start-up, with that filter
            fe_upload_frame();
            fe_open_menu(game ? MENU_PAUSED : MENU_MAIN);
            fe_push_menu(c.screen);
            draw_menu_frame(r, W, H, none);
            int row = -1;
            for (int k = 0; k < g_ui.menu.row_count && k < MENU_ROW_RECORDS; k++)
                if (std::strcmp(g_ui.menu.rows[k].label, c.row) == 0) row = k;
            if (row < 0) return name + ": no row " + c.row;
            g_ui.menu.selection[c.screen] = row;
            g_ui.menu.glide_y = -1.0f;  // the highlight straight onto the row
            draw_menu_frame(r, W, H, none);
            const menu_frame before = draw_menu_frame(r, W, H, none);
            const menu_frame acting = draw_menu_frame(r, W, H, activate);
            if (c.confirm) {
                g_ui.menu.selection[MENU_CONFIRM] = 0;  // "Yes"
                draw_menu_frame(r, W, H, activate);
            } else {
                error += compare_texts(name + ", the frame that changed it", before, acting, W, H);
            }
            // The restores' toast makes the page show fewer rows to leave it
            // room; the text is compared where it was drawn before.
            g_ui.current_toast.text[0] = 0;
            if (g_fe.settings.filter == c.filter_before) error += name + ": the filter did not change\n";
            error += compare_texts(name + ", the next frame", before, draw_menu_frame(r, W, H, none), W, H);
            error += compare_texts(name + ", later", before, draw_menu_frame(r, W, H, none), W, H);
        }
    }
    fe_stop_game(false);
    SDL_DestroyTexture(g_fe.game_texture);
    g_fe.game_texture = nullptr;
    g_fe.renderer = nullptr;
    d.stop();
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return error;
}

TEST(PagesRender, FilterChangesLeaveTheMenuTextAloneWithOpenGL) {
    if (!orb_test::have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    expect_drawn_on_x(filter_changes_keep_the_text);
}

TEST(PagesRender, EveryPageAtThreeSizesKeepsItsTextInside) {
    if (!orb_test::have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const std::string out = screenshots_folder();
    expect_drawn_on_x([&] { return draw_pages(out); });
    for (const char* size : {"1280x720", "800x480", "640x480"})
        EXPECT_TRUE(fe_is_file((out + "/pages-00-" + size + ".png").c_str())) << size;
}

}  // namespace
