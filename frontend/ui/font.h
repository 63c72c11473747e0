// The built-in font: an atlas of 191 pre-rasterised glyphs (code points 32
// to 126 and 160 to 255) made from the Inter typeface at 44 pixels when the
// program is built, stored as a zlib stream and turned into one texture
// once the renderer exists; and UTF-8 text measured and drawn from it.
//
// Atlas layout: a 1024 x 348 image of one coverage byte per pixel, six rows
// of 58-pixel cells packed left to right in code-point order. A cell is
// trunc(advance + 4.5) wide with the pen 2 pixels in from its left edge,
// wider (and its pen further in) only where a glyph's ink overhangs that.
// Every code point without a glyph draws the question mark.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Renderer;

enum {
    FE_FONT_BASE_SIZE = 44,    // pixel size the atlas was rasterised at
    FE_FONT_CELL_HEIGHT = 58,  // line height at the base size
    FE_FONT_ATLAS_WIDTH = 1024,
    FE_FONT_ATLAS_HEIGHT = 348,
    FE_FONT_GLYPH_COUNT = 191,
    FE_FONT_FALLBACK_GLYPH = 31,  // "?"
    FE_UTF8_REPLACEMENT = 0xFFFD, // what a bad UTF-8 sequence decodes to
};

// Text alignment of fe_draw_text: x is the left edge, the centre or the right edge.
enum fe_align { FE_ALIGN_LEFT = 0, FE_ALIGN_CENTER = 1, FE_ALIGN_RIGHT = 2 };

struct glyph {
    int16_t x, y;      // the cell's top-left corner in the atlas
    int16_t w, h;      // the cell's size; h is 58 for every glyph
    float advance;     // pen advance at the base size
    int16_t x_offset;  // the cell's left edge relative to the pen, at the base size
    int16_t y_offset;  // always 0
};

// ---- The atlas, generated at build time ----
extern const glyph fe_font_glyphs[FE_FONT_GLYPH_COUNT];
extern const uint8_t fe_font_atlas_stream[];  // zlib stream of the coverage image
extern const size_t fe_font_atlas_stream_size;

// ---- Texture ----
// Builds the font texture on `renderer`; false (and no texture) when the
// stream does not inflate to exactly 1024 x 348 bytes or SDL fails.
bool fe_init_font_atlas(SDL_Renderer* renderer);
// Destroys the texture; text drawing does nothing afterwards.
void fe_free_font_atlas();

// ---- Code points ----
// Index into fe_font_glyphs: 32..126 and 160..255 have their own glyph,
// everything else the question mark.
int fe_glyph_index(uint32_t code_point);
// Decodes one code point at *text and moves *text past it. A stray
// continuation byte is one replacement character; a sequence cut short by
// a missing or wrong continuation byte is one replacement character and
// decoding resumes at the offending byte. Overlong forms and surrogates are
// returned as decoded. Returns 0 at the terminating NUL (not moving).
uint32_t fe_utf8_next(const char** text);
// A byte inside a UTF-8 sequence rather than at its start: text is cut only
// before other bytes.
inline bool fe_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// ---- Measuring and drawing ----
// Width in pixels at `size`: the sum of the advances (at 44 pixels) times
// size / 44, rounded. Works without the texture.
int fe_text_width(const char* text, int size);
// trunc(size / 44 x 58 + 0.5): 58 at 44.
int fe_line_height(int size);
// Draws `text` with its line's top at y; colour 0xAABBGGRR; returns the
// width (0 without texture or text).
int fe_draw_text(SDL_Renderer* renderer, const char* text, int x, int y, int size, uint32_t color, int align);
// An observer told the box (left, top, width, line height) of every text
// fe_draw_text draws, for layout checks; null for none.
typedef void (*fe_text_observer)(const char* text, int x, int y, int w, int h);
void fe_set_text_observer(fe_text_observer observer);

// ---- Fitting text into room (menus) ----
// Both measure the text once (one pass of running sums), so fitting a long
// path costs time in proportion to its length.
// Cuts `text` into `out` (`out_size` bytes) so that it is at most `room`
// pixels wide at `size`: while it is too wide and longer than `min_chars`
// characters (at least 3), it loses a character from its end with the last
// three shown becoming "...". Returns the fitted text's width.
int fe_fit_text_end(const char* text, int room, int size, int min_chars, char* out, size_t out_size);
// The same, but characters are dropped from the start and the text is shown
// as "..." followed by what remains (at least one character).
int fe_fit_text_start(const char* text, int room, int size, char* out, size_t out_size);
