// A software renderer drawing into a memory surface, for checking the UI's
// drawing pixel by pixel without a window.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace ui_test {

class canvas {
public:
    canvas(int w, int h, uint32_t clear = 0xFF000000u) : w_(w), h_(h) {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (surface_) renderer_ = SDL_CreateSoftwareRenderer(surface_);
        if (renderer_) {
            SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(renderer_, clear & 0xFF, (clear >> 8) & 0xFF, (clear >> 16) & 0xFF, clear >> 24);
            SDL_RenderClear(renderer_);
        }
    }
    ~canvas() {
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (surface_) SDL_FreeSurface(surface_);
    }
    canvas(const canvas&) = delete;
    canvas& operator=(const canvas&) = delete;

    bool ok() const { return renderer_ != nullptr; }
    SDL_Renderer* renderer() const { return renderer_; }
    int width() const { return w_; }
    int height() const { return h_; }

    // The pixel as a 0xAABBGGRR word (the UI's colour order).
    uint32_t at(int x, int y) {
        SDL_RenderFlush(renderer_);
        return raw(x, y);
    }
    // The red channel: text drawn in white on black leaves its coverage there.
    int red(int x, int y) { return (int)(at(x, y) & 0xFF); }

    // Bounds of the pixels that differ from `background` (false when none).
    bool ink_bounds(uint32_t background, int* left, int* top, int* right, int* bottom) {
        SDL_RenderFlush(renderer_);
        bool any = false;
        for (int y = 0; y < h_; y++)
            for (int x = 0; x < w_; x++) {
                if (raw(x, y) == background) continue;
                if (!any) {
                    *left = *right = x;
                    *top = *bottom = y;
                    any = true;
                }
                if (x < *left) *left = x;
                if (x > *right) *right = x;
                if (y < *top) *top = y;
                if (y > *bottom) *bottom = y;
            }
        return any;
    }

private:
    uint32_t raw(int x, int y) const {
        const uint8_t* row = (const uint8_t*)surface_->pixels + (size_t)y * (size_t)surface_->pitch;
        uint32_t argb = ((const uint32_t*)row)[x];
        return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
    }
private:
    int w_, h_;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

}  // namespace ui_test
