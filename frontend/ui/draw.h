// The UI's shapes, drawn at once through the SDL renderer: filled
// rectangles, outlines, rounded rectangles and vertical gradients, all made
// of filled rectangles. Colours are 0xAABBGGRR words (red in the low byte);
// a colour whose alpha is below 255 is blended, an opaque one replaces.
// Each routine leaves the renderer's draw colour and blend mode changed.
#pragma once

#include <cstdint>

struct SDL_Renderer;

// Sets the blend mode and draw colour for `color` (what every fill does first).
void fe_set_draw_color(SDL_Renderer* renderer, uint32_t color);
void fe_fill_rect(SDL_Renderer* renderer, int x, int y, int w, int h, uint32_t color);
// An outline t pixels thick inside the bounds.
void fe_draw_rect_outline(SDL_Renderer* renderer, int x, int y, int w, int h, int t, uint32_t color);
// Rounded corners of radius r, limited to half the height, then half the
// width; 4r + 3 fills.
void fe_fill_rounded_rect(SDL_Renderer* renderer, int x, int y, int w, int h, int r, uint32_t color);
// Top to bottom in min(h, 64) bands; the last band stops one step short of
// the bottom colour.
void fe_fill_gradient(SDL_Renderer* renderer, int x, int y, int w, int h, uint32_t top, uint32_t bottom);

// An observer told the box of every panel drawn, for layout checks: each
// rounded rectangle (boxes, highlights, frames) and each picture area a page
// announces with fe_note_panel. Null for none.
typedef void (*fe_panel_observer)(int x, int y, int w, int h);
void fe_set_panel_observer(fe_panel_observer observer);
void fe_note_panel(int x, int y, int w, int h);
