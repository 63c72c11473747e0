// The menu framework and its dialogs.
//
// Immediate mode: nothing here keeps a list of rows. A page function runs
// every frame and declares its rows in a fixed order; fe_menu_row draws a
// row and reports what the frame's navigation did to it, and fe_menu_end
// applies the frame's movement to the screen's selection and scroll, which
// the next frame draws. The selection and scroll of every screen persist
// while it is off the stack, so going back returns to the same row.
//
// Dialogs are screens too: the message box and the confirmation are pushed
// onto the stack, and fe_draw_menu draws the page beneath them with its
// input cut off, so the page stays visible and does not react.
#include "frontend/ui/menu.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frontend/files.h"
#include "frontend/log.h"
#include "frontend/state.h"
#include "frontend/ui/draw.h"
#include "frontend/ui/font.h"

ui_state g_ui;

namespace {

const uint32_t kAccentAzure = 0xFFFF9C40u;
const uint32_t kAccents[6] = {kAccentAzure, 0xFF2EB0FFu, 0xFF5848ECu, 0xFF84CE40u, 0xFFFF70A8u, 0xFFECE6E6u};
const char* const kAccentNames[6] = {"Azure", "Amber", "Crimson", "Jade", "Violet", "Silver"};

const char* const kFooterHint = "Enter/A  Select     Esc/B  Back     Left/Right  Change";

void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

uint32_t with_alpha(uint32_t color, uint32_t alpha) { return (color & 0x00FFFFFFu) | (alpha << 24); }

bool screen_is_top(int screen) {
    const menu_state& m = g_ui.menu;
    return m.depth > 0 ? m.stack[m.depth - 1] == screen : screen == MENU_MAIN;
}

void page_changed() {
    g_ui.menu.page_time = fe_ui_now();
    g_ui.menu.glide_y = -1.0f;
}

// The stack becomes `screen` alone (an id outside the table: the Main Menu).
void menu_only(int screen) {
    g_ui.menu.stack[0] = screen >= 0 && screen < MENU_SCREEN_COUNT ? screen : MENU_MAIN;
    g_ui.menu.depth = 1;
    page_changed();
}

bool inside(int px, int py, int x, int y, int w, int h) { return px >= x && px < x + w && py >= y && py < y + h; }

// The screens whose page stays visible under a dialog.
bool drawn_beneath_dialogs(int screen) {
    switch (screen) {
    case MENU_MAIN:
    case MENU_PAUSED:
    case MENU_DISPLAY:
    case MENU_AUDIO:
    case MENU_CONTROLS:
    case MENU_HOTKEYS:
    case MENU_GAMEPLAY:
    case MENU_EXTRAS:
    case MENU_LOAD_STATE:
    case MENU_SAVE_STATE:
    case MENU_ROM_SELECTION:
    case MENU_SELECT_VERSION:
    case MENU_ROM_CONFIGURATION:
        return true;
    default:
        return false;
    }
}

bool is_break(char c) { return c == ' ' || c == '/' || c == '\\'; }

// The first line of wrapped text at p: up to a line feed, at most max_bytes
// (a character that would cross that limit starts the next line), then,
// while wider than max_width, cut before the last space, slash or backslash
// from its last byte down to its second, or else by its last character; it
// keeps at least one character. The line goes into `line` (max_bytes + 1
// bytes); returns its length.
int wrapped_line(const char* p, int max_bytes, int max_width, int size, char* line) {
    int len = 0;
    while (p[len] && p[len] != '\n' && len < max_bytes) len++;
    if (len == max_bytes)
        while (len > 1 && fe_utf8_continuation(p[len])) len--;
    std::memcpy(line, p, (size_t)len);
    line[len] = 0;
    while (len > 1 && fe_text_width(line, size) > max_width) {
        int cut = -1;
        for (int j = len - 1; j >= 1; j--) {
            if (is_break(line[j])) {
                cut = j;
                break;
            }
        }
        if (cut < 0) {
            cut = len - 1;
            while (cut > 0 && fe_utf8_continuation(line[cut])) cut--;
            if (cut == 0) break;
        }
        len = cut;
        line[len] = 0;
    }
    return len;
}

// Wrapped text, lines of at most 255 bytes; lines start only while y is
// above y_limit. The lines are drawn when `draw` is set; *widest (when
// given) receives the width of the widest line. Returns the y below the
// last line.
int wrap_text(const char* text, int x, int y, int max_width, int size, int line_step, uint32_t color, int align,
              int y_limit, bool draw = true, int* widest = nullptr) {
    char line[256];
    const char* p = text ? text : "";
    if (widest) *widest = 0;
    while (*p && y < y_limit) {
        while (*p == ' ') p++;
        if (!*p) break;
        const int len = wrapped_line(p, 255, max_width, size, line);
        if (draw) fe_draw_text(g_ui.renderer, line, x, y, size, color, align);
        if (widest) *widest = std::max(*widest, fe_text_width(line, size));
        p += len;
        if (*p == '\n') p++;
        y += line_step;
    }
    return y;
}

// Room left between a dialog or toast and the window's edges.
int dialog_margin() { return fe_ui_px(16); }

// The rows' left edge and width in this frame's window.
int rows_left() { return fe_ui_px(40); }
int rows_width() {
    const int L = rows_left(), W = g_ui.width;
    int w = std::max(fe_ui_px(520), W * 46 / 100);
    if (w > W - L) w = W - L;
    return w - L;
}

// The message box's text: each line (up to a line feed) wrapped to `width`
// in drawn lines of at most 199 bytes, from y while above y_limit, `step`
// per drawn line and `blank` per empty line. A long line is broken only
// where wrapping breaks it, never at a fixed count of bytes. Drawn when
// `draw` is set; returns the y below.
int message_lines(const char* text, int x, int y, int y_limit, int width, int size, int step, int blank, bool draw) {
    const char* p = text;
    char line[200];
    while (*p && y < y_limit) {
        if (*p == '\n') {
            y += blank;
            p++;
            continue;
        }
        while (*p && *p != '\n' && y < y_limit) {
            while (*p == ' ') p++;
            if (!*p || *p == '\n') break;
            const int len = wrapped_line(p, 199, width, size, line);
            if (draw) fe_draw_text(g_ui.renderer, line, x, y, size, 0xFFDED6D2u, FE_ALIGN_LEFT);
            p += len;
            y += step;
        }
        if (*p == '\n') p++;
    }
    return y;
}

bool toast_shown() {
    const toast& t = g_ui.current_toast;
    return t.text[0] && (int64_t)(fe_ui_now() - t.expiry) <= 0;
}

// The toast's box: one line when it fits the window; else wrapped like
// other long texts, the box as wide as its widest line and as tall as its
// lines. `room` is the widest a line may be.
struct toast_box {
    int w, h, lines, room;
};
toast_box toast_layout() {
    const char* text = g_ui.current_toast.text;
    const int size = fe_ui_px(22), pad = fe_ui_px(40);
    toast_box b;
    b.room = g_ui.width - 2 * dialog_margin() - pad;
    int text_w = fe_text_width(text, size);
    b.lines = 1;  // counted by wrapping with a line step of 1
    if (text_w > b.room) b.lines = wrap_text(text, 0, 0, b.room, size, 1, 0, 0, 0x7FFFFFFF, false, &text_w);
    b.w = pad + text_w;
    b.h = fe_ui_px(18) + b.lines * fe_line_height(size);
    return b;
}

// How the footer shows a description whole: on the key hint's line at the
// largest size from 19%s down to 15%s at which it fits beside the hint
// (lines 0); else wrapped over the footer's width on lines of its own
// above the hint's, at the largest of those sizes that needs no more lines
// than the smallest does.
struct footer_text {
    int size, lines;
};
footer_text footer_layout(const char* text) {
    const int W = g_ui.width;
    const int beside = W - fe_ui_px(40) - fe_ui_px(80) - fe_text_width(kFooterHint, fe_ui_px(18));
    const int largest = fe_ui_px(19), smallest = fe_ui_px(15);
    int size = largest;
    int width = fe_text_width(text, size);
    while (width > beside && size > smallest) width = fe_text_width(text, --size);
    if (width <= beside) return {size, 0};
    auto lines = [&](int at) { return wrap_text(text, 0, 0, W - fe_ui_px(80), at, 1, 0, 0, 0x7FFFFFFF, false); };
    const int fewest = lines(smallest);
    size = largest;
    while (size > smallest && lines(size) > fewest) size--;
    return {size, fewest};
}

// The height of the lines a description takes above the key hint.
int footer_text_height(const char* text) {
    const footer_text f = footer_layout(text);
    return f.lines * fe_line_height(f.size);
}

// `text` cut to `room` pixels at `size`: a path (a text with a slash or
// backslash) loses its start, anything else its end.
void fit_line(const char* text, int room, int size, char* out, size_t out_size) {
    if (std::strpbrk(text, "/\\"))
        fe_fit_text_start(text, room, size, out, out_size);
    else
        fe_fit_text_end(text, room, size, 4, out, out_size);
}

}  // namespace

// ---- Frame ----

void fe_ui_reset() {
    menu_hooks hooks = g_ui.hooks;
    std::memset(&g_ui, 0, sizeof g_ui);
    g_ui.hooks = hooks;
    g_ui.menu.glide_y = -1.0f;
    g_ui.nav.mouse_x = -1;
    g_ui.nav.mouse_y = -1;
    g_ui.scale = 100;
}

int fe_ui_scale(int width, int height) {
    int by_width = width * 100 / 1280;
    int by_height = height * 100 / 760;
    int s = by_width < by_height ? by_width : by_height;
    return s > 45 ? s : 45;
}

void fe_ui_begin_frame(SDL_Renderer* renderer) {
    int w = 0, h = 0;
    if (renderer) SDL_GetRendererOutputSize(renderer, &w, &h);
    g_ui.renderer = renderer;
    g_ui.width = w;
    g_ui.height = h;
    g_ui.scale = fe_ui_scale(w, h);
    g_ui.menu.laid_out = 0;
    g_ui.menu.dialog_h = 0;
}

uint32_t fe_accent_color_named(const char* name) {
    for (int i = 0; i < 6; i++)
        if (name && std::strcmp(name, kAccentNames[i]) == 0) return kAccents[i];
    return kAccentAzure;
}

uint32_t fe_accent_color() {
    int accent = g_fe.settings.accent;
    if (accent >= 0 && accent < 6) return kAccents[accent];
    if (accent == 6 && g_fe.profile.valid) return fe_accent_color_named(g_fe.profile.accent);
    return kAccentAzure;
}

uint64_t fe_ui_now() { return g_ui.hooks.now ? g_ui.hooks.now() : SDL_GetPerformanceCounter(); }

static uint64_t counter_freq() {
    if (g_ui.hooks.now && g_ui.hooks.freq) return g_ui.hooks.freq;
    uint64_t f = SDL_GetPerformanceFrequency();
    return f ? f : 1;
}

double fe_ui_ms_since(uint64_t then) {
    return (double)(int64_t)(fe_ui_now() - then) * 1000.0 / (double)counter_freq();
}

// ---- Screens ----

void fe_open_menu(int screen) {
    g_fe.menu_open = 1;
    menu_only(screen);
    if ((screen == MENU_LOAD_STATE || screen == MENU_SAVE_STATE) && g_ui.hooks.mark_slots_for_rescan)
        g_ui.hooks.mark_slots_for_rescan();
    if (g_ui.hooks.release_inputs) g_ui.hooks.release_inputs(false);
    if (g_ui.hooks.pause_audio) g_ui.hooks.pause_audio(true);
}

void fe_close_menu() {
    g_fe.menu_open = 0;
    g_ui.menu.depth = 0;
    if (g_ui.hooks.release_inputs) g_ui.hooks.release_inputs(true);
    if (g_ui.hooks.reset_pacing) g_ui.hooks.reset_pacing();
    if (g_ui.hooks.pause_audio) g_ui.hooks.pause_audio(false);
}

void fe_push_menu(int screen) {
    menu_state& m = g_ui.menu;
    if (m.depth >= MENU_STACK_MAX || screen < 0 || screen >= MENU_SCREEN_COUNT) return;
    m.stack[m.depth++] = screen;
    page_changed();
}

void fe_pop_menu() {
    if (g_ui.menu.depth > 0) g_ui.menu.depth--;
    page_changed();
}

int fe_menu_top() { return g_ui.menu.depth > 0 ? g_ui.menu.stack[g_ui.menu.depth - 1] : -1; }

void fe_menu_settle() {
    if (!g_fe.menu_open || g_ui.menu.depth > 0) return;
    if (g_fe.running)
        fe_close_menu();
    else
        menu_only(MENU_MAIN);
}

void fe_menu_clear_nav(int mouse_x, int mouse_y) {
    std::memset(&g_ui.nav, 0, sizeof g_ui.nav);
    g_ui.nav.mouse_x = mouse_x;
    g_ui.nav.mouse_y = mouse_y;
}

void fe_draw_menu(const menu_page_fn pages[MENU_SCREEN_COUNT]) {
    int top = fe_menu_top();
    if (top < 0) {
        if (pages[MENU_MAIN]) pages[MENU_MAIN]();
    } else if (top == MENU_CONFIRM || top == MENU_MESSAGE || top == MENU_CAPTURE) {
        menu_state& m = g_ui.menu;
        if (m.depth >= 2) {
            int beneath = m.stack[m.depth - 2];
            if (drawn_beneath_dialogs(beneath) && pages[beneath]) {
                menu_nav nav = g_ui.nav;
                int depth = m.depth;
                fe_menu_clear_nav(-1, 0);
                m.depth--;
                pages[beneath]();
                m.depth = depth;
                g_ui.nav = nav;
            }
        }
        if (top == MENU_CONFIRM)
            fe_confirm_page();
        else if (top == MENU_MESSAGE)
            fe_message_page();
        else if (pages[MENU_CAPTURE])
            pages[MENU_CAPTURE]();
    } else if (pages[top]) {
        pages[top]();
    }
    fe_menu_settle();
}

// ---- Dialogs ----

namespace {

void show_now(int kind, const char* text) {
    toast& t = g_ui.current_toast;
    copy_text(t.text, sizeof t.text, text);
    t.expiry = fe_ui_now() + 2 * counter_freq();
    t.kind = kind;
}

// A toast raised now (already logged): shown at once, unless a failed
// save's toast shows, which is never cut short; it then waits its turn.
void raise_toast(int kind, const char* text) {
    if (toast_shown() && g_ui.current_toast.kind == FE_TOAST_FAILED_SAVE)
        fe_queue_toast_text(kind, kind == FE_TOAST_NOTE, text);
    else
        show_now(kind, text);
}

void raise_formatted(int kind, const char* format, va_list ap) {
    char text[FE_TOAST_TEXT_MAX];
    std::vsnprintf(text, sizeof text, format, ap);
    fe_log("%s", text);
    raise_toast(kind, text);
}

}  // namespace

void fe_show_toast(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    raise_formatted(FE_TOAST_NOTE, format, ap);
    va_end(ap);
}

void fe_show_failed_save(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    raise_formatted(FE_TOAST_FAILED_SAVE, format, ap);
    va_end(ap);
}

void fe_show_queued_toast() {
    if (g_fe.queued_toast_count == 0 || toast_shown()) return;
    const queued_toast next = g_fe.queued_toasts[0];
    g_fe.queued_toast_count--;
    std::memmove(&g_fe.queued_toasts[0], &g_fe.queued_toasts[1],
                 static_cast<size_t>(g_fe.queued_toast_count) * sizeof g_fe.queued_toasts[0]);
    show_now(next.kind, next.text);
}

void fe_show_toast_path(int kind, const char* prefix, const char* path, const char* suffix) {
    const size_t used = std::strlen(prefix) + std::strlen(suffix), room = FE_TOAST_TEXT_MAX - 1;
    char shown[FE_TOAST_TEXT_MAX], text[FE_TOAST_TEXT_MAX];
    fe_path_shorten(path ? path : "", used < room ? room - used : 0, shown);
    std::snprintf(text, sizeof text, "%s%s%s", prefix, shown, suffix);
    fe_log("%s%s%s", prefix, path ? path : "", suffix);
    raise_toast(kind, text);
}

void fe_show_message(const char* title, const char* format, ...) {
    message_box& box = g_ui.message;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(box.text, sizeof box.text, format, ap);
    va_end(ap);
    copy_text(box.title, sizeof box.title, title);
    fe_log("%s: %s", box.title, box.text);
    if (!g_fe.menu_open)
        fe_open_menu(MENU_MESSAGE);
    else
        fe_push_menu(MENU_MESSAGE);
}

void fe_show_confirm(int type, int value, const char* format, ...) {
    confirm_dialog& c = g_ui.confirm;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(c.text, sizeof c.text, format, ap);
    va_end(ap);
    c.type = type;
    c.value = value;
    g_ui.menu.selection[MENU_CONFIRM] = 1;  // "No"
    fe_push_menu(MENU_CONFIRM);
}

void fe_draw_toast() {
    if (!toast_shown()) return;
    const toast& t = g_ui.current_toast;
    SDL_Renderer* r = g_ui.renderer;
    const int W = g_ui.width, H = g_ui.height;
    const int size = fe_ui_px(22), line_h = fe_line_height(size);
    const toast_box b = toast_layout();
    int x = (W - b.w) / 2;
    // Over a menu page, in the room the page leaves for it between its rows
    // and its footer, so that it covers neither; elsewhere near the bottom.
    int y = (g_ui.menu.laid_out ? g_ui.menu.toast_bottom : H - fe_ui_px(40)) - b.h;
    // Over a dialog, below its box, or else above it, where the window has
    // room; the dialog's text stays readable.
    const menu_state& m = g_ui.menu;
    if (m.dialog_h > 0 && y < m.dialog_y + m.dialog_h && y + b.h > m.dialog_y && x < m.dialog_x + m.dialog_w &&
        x + b.w > m.dialog_x) {
        const int gap = fe_ui_px(8), under = m.dialog_y + m.dialog_h + gap, over = m.dialog_y - gap - b.h;
        if (under + b.h <= H)
            y = under;
        else if (over >= 0)
            y = over;
    }
    if (y < 0) y = 0;
    fe_fill_rounded_rect(r, x, y, b.w, b.h, g_ui.scale / 10, 0xE61A1210u);
    fe_fill_rect(r, x, y + b.h - fe_ui_px(3), b.w, fe_ui_px(3), fe_accent_color());
    if (b.lines == 1)
        fe_draw_text(r, t.text, W / 2, y + fe_ui_px(8), size, 0xFFF6F2F0u, FE_ALIGN_CENTER);
    else
        wrap_text(t.text, W / 2, y + fe_ui_px(8), b.room, size, line_h, 0xFFF6F2F0u, FE_ALIGN_CENTER, 0x7FFFFFFF);
}

void fe_message_page() {
    SDL_Renderer* r = g_ui.renderer;
    const int s = g_ui.scale;
    const int W = g_ui.width, H = g_ui.height;
    const message_box& box = g_ui.message;
    // 900%s x 380%s where the window and the text allow. A window narrower
    // than that gets a box as wide as it allows; a text longer than the box
    // holds makes it taller, up to the window's height, and only then is the
    // text drawn smaller, never below kSmallest pixels.
    const int kSmallest = 6;
    const int m = dialog_margin();
    int bw = fe_ui_px(900), bh = fe_ui_px(380);
    bw = std::min(bw, W - 2 * m);
    const int text_w = bw - fe_ui_px(72);
    const int chrome = fe_ui_px(84) + fe_ui_px(80);
    const int tallest = std::max(bh, H - 2 * m);
    const int base = s / 5;
    int size = base, step = fe_ui_px(28), blank = fe_ui_px(14);
    int text_h = message_lines(box.text, 0, 0, 0x7FFFFFFF, text_w, size, step, blank, false);
    while (chrome + text_h > tallest && size > kSmallest && base > 0) {
        size--;
        step = fe_ui_px(28) * size / base;
        if (step < fe_line_height(size)) step = fe_line_height(size);
        blank = step / 2;
        text_h = message_lines(box.text, 0, 0, 0x7FFFFFFF, text_w, size, step, blank, false);
    }
    bh = std::max(bh, std::min(chrome + text_h, tallest));
    int bx = (W - bw) / 2, by = (H - bh) / 2;
    fe_menu_dialog_box(bx, by, bw, bh);
    fe_fill_rect(r, 0, 0, W, H, 0xAA000000u);
    fe_fill_rounded_rect(r, bx, by, bw, bh, fe_ui_px(16), 0xFC261B18u);
    fe_fill_rect(r, bx, by, bw, s / 25, 0xFF5878ECu);
    char title[sizeof box.title];
    fe_fit_text_end(box.title, text_w, fe_ui_px(30), 4, title, sizeof title);
    fe_draw_text(r, title, bx + fe_ui_px(36), by + fe_ui_px(28), fe_ui_px(30), 0xFFFAF6F4u, FE_ALIGN_LEFT);
    message_lines(box.text, bx + fe_ui_px(36), by + fe_ui_px(84), by + bh - fe_ui_px(80), text_w, size, step, blank,
                  true);
    fe_draw_text(r, "Press Enter / A to continue", bx + bw - fe_ui_px(36), by + bh - fe_ui_px(52), fe_ui_px(18),
                 0xFFA0928Cu, FE_ALIGN_RIGHT);

    const menu_nav& nav = g_ui.nav;
    if (nav.activate || nav.back || nav.mouse_click) fe_pop_menu();
}

void fe_confirm_page() {
    SDL_Renderer* r = g_ui.renderer;
    const int s = g_ui.scale;
    const int W = g_ui.width, H = g_ui.height;
    const menu_nav& nav = g_ui.nav;
    int32_t& sel = g_ui.menu.selection[MENU_CONFIRM];
    uint32_t accent = fe_accent_color();

    // 760%s x 250%s where the window and the text allow: narrower in a
    // narrow window, taller for a text of more than three lines.
    const int m = dialog_margin();
    int bw = fe_ui_px(760), bh = fe_ui_px(250);
    bw = std::min(bw, W - 2 * m);
    const int text_w = bw - fe_ui_px(64), text_size = fe_ui_px(22), step = fe_ui_px(32);
    const int text_h = wrap_text(g_ui.confirm.text, 0, 0, text_w, text_size, step, 0, 0, 0x7FFFFFFF, false);
    bh = std::max(bh, std::min(fe_ui_px(140) + text_h, H - 2 * m));
    int bx = (W - bw) / 2, by = (H - bh) / 2;
    int btn_w = fe_ui_px(200), btn_h = fe_ui_px(56);
    int btn_y = by + bh - fe_ui_px(36) - btn_h;
    int yes_x = W / 2 - s / 5 - btn_w;
    int no_x = W / 2 + s / 5;
    bool on_yes = inside(nav.mouse_x, nav.mouse_y, yes_x, btn_y, btn_w, btn_h);
    bool on_no = inside(nav.mouse_x, nav.mouse_y, no_x, btn_y, btn_w, btn_h);

    if (nav.up || nav.left) sel = 0;
    if (nav.down || nav.right) sel = 1;
    if (nav.mouse_moved && on_yes) sel = 0;
    if (nav.mouse_moved && on_no) sel = 1;

    fe_menu_dialog_box(bx, by, bw, bh);
    fe_fill_rect(r, 0, 0, W, H, 0xA0000000u);
    fe_fill_rounded_rect(r, bx, by, bw, bh, fe_ui_px(16), 0xFC261B18u);
    fe_fill_rect(r, bx, by, bw, s / 25, accent);
    fe_draw_wrapped_text(g_ui.confirm.text, W / 2, by + fe_ui_px(40), text_w, text_size, step, 0xFFF0EAE8u,
                         FE_ALIGN_CENTER);
    const char* labels[2] = {"Yes", "No"};
    const int xs[2] = {yes_x, no_x};
    int label_size = fe_ui_px(24);
    for (int i = 0; i < 2; i++) {
        bool chosen = sel == i;
        fe_fill_rounded_rect(r, xs[i], btn_y, btn_w, btn_h, s / 10, chosen ? accent : 0xFF3E302Cu);
        fe_draw_text(r, labels[i], xs[i] + btn_w / 2, btn_y + (btn_h - fe_line_height(label_size)) / 2, label_size,
                     chosen ? 0xFF100C0Au : 0xFFE8E0DCu, FE_ALIGN_CENTER);
    }

    int choice = -1;
    if (nav.mouse_click && on_yes)
        choice = 0;
    else if (nav.mouse_click && on_no)
        choice = 1;
    else if (nav.activate)
        choice = sel == 0 ? 0 : 1;
    if (choice < 0 && !nav.back) return;
    fe_pop_menu();
    if (choice == 0) fe_confirm_action(g_ui.confirm.type, g_ui.confirm.value);
}

void fe_confirm_action(int type, int value) {
    const menu_hooks& h = g_ui.hooks;
    const frontend_settings& set = g_fe.settings;
    switch (type) {
    case CONFIRM_PLAY_MOVIE:
        if (h.play_latest_movie && h.play_latest_movie()) fe_close_menu();
        break;
    case CONFIRM_EXIT:
        if (h.request_quit) h.request_quit();
        break;
    case CONFIRM_MAIN_MENU:
        if (h.stop_game) h.stop_game(set.autosave_menu != 0);
        menu_only(MENU_MAIN);
        break;
    case CONFIRM_RESTART:
    case CONFIRM_NEW_GAME:
        if (h.start_game) h.start_game();
        fe_close_menu();
        break;
    case CONFIRM_LOAD_SLOT:
        if (h.load_slot && h.load_slot(value)) {
            if (value != 0) g_fe.quick_slot = value;
            fe_close_menu();
        }
        break;
    case CONFIRM_SAVE_SLOT:
        // A failed save leaves the Save State page open under its toast,
        // and the quick slot as it was.
        if (h.save_slot && h.save_slot(value)) {
            g_fe.quick_slot = value;
            if (h.scan_slots) h.scan_slots();
            fe_pop_menu();  // the Save State page
            if (fe_menu_top() == MENU_PAUSED) fe_close_menu();
        }
        break;
    case CONFIRM_RESET_SETTINGS:
        if (h.restore_settings) h.restore_settings();
        fe_show_toast("All settings restored");
        break;
    case CONFIRM_RESET_CONTROLS:
        if (h.restore_controls) h.restore_controls();
        fe_show_toast("Default controls restored");
        break;
    case CONFIRM_DELETE_SLOT: {
        // A file that is gone already is deleted; anything else that stays
        // (a folder with files in it, a read-only disk) is said, with why.
        char path[FE_PATH_MAX];
        const int err = h.slot_path && h.slot_path(value, path, sizeof path) ? fe_remove_file(path) : 0;
        if (err != 0 && err != ENOENT) {
            char why[200];
            fe_remove_failure_text(path, err, why, sizeof why);
            fe_show_toast("Slot %d could not be deleted: %s", value, why);
        }
        if (h.mark_slots_for_rescan) h.mark_slots_for_rescan();
        break;
    }
    case CONFIRM_SWITCH_ROM: {
        if (h.stop_game) h.stop_game(set.autosave_menu != 0);
        char path[FE_PATH_MAX];
        copy_text(path, sizeof path, h.pending_rom_path ? h.pending_rom_path() : "");
        if (h.load_rom && h.load_rom(path)) {
            if (h.save_settings) h.save_settings();
            fe_show_toast("ROM ready: %s", fe_path_basename(path));
            menu_only(MENU_MAIN);
        } else {
            const char* why = h.status_text ? h.status_text() : nullptr;
            fe_show_message("ROM not usable", "%s", why ? why : "");
        }
        break;
    }
    case CONFIRM_SWITCH_VERSION:
        if (h.stop_game) h.stop_game(set.autosave_menu != 0);
        if (h.switch_version) h.switch_version(value);
        menu_only(MENU_MAIN);
        g_ui.menu.selection[MENU_MAIN] = 0;
        g_ui.menu.scroll[MENU_MAIN] = 0;
        break;
    default:
        break;
    }
}

// ---- Page building ----

void fe_menu_begin(const char* title, const char* subtitle) {
    SDL_Renderer* r = g_ui.renderer;
    menu_state& m = g_ui.menu;
    const int s = g_ui.scale;
    const int W = g_ui.width, H = g_ui.height;
    m.screen = m.depth > 0 ? m.stack[m.depth - 1] : MENU_MAIN;

    double fade = fe_ui_ms_since(m.page_time) / 160.0;
    if (fade > 1.0) fade = 1.0;
    if (fade < 0.0) fade = 0.0;
    uint32_t A = (uint32_t)(fade * 255.0);

    int L = fe_ui_px(40), T = fe_ui_px(36);
    uint32_t crumb_color = with_alpha(0xAC9C96u, A);
    const char* name = g_fe.desc.name ? g_fe.desc.name : "";
    char crumb[320];
    if (g_fe.app)
        std::snprintf(crumb, sizeof crumb, "%s  \xC2\xB7  %s",
                      g_fe.app->product_title ? g_fe.app->product_title : "", name);
    else
        copy_text(crumb, sizeof crumb, name);
    fe_draw_text(r, crumb, L, T, fe_ui_px(22), crumb_color, FE_ALIGN_LEFT);
    fe_draw_text(r, title, L, T + fe_ui_px(30), fe_ui_px(44), with_alpha(0xFAF6F4u, A), FE_ALIGN_LEFT);
    fe_fill_rect(r, L, T + fe_ui_px(86), fe_ui_px(64), s / 25, with_alpha(fe_accent_color(), A));
    if (subtitle && subtitle[0]) {
        // Below the reach of the title's descenders; a subtitle wider than
        // the window shrinks down to 15%s, then is cut.
        const int x = L + fe_ui_px(80), room = W - L - x;
        int size = fe_ui_px(18);
        while (fe_text_width(subtitle, size) > room && size > fe_ui_px(15)) size--;
        char fitted[FE_PATH_MAX + 8];
        fit_line(subtitle, room, size, fitted, sizeof fitted);
        fe_draw_text(r, fitted, x, T + fe_ui_px(84), size, crumb_color, FE_ALIGN_LEFT);
    }

    m.rows_x = rows_left();
    m.rows_w = rows_width();
    m.row_h = fe_ui_px(48);
    m.rows_top = T + fe_ui_px(110);
    // The page's content ends above the footer's description lines and,
    // while one shows, the toast, which sits right above the footer; the
    // rows end above the room the page keeps below them.
    const int footer = m.footer_room[m.screen];
    m.toast_bottom = H - fe_ui_px(70) - footer;
    m.page_h = H - footer - (toast_shown() ? toast_layout().h + fe_ui_px(8) : 0);
    m.laid_out = 1;
    m.footer_need = 0;
    // At least three rows show; one, where the page keeps room below them.
    const int least = m.below > 0 ? 1 : 3;
    m.rows_bottom = m.page_h - fe_ui_px(70) - (m.below > 0 ? m.below + fe_ui_px(8) : 0);
    m.below = 0;
    int fit = m.row_h > 0 ? (m.rows_bottom - m.rows_top) / m.row_h : 0;
    m.visible_rows = std::max(fit, least);
    m.row_count = 0;
    m.description[0] = 0;
}

int fe_menu_row(const char* label, const char* value, int enabled, int* change, const char* description) {
    SDL_Renderer* r = g_ui.renderer;
    menu_state& m = g_ui.menu;
    const menu_nav& nav = g_ui.nav;
    const int s = g_ui.scale;
    int k = m.row_count++;
    if (change) *change = 0;
    if (description && description[0]) m.footer_need = std::max(m.footer_need, footer_text_height(description));
    int scroll = m.scroll[m.screen];
    menu_row_record* rec = k < MENU_ROW_RECORDS ? &m.rows[k] : nullptr;
    if (rec) {
        copy_text(rec->label, sizeof rec->label, label ? label : "");
        rec->enabled = enabled;
        rec->visible = 0;
    }
    if (k < scroll || k >= scroll + m.visible_rows) return 0;
    if (!label) label = "";

    int y = (k - scroll) * m.row_h + m.rows_top;
    int hh = m.row_h - fe_ui_px(6);
    if (rec) {
        rec->visible = 1;
        rec->x = m.rows_x;
        rec->y = y;
        rec->w = m.rows_w;
        rec->h = hh;
    }
    bool hovered = inside(nav.mouse_x, nav.mouse_y, m.rows_x, y, m.rows_w, hh);
    if (hovered && nav.mouse_moved) m.selection[m.screen] = k;
    bool selected = m.selection[m.screen] == k;
    uint32_t accent = fe_accent_color();

    if (selected) {
        if (m.glide_y < 0.0f) m.glide_y = (float)y;
        m.glide_y += ((float)y - m.glide_y) * 0.35f;
        int top = (int)(m.glide_y + 0.5f);
        uint32_t tint = 0xEB000000u | ((((accent >> 16) & 0xFF) / 5 + 0x1E) << 16) |
                        ((((accent >> 8) & 0xFF) / 5 + 0x16) << 8) | ((accent & 0xFF) / 5 + 0x14);
        fe_fill_rounded_rect(r, m.rows_x - fe_ui_px(12), top, m.rows_w + fe_ui_px(12), hh, fe_ui_px(8), tint);
        fe_fill_rect(r, m.rows_x - fe_ui_px(12), top + fe_ui_px(8), s / 25, hh - fe_ui_px(16), accent);
        if (description) copy_text(m.description, sizeof m.description, description);
    }

    uint32_t label_color = !enabled ? 0xFF706460u : selected ? 0xFFFFFFFFu : 0xFFDCD2CEu;
    int label_size = fe_ui_px(24);
    int label_room = m.rows_w - fe_ui_px(16);
    if (value && value[0]) {
        char shown[FE_PATH_MAX + 16];
        if (selected && enabled && change)
            std::snprintf(shown, sizeof shown, "<  %s  >", value);
        else
            copy_text(shown, sizeof shown, value);
        int label_w = fe_text_width(label, label_size);
        int cap = m.rows_w * 45 / 100;
        int room = m.rows_w - (label_w < cap ? label_w : cap) - fe_ui_px(48);
        char fitted[sizeof shown];
        int value_size = fe_ui_px(22);
        int value_w = fe_fit_text_end(shown, room, value_size, 4, fitted, sizeof fitted);
        uint32_t value_color = !enabled ? 0xFF706460u : selected ? accent : 0xFFB6A6A0u;
        fe_draw_text(r, fitted, m.rows_x + m.rows_w - fe_ui_px(16), y + (hh - fe_line_height(label_size)) / 2,
                     value_size, value_color, FE_ALIGN_RIGHT);
        label_room -= fe_ui_px(32) + value_w;
    }

    int size = label_size;
    int label_w = fe_text_width(label, size);
    while (label_w > label_room && size > fe_ui_px(17)) label_w = fe_text_width(label, --size);
    char fitted_label[512];
    fe_fit_text_end(label, label_room, size, 3, fitted_label, sizeof fitted_label);
    fe_draw_text(r, fitted_label, m.rows_x + fe_ui_px(8), y + (hh - fe_line_height(size)) / 2, size, label_color,
                 FE_ALIGN_LEFT);

    if (!selected || !enabled || !screen_is_top(m.screen)) return 0;
    if (change) {
        if (nav.left) *change = -1;
        if (nav.right) *change = 1;
    }
    return nav.activate || (hovered && nav.mouse_click) ? 1 : 0;
}

void fe_menu_end() {
    SDL_Renderer* r = g_ui.renderer;
    menu_state& m = g_ui.menu;
    const menu_nav& nav = g_ui.nav;
    const int s = g_ui.scale;
    const int W = g_ui.width, H = g_ui.height;
    int n = m.row_count;
    if (n == 0) {
        // No rows, so no footer: the toast sits 40%s above the bottom and
        // the page's content reaches down to it.
        const int gain = H - fe_ui_px(40) - m.toast_bottom;
        m.toast_bottom += gain;
        m.page_h += gain;
        m.rows_bottom += gain;
    }
    if (n == 0 || !screen_is_top(m.screen)) return;

    int sel = m.selection[m.screen] - nav.wheel;
    if (nav.up) sel--;
    if (nav.down) sel++;
    if (nav.page_up) sel -= m.visible_rows;
    if (nav.page_down) sel += m.visible_rows;
    if (sel < 0) sel = nav.up && !nav.page_up ? n - 1 : 0;
    if (sel >= n) sel = nav.down && !nav.page_down ? 0 : n - 1;
    int scroll = m.scroll[m.screen];
    if (sel < scroll) scroll = sel;
    if (sel >= scroll + m.visible_rows) scroll = sel - m.visible_rows + 1;
    if (scroll > n - m.visible_rows) scroll = n - m.visible_rows > 0 ? n - m.visible_rows : 0;
    m.selection[m.screen] = sel;
    m.scroll[m.screen] = scroll;

    uint32_t accent = fe_accent_color();
    if (n > m.visible_rows) {
        int x = m.rows_x + m.rows_w + fe_ui_px(8);
        int span = m.rows_bottom - m.rows_top;
        fe_fill_rect(r, x, m.rows_top, fe_ui_px(3), span, 0xFF382C28u);
        fe_fill_rect(r, x, m.rows_top + scroll * span / n, fe_ui_px(3), m.visible_rows * span / n, accent);
    }

    // The footer: the key hint on its bottom line, the selected row's
    // description beside it or on the lines above it that this frame's
    // layout left room for.
    const int reserved = m.footer_room[m.screen];
    m.footer_room[m.screen] = m.footer_need;
    int F = H - fe_ui_px(52);
    fe_fill_rect(r, 0, F - s / 10 - reserved, W, 1, 0xFF382C28u);
    fe_draw_text(r, kFooterHint, W - fe_ui_px(40), F, fe_ui_px(18), 0xFF82746Eu, FE_ALIGN_RIGHT);

    if (!m.description[0]) return;
    const footer_text f = footer_layout(m.description);
    const int step = fe_line_height(f.size);
    if (f.lines == 0)
        fe_draw_text(r, m.description, fe_ui_px(40), F, f.size, 0xFFBEB0AAu, FE_ALIGN_LEFT);
    else if (f.lines * step <= reserved)  // else from the next frame on, which makes room for it
        wrap_text(m.description, fe_ui_px(40), F - f.lines * step, W - fe_ui_px(80), f.size, step, 0xFFBEB0AAu,
                  FE_ALIGN_LEFT, 0x7FFFFFFF);
}

int fe_menu_side_x() { return rows_left() + rows_width() + fe_ui_px(24); }

void fe_menu_keep_below(int height) { g_ui.menu.below = std::max(0, height); }

int fe_menu_below_y() {
    const menu_state& m = g_ui.menu;
    return std::max(m.rows_bottom, m.rows_top + m.visible_rows * m.row_h) + fe_ui_px(8);
}

void fe_menu_dialog_box(int x, int y, int w, int h) {
    menu_state& m = g_ui.menu;
    m.dialog_x = x;
    m.dialog_y = y;
    m.dialog_w = w;
    m.dialog_h = h;
}

int fe_draw_wrapped_text(const char* text, int x, int y, int max_width, int size, int line_step, uint32_t color,
                         int align) {
    return wrap_text(text, x, y, max_width, size, line_step, color, align, 0x7FFFFFFF);
}

int fe_wrapped_text_height(const char* text, int max_width, int size, int line_step) {
    return wrap_text(text, 0, 0, max_width, size, line_step, 0, 0, 0x7FFFFFFF, false);
}

void fe_binding_name(int value, char out[48]) {
    static const char* const kButtons[21] = {"A",      "B",       "X",       "Y",       "Back",    "Guide",  "Start",
                                             "L3",     "R3",      "LB",      "RB",      "D-Up",    "D-Down", "D-Left",
                                             "D-Right", "Misc",   "Paddle1", "Paddle2", "Paddle3", "Paddle4", "Touchpad"};
    if (value < 0) {
        std::snprintf(out, 48, "-");
    } else if (value <= 20) {
        std::snprintf(out, 48, "%s", kButtons[value]);
    } else if (value < 100) {
        std::snprintf(out, 48, "Button %d", value);
    } else {
        int index = (value - 100) / 2;
        const char* axis = index < SDL_CONTROLLER_AXIS_MAX
                               ? SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)index)
                               : nullptr;
        std::snprintf(out, 48, "%s%s", axis ? axis : "axis", (value & 1) ? "+" : "-");
    }
}
