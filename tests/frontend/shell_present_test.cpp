// The game's picture on screen against the same scene drawn the
// straightforward way in this file: the unturned game texture copied turned
// about its centre by the renderer with the menu's modulation, the scanline
// texture (1 x 2 lines) stretched over the picture, the mask made at the
// picture's size and turned, the glow drawn into a 24 x 18 target texture
// and stretched over the output. Pixel for pixel, for every setting that
// changes the drawing (rotation, scale mode, filter, aspect, scanlines,
// masks, border, menu dim), with SDL's software renderer in memory and in a
// window, and with the OpenGL renderers under Xvfb. And a presented frame of
// a running game allocates no surface the size of the picture: SDL's
// software renderer made such scratch surfaces on every turned, or linearly
// scaled and blended, copy.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frontend/state.h"
#include "frontend/ui/draw.h"
#include "frontend/ui/menu.h"
#include "frontend/video.h"
#include "tests/frontend/support/test_game.h"
#include "tests/support/fixture.h"
#include "tests/support/xvfb.h"

using namespace fe_test;

namespace {

// ---- SDL's allocations of at least kLarge bytes, while counting ----

constexpr size_t kLarge = 64 * 1024;
std::atomic<bool> g_counting{false};
std::atomic<long> g_large{0};

void note(size_t n) {
    if (n >= kLarge && g_counting.load()) g_large++;
}
void* count_malloc(size_t n) {
    note(n);
    return std::malloc(n);
}
void* count_calloc(size_t k, size_t n) {
    note(k * n);
    return std::calloc(k, n);
}
void* count_realloc(void* p, size_t n) {
    note(n);
    return std::realloc(p, n);
}
void count_free(void* p) { std::free(p); }

// Before main: SDL must not have allocated anything with other functions.
const int g_memory_functions = SDL_SetMemoryFunctions(count_malloc, count_calloc, count_realloc, count_free);

// ---- The scene drawn the straightforward way ----

std::vector<uint32_t> read_pixels(SDL_Renderer* r, int W, int H) {
    std::vector<uint32_t> px(static_cast<size_t>(W) * H);
    if (SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), W * 4) != 0) return {};
    for (uint32_t& p : px) p &= 0xFFFFFF;
    return px;
}

class reference {
public:
    explicit reference(SDL_Renderer* r) : r_(r) {
        const int nw = static_cast<int>(g_fe.desc.native_width), nh = static_cast<int>(g_fe.desc.native_height);
        game_ = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, nw, nh);
        SDL_UpdateTexture(game_, nullptr, g_fe.corrected_frame, nw * 4);
        std::vector<uint32_t> lines(static_cast<size_t>(nh) * 2);
        for (size_t i = 0; i < lines.size(); i++) lines[i] = (i & 1) ? 0xFF000000u : 0u;
        lines_ = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, nh * 2);
        SDL_UpdateTexture(lines_, nullptr, lines.data(), 4);
        SDL_SetTextureBlendMode(lines_, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(lines_, SDL_ScaleModeLinear);
        glow_ = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 24, 18);
        SDL_SetTextureScaleMode(glow_, SDL_ScaleModeLinear);
    }
    ~reference() {
        for (SDL_Texture* t : {game_, lines_, glow_, mask_})
            if (t) SDL_DestroyTexture(t);
    }
    bool ok() const { return game_ && lines_ && glow_; }

    // As fe_draw_game_picture.
    void picture(int area_w, int area_h, bool dim) {
        const frontend_settings& set = g_fe.settings;
        SDL_Rect rect;
        fe_picture_rect(area_w, area_h, &rect);
        const double angle = (set.rotation & 3) * 90.0;
        SDL_SetTextureScaleMode(game_, set.filter == 1 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        if (dim)
            SDL_SetTextureColorMod(game_, 90, 90, 100);
        else
            SDL_SetTextureColorMod(game_, 255, 255, 255);
        SDL_RenderCopyEx(r_, game_, nullptr, &rect, angle, nullptr, SDL_FLIP_NONE);
        if (set.scanlines > 0) {
            SDL_SetTextureAlphaMod(lines_, static_cast<uint8_t>(set.scanlines * 255 / 100));
            SDL_RenderCopyEx(r_, lines_, nullptr, &rect, angle, nullptr, SDL_FLIP_NONE);
        }
        if (set.mask >= 1 && rect.w > 0 && rect.h > 0) {
            if (mask_) SDL_DestroyTexture(mask_);
            mask_ = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, rect.w, rect.h);
            std::vector<uint32_t> texels(static_cast<size_t>(rect.w) * rect.h);
            for (int y = 0; y < rect.h; y++)
                for (int x = 0; x < rect.w; x++)
                    texels[static_cast<size_t>(y) * rect.w + x] = fe_mask_texel(set.mask, set.mask_strength, x, y);
            SDL_UpdateTexture(mask_, nullptr, texels.data(), rect.w * 4);
            SDL_SetTextureBlendMode(mask_, SDL_BLENDMODE_MOD);
            SDL_RenderCopyEx(r_, mask_, nullptr, &rect, angle, nullptr, SDL_FLIP_NONE);
        }
    }

    // As fe_render_frame with a game running, the menu closed and no
    // gadgets: black, the background, the picture.
    void frame(int W, int H) {
        SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r_, 0, 0, 0, 255);
        SDL_RenderClear(r_);
        switch (g_fe.settings.border) {
        case 0: fe_fill_rect(r_, 0, 0, W, H, 0xFF000000u); break;
        case 1:
            fe_fill_gradient(r_, 0, 0, W, H, 0xFF1E1512u, 0xFF0B0706u);
            for (int k = 1; k <= 6; k++) fe_fill_rect(r_, 0, H * k / 7, W, 1, (fe_accent_color() & 0xFFFFFFu) | 0x0A000000u);
            break;
        default: {
            SDL_SetRenderTarget(r_, glow_);
            SDL_SetTextureScaleMode(game_, SDL_ScaleModeLinear);
            SDL_SetTextureColorMod(game_, 255, 255, 255);
            SDL_RenderCopy(r_, game_, nullptr, nullptr);
            SDL_SetRenderTarget(r_, nullptr);
            const SDL_Rect all = {0, 0, W, H};
            SDL_SetTextureColorMod(glow_, 70, 70, 80);
            SDL_RenderCopy(r_, glow_, nullptr, &all);
            break;
        }
        }
        picture(W, H, false);
    }

private:
    SDL_Renderer* r_;
    SDL_Texture *game_ = nullptr, *lines_ = nullptr, *glow_ = nullptr, *mask_ = nullptr;
};

// ---- Settings ----

struct look {
    int rotation, scale_mode, filter, aspect_mode, scanlines, mask, mask_strength, border;
    bool dim;
};

void apply(const look& l) {
    frontend_settings& s = g_fe.settings;
    s.rotation = l.rotation;
    s.scale_mode = l.scale_mode;
    s.filter = l.filter;
    s.aspect_mode = l.aspect_mode;
    s.scanlines = l.scanlines;
    s.mask = l.mask;
    s.mask_strength = l.mask_strength;
    s.border = l.border;
    fe_apply_filter();
}

std::string describe(const look& l) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "rotation %d, %s, filter %d, aspect mode %d, scanlines %d, mask %d at %d, border %d%s", l.rotation,
                  l.scale_mode ? "Integer" : "Fit", l.filter, l.aspect_mode, l.scanlines, l.mask, l.mask_strength,
                  l.border, l.dim ? ", dimmed" : "");
    return text;
}

// Every rotation, scale mode, filter and aspect mode, each with every
// overlay; the borders and the dimming spread over them.
std::vector<look> every_look() {
    const int overlays[][3] = {{0, 0, 30}, {60, 0, 30}, {0, 1, 70}, {100, 2, 30}, {35, 3, 100}};
    std::vector<look> looks;
    for (int rotation = 0; rotation < 4; rotation++)
        for (int scale = 0; scale < 2; scale++)
            for (int filter = 0; filter < 2; filter++)
                for (int aspect = 0; aspect < 2; aspect++)
                    for (int k = 0; k < 5; k++)
                        looks.push_back({rotation, scale, filter, aspect, overlays[k][0], overlays[k][1],
                                         overlays[k][2], (k + rotation + aspect) % 3,
                                         (k + scale + filter) % 2 == 1});
    return looks;
}

// A picture in which a pixel taken from the wrong place shows.
void noise_picture() {
    uint32_t v = 0x9E3779B9u;
    const uint32_t n = g_fe.desc.native_width * g_fe.desc.native_height;
    for (uint32_t i = 0; i < n; i++) {
        v ^= v << 13;
        v ^= v >> 17;
        v ^= v << 5;
        g_fe.xrgb_frame[i] = v & 0xFFFFFFu;
    }
    fe_upload_frame();
}

// "" when equal, else where they differ.
std::string compare(const std::string& what, const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                    int W) {
    if (got.empty() || want.empty()) return what + ": the picture could not be read\n";
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < got.size() && i < want.size(); i++)
        if (got[i] != want[i] && differ++ == 0) first = i;
    if (differ == 0) return "";
    char text[200];
    std::snprintf(text, sizeof text, ": %zu pixels differ, the first at (%d, %d): %06X instead of %06X\n", differ,
                  static_cast<int>(first % W), static_cast<int>(first / W), got[first], want[first]);
    return what + text;
}

// The frontend against the reference on `r` (W x H) for every `stride`th
// look: the composed frame, and the dimmed picture alone. The frontend's
// frame is read after it is presented, so the reference's is too.
std::string compare_looks(SDL_Renderer* r, int W, int H, const std::string& where, size_t stride) {
    std::string error;
    const std::vector<look> looks = every_look();
    for (size_t i = 0; i < looks.size(); i += stride) {
        const look& l = looks[i];
        apply(l);
        const std::string name = where + ", " + describe(l);
        fe_render_frame();
        const std::vector<uint32_t> got = read_pixels(r, W, H);
        size_t shown = 0;
        for (uint32_t p : got) shown += p != got[0];
        if (shown < got.size() / 10) return error + name + ": no picture was read back\n";
        reference ref(r);
        if (!ref.ok()) return name + ": the reference textures cannot be made\n";
        ref.frame(W, H);
        SDL_RenderPresent(r);
        error += compare(name, got, read_pixels(r, W, H), W);
        if (l.dim) {
            SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
            SDL_RenderClear(r);
            fe_draw_game_picture(W, H, true);
            const std::vector<uint32_t> dimmed = read_pixels(r, W, H);
            SDL_RenderClear(r);
            ref.picture(W, H, true);
            error += compare(name + " (picture alone)", dimmed, read_pixels(r, W, H), W);
        }
        if (error.size() > 4000) return error + "...\n";
    }
    return error;
}

// The frontend's state for a running test game showing the noise picture.
void start_state() {
    setup_test_state(TEST_GAME_FULL);
    g_fe.running = 1;
    g_fe.rom_loaded = 1;
    g_fe.desc.aspect = 1.6;  // unlike the picture's 4:3, so that the aspect modes differ
}

class Present : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(g_memory_functions, 0);
        ASSERT_EQ(SDL_Init(0), 0);
        start_state();
    }
    void TearDown() override {
        close_canvas();
        teardown_test_state();
        SDL_Quit();
    }
    void open_canvas(int w, int h, uint32_t format) {
        close_canvas();
        surface = open_software_canvas(w, h, format);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        noise_picture();
    }
    void close_canvas() { close_software_canvas(surface); }

    SDL_Surface* surface = nullptr;
};

// Both pixel formats of the software renderer's usual targets (a window's
// surface is XRGB): every look at a size where the turned picture's sides
// differ by an odd number and it is scaled by uneven factors, and every
// other look at one where they differ by an even number and the Integer
// mode doubles the picture.
TEST_F(Present, SoftwareRendererShowsWhatTheTurnedCopiesShowed) {
    const struct {
        int w, h;
        uint32_t format;
        const char* name;
        size_t stride;
    } canvases[] = {
        {419, 331, SDL_PIXELFORMAT_ARGB8888, "419x331 ARGB", 1},
        {640, 480, SDL_PIXELFORMAT_RGB888, "640x480 XRGB", 2},
    };
    for (const auto& c : canvases) {
        open_canvas(c.w, c.h, c.format);
        EXPECT_EQ(compare_looks(g_fe.renderer, c.w, c.h, c.name, c.stride), "");
    }
}

// The Display page's preview: the picture drawn through a viewport, over
// a range of area sizes (so both parities of every side, and pictures
// scaled by uneven factors), every rotation and both filters, with the
// overlays on; and pictures larger than the area, which the viewport cuts.
TEST_F(Present, PreviewThroughAViewportMatches) {
    const int W = 419, H = 331;
    open_canvas(W, H, SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* r = g_fe.renderer;
    reference ref(r);
    ASSERT_TRUE(ref.ok());
    const auto in_viewport = [&](const SDL_Rect& area, const std::function<void()>& draw) {
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        SDL_RenderSetViewport(r, &area);
        draw();
        SDL_RenderSetViewport(r, nullptr);
        return read_pixels(r, W, H);
    };
    std::string error;
    for (int i = 0; i < 28; i++) {
        SDL_Rect area = {37 + i, 21, 200 + i * 7 % 31, 150 + i * 5};
        look l = {i % 4, 0, i / 4 % 2, i / 8 % 2, 50, 1 + i % 3, 60, 0, false};
        if (i >= 24) {  // Integer at n = 1 overflows the area, cut off by the viewport
            area = {40, 30, 250, 200};
            l.scale_mode = 1;
            l.aspect_mode = 0;
            l.filter = i % 2;
        }
        apply(l);
        char where[80];
        std::snprintf(where, sizeof where, "preview %dx%d at (%d, %d), ", area.w, area.h, area.x, area.y);
        const std::vector<uint32_t> got = in_viewport(area, [&] { fe_draw_game_picture(area.w, area.h, false); });
        error += compare(where + describe(l), got, in_viewport(area, [&] { ref.picture(area.w, area.h, false); }), W);
    }
    EXPECT_EQ(error, "");
}

// While the game runs, every presented frame shows a new picture; with the
// textures made once, a frame allocates nothing the size of the picture.
TEST_F(Present, RunningFramesAllocateNoScratchSurfaces) {
    const int W = 640, H = 480;
    open_canvas(W, H, SDL_PIXELFORMAT_RGB888);
    const look looks[] = {
        {3, 0, 0, 0, 0, 0, 30, 1, false},   // the game's own rotation, defaults otherwise
        {0, 0, 1, 0, 0, 0, 30, 0, false},   // linear filtering
        {1, 1, 0, 1, 60, 2, 30, 2, false},  // scanlines, mask, ambient glow
        {2, 0, 1, 0, 100, 3, 50, 2, true},  // all of them, dimmed
    };
    for (const look& l : looks) {
        apply(l);
        long large = 0;
        for (int frame = 0; frame < 4; frame++) {
            g_test_game.frames = frame;
            fe_fetch_frame();
            fe_upload_frame();
            g_large = 0;
            g_counting = frame > 0;  // the first frame makes the textures
            if (l.dim) {
                SDL_RenderClear(g_fe.renderer);
                fe_draw_game_picture(W, H, true);
                SDL_RenderPresent(g_fe.renderer);
            } else {
                fe_render_frame();
            }
            g_counting = false;
            large += g_large;
        }
        EXPECT_EQ(large, 0) << describe(l) << ": allocations of " << kLarge << " bytes or more in 3 frames";
    }
}

// ---- Real windows under Xvfb ----

std::string compare_in_windows() {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::string("SDL_Init: ") + SDL_GetError();
    const int W = 419, H = 331;
    std::string error;
    for (const char* driver : {"software", "opengl", "opengles2"}) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
        SDL_Window* window = SDL_CreateWindow("present", 0, 0, W, H, SDL_WINDOW_SHOWN);
        if (!window) return std::string("SDL_CreateWindow: ") + SDL_GetError();
        SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
        SDL_RendererInfo info;
        const bool made = r && SDL_GetRendererInfo(r, &info) == 0 && std::strcmp(info.name, driver) == 0;
        if (made) {
            start_state();
            g_fe.renderer = r;
            if (!fe_create_game_texture()) return std::string(driver) + ": no game texture";
            noise_picture();
            // The OpenGL renderers turn the game texture themselves: every
            // other look will do.
            error += compare_looks(r, W, H, driver, std::strcmp(driver, "software") == 0 ? 1 : 2);
            fe_destroy_crt_textures();
            SDL_DestroyTexture(g_fe.game_texture);
            g_fe.game_texture = nullptr;
            g_fe.renderer = nullptr;
            teardown_test_state();
        } else if (std::strcmp(driver, "opengles2") != 0) {  // OpenGL ES needs Mesa's EGL, which may be missing
            error += std::string("no ") + driver + " renderer (is libgl1-mesa-dri installed?): " + SDL_GetError() + "\n";
        }
        if (r) SDL_DestroyRenderer(r);
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    return error;
}

TEST(PresentInWindows, EveryRendererShowsWhatTheTurnedCopiesShowed) {
    if (!orb_test::have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    orb_test::xvfb server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    std::string report;
    EXPECT_TRUE(orb_test::run_on_display(server.display(), compare_in_windows, &report)) << report;
}

}  // namespace
