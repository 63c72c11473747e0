// One menu frame drawn through SDL's software renderer into a 1280 x 720
// surface (the slowest renderer the frontend can end up with): with all
// its pixels, and clipped to one pixel so that what remains is the UI's own
// work and SDL's per-call overhead, which is what an accelerated renderer
// costs the CPU. And the fitting of long paths into a row or the footer,
// which must grow linearly with the text's length.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdio>
#include <string>

#include "frontend/state.h"
#include "frontend/ui/draw.h"
#include "frontend/ui/font.h"
#include "frontend/ui/menu.h"

namespace {

const char* kLongPath = "/home/player/Downloads/arcade/sets/korvane-orbrenn/orbrenn-v1.1-final.zip";

void sample_page() {
    fe_menu_begin("Main Menu", "Arcade shooter - CV1000-D");
    int change = 0;
    char label[32];
    for (int k = 0; k < 16; k++) {
        std::snprintf(label, sizeof label, "Setting number %d", k);
        if (k % 4 == 1)
            fe_menu_row(label, kLongPath, 1, nullptr, kLongPath);
        else if (k % 4 == 2)
            fe_menu_row(label, "80 %", 1, &change, "Output volume.");
        else
            fe_menu_row(label, nullptr, k != 7, nullptr, "Open the page.");
    }
    fe_menu_end();
}

struct surface_renderer {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    ~surface_renderer() {
        fe_free_font_atlas();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
};

void menu_frame(benchmark::State& state, bool with_backdrop, bool clipped) {
    surface_renderer sr;
    if (!sr.renderer || !fe_init_font_atlas(sr.renderer)) {
        state.SkipWithError("no software renderer");
        return;
    }
    fe_state_clear();
    fe_ui_reset();
    fe_open_menu(MENU_MAIN);
    g_ui.menu.selection[MENU_MAIN] = 5;
    menu_page_fn pages[MENU_SCREEN_COUNT] = {};
    pages[MENU_MAIN] = sample_page;
    fe_show_toast("ROM ready: orbrenn.zip");
    SDL_Rect one = {0, 0, 1, 1};
    if (clipped) SDL_RenderSetClipRect(sr.renderer, &one);
    for (auto _ : state) {
        fe_menu_clear_nav(-1, -1);
        fe_ui_begin_frame(sr.renderer);
        if (with_backdrop) fe_fill_gradient(sr.renderer, 0, 0, 1280, 720, 0xFF211714u, 0xFF0C0807u);
        fe_draw_menu(pages);
        if (with_backdrop) fe_draw_toast();
        SDL_RenderFlush(sr.renderer);
    }
}

void BM_MenuFrame(benchmark::State& state) { menu_frame(state, false, false); }
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMicrosecond);

void BM_MenuFrameWithBackdropAndToast(benchmark::State& state) { menu_frame(state, true, false); }
BENCHMARK(BM_MenuFrameWithBackdropAndToast)->Unit(benchmark::kMicrosecond);

void BM_MenuFrameWithoutPixels(benchmark::State& state) { menu_frame(state, true, true); }
BENCHMARK(BM_MenuFrameWithoutPixels)->Unit(benchmark::kMicrosecond);

std::string long_path(size_t length) {
    std::string p;
    while (p.size() < length) p += "/folder-" + std::to_string(p.size());
    p.resize(length);
    return p;
}

void BM_FitPathEnd(benchmark::State& state) {
    std::string path = long_path((size_t)state.range(0));
    char out[8192];
    for (auto _ : state) benchmark::DoNotOptimize(fe_fit_text_end(path.c_str(), 400, 22, 4, out, sizeof out));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FitPathEnd)->RangeMultiplier(4)->Range(64, 4096)->Complexity();

void BM_FitPathStart(benchmark::State& state) {
    std::string path = long_path((size_t)state.range(0));
    char out[8192];
    for (auto _ : state) benchmark::DoNotOptimize(fe_fit_text_start(path.c_str(), 400, 19, out, sizeof out));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FitPathStart)->RangeMultiplier(4)->Range(64, 4096)->Complexity();

}  // namespace
