// Video presentation (see video.h).
//
// The game's picture travels: run_frame -> fe_fetch_frame (xrgb_frame, the
// game's own colours) -> fe_upload_frame (through the brightness table into
// the streaming game texture) -> fe_render_frame, which places the texture
// in the window every loop iteration. Screenshots read xrgb_frame, so they
// never carry the display's brightness or overlays.
//
// SDL's software renderer (SDL 2.26) copies a texture that has to be turned,
// or scaled with linear filtering while it blends, is modulated or differs
// in pixel format from the target, through scratch surfaces the size of the
// drawn rectangle that it allocates, clears and frees on every copy: at 60
// pictures a second that cost more than running the game. For that renderer
// the picture, the scanlines, the mask and the ambient glow are made here at
// the size and in the orientation they take on screen, in textures kept from
// frame to frame (`prepared_texture`), and drawn with unscaled, unturned
// copies. They are scaled as the renderer scales (nearest sampling by the
// same 16.16 steps, bilinear filtering by SDL's own scaler) and then turned,
// in the order the renderer takes, so the screen shows the same pixels; they
// are made again only when the picture, its rectangle or the settings
// change. The other renderers scale and turn on the GPU and draw the game
// texture as it is.
#include "frontend/video.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/log.h"
#include "frontend/movies.h"
#include "frontend/pages.h"
#include "frontend/rewind.h"
#include "frontend/state.h"
#include "frontend/ui/draw.h"
#include "frontend/ui/font.h"
#include "frontend/ui/menu.h"

namespace {

const int kMaxWindowSide = 16384;  // SDL's largest window side

int clamp_side(int64_t v) { return v < 1 ? 1 : v > kMaxWindowSide ? kMaxWindowSide : static_cast<int>(v); }

void set_color_mod(SDL_Texture* t, uint8_t r, uint8_t g, uint8_t b) { SDL_SetTextureColorMod(t, r, g, b); }

SDL_ScaleMode filter_mode() { return g_fe.settings.filter == 1 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest; }

int rotation() { return g_fe.settings.rotation & 3; }

// Every change of the game texture's scale mode goes through here, and is
// safe at any point of a frame. SDL's OpenGL and OpenGL ES renderers (SDL
// 2.26) apply the mode by binding the texture at once, behind the record of
// the bound texture that their queued draws go by: every text and texture
// drawn afterwards would be drawn from the game texture instead (black boxes
// in the menu until the game's picture is drawn again). Updating a texture
// makes them bind afresh, so the texture's first texel is written again with
// the value it holds. The draws already queued are run first, with the mode
// they were queued under.
void set_game_texture_scale(SDL_ScaleMode mode) {
    SDL_Texture* t = g_fe.game_texture;
    if (!t) return;
    SDL_ScaleMode current;
    if (SDL_GetTextureScaleMode(t, &current) == 0 && current == mode) return;
    if (g_fe.renderer) SDL_RenderFlush(g_fe.renderer);
    SDL_SetTextureScaleMode(t, mode);
    const uint32_t black = 0xFF000000u;
    const SDL_Rect first = {0, 0, 1, 1};
    SDL_UpdateTexture(t, &first, g_fe.corrected_frame ? g_fe.corrected_frame : &black, 4);
}

// ---- Textures prepared for SDL's software renderer ----

bool software_renderer(SDL_Renderer* r) {
    SDL_RendererInfo info;
    return r && SDL_GetRendererInfo(r, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
}

// Where the software renderer puts a copy of `rect` turned by `turns`
// quarter turns about its centre: at the bounding box of the turned pixel
// centres, worked out in double precision from the sine and cosine of the
// angle. When the sides differ by an odd number the box's corner falls on a
// half pixel and rounding takes it one way or the other; the same arithmetic
// here puts the prepared picture exactly there.
SDL_Rect turned_rect(const SDL_Rect& rect, int turns) {
    if (turns == 0) return rect;
    const double radians = turns * 90.0 * (M_PI / 180.0);
    const double sine = std::sin(radians), cosine = std::cos(radians);
    const float cx = rect.w / 2.0f, cy = rect.h / 2.0f;
    double min_x = HUGE_VAL, min_y = HUGE_VAL;
    for (const double px : {0.5, rect.w - 0.5}) {
        for (const double py : {0.5, rect.h - 0.5}) {
            const double sx = px - cx, sy = py - cy;
            min_x = std::min(min_x, cosine * sx - sine * sy + cx);
            min_y = std::min(min_y, sine * sx + cosine * sy + cy);
        }
    }
    const bool odd = turns & 1;
    return SDL_Rect{rect.x + static_cast<int>(std::floor(min_x)), rect.y + static_cast<int>(std::floor(min_y)),
                    odd ? rect.h : rect.w, odd ? rect.w : rect.h};
}

// For each of `n` pixels scaled from `src_n` with nearest sampling, the
// source pixel, by the rule of SDL's scalers: a 16.16 step of src_n / n,
// starting half a step in. The same size gives every pixel itself.
std::vector<int> nearest_sources(int src_n, int n) {
    std::vector<int> sources(static_cast<size_t>(n));
    const uint32_t step = (static_cast<uint32_t>(src_n) << 16) / static_cast<uint32_t>(n);
    uint32_t at = step / 2;
    for (int& s : sources) {
        s = static_cast<int>(at >> 16);
        at += step;
    }
    return sources;
}

// Writes the picture whose pixel (x, y) is src[rows[y] x src_pitch +
// cols[x]] turned by `turns` quarter turns clockwise into `dst` (pitches in
// pixels): scaled with nearest sampling and turned in one pass.
void gather_turned(const uint32_t* src, int src_pitch, const std::vector<int>& cols, const std::vector<int>& rows,
                   int turns, uint32_t* dst, int dst_pitch) {
    const int w = static_cast<int>(cols.size()), h = static_cast<int>(rows.size());
    const bool odd = turns & 1;
    const int tw = odd ? h : w, th = odd ? w : h;
    const auto row = [&](int y) { return static_cast<ptrdiff_t>(rows[static_cast<size_t>(y)]) * src_pitch; };
    const auto col = [&](int x) { return static_cast<ptrdiff_t>(cols[static_cast<size_t>(x)]); };
    // Turned pixel (x, y) shows the unturned one at (x, y) with no turn,
    // (y, h-1-x) with one, (w-1-x, h-1-y) with two and (w-1-y, x) with
    // three: x picks one of its coordinates and y the other, so its source
    // offset is along[x] + across[y].
    std::vector<ptrdiff_t> along(static_cast<size_t>(tw)), across(static_cast<size_t>(th));
    for (int x = 0; x < tw; x++) {
        ptrdiff_t& a = along[static_cast<size_t>(x)];
        switch (turns) {
        case 1: a = row(h - 1 - x); break;
        case 2: a = col(w - 1 - x); break;
        case 3: a = row(x); break;
        default: a = col(x); break;
        }
    }
    for (int y = 0; y < th; y++) {
        ptrdiff_t& a = across[static_cast<size_t>(y)];
        switch (turns) {
        case 1: a = col(y); break;
        case 2: a = row(h - 1 - y); break;
        case 3: a = col(w - 1 - y); break;
        default: a = row(y); break;
        }
    }
    // A row that shows the same source pixels as the one above (every
    // other row when the picture is doubled) is a copy of it.
    for (int y = 0; y < th; y++) {
        uint32_t* out = dst + static_cast<ptrdiff_t>(y) * dst_pitch;
        if (y > 0 && across[static_cast<size_t>(y)] == across[static_cast<size_t>(y) - 1]) {
            std::memcpy(out, out - dst_pitch, static_cast<size_t>(tw) * 4);
            continue;
        }
        const uint32_t* in = src + across[static_cast<size_t>(y)];
        for (int x = 0; x < tw; x++) out[x] = in[along[static_cast<size_t>(x)]];
    }
}

// An ARGB8888 surface over memory that stays the caller's.
SDL_Surface* wrap_pixels(const uint32_t* pixels, int w, int h, int pitch) {
    return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), w, h, 32, pitch,
                                              SDL_PIXELFORMAT_ARGB8888);
}

// `src` (src_w x src_h, pitch in pixels) scaled to w x h and turned by
// `turns` into `dst` (pitch in pixels), as the software renderer draws a
// texture: nearest sampling, or SDL's bilinear scaler when `linear` (and the
// size changes), and then the turn. The bilinear pass goes through the kept
// scratch surface when there is a turn to follow.
bool scale_and_turn(const uint32_t* src, int src_w, int src_h, int src_pitch, int w, int h, int turns, bool linear,
                    uint32_t* dst, int dst_pitch) {
    if (!linear || (src_w == w && src_h == h)) {
        gather_turned(src, src_pitch, nearest_sources(src_w, w), nearest_sources(src_h, h), turns, dst, dst_pitch);
        return true;
    }
    SDL_Surface*& scaled = g_fe.scaled_picture;
    if (turns != 0 && scaled && (scaled->w != w || scaled->h != h)) {
        SDL_FreeSurface(scaled);
        scaled = nullptr;
    }
    if (turns != 0 && !scaled) scaled = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* from = wrap_pixels(src, src_w, src_h, src_pitch * 4);
    SDL_Surface* to = turns == 0 ? wrap_pixels(dst, w, h, dst_pitch * 4) : scaled;
    const bool ok = from && to && SDL_SoftStretchLinear(from, nullptr, to, nullptr) == 0;
    if (ok && turns != 0)
        gather_turned(static_cast<const uint32_t*>(to->pixels), to->pitch / 4, nearest_sources(w, w),
                      nearest_sources(h, h), turns, dst, dst_pitch);
    SDL_FreeSurface(from);
    if (turns == 0) SDL_FreeSurface(to);
    return ok;
}

// The texture of `p` for `rect` turned by `turns`: streaming, at the turned
// size, made again when that size changed (and then marked as not filled).
// An `opaque` one (the picture, the glow: every uploaded pixel is opaque,
// and the picture is uploaded before it is first drawn) is XRGB8888 drawn
// without blending, which onto an XRGB window surface, the usual kind, is a
// plain copy of rows; the others are ARGB8888 and blend.
// Null when SDL cannot make it.
SDL_Texture* kept_texture(prepared_texture& p, const SDL_Rect& rect, int turns, bool opaque) {
    const int tw = (turns & 1) ? rect.h : rect.w, th = (turns & 1) ? rect.w : rect.h;
    int w = 0, h = 0;
    if (p.texture && (SDL_QueryTexture(p.texture, nullptr, nullptr, &w, &h) != 0 || w != tw || h != th)) {
        SDL_DestroyTexture(p.texture);
        p.texture = nullptr;
    }
    if (!p.texture && tw > 0 && th > 0) {
        p.texture = SDL_CreateTexture(g_fe.renderer, opaque ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STREAMING, tw, th);
        if (p.texture) SDL_SetTextureBlendMode(p.texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        p.w = p.h = -1;
    }
    return p.texture;
}

bool prepared_for(const prepared_texture& p, const SDL_Rect& rect, int turns, int filter, uint32_t serial) {
    return p.w == rect.w && p.h == rect.h && p.turns == turns && p.filter == filter && p.serial == serial;
}

// Fills the texture of `p` with `src` (src_w x src_h) scaled to the size of
// `rect` and then turned by `turns`, and notes what it was made from.
bool fill_prepared(prepared_texture& p, const uint32_t* src, int src_w, int src_h, const SDL_Rect& rect, int turns,
                   int filter, uint32_t serial) {
    void* pixels = nullptr;
    int pitch = 0;
    p.w = p.h = -1;
    if (SDL_LockTexture(p.texture, nullptr, &pixels, &pitch) != 0) return false;
    const bool ok = scale_and_turn(src, src_w, src_h, src_w, rect.w, rect.h, turns, filter == 1,
                                   static_cast<uint32_t*>(pixels), pitch / 4);
    SDL_UnlockTexture(p.texture);
    if (ok) p = prepared_texture{p.texture, rect.w, rect.h, turns, filter, serial};
    return ok;
}

// The game's picture (as last uploaded) scaled into `rect` and turned.
SDL_Texture* prepared_picture(const SDL_Rect& rect, int turns) {
    prepared_texture& p = g_fe.shown_picture;
    const int filter = g_fe.settings.filter == 1 ? 1 : 0;
    if (!g_fe.corrected_frame || !kept_texture(p, rect, turns, true)) return nullptr;
    if (prepared_for(p, rect, turns, filter, g_fe.picture_serial)) return p.texture;
    const int nw = static_cast<int>(g_fe.desc.native_width), nh = static_cast<int>(g_fe.desc.native_height);
    return fill_prepared(p, g_fe.corrected_frame, nw, nh, rect, turns, filter, g_fe.picture_serial) ? p.texture
                                                                                                     : nullptr;
}

// Scanline texel i of the 2 x native_height: each game line is a
// transparent half above an opaque black half.
uint32_t scanline_texel(int i) { return (i & 1) ? 0xFF000000u : 0u; }

// The scanlines stretched (linearly) over `rect` and turned.
SDL_Texture* prepared_scanlines(const SDL_Rect& rect, int turns) {
    prepared_texture& p = g_fe.shown_scanlines;
    if (!kept_texture(p, rect, turns, false)) return nullptr;
    if (prepared_for(p, rect, turns, 1, 0)) return p.texture;
    std::vector<uint32_t> texels(static_cast<size_t>(g_fe.desc.native_height) * 2);
    for (size_t i = 0; i < texels.size(); i++) texels[i] = scanline_texel(static_cast<int>(i));
    return fill_prepared(p, texels.data(), 1, static_cast<int>(texels.size()), rect, turns, 1, 0) ? p.texture
                                                                                                  : nullptr;
}

// The ambient glow for the software renderer: the picture shrunk to 24 x 18
// and stretched over the W x H output, both linearly, as the glow texture
// would be.
bool draw_prepared_glow(SDL_Renderer* r, int W, int H) {
    prepared_texture& p = g_fe.shown_glow;
    const SDL_Rect all = {0, 0, W, H};
    if (!g_fe.corrected_frame || !kept_texture(p, all, 0, true)) return false;
    if (!prepared_for(p, all, 0, 1, g_fe.picture_serial)) {
        uint32_t small[24 * 18];
        const int nw = static_cast<int>(g_fe.desc.native_width), nh = static_cast<int>(g_fe.desc.native_height);
        if (!scale_and_turn(g_fe.corrected_frame, nw, nh, nw, 24, 18, 0, true, small, 24) ||
            !fill_prepared(p, small, 24, 18, all, 0, 1, g_fe.picture_serial))
            return false;
    }
    set_color_mod(p.texture, 70, 70, 80);
    SDL_RenderCopy(r, p.texture, nullptr, &all);
    return true;
}

// Background "Ambient glow": the picture shrunk into a tiny texture and
// stretched over the whole output. False when the glow cannot be made.
bool draw_glow(SDL_Renderer* r, int W, int H) {
    if (g_fe.glow_failed || !g_fe.game_texture) return false;
    if (software_renderer(r)) return draw_prepared_glow(r, W, H);
    if (!g_fe.glow_texture) {
        g_fe.glow_texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 24, 18);
        if (!g_fe.glow_texture) {
            g_fe.glow_failed = 1;
            return false;
        }
        SDL_SetTextureScaleMode(g_fe.glow_texture, SDL_ScaleModeLinear);
    }
    if (SDL_SetRenderTarget(r, g_fe.glow_texture) != 0) {
        g_fe.glow_failed = 1;
        return false;
    }
    set_game_texture_scale(SDL_ScaleModeLinear);
    set_color_mod(g_fe.game_texture, 255, 255, 255);
    SDL_RenderCopy(r, g_fe.game_texture, nullptr, nullptr);
    set_game_texture_scale(filter_mode());
    SDL_SetRenderTarget(r, nullptr);
    SDL_Rect all = {0, 0, W, H};
    set_color_mod(g_fe.glow_texture, 70, 70, 80);
    SDL_RenderCopy(r, g_fe.glow_texture, nullptr, &all);
    return true;
}

void draw_background(SDL_Renderer* r, int W, int H) {
    switch (g_fe.settings.border) {
    case 0: fe_fill_rect(r, 0, 0, W, H, 0xFF000000u); break;
    case 2:
        if (!draw_glow(r, W, H)) fe_fill_rect(r, 0, 0, W, H, 0xFF000000u);
        break;
    default: {
        fe_fill_gradient(r, 0, 0, W, H, 0xFF1E1512u, 0xFF0B0706u);
        uint32_t line = (fe_accent_color() & 0x00FFFFFFu) | 0x0A000000u;
        for (int k = 1; k <= 6; k++) fe_fill_rect(r, 0, H * k / 7, W, 1, line);
        break;
    }
    }
}

int gadget_base(int size) { return size == 0 ? 18 : size == 1 ? 24 : 34; }

void draw_gadgets(SDL_Renderer* r, int W, int H) {
    const int s = g_ui.scale;
    int info = g_fe.desc.info_gadget_count;
    if (info < 0) info = 0;
    if (info > FE_MAX_INFO_GADGETS) info = FE_MAX_INFO_GADGETS;
    for (int g = 0; g < FE_GADGET_INFO_FIRST + info; g++) {
        const gadget_settings& gs = g_fe.settings.gadgets[g];
        if (!gs.enabled) continue;
        char text[FE_GADGET_TEXT_MAX];
        text[0] = '\0';
        if (g == FE_GADGET_FPS) {
            std::snprintf(text, sizeof text, "%.1f fps", g_fe.emulated_fps);
        } else if (g == FE_GADGET_FRAME_TIME) {
            std::snprintf(text, sizeof text, "%.2f ms", g_fe.frame_time_ema);
        } else if (g >= FE_GADGET_INFO_FIRST) {
            const info_gadget_def& def = g_fe.desc.info_gadgets[g - FE_GADGET_INFO_FIRST];
            if (!def.format(text, sizeof text)) continue;
            text[sizeof text - 1] = '\0';
        }
        int B = gadget_base(gs.size);
        int f = B * s / 100;
        int p = B * s / 300;
        int rows = static_cast<int>(g_fe.desc.players);
        if (g_fe.desc.players < 1) rows = 2;
        if (g_fe.desc.players > 4) rows = 4;
        int w, h;
        if (g == FE_GADGET_INPUT_DISPLAY) {
            w = 14 * f;
            h = p + rows * (f + p);
        } else {
            w = f + fe_text_width(text, f);
            h = f / 2 + fe_line_height(f);
        }
        int m = s * 16 / 100;
        int x = 0, y = 0;
        if (gs.anchor >= 0) {
            switch (gs.anchor % 6) {
            case 0: x = m; y = m; break;
            case 1: x = W - w - m; y = m; break;
            case 2: x = m; y = H - m - h; break;
            case 3: x = W - w - m; y = H - m - h; break;
            case 4: x = (W - w) / 2; y = m; break;
            default: x = (W - w) / 2; y = H - m - h; break;
            }
        }
        x += s * gs.offset_x / 100;
        y += s * gs.offset_y / 100;
        fe_fill_rounded_rect(r, x, y, w, h, p, 0xAA0E0A08u);
        if (g != FE_GADGET_INPUT_DISPLAY) {
            fe_draw_text(r, text, x + f / 2, y + f / 4, f, 0xFFF6F2F0u, FE_ALIGN_LEFT);
            continue;
        }
        static const char* const labels[4] = {"1P", "2P", "3P", "4P"};
        uint32_t accent = fe_accent_color();
        for (int row = 0; row < rows; row++) {
            int yr = y + p + row * (f + p);
            fe_draw_text(r, labels[row], x + p, yr - f / 8, f * 3 / 4, 0xFFBEB0AAu, FE_ALIGN_LEFT);
            int k = 0;
            for (int j = 0; j < g_fe.desc.input_count && j < FE_MAX_INPUTS && k < 8; j++) {
                const input_def& in = g_fe.desc.inputs[j];
                if (in.player != row + 1) continue;
                uint32_t color = (in.mask & g_fe.input_word) ? accent : 0xFF423632u;
                fe_fill_rounded_rect(r, x + 2 * f + k * (f + p), yr, f, f * 3 / 4, f / 4, color);
                k++;
            }
        }
    }
}

bool menu_shows_game() {
    if (!g_fe.menu_open) return true;
    switch (fe_menu_top()) {
    case MENU_PAUSED:
    case MENU_LOAD_STATE:
    case MENU_SAVE_STATE:
    case MENU_CONFIRM:
    case MENU_MESSAGE:
        return true;
    default:
        return false;
    }
}

}  // namespace

// ---- Window ----

void fe_window_size(int scale, int* w, int* h) {
    int64_t hh = static_cast<int64_t>(g_fe.desc.native_height) * scale;
    int64_t ww = static_cast<int64_t>(static_cast<double>(hh) * g_fe.desc.aspect + 0.5);
    if (g_fe.settings.rotation & 1) {
        int64_t t = ww;
        ww = hh;
        hh = t;
    }
    *w = clamp_side(ww);
    *h = clamp_side(hh);
}

int fe_fit_window_scale(int scale, int dw, int dh) {
    int w, h;
    fe_window_size(scale, &w, &h);
    while ((w > dw - 40 || h > dh - 80) && scale > 1) {
        scale--;
        fe_window_size(scale, &w, &h);
    }
    return scale;
}

bool fe_usable_display_area(SDL_Rect* area) {
    int index = g_fe.window ? SDL_GetWindowDisplayIndex(g_fe.window) : 0;
    if (index < 0) index = 0;
    if (SDL_GetDisplayUsableBounds(index, area) == 0 && area->w > 0 && area->h > 0) return true;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(index, &desktop) != 0) return false;
    *area = SDL_Rect{0, 0, desktop.w, desktop.h};
    return true;
}

int fe_fit_window_scale_to_display(int scale) {
    SDL_Rect area;
    return fe_usable_display_area(&area) ? fe_fit_window_scale(scale, area.w, area.h) : scale;
}

void fe_apply_fullscreen() {
    if (!g_fe.window) return;
    SDL_SetWindowFullscreen(g_fe.window, g_fe.settings.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (g_fe.settings.fullscreen) return;
    // As at start-up, the scale is lowered until the window fits its screen,
    // and the lowered scale is the one kept (and shown by Window Size).
    frontend_settings& set = g_fe.settings;
    set.window_scale = fe_fit_window_scale_to_display(set.window_scale);
    int w, h;
    fe_window_size(set.window_scale, &w, &h);
    SDL_SetWindowSize(g_fe.window, w, h);
    // A window that grew past the edge of the usable area moves back inside.
    SDL_Rect area;
    if (!fe_usable_display_area(&area)) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(g_fe.window, &top, &left, &bottom, &right);
    int x, y;
    SDL_GetWindowPosition(g_fe.window, &x, &y);
    // The top-left corner wins when the window is larger than the area.
    const int nx = std::max(std::min(x, area.x + area.w - right - w), area.x + left);
    const int ny = std::max(std::min(y, area.y + area.h - bottom - h), area.y + top);
    if (nx != x || ny != y) SDL_SetWindowPosition(g_fe.window, nx, ny);
}

void fe_apply_vsync() {
    if (g_fe.renderer) SDL_RenderSetVSync(g_fe.renderer, g_fe.settings.vsync ? 1 : 0);
    fe_note_renderer_vsync();
}

void fe_note_renderer_vsync() {
    g_fe.renderer_vsync = 0;
    if (!g_fe.renderer) return;
    SDL_RendererInfo info;
    g_fe.renderer_vsync = SDL_GetRendererInfo(g_fe.renderer, &info) == 0 && g_fe.settings.vsync &&
                          (info.flags & SDL_RENDERER_PRESENTVSYNC) && !(info.flags & SDL_RENDERER_SOFTWARE);
}

bool fe_create_game_texture() {
    if (g_fe.game_texture) SDL_DestroyTexture(g_fe.game_texture);
    g_fe.game_texture = nullptr;
    if (!g_fe.renderer) return false;
    g_fe.game_texture =
        SDL_CreateTexture(g_fe.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          static_cast<int>(g_fe.desc.native_width), static_cast<int>(g_fe.desc.native_height));
    if (!g_fe.game_texture) return false;
    g_fe.picture_serial++;
    fe_apply_filter();
    return true;
}

void fe_apply_filter() { set_game_texture_scale(filter_mode()); }

void fe_destroy_crt_textures() {
    if (g_fe.scanline_texture) SDL_DestroyTexture(g_fe.scanline_texture);
    if (g_fe.mask_texture) SDL_DestroyTexture(g_fe.mask_texture);
    if (g_fe.glow_texture) SDL_DestroyTexture(g_fe.glow_texture);
    g_fe.scanline_texture = g_fe.mask_texture = g_fe.glow_texture = nullptr;
    g_fe.mask_w = g_fe.mask_h = g_fe.mask_kind = g_fe.mask_strength = g_fe.mask_turns = 0;
    g_fe.glow_failed = 0;
    for (prepared_texture* p : {&g_fe.shown_picture, &g_fe.shown_scanlines, &g_fe.shown_glow}) {
        if (p->texture) SDL_DestroyTexture(p->texture);
        *p = prepared_texture{};
    }
    if (g_fe.scaled_picture) SDL_FreeSurface(g_fe.scaled_picture);
    g_fe.scaled_picture = nullptr;
}

// ---- Picture ----

void fe_rebuild_brightness_table() {
    double b = g_fe.settings.brightness / 100.0;
    double inv_gamma = 1.0 / (g_fe.settings.gamma / 100.0);
    for (int i = 0; i < 256; i++) {
        double x = std::pow(b * (i / 255.0), inv_gamma);
        if (x > 1.0) x = 1.0;
        g_fe.brightness_table[i] = static_cast<uint8_t>(x * 255.0 + 0.5);
    }
    g_fe.brightness_identity = 1;  // brightness and gamma at 100: the colours stay
    for (int i = 0; i < 256; i++) g_fe.brightness_identity &= g_fe.brightness_table[i] == i;
    g_fe.table_dirty = 0;
}

// Nothing else would upload the picture while no frame runs (the menu is
// open or the game paused), so the change shows only through this upload.
void fe_apply_brightness() {
    fe_rebuild_brightness_table();
    fe_upload_frame();
}

void fe_fetch_frame() {
    const game_descriptor& d = g_fe.desc;
    if (!g_fe.xrgb_frame) return;
    if (d.get_frame_xrgb) {
        d.get_frame_xrgb(g_fe.xrgb_frame);
        return;
    }
    if (!d.get_frame_rgb555 || !g_fe.rgb555_frame) return;
    d.get_frame_rgb555(g_fe.rgb555_frame);
    uint32_t n = d.native_width * d.native_height;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t p = g_fe.rgb555_frame[i];
        uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
        r = (r << 3) | (r >> 2);
        g = (g << 3) | (g >> 2);
        b = (b << 3) | (b >> 2);
        g_fe.xrgb_frame[i] = (r << 16) | (g << 8) | b;
    }
}

void fe_upload_frame() {
    if (g_fe.table_dirty) fe_rebuild_brightness_table();
    if (!g_fe.xrgb_frame || !g_fe.corrected_frame) return;
    const uint8_t* t = g_fe.brightness_table;
    const uint32_t* in = g_fe.xrgb_frame;
    uint32_t* out = g_fe.corrected_frame;
    const uint32_t n = g_fe.desc.native_width * g_fe.desc.native_height;
    if (g_fe.brightness_identity) {
        for (uint32_t i = 0; i < n; i++) out[i] = 0xFF000000u | in[i];
    } else {
        for (uint32_t i = 0; i < n; i++) {
            uint32_t p = in[i];
            out[i] =
                0xFF000000u | (uint32_t)t[(p >> 16) & 0xFF] << 16 | (uint32_t)t[(p >> 8) & 0xFF] << 8 | t[p & 0xFF];
        }
    }
    if (g_fe.game_texture)
        SDL_UpdateTexture(g_fe.game_texture, nullptr, g_fe.corrected_frame,
                          static_cast<int>(g_fe.desc.native_width * 4));
    g_fe.picture_serial++;
}

void fe_refresh_picture() {
    fe_fetch_frame();
    fe_upload_frame();
}

// ---- Composition ----

void fe_picture_rect(int area_w, int area_h, SDL_Rect* out) {
    const game_descriptor& d = g_fe.desc;
    int nw = static_cast<int>(d.native_width), nh = static_cast<int>(d.native_height);
    bool square = g_fe.settings.aspect_mode == 1;
    double a = square ? (nh > 0 ? static_cast<double>(nw) / nh : 1.0) : d.aspect;
    if (!(a > 0)) a = 1.0;
    int AW = area_w, AH = area_h;
    if (rotation() & 1) {
        AW = area_h;
        AH = area_w;
    }
    int w, h;
    if (g_fe.settings.scale_mode == 1 && nh > 0) {
        int n = AH / nh;
        if (n < 1) n = 1;
        auto size = [&](int k) {
            h = k * nh;
            w = square ? k * nw : static_cast<int>(h * a + 0.5);
        };
        size(n);
        while (n > 1 && (w > AW || h > AH)) size(--n);
    } else {
        w = static_cast<int>(AH * a + 0.5);
        h = AH;
        if (w > AW) {
            h = static_cast<int>(AW / a + 0.5);
            w = AW;
        }
    }
    out->w = w;
    out->h = h;
    out->x = (area_w - w) / 2;
    out->y = (area_h - h) / 2;
}

uint32_t fe_mask_texel(int kind, int strength, int x, int y) {
    int S = strength * 255 / 100;
    uint32_t dark = static_cast<uint32_t>(255 - (2 * S) / 3);
    int k;
    if (kind == 2)
        k = ((y & 2) + x) % 3;
    else
        k = x % 3;
    uint32_t c[3] = {dark, dark, dark};
    c[k] = 255;
    if (kind == 2 && (y & 1)) {
        for (uint32_t& v : c) v = v * 9 / 10;
    } else if (kind == 3) {
        int triad = x / 3;
        if ((y % 4 == 1 && (triad & 1)) || (y % 4 == 3 && !(triad & 1))) c[0] = c[1] = c[2] = dark;
    }
    return 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
}

void fe_build_crt_textures(const SDL_Rect* rect) {
    SDL_Renderer* r = g_fe.renderer;
    if (!r) return;
    if (!g_fe.scanline_texture) {
        int lines = static_cast<int>(g_fe.desc.native_height) * 2;
        SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, lines);
        if (t) {
            std::vector<uint32_t> texels(static_cast<size_t>(lines));
            for (int i = 0; i < lines; i++) texels[static_cast<size_t>(i)] = scanline_texel(i);
            SDL_UpdateTexture(t, nullptr, texels.data(), 4);
            SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
            g_fe.scanline_texture = t;
        }
    }
    const frontend_settings& set = g_fe.settings;
    if (set.mask == 0) return;
    // The software renderer draws the mask as it shows on screen, turned.
    const int turns = software_renderer(r) ? rotation() : 0;
    if (g_fe.mask_texture && g_fe.mask_w == rect->w && g_fe.mask_h == rect->h && g_fe.mask_kind == set.mask &&
        g_fe.mask_strength == set.mask_strength && g_fe.mask_turns == turns)
        return;
    if (g_fe.mask_texture) SDL_DestroyTexture(g_fe.mask_texture);
    g_fe.mask_texture = nullptr;
    if (rect->w <= 0 || rect->h <= 0) return;
    const int tw = (turns & 1) ? rect->h : rect->w, th = (turns & 1) ? rect->w : rect->h;
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, tw, th);
    if (!t) return;
    std::vector<uint32_t> texels(static_cast<size_t>(rect->w) * static_cast<size_t>(rect->h));
    for (int y = 0; y < rect->h; y++)
        for (int x = 0; x < rect->w; x++)
            texels[static_cast<size_t>(y) * static_cast<size_t>(rect->w) + static_cast<size_t>(x)] =
                fe_mask_texel(set.mask, set.mask_strength, x, y);
    if (turns != 0) {
        std::vector<uint32_t> turned(texels.size());
        gather_turned(texels.data(), rect->w, nearest_sources(rect->w, rect->w), nearest_sources(rect->h, rect->h),
                      turns, turned.data(), tw);
        texels.swap(turned);
    }
    SDL_UpdateTexture(t, nullptr, texels.data(), tw * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_MOD);
    g_fe.mask_texture = t;
    g_fe.mask_w = rect->w;
    g_fe.mask_h = rect->h;
    g_fe.mask_kind = set.mask;
    g_fe.mask_strength = set.mask_strength;
    g_fe.mask_turns = turns;
}

void fe_draw_game_picture(int area_w, int area_h, bool dim) {
    SDL_Renderer* r = g_fe.renderer;
    if (!r || !g_fe.game_texture) return;
    SDL_Rect rect;
    fe_picture_rect(area_w, area_h, &rect);
    const int turns = rotation();
    // The software renderer gets the layers already scaled and turned (see
    // the top of this file); the others turn them about the centre.
    const bool prepared = software_renderer(r);
    const SDL_Rect shown = prepared ? turned_rect(rect, turns) : rect;
    const auto draw = [&](SDL_Texture* t) {
        if (prepared)
            SDL_RenderCopy(r, t, nullptr, &shown);
        else
            SDL_RenderCopyEx(r, t, nullptr, &rect, turns * 90.0, nullptr, SDL_FLIP_NONE);
    };
    if (SDL_Texture* picture = prepared ? prepared_picture(rect, turns) : g_fe.game_texture) {
        if (dim)
            set_color_mod(picture, 90, 90, 100);
        else
            set_color_mod(picture, 255, 255, 255);
        draw(picture);
    }
    const frontend_settings& set = g_fe.settings;
    if (set.scanlines > 0) {
        fe_build_crt_textures(&rect);
        if (SDL_Texture* lines = prepared ? prepared_scanlines(rect, turns) : g_fe.scanline_texture) {
            SDL_SetTextureAlphaMod(lines, static_cast<uint8_t>(set.scanlines * 255 / 100));
            draw(lines);
        }
    }
    if (set.mask >= 1) {
        fe_build_crt_textures(&rect);
        if (g_fe.mask_texture) draw(g_fe.mask_texture);
    }
}

void fe_render_frame() {
    SDL_Renderer* r = g_fe.renderer;
    g_fe.presented_count++;
    g_fe.presented_total++;
    if (!r) return;
    fe_ui_begin_frame(r);
    const int W = g_ui.width, H = g_ui.height, s = g_ui.scale;
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);

    if (g_fe.running && menu_shows_game()) {
        draw_background(r, W, H);
        fe_draw_game_picture(W, H, g_fe.menu_open != 0);
        if (!g_fe.menu_open) {
            draw_gadgets(r, W, H);
        } else {
            fe_fill_gradient(r, 0, 0, W * 55 / 100, H, 0xEB100A08u, 0xC8100A08u);
        }
    } else if (g_fe.menu_open) {
        fe_fill_gradient(r, 0, 0, W, H, 0xFF211714u, 0xFF0C0807u);
        fe_fill_rect(r, 0, 0, W, s * 3 / 100, (fe_accent_color() & 0x00FFFFFFu) | 0xC8000000u);
    }
    if (g_fe.menu_open) fe_draw_menu(fe_menu_pages());
    if (g_fe.paused && !g_fe.menu_open)
        fe_draw_text(r, "PAUSED", W / 2, s * 30 / 100, s * 40 / 100, 0xE6FFFFFFu, FE_ALIGN_CENTER);
    if (fe_rewinding())
        fe_draw_text(r, "<< REWIND", s * 30 / 100, s * 30 / 100, s * 30 / 100, fe_accent_color(), FE_ALIGN_LEFT);
    const char* movie = fe_movie_status();
    if (movie && movie[0] && !g_fe.menu_open)
        fe_draw_text(r, movie, W - s * 24 / 100, H - s * 40 / 100, s * 18 / 100, 0xDC5A5AFFu, FE_ALIGN_RIGHT);
    fe_draw_toast();
    SDL_RenderPresent(r);
}
