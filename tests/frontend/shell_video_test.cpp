// Video presentation drawn by SDL's software renderer into memory: picture
// placement in both scaling modes, rotation, the brightness and gamma
// table (and its changes showing while the game is held), scanlines,
// phosphor masks, 15-bit pictures and gadgets.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "frontend/events.h"
#include "frontend/state.h"
#include "frontend/ui/menu.h"
#include "frontend/video.h"
#include "tests/frontend/pages_driver.h"
#include "tests/frontend/support/test_game.h"

using namespace fe_test;

namespace {

class ShellVideo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(0), 0);
        setup_test_state(TEST_GAME_FULL);
        g_fe.running = 1;
        g_fe.rom_loaded = 1;
        g_fe.settings.border = 0;
        open_canvas(1280, 800);
    }
    void TearDown() override {
        fe_destroy_crt_textures();
        close_canvas();
        teardown_test_state();
        SDL_Quit();
    }
    void open_canvas(int w, int h) {
        surface = open_software_canvas(w, h, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
    }
    void close_canvas() { close_software_canvas(surface); }
    // Runs the game to `frames`, uploads the picture and renders it; the
    // output as 0x00RRGGBB pixels.
    std::vector<uint32_t> render(int frames = 10) {
        g_test_game.frames = frames;
        fe_fetch_frame();
        fe_upload_frame();
        fe_render_frame();
        return screen();
    }
    // The presented picture as 0x00RRGGBB pixels.
    std::vector<uint32_t> screen() {
        std::vector<uint32_t> px((size_t)surface->w * surface->h);
        SDL_RenderReadPixels(g_fe.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), surface->w * 4);
        for (uint32_t& p : px) p &= 0xFFFFFF;
        return px;
    }
    uint32_t at(const std::vector<uint32_t>& px, int x, int y) { return px[(size_t)y * surface->w + x]; }

    SDL_Surface* surface = nullptr;
};

TEST_F(ShellVideo, PicturePlacement) {
    SDL_Rect r;
    g_fe.settings.rotation = 3;
    g_fe.settings.scale_mode = 0;  // Fit: the width from the full height (1707) exceeds 800
    fe_picture_rect(1280, 800, &r);
    EXPECT_EQ(r.w, 800);
    EXPECT_EQ(r.h, 600);
    EXPECT_EQ(r.x, 240);
    EXPECT_EQ(r.y, 100);
    g_fe.settings.scale_mode = 1;  // Integer: 5 down to 2
    fe_picture_rect(1280, 800, &r);
    EXPECT_EQ(r.w, 640);
    EXPECT_EQ(r.h, 480);
    g_fe.settings.rotation = 0;
    g_fe.settings.aspect_mode = 1;  // square pixels
    fe_picture_rect(1280, 960, &r);
    EXPECT_EQ(r.w, 1280);
    EXPECT_EQ(r.h, 960);
    fe_picture_rect(200, 100, &r);  // n = 1 keeps its size even when too big
    EXPECT_EQ(r.w, 320);
    EXPECT_EQ(r.h, 240);
    EXPECT_EQ(r.x, -60);
}

TEST_F(ShellVideo, RotationTurnsThePictureClockwise) {
    g_fe.settings.rotation = 3;  // the 800 x 600 rectangle shows as 600 x 800
    std::vector<uint32_t> px = render(10);
    // The game's white top-left corner ends up bottom left.
    EXPECT_EQ(at(px, 344, 795), 0xFFFFFFu);
    EXPECT_NE(at(px, 344, 5), 0xFFFFFFu);
    EXPECT_NE(at(px, 935, 795), 0xFFFFFFu);
    EXPECT_EQ(at(px, 300, 400), 0u);  // outside the picture: the black border
    // The centre shows the game's centre.
    uint32_t c = at(px, 640, 400);
    EXPECT_NEAR((int)(c >> 8 & 0xFF), 120, 2);
    EXPECT_NEAR((int)(c >> 16), (160 + 40) & 0xFF, 3);
    g_fe.settings.rotation = 1;
    px = render(10);
    EXPECT_EQ(at(px, 935, 5), 0xFFFFFFu);  // turned once: top right
}

TEST_F(ShellVideo, AmbientGlowFillsTheBackgroundAndKeepsTheFilter) {
    g_fe.settings.rotation = 3;
    g_fe.settings.border = 2;
    for (int filter : {0, 1}) {
        g_fe.settings.filter = filter;
        fe_apply_filter();
        std::vector<uint32_t> px = render(10);
        // Beside the picture: the picture shrunk and stretched, dimmed.
        const uint32_t glow = at(px, 300, 400);
        EXPECT_NE(glow, 0u);
        EXPECT_LE(glow >> 16, 70u);
        SDL_ScaleMode mode;
        ASSERT_EQ(SDL_GetTextureScaleMode(g_fe.game_texture, &mode), 0);
        EXPECT_EQ(mode, filter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    }
}

TEST_F(ShellVideo, BrightnessAndGamma) {
    fe_rebuild_brightness_table();
    for (int i = 0; i < 256; i++) ASSERT_EQ(g_fe.brightness_table[i], i);  // identity at 100 / 100
    g_fe.settings.brightness = 150;
    fe_rebuild_brightness_table();
    EXPECT_EQ(g_fe.brightness_table[100], 150);
    EXPECT_EQ(g_fe.brightness_table[200], 255);  // limited to 1
    g_fe.settings.brightness = 100;
    g_fe.settings.gamma = 200;
    fe_rebuild_brightness_table();
    EXPECT_EQ(g_fe.brightness_table[64], 128);  // sqrt(64 / 255) x 255 + 0.5
    // On screen: the table applies to the picture, not to screenshots.
    g_fe.settings.rotation = 0;
    g_fe.table_dirty = 1;
    std::vector<uint32_t> px = render(0);
    // Game pixel (40, 64): red 40, green 64, blue 0; Fit at 1280 x 800 is 1067 x 800.
    SDL_Rect r;
    fe_picture_rect(1280, 800, &r);
    int sx = r.x + 40 * r.w / 320 + 1, sy = r.y + 64 * r.h / 240 + 1;
    EXPECT_EQ(at(px, sx, sy) >> 8 & 0xFF, g_fe.brightness_table[64]);
    EXPECT_EQ(g_fe.xrgb_frame[64 * 320 + 40] >> 8 & 0xFF, 64u);
}

TEST_F(ShellVideo, ScanlinesDarkenTheLowerHalfOfEachLine) {
    close_canvas();
    open_canvas(1280, 960);
    g_fe.settings.rotation = 0;
    g_fe.settings.scale_mode = 1;  // 4 screen rows per game row
    g_fe.settings.aspect_mode = 1;
    std::vector<uint32_t> plain = render(0);
    g_fe.settings.scanlines = 100;
    std::vector<uint32_t> lined = render(0);
    // Game row 100 covers screen rows 400 to 403: its top stays, its bottom darkens.
    int x = 600;
    uint32_t top = at(lined, x, 401) >> 8 & 0xFF, bottom = at(lined, x, 403) >> 8 & 0xFF;
    EXPECT_EQ(at(plain, x, 403) >> 8 & 0xFF, 100u);
    EXPECT_GT(top, 60u);
    EXPECT_LT(bottom, 30u);
}

TEST_F(ShellVideo, PhosphorMasks) {
    struct {
        int kind, strength, x, y;
        uint32_t texel;
    } cases[] = {
        {1, 30, 0, 0, 0xFFFFCDCDu},  // aperture grille: red column, dark 205
        {1, 30, 4, 7, 0xFFCDFFCDu},
        {1, 0, 2, 0, 0xFFFFFFFFu},   // strength 0 changes nothing
        {1, 100, 2, 0, 0xFF5555FFu}, // dark 85
        {2, 100, 0, 2, 0xFF5555FFu}, // shadow mask: k = ((y AND 2) + x) mod 3 = 2
        {2, 100, 0, 1, 0xFFE54C4Cu}, // odd rows x 9 / 10
        {3, 100, 3, 1, 0xFF555555u}, // slot mask gap: y mod 4 = 1, odd triad
        {3, 100, 3, 3, 0xFFFF5555u}, // row 3, odd triad: lit
        {3, 100, 0, 3, 0xFF555555u}, // row 3, even triad: gap
    };
    for (auto& c : cases)
        EXPECT_EQ(fe_mask_texel(c.kind, c.strength, c.x, c.y), c.texel) << c.kind << " " << c.x << "," << c.y;

    // Drawn with modulation over the picture; kept while unchanged.
    close_canvas();
    open_canvas(1280, 960);
    g_fe.settings.rotation = 0;
    g_fe.settings.scale_mode = 1;
    g_fe.settings.aspect_mode = 1;
    std::vector<uint32_t> plain = render(0);
    g_fe.settings.mask = 1;
    g_fe.settings.mask_strength = 100;
    std::vector<uint32_t> masked = render(0);
    SDL_Texture* kept = g_fe.mask_texture;
    ASSERT_NE(kept, nullptr);
    uint32_t p = at(plain, 601, 400), m = at(masked, 601, 400);  // column 601: green
    EXPECT_EQ(m >> 8 & 0xFF, p >> 8 & 0xFF);
    EXPECT_NEAR((int)(m >> 16), (int)(p >> 16) * 85 / 255, 2);
    g_fe.settings.mask = 0;
    render(0);
    g_fe.settings.mask = 1;
    render(0);
    EXPECT_EQ(g_fe.mask_texture, kept);  // reused
    g_fe.settings.mask_strength = 50;
    render(0);
    EXPECT_EQ(g_fe.mask_strength, 50);
}

TEST_F(ShellVideo, FifteenBitPicturesAreWidened) {
    g_fe.desc = test_game_app(TEST_GAME_MINIMAL)->descriptors[0];
    ASSERT_EQ(g_fe.desc.get_frame_xrgb, nullptr);
    g_test_game.frames = 0;
    fe_fetch_frame();
    // Game pixel (40, 64): red 40 -> 5-bit 5 -> 41; green 64 -> 8 -> 66.
    uint32_t p = g_fe.xrgb_frame[64 * 320 + 40];
    EXPECT_EQ(p, (uint32_t)(41 << 16 | 66 << 8 | 0));
    EXPECT_EQ(g_fe.xrgb_frame[0], 0xFFFFFFu);
}

TEST_F(ShellVideo, InfoGadgetThatDeclinesLeavesNoPanel) {
    std::vector<uint32_t> none = render(5);
    g_fe.settings.gadgets[FE_GADGET_INFO_FIRST + 1].enabled = 1;  // "hidden": format returns false
    EXPECT_EQ(render(5), none);
    g_fe.settings.gadgets[FE_GADGET_INFO_FIRST].enabled = 1;  // "frames": shown
    EXPECT_NE(render(5), none);
}

// The brightness table's entry for `v` at these settings, computed here.
int corrected(int v, int brightness, int gamma) {
    double x = std::pow(brightness / 100.0 * (v / 255.0), 100.0 / gamma);
    return static_cast<int>(std::min(x, 1.0) * 255.0 + 0.5);
}

// One main-loop iteration with the game held: events, then a presented
// picture; no frame runs and nothing else uploads the picture.
void held_iteration() {
    fe_poll_events();
    fe_render_frame();
}

void press_key(SDL_Scancode key) {
    pages_test::push_key(key);
    held_iteration();
}

// A brightness or gamma change on the Display page shows at once while the
// game is held: in the page's live preview and, once the menu closes, in
// the paused game's picture, though no frame has run since. So does the
// page's Restore Defaults, which goes the same way. (The settings start at
// their defaults, so that Restore Defaults changes only the colours.)
TEST_F(ShellVideo, BrightnessAndGammaChangesShowWhileTheGameIsHeld) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    fe_reset_settings();
    g_fe.paused = 1;
    render(10);  // the picture the game holds
    // Where game pixel (40, 64) (green 64) shows: the middle of its place in
    // the picture's rectangle, turned clockwise about the rectangle's centre.
    SDL_Rect r;
    fe_picture_rect(surface->w, surface->h, &r);
    double dx = (40 + 0.5) * r.w / 320 - r.w / 2.0, dy = (64 + 0.5) * r.h / 240 - r.h / 2.0;
    for (int k = 0; k < (g_fe.settings.rotation & 3); k++) {
        const double t = dx;
        dx = -dy;
        dy = t;
    }
    const int sx = static_cast<int>(r.x + r.w / 2.0 + dx), sy = static_cast<int>(r.y + r.h / 2.0 + dy);
    ASSERT_EQ(at(screen(), sx, sy) >> 8 & 0xFF, 64u);
    const struct {
        const char* row;
        SDL_Scancode key;
        int brightness, gamma;  // after it
    } steps[] = {
        {"Brightness", SDL_SCANCODE_RIGHT, 105, 100},
        {"Gamma", SDL_SCANCODE_RIGHT, 105, 105},
        {"Restore Defaults", SDL_SCANCODE_RETURN, 100, 100},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.row);
        fe_open_menu(MENU_DISPLAY);
        held_iteration();
        const int row = pages_test::driver::row_of(s.row);
        ASSERT_GE(row, 0);
        for (int n = 0; pages_test::driver::selection() != row && n < 40; n++) press_key(SDL_SCANCODE_DOWN);
        ASSERT_EQ(pages_test::driver::selection(), row);
        held_iteration();
        const std::vector<uint32_t> before = screen();
        press_key(s.key);
        ASSERT_EQ(g_fe.settings.brightness, s.brightness);
        ASSERT_EQ(g_fe.settings.gamma, s.gamma);
        held_iteration();
        const std::vector<uint32_t> after = screen();
        // The preview, right of the rows, shows the picture in new colours.
        int changed = 0;
        for (int y = 0; y < surface->h; y++)
            for (int x = surface->w * 52 / 100; x < surface->w; x++) changed += at(before, x, y) != at(after, x, y);
        EXPECT_GT(changed, 10000) << "the preview kept the old colours";
        // So does the paused picture with the menu closed.
        fe_close_menu();
        held_iteration();
        EXPECT_EQ(static_cast<int>(at(screen(), sx, sy) >> 8 & 0xFF), corrected(64, s.brightness, s.gamma));
    }
    EXPECT_EQ(g_test_game.frames, 10);  // no frame ran
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
