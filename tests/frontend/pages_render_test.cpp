// Every menu page drawn in a real window under Xvfb at 1280x720, 800x480 (a
// handheld screen) and 640x480, written as PNG files into the build folder
// (tests/frontend/screenshots/pages-*.png) and checked from the layout the
// menu computed: no text outside the screen, no row text running outside its
// row, no two rows overlapping. Every page, and the dialogs over pages,
// from the smallest windows up, every row selected in turn, with a toast
// up: no text's ink meeting another's or a panel's it is not drawn on, and
// every footer description drawn whole (small-*.png). The longest toast,
// message box and confirmation at those sizes and in the smallest windows:
// inside the screen, with the whole text shown. And, with SDL's OpenGL
// renderer, the menu's text unchanged by a change of the game texture's
// filter. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/compress.h"
#include "frontend/files.h"
#include "frontend/png.h"
#include "frontend/profile.h"
#include "frontend/rom_loading.h"
#include "frontend/savestates.h"
#include "frontend/ui/draw.h"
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
// `overlay`: a dialog or the capture prompt is drawn over the rows beneath
// it, which it covers by design; only its texts' place on the screen is
// checked.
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

// SDL started on the private display, without sound; the fault, or "".
std::string start_sdl_on_x() {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0)
        return std::string("SDL_Init: ") + SDL_GetError();
    return "";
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

// A W x H window with the software renderer, the frontend state over the
// test game (started by `d`) and the font on that renderer; the fault, or "".
std::string open_page_window(int W, int H, const orb_test::temp_dir& tmp, driver& d, SDL_Window** window,
                             SDL_Renderer** r) {
    const std::string opened = open_window(W, H, SDL_RENDERER_SOFTWARE, window, r);
    if (!opened.empty()) return opened;
    d.start(tmp, 16, 16);
    return fe_init_font_atlas(*r) ? "" : "font atlas failed";
}

// A ROM file for the test game, which takes any file, in `tmp`; its path.
std::string write_test_rom(const orb_test::temp_dir& tmp) {
    const std::string rom = tmp.file("test.zip");
    FILE* f = std::fopen(rom.c_str(), "wb");
    if (f) {
        std::fputs("TESTROM", f);
        std::fclose(f);
    }
    return rom;
}

std::string draw_pages(const std::string& out) {
    const std::string started = start_sdl_on_x();
    if (!started.empty()) return started;
    std::string error;
    const int sizes[][2] = {{1280, 720}, {800, 480}, {640, 480}};
    orb_test::temp_dir tmp;
    for (const auto& size : sizes) {
        const int W = size[0], H = size[1];
        SDL_Window* window = nullptr;
        SDL_Renderer* r = nullptr;
        driver d;
        const std::string opened = open_page_window(W, H, tmp, d, &window, &r);
        if (!opened.empty()) return opened;
        fe_load_rom(write_test_rom(tmp).c_str());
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
    const std::string started = start_sdl_on_x();
    if (!started.empty()) return started;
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
        driver d;
        const std::string opened = open_page_window(W, H, tmp, d, &window, &r);
        if (!opened.empty()) return opened;
        const dialog_case dialogs[] = {
            {"toast", "", "",
             [&] {
                 fe_show_toast_path(FE_TOAST_FAILED_SAVE, "Save failed: cannot write ", path.c_str());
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
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    const std::string started = start_sdl_on_x();
    if (!started.empty()) return started;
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
    if (!fe_load_rom(write_test_rom(tmp).c_str())) return "test ROM not loaded";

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

// ---- Small windows: every text readable, with a toast up ----

// A panel drawn: its box, and how many texts were drawn before it.
struct panel_box {
    int x, y, w, h;
    size_t after;
};
std::vector<panel_box>* g_panels = nullptr;
void observe_panel(int x, int y, int w, int h) { g_panels->push_back({x, y, w, h, g_boxes->size()}); }

// The box of each glyph's ink in its atlas cell (coverage of a quarter or
// more), read from the font atlas; w = 0 for a glyph without ink.
const std::vector<SDL_Rect>& glyph_ink() {
    static std::vector<SDL_Rect> ink;
    if (!ink.empty()) return ink;
    std::vector<uint8_t> image((size_t)FE_FONT_ATLAS_WIDTH * FE_FONT_ATLAS_HEIGHT);
    size_t size = image.size();
    ink.assign(FE_FONT_GLYPH_COUNT, SDL_Rect{0, 0, 0, 0});
    if (!orb_uncompress(image.data(), &size, fe_font_atlas_stream, fe_font_atlas_stream_size)) return ink;
    for (int i = 0; i < FE_FONT_GLYPH_COUNT; i++) {
        const glyph& g = fe_font_glyphs[i];
        int left = g.w, top = g.h, right = -1, bottom = -1;
        for (int y = 0; y < g.h; y++)
            for (int x = 0; x < g.w; x++)
                if (image[(size_t)(g.y + y) * FE_FONT_ATLAS_WIDTH + (size_t)(g.x + x)] >= 64) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (right >= 0) ink[i] = SDL_Rect{left, top, right + 1 - left, bottom + 1 - top};
    }
    return ink;
}

// The ink of a drawn text: one box per inked glyph, placed as the text is
// drawn (the size found from the line height).
std::vector<text_box> glyph_boxes(const text_box& t) {
    int size = 1;
    while (fe_line_height(size) < t.h) size++;
    const double scale = (double)size / FE_FONT_BASE_SIZE;
    std::vector<text_box> out;
    double pen = t.x;
    const char* p = t.text.c_str();
    for (uint32_t cp; (cp = fe_utf8_next(&p)) != 0;) {
        const int i = fe_glyph_index(cp);
        const glyph& g = fe_font_glyphs[i];
        const SDL_Rect& ink = glyph_ink()[(size_t)i];
        const int cell_x = (int)(g.x_offset * scale + pen + 0.5);
        if (ink.w > 0) {
            const int x0 = cell_x + (int)(ink.x * scale), y0 = t.y + (int)(ink.y * scale);
            const int x1 = cell_x + (int)std::ceil((ink.x + ink.w) * scale);
            const int y1 = t.y + (int)std::ceil((ink.y + ink.h) * scale);
            out.push_back({"", x0, y0, x1 - x0, y1 - y0});
        }
        pen += g.advance * scale;
    }
    return out;
}

// The box around all of a text's ink; false for a text without ink.
bool ink_box(const std::vector<text_box>& glyphs, text_box* out) {
    if (glyphs.empty()) return false;
    int x0 = glyphs[0].x, y0 = glyphs[0].y, x1 = x0, y1 = y0;
    for (const text_box& g : glyphs) {
        x0 = std::min(x0, g.x);
        y0 = std::min(y0, g.y);
        x1 = std::max(x1, g.x + g.w);
        y1 = std::max(y1, g.y + g.h);
    }
    *out = {"", x0, y0, x1 - x0, y1 - y0};
    return true;
}

bool meet(const text_box& a, int x, int y, int w, int h) {
    return a.x < x + w && x < a.x + a.w && a.y < y + h && y < a.y + a.h;
}

const char* const kFooterHint = "Enter/A  Select     Esc/B  Back     Left/Right  Change";

// Faults of the frame just drawn: a text whose ink meets another text's, a
// text under a panel drawn after it or running over the edge of one drawn
// before it (a text wholly on a panel is drawn on it), and the footer's
// description, when the selected row has one, not drawn whole after the
// key hint. `footer`: the page has rows, and so a footer.
std::set<std::string> check_readable(const std::string& name, const std::vector<text_box>& texts,
                                     const std::vector<panel_box>& panels, bool footer,
                                     const std::string& description) {
    std::set<std::string> faults;
    std::vector<std::vector<text_box>> glyphs(texts.size());
    std::vector<text_box> ink(texts.size());
    std::vector<bool> inked(texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        glyphs[i] = glyph_boxes(texts[i]);
        inked[i] = ink_box(glyphs[i], &ink[i]);
    }
    // Two texts overlap when the ink of a glyph of one meets the ink of a glyph of the other.
    auto overlap = [&](size_t a, size_t b) {
        if (!meet(ink[a], ink[b].x, ink[b].y, ink[b].w, ink[b].h)) return false;
        for (const text_box& g : glyphs[a])
            for (const text_box& h : glyphs[b])
                if (meet(g, h.x, h.y, h.w, h.h)) return true;
        return false;
    };
    for (size_t i = 0; i < texts.size(); i++) {
        if (!inked[i]) continue;
        const text_box& t = ink[i];
        for (size_t k = 0; k < i; k++)
            if (inked[k] && overlap(i, k))
                faults.insert(name + ": \"" + texts[k].text + "\" and \"" + texts[i].text + "\" overlap");
        for (const panel_box& p : panels) {
            if (!meet(t, p.x, p.y, p.w, p.h)) continue;
            const bool on = t.x >= p.x && t.y >= p.y && t.x + t.w <= p.x + p.w && t.y + t.h <= p.y + p.h;
            if (i < p.after)
                faults.insert(name + ": \"" + texts[i].text + "\" is under a panel drawn after it");
            else if (!on)
                faults.insert(name + ": \"" + texts[i].text + "\" runs over the edge of a panel");
        }
    }
    size_t hint = 0;
    while (hint < texts.size() && texts[hint].text != kFooterHint) hint++;
    if (hint == texts.size()) {
        if (footer) faults.insert(name + ": no footer");
    } else if (!description.empty()) {
        const std::string want = squeezed(description);
        std::string drawn;
        for (size_t i = hint + 1; i < texts.size() && squeezed(drawn).size() < want.size(); i++)
            drawn += texts[i].text;
        if (squeezed(drawn) != want)
            faults.insert(name + ": footer description \"" + description + "\" drawn as \"" + drawn + "\"");
    }
    return faults;
}

// An About text with lines as long as a real game's: wider than a small
// window.
const char* const kAboutText =
    "Test Game Ver 1.5, Ver 1.0 and Black Label  (test board: CPU, blitter, sound, clock)\n"
    "Version 0.1.0. The game's CPU program is translated to native code as it runs (the interpreter's\n"
    "main CPU handlers, compiled in memory by the compiler); the blitter, the sound chip, flash, clock\n"
    "are emulated in software. Requires your own ROM sets; no game data is distributed.\n"
    "Compiler: LGPL-2.1. The UI font: SIL OFL 1.1. SDL2: zlib. zlib: zlib. libzip: BSD-3-Clause.\n";

// Why the Main Menu has no game: no ROM set yet, as start-up words it, and a
// refused set with files missing, as the board words it.
const char* const kNoRomSet = "No ROM set for Test Game. Open ROM Configuration and pick test.zip.";
const char* const kRefused =
    "Test Game (ROM set 'test'): missing test-prog.u4, test-sound.u23, test-sound.u24, test-nand.u2; "
    "wrong size or CRC: test-gfx.u7 - this looks like the set for Test Game 2";

// The Main Menu (without a ROM set, with a refused one, with one ready, and
// over a running game), Paused, Save State and Load State with a slot
// holding a thumbnail, Select Version, ROM Configuration, the ROM browser,
// About, every settings page, and the dialogs over the pages beneath them,
// at sizes from the smallest window up, each row selected in turn, with a
// toast up: every text readable and every footer description whole.
std::string draw_small_windows(const std::string& out) {
    const std::string started = start_sdl_on_x();
    if (!started.empty()) return started;
    struct page_case {
        const char* name;
        int screen;
        bool running;
        const char* status;    // no ROM loaded, for this reason (null: a ROM is loaded)
        int dialog;            // MENU_CONFIRM, MENU_MESSAGE or MENU_CAPTURE raised over the page, or 0
        bool preview;          // shows a preview beside the rows where the window has room for it
        const char* pictured;  // the row whose frame is written as a picture (null: the longest description)
    };
    const page_case pages[] = {
        {"main-no-rom", MENU_MAIN, false, kNoRomSet, 0, false, "Start Game"},
        {"main-refused", MENU_MAIN, false, kRefused, 0, false, "Start Game"},
        {"main-ready", MENU_MAIN, false, nullptr, 0, true, "Start Game"},
        {"rom-configuration", MENU_ROM_CONFIGURATION, false, nullptr, 0, false, nullptr},
        {"rom-selection", MENU_ROM_SELECTION, false, nullptr, 0, false, nullptr},
        {"select-version", MENU_SELECT_VERSION, false, nullptr, 0, true, nullptr},
        {"about", MENU_ABOUT, false, nullptr, 0, false, nullptr},
        {"main", MENU_MAIN, true, nullptr, 0, true, "Start New Game"},
        {"paused", MENU_PAUSED, true, nullptr, 0, false, nullptr},
        {"save", MENU_SAVE_STATE, true, nullptr, 0, true, "Slot 2"},
        {"load", MENU_LOAD_STATE, true, nullptr, 0, true, "Slot 2"},
        {"display", MENU_DISPLAY, true, nullptr, 0, true, nullptr},
        {"audio", MENU_AUDIO, true, nullptr, 0, false, nullptr},
        {"controls", MENU_CONTROLS, true, nullptr, 0, false, nullptr},
        {"hotkeys", MENU_HOTKEYS, true, nullptr, 0, false, nullptr},
        {"players", MENU_PLAYER_CONTROLLERS, true, nullptr, 0, false, nullptr},
        {"gameplay", MENU_GAMEPLAY, true, nullptr, 0, false, nullptr},
        {"gadgets", MENU_GADGETS, true, nullptr, 0, false, nullptr},
        {"gadget-editor", MENU_GADGET_EDITOR, true, nullptr, 0, false, nullptr},
        {"extras", MENU_EXTRAS, true, nullptr, 0, false, nullptr},
        {"confirm", MENU_PAUSED, true, nullptr, MENU_CONFIRM, false, nullptr},
        {"message", MENU_SELECT_VERSION, true, nullptr, MENU_MESSAGE, false, nullptr},
        {"capture", MENU_CONTROLS, true, nullptr, MENU_CAPTURE, false, nullptr},
    };
    // 320 wide leaves no room beside the rows for a preview; from 480 (a
    // turned 2x window) there is.
    const int sizes[][2] = {{320, 240}, {320, 320}, {480, 640}, {640, 480}, {800, 480}, {1280, 720}};
    const char* const toast = "Recording inputs to movie-test-20240101-120000.femv";
    std::set<std::string> faults;
    orb_test::temp_dir tmp;
    for (const auto& size : sizes) {
        const int W = size[0], H = size[1];
        SDL_Window* window = nullptr;
        SDL_Renderer* r = nullptr;
        driver d;
        const std::string opened = open_page_window(W, H, tmp, d, &window, &r);
        if (!opened.empty()) return opened;
        // Two versions, the second without a ROM set, an About text, and
        // the features summed up as at start-up.
        app_info app = *fe_test::test_game_app_two_versions();
        app.about_text = kAboutText;
        g_fe.app = &app;
        fe_apply_game_profile(nullptr);
        g_fe.renderer = r;
        std::snprintf(g_fe.browse_dir, FE_PATH_MAX, "%s", tmp.path().c_str());
        const std::string rom = write_test_rom(tmp);
        if (!fe_create_game_texture()) return "no game texture";
        std::vector<text_box> texts;
        std::vector<panel_box> panels;
        size_t page_texts = 0, page_panels = 0;  // drawn before the toast
        auto draw = [&] {
            clock_ms() += 100;  // past the header's fade-in
            texts.clear();
            panels.clear();
            g_boxes = &texts;
            g_panels = &panels;
            fe_set_text_observer(observe);
            fe_set_panel_observer(observe_panel);
            fe_menu_clear_nav(-1, -1);
            g_ui.menu.glide_y = -1.0f;  // the highlight on its row
            SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
            SDL_RenderClear(r);
            fe_ui_begin_frame(r);
            fe_draw_menu(fe_menu_pages());
            page_texts = texts.size();
            page_panels = panels.size();
            fe_draw_toast();
            fe_set_text_observer(nullptr);
            fe_set_panel_observer(nullptr);
        };
        for (const page_case& page : pages) {
            if (page.status) {
                fe_load_rom("");
                fe_set_status_text(page.status);
            } else if (!g_fe.rom_loaded && !fe_load_rom(rom.c_str())) {
                return "test ROM not loaded";
            }
            fe_refresh_rom_status();
            if (page.running && !g_fe.running) {
                fe_start_game();
                fe_fetch_frame();
                fe_upload_frame();
                fe_save_slot(2);
                fe_scan_slots();
            }
            fe_open_menu(MENU_MAIN);
            if (page.screen != MENU_MAIN) fe_push_menu(page.screen);
            if (page.dialog == MENU_CONFIRM)
                fe_show_confirm(CONFIRM_MAIN_MENU, 0, "Return to the main menu? Unsaved progress will be lost.");
            if (page.dialog == MENU_MESSAGE) fe_show_message("ROM not usable", "%s", kRefused);
            if (page.dialog == MENU_CAPTURE) {
                g_fe.capture_is_hotkey = 0;
                g_fe.capture_index = 0;
                g_fe.capture_slot = 2;
                g_fe.capture_start = fe_ui_now();
                fe_push_menu(MENU_CAPTURE);
            }
            std::snprintf(g_ui.current_toast.text, sizeof g_ui.current_toast.text, "%s", toast);
            g_ui.current_toast.expiry = fe_ui_now() + (1ull << 40);  // up for all of the page's frames
            // Under a dialog, the page's texts and panels are covered by it
            // by design: counted by drawing the page alone, left out below.
            size_t covered_texts = 0, covered_panels = 0;
            if (page.dialog) {
                g_ui.menu.depth--;
                draw();
                g_ui.menu.depth++;
                covered_texts = page_texts;
                covered_panels = page_panels;
            }
            draw();
            const int rows = page.dialog ? 0 : std::min<int>(g_ui.menu.row_count, MENU_ROW_RECORDS);
            size_t longest = 0;
            for (int k = 0; k < std::max(rows, 1); k++) {
                if (rows) g_ui.menu.selection[page.screen] = k;
                draw();  // scrolls the row into view
                draw();
                char name[128];
                std::snprintf(name, sizeof name, "%s %dx%d, row \"%s\"", page.name, W, H,
                              rows ? g_ui.menu.rows[k].label : "");
                const std::vector<text_box> shown(texts.begin() + (long)std::min(covered_texts, texts.size()),
                                                  texts.end());
                std::vector<panel_box> over(panels.begin() + (long)std::min(covered_panels, panels.size()),
                                            panels.end());
                for (panel_box& p : over) p.after -= std::min(p.after, covered_texts);
                const std::string layout = check_layout(name, W, H, shown, page.dialog != 0);
                if (!layout.empty()) faults.insert(layout);
                const std::set<std::string> found =
                    check_readable(name, shown, over, rows > 0, rows ? g_ui.menu.description : "");
                faults.insert(found.begin(), found.end());
                if (std::none_of(texts.begin(), texts.end(), [&](const text_box& t) { return t.text == toast; }))
                    faults.insert(std::string(name) + ": no toast");
                const int beside = g_ui.menu.rows_x + g_ui.menu.rows_w;
                if (page.preview && W >= 480 &&
                    std::none_of(panels.begin(), panels.end(), [&](const panel_box& p) { return p.x >= beside; }))
                    faults.insert(std::string(name) + ": no preview");
                const std::string description = rows ? g_ui.menu.description : "";
                const bool pictured = page.pictured ? g_ui.menu.rows[k].label == std::string(page.pictured)
                                                    : (k == 0 || description.size() > longest);
                longest = std::max(longest, description.size());
                if (pictured) {
                    std::snprintf(name, sizeof name, "small-%s-%dx%d.png", page.name, W, H);
                    const std::string saved = save_picture(r, W, H, out, name);
                    if (!saved.empty()) faults.insert(saved);
                }
            }
        }
        fe_stop_game(false);
        SDL_DestroyTexture(g_fe.game_texture);
        g_fe.game_texture = nullptr;
        d.stop();
        g_fe.renderer = nullptr;
        SDL_DestroyRenderer(r);
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    std::string error;
    int shown = 0;
    for (const std::string& fault : faults)
        if (shown++ < 40) error += fault + (fault.back() == '\n' ? "" : "\n");
    if (shown > 40) error += std::to_string(shown - 40) + " more faults\n";
    return error;
}

TEST(PagesRender, SmallWindowsKeepEveryTextReadableWithAToastUp) {
    if (!orb_test::have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const std::string out = screenshots_folder();
    expect_drawn_on_x([&] { return draw_small_windows(out); });
}

TEST(PagesRender, EveryPageAtThreeSizesKeepsItsTextInside) {
    if (!orb_test::have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const std::string out = screenshots_folder();
    expect_drawn_on_x([&] { return draw_pages(out); });
    for (const char* size : {"1280x720", "800x480", "640x480"})
        EXPECT_TRUE(fe_is_file((out + "/pages-00-" + size + ".png").c_str())) << size;
}

}  // namespace
