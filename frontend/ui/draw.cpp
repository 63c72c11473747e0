// The UI's shapes. Everything is filled rectangles, so any SDL renderer,
// the software one included, draws them the same way.
#include "frontend/ui/draw.h"

#include <SDL.h>

#include <cmath>

void fe_set_draw_color(SDL_Renderer* renderer, uint32_t color) {
    // An alpha byte below 0xFF selects blending, so 0x80FF0000 blends blue (r=0, g=0, b=255) at
    // alpha 128, while 0xFF... colours overwrite the target pixels.
    SDL_SetRenderDrawBlendMode(renderer, color < 0xFF000000u ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, color >> 24);
}

void fe_fill_rect(SDL_Renderer* renderer, int x, int y, int w, int h, uint32_t color) {
    if (w <= 0 || h <= 0) return;
    fe_set_draw_color(renderer, color);
    SDL_Rect r = {x, y, w, h};
    SDL_RenderFillRect(renderer, &r);
}

// Top and bottom bars span the full width, and the side bars cover only the h - 2t rows between
// them, so no corner pixel is filled twice. Filling twice would double a translucent colour.
void fe_draw_rect_outline(SDL_Renderer* renderer, int x, int y, int w, int h, int t, uint32_t color) {
    fe_fill_rect(renderer, x, y, w, t, color);
    fe_fill_rect(renderer, x, y + h - t, w, t, color);
    fe_fill_rect(renderer, x, y + t, t, h - 2 * t, color);
    fe_fill_rect(renderer, x + w - t, y + t, t, h - 2 * t, color);
}

namespace {
fe_panel_observer g_panel_observer = nullptr;
}  // namespace

void fe_set_panel_observer(fe_panel_observer observer) { g_panel_observer = observer; }

void fe_note_panel(int x, int y, int w, int h) {
    if (g_panel_observer) g_panel_observer(x, y, w, h);
}

void fe_fill_rounded_rect(SDL_Renderer* renderer, int x, int y, int w, int h, int r, uint32_t color) {
    // Reports the box before the radius is clamped, so the observer sees the full bounds.
    fe_note_panel(x, y, w, h);
    if (r < 0) r = 0;
    if (h < 2 * r) r = h / 2;
    if (w < 2 * r) r = w / 2;
    // This centre column covers the full height; the loop and the final two fills complete the
    // left and right strips, each r wide.
    fe_fill_rect(renderer, x + r, y, w - 2 * r, h, color);
    // Each corner row is inset by where a circle of radius r crosses the
    // row's centre line.
    for (int k = 0; k < r; k++) {
        double dy = (double)r - (double)k - 0.5;
        double dx = std::sqrt((double)r * r - dy * dy);
        // Worked example with r=4 and k=0: dy=3.5, dx≈1.94, inset=(int)(2.56)=2, so the top row
        // keeps 2 of each corner strip's 4 pixels.
        int inset = (int)((double)r - dx + 0.5);
        fe_fill_rect(renderer, x + inset, y + k, r - inset, 1, color);
        fe_fill_rect(renderer, x + w - r, y + k, r - inset, 1, color);
        fe_fill_rect(renderer, x + inset, y + h - 1 - k, r - inset, 1, color);
        fe_fill_rect(renderer, x + w - r, y + h - 1 - k, r - inset, 1, color);
    }
    fe_fill_rect(renderer, x, y + r, r, h - 2 * r, color);
    fe_fill_rect(renderer, x + w - r, y + r, r, h - 2 * r, color);
}

void fe_fill_gradient(SDL_Renderer* renderer, int x, int y, int w, int h, uint32_t top, uint32_t bottom) {
    if (h <= 0) return;
    int n = h < 64 ? h : 64;
    for (int i = 0; i < n; i++) {
        // Band edges come from integer division, so the bands tile all h rows exactly, even when h
        // is not a multiple of n.
        int y0 = y + (i * h) / n;
        int y1 = y + ((i + 1) * h) / n;
        uint32_t color = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            int a = (int)((top >> shift) & 0xFF);
            int b = (int)((bottom >> shift) & 0xFF);
            // Worked example for a channel going 0→255 with n=4: the bands get 0, 63, 127 and 191.
            color |= (uint32_t)((a + ((b - a) * i) / n) & 0xFF) << shift;
        }
        fe_fill_rect(renderer, x, y0, w, y1 - y0, color);
    }
}
