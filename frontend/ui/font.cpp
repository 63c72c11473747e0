// The built-in font: texture, UTF-8 decoding, measuring, drawing, fitting.
//
// Measuring and drawing agree to the pixel because both sum the same
// 32-bit float advances in the same order: fe_draw_text positions its
// alignment with fe_text_width, and the fitting routines measure a text's
// prefixes from one pass of running sums in that same order.
#include "frontend/ui/font.h"

#include <SDL.h>

#include <cstring>
#include <new>
#include <vector>

#include "core/compress.h"

namespace {

SDL_Texture* g_font_texture = nullptr;

const size_t kAtlasBytes = (size_t)FE_FONT_ATLAS_WIDTH * FE_FONT_ATLAS_HEIGHT;

int width_of(float advance_sum, int size) {
    return (int)(advance_sum * ((float)size / (float)FE_FONT_BASE_SIZE) + 0.5f);
}

float advance_of(uint32_t code_point) { return fe_font_glyphs[fe_glyph_index(code_point)].advance; }

// One pass over a text: the byte offset where each character ends and the
// running sum of advances before it (sums[i] covers characters 0..i-1).
struct measured_text {
    std::vector<size_t> ends;
    std::vector<float> sums;
    size_t count() const { return ends.size(); }
};

void measure(const char* text, measured_text* m) {
    m->ends.clear();
    m->sums.clear();
    m->sums.push_back(0.0f);
    const char* p = text;
    float sum = 0.0f;
    for (uint32_t cp; (cp = fe_utf8_next(&p)) != 0;) {
        sum += advance_of(cp);
        m->ends.push_back((size_t)(p - text));
        m->sums.push_back(sum);
    }
}

float dots_after(float sum) {
    float dot = advance_of('.');
    return ((sum + dot) + dot) + dot;
}

// Copies `n` bytes of `text`, then `tail`, into `out`, cut to fit.
void compose(char* out, size_t out_size, const char* head, size_t n, const char* tail) {
    if (out_size == 0) return;
    if (n > out_size - 1) n = out_size - 1;
    std::memcpy(out, head, n);
    size_t t = std::strlen(tail);
    if (t > out_size - 1 - n) t = out_size - 1 - n;
    std::memcpy(out + n, tail, t);
    out[n + t] = 0;
}

}  // namespace

// ---- Texture ----

bool fe_init_font_atlas(SDL_Renderer* renderer) {
    fe_free_font_atlas();
    std::vector<uint8_t> coverage;
    std::vector<uint32_t> pixels;
    try {
        coverage.resize(kAtlasBytes);
        pixels.resize(kAtlasBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t size = coverage.size();
    if (!orb_uncompress(coverage.data(), &size, fe_font_atlas_stream, fe_font_atlas_stream_size) ||
        size != kAtlasBytes)
        return false;
    for (size_t i = 0; i < kAtlasBytes; i++) pixels[i] = ((uint32_t)coverage[i] << 24) | 0x00FFFFFFu;
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                       FE_FONT_ATLAS_WIDTH, FE_FONT_ATLAS_HEIGHT);
    if (!t) return false;
    if (SDL_UpdateTexture(t, nullptr, pixels.data(), FE_FONT_ATLAS_WIDTH * 4) != 0) {
        SDL_DestroyTexture(t);
        return false;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    g_font_texture = t;
    return true;
}

void fe_free_font_atlas() {
    if (g_font_texture) SDL_DestroyTexture(g_font_texture);
    g_font_texture = nullptr;
}

// ---- Code points ----

int fe_glyph_index(uint32_t code_point) {
    if (code_point >= 32 && code_point <= 126) return (int)code_point - 32;
    if (code_point >= 160 && code_point <= 255) return (int)code_point - 65;
    return FE_FONT_FALLBACK_GLYPH;
}

uint32_t fe_utf8_next(const char** text) {
    const uint8_t* p = (const uint8_t*)*text;
    uint8_t lead = p[0];
    if (lead == 0) return 0;
    if (lead < 0x80) {
        *text += 1;
        return lead;
    }
    if (lead < 0xC0) {  // a continuation byte where a lead byte belongs
        *text += 1;
        return FE_UTF8_REPLACEMENT;
    }
    int more;
    uint32_t cp;
    if (lead < 0xE0) {
        more = 1;
        cp = lead & 0x1F;
    } else if (lead < 0xF0) {
        more = 2;
        cp = lead & 0x0F;
    } else {
        more = 3;
        cp = lead & 0x07;
    }
    for (int i = 1; i <= more; i++) {
        uint8_t c = p[i];
        if (c < 0x80 || c > 0xBF) {  // resume at the offending byte (a NUL ends the text)
            *text += i;
            return FE_UTF8_REPLACEMENT;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    *text += 1 + more;
    return cp;
}

// ---- Measuring and drawing ----

int fe_text_width(const char* text, int size) {
    if (!text) return 0;
    float sum = 0.0f;
    for (uint32_t cp; (cp = fe_utf8_next(&text)) != 0;) sum += advance_of(cp);
    return width_of(sum, size);
}

int fe_line_height(int size) {
    return (int)((float)size / (float)FE_FONT_BASE_SIZE * (float)FE_FONT_CELL_HEIGHT + 0.5f);
}

namespace {
fe_text_observer g_text_observer = nullptr;
}  // namespace

void fe_set_text_observer(fe_text_observer observer) { g_text_observer = observer; }

int fe_draw_text(SDL_Renderer* renderer, const char* text, int x, int y, int size, uint32_t color, int align) {
    if (!g_font_texture || !text || !*text) return 0;
    int width = fe_text_width(text, size);
    if (align == FE_ALIGN_RIGHT)
        x -= width;
    else if (align == FE_ALIGN_CENTER)
        x -= width / 2;
    if (g_text_observer) g_text_observer(text, x, y, width, fe_line_height(size));
    SDL_SetTextureColorMod(g_font_texture, color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    SDL_SetTextureAlphaMod(g_font_texture, (color >> 24) & 0xFF);
    float scale = (float)size / (float)FE_FONT_BASE_SIZE;
    float pen = (float)x;
    for (uint32_t cp; (cp = fe_utf8_next(&text)) != 0;) {
        const glyph& g = fe_font_glyphs[fe_glyph_index(cp)];
        if (cp != ' ') {
            SDL_Rect src = {g.x, g.y, g.w, g.h};
            SDL_Rect dst = {(int)((float)g.x_offset * scale + pen + 0.5f), y, (int)((float)g.w * scale + 0.99f),
                            (int)((float)g.h * scale + 0.99f)};
            SDL_RenderCopy(renderer, g_font_texture, &src, &dst);
        }
        pen += g.advance * scale;
    }
    return width;
}

// ---- Fitting text into room ----

int fe_fit_text_end(const char* text, int room, int size, int min_chars, char* out, size_t out_size) {
    static thread_local measured_text m;
    if (!text) text = "";
    if (min_chars < 3) min_chars = 3;
    measure(text, &m);
    long n = (long)m.count();
    int full = width_of(m.sums[(size_t)n], size);
    if (full <= room || n <= min_chars) {
        compose(out, out_size, text, std::strlen(text), "");
        return full;
    }
    // Each step drops the last character and shows the last three as
    // "...": prefixes of n - 4, n - 5, ... characters, down to min - 3.
    long lowest = min_chars - 3 > 0 ? min_chars - 3 : 0;
    long keep = lowest;
    int width = width_of(dots_after(m.sums[(size_t)lowest]), size);
    for (long p = n - 4; p > lowest; p--) {
        int w = width_of(dots_after(m.sums[(size_t)p]), size);
        if (w <= room) {
            keep = p;
            width = w;
            break;
        }
    }
    compose(out, out_size, text, keep > 0 ? m.ends[(size_t)keep - 1] : 0, "...");
    return width;
}

int fe_fit_text_start(const char* text, int room, int size, char* out, size_t out_size) {
    static thread_local measured_text m;
    static thread_local std::vector<char> candidate;
    if (!text) text = "";
    measure(text, &m);
    size_t n = m.count();
    int full = width_of(m.sums[n], size);
    if (full <= room || n <= 1) {
        compose(out, out_size, text, std::strlen(text), "");
        return full;
    }
    // "..." followed by characters d..n-1. The running sums give each
    // candidate's width to within float rounding; the exact measure of the
    // composed text then settles the boundary.
    size_t d = n - 1;
    float dots = dots_after(0.0f);
    for (size_t i = 0; i < n; i++) {
        if (width_of(dots + (m.sums[n] - m.sums[i]), size) <= room) {
            d = i;
            break;
        }
    }
    size_t len = std::strlen(text);
    auto exact = [&](size_t first) {
        size_t start = first > 0 ? m.ends[first - 1] : 0;
        candidate.assign(3, '.');
        candidate.insert(candidate.end(), text + start, text + len);
        candidate.push_back(0);
        return fe_text_width(candidate.data(), size);
    };
    while (d + 1 < n && exact(d) > room) d++;
    while (d > 0 && exact(d - 1) <= room) d--;
    int width = exact(d);
    size_t start = d > 0 ? m.ends[d - 1] : 0;
    compose(out, out_size, "...", 3, text + start);
    return width;
}
