// The built-in font: the generated atlas's layout, UTF-8 decoding, widths,
// line heights, drawing on the software renderer, and fitting text into room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/compress.h"
#include "frontend/ui/font.h"
#include "tests/frontend/ui_canvas.h"

namespace {

using ui_test::canvas;

// Glyph index to code point: indices 0 to 94 are code points 32 to 126, and index 95 onward starts
// at 160 (95 + 65), matching the CodePointMapping cases 160 → 95 and 255 → 190.
int code_point_of(int index) { return index < 95 ? index + 32 : index + 65; }

std::vector<uint8_t> inflate_atlas() {
    // The buffer is one byte per atlas pixel plus 16 spare bytes of capacity.
    std::vector<uint8_t> out((size_t)FE_FONT_ATLAS_WIDTH * FE_FONT_ATLAS_HEIGHT + 16);
    // size goes in as the buffer's capacity and comes back as the decoded length, which the next
    // test checks against the exact image size.
    size_t size = out.size();
    bool ok = orb_uncompress(out.data(), &size, fe_font_atlas_stream, fe_font_atlas_stream_size);
    EXPECT_TRUE(ok);
    // On failure the result is emptied, so callers can test empty() or the size rather than read a
    // half-filled image.
    out.resize(ok ? size : 0);
    return out;
}

TEST(UiFont, AtlasLayout) {
    // Counting starts at 1 because glyph 0 opens the first row and only a row change adds to it.
    int rows = 1;
    for (int i = 0; i < FE_FONT_GLYPH_COUNT; i++) {
        const glyph& g = fe_font_glyphs[i];
        int cp = code_point_of(i);
        SCOPED_TRACE("code point " + std::to_string(cp));
        EXPECT_EQ(g.h, 58);
        EXPECT_EQ(g.y_offset, 0);
        EXPECT_EQ(g.y % 58, 0);
        // Rows are 58 high, so y at most 290 means row tops 0, 58, …, 290: six rows, as checked
        // after the loop.
        EXPECT_LE(g.y, 290);
        EXPECT_LE(g.x + g.w, 1024);
        // Packed side by side; a new row only when the cell would not fit.
        if (i == 0) {
            EXPECT_EQ(g.x, 0);
            EXPECT_EQ(g.y, 0);
        } else {
            const glyph& p = fe_font_glyphs[i - 1];
            if (g.y == p.y) {
                EXPECT_EQ(g.x, p.x + p.w);
            } else {
                rows++;
                EXPECT_EQ(g.y, p.y + 58);
                EXPECT_EQ(g.x, 0);
                // A new row is started only when the previous glyph's right edge plus this glyph's
                // width would pass the 1024-pixel atlas width.
                EXPECT_GT(p.x + p.w + g.w, 1024);
            }
        }
        // Cells: trunc(advance + 4.5) wide with the pen 2 pixels in, moved
        // or widened only for overhanging ink.
        if (cp == 173) {
            EXPECT_EQ(g.advance, 0.0f);
            EXPECT_EQ(g.w, 5);
            continue;
        }
        EXPECT_GT(g.advance, 0.0f);
        EXPECT_LE(g.x_offset, -2);
        EXPECT_GE(g.x_offset, -6);
        // The usual cell width is the advance plus the 2-pixel margin on each side, rounded: an
        // advance of 31.6 gives (int)36.1 = 36.
        int normal = (int)(g.advance + 4.0f + 0.5f);
        // An x_offset of exactly -2 means the pen sits at the usual 2 pixels in, so the cell may
        // only be widened, never narrowed.
        if (g.x_offset == -2) {
            EXPECT_GE(g.w, normal);
        }
        // The cell's right edge, measured from the pen, reaches at least the advance plus 2,
        // whatever the offset.
        EXPECT_GE(g.x_offset + g.w, normal - 2);
    }
    EXPECT_EQ(rows, 6);
    // Most glyphs have the plain cell.
    int plain = 0;
    for (int i = 0; i < FE_FONT_GLYPH_COUNT; i++) {
        const glyph& g = fe_font_glyphs[i];
        // The same plain-cell test as above with 4 + 0.5 folded into 4.5.
        plain += g.x_offset == -2 && g.w == (int)(g.advance + 4.5f);
    }
    EXPECT_GE(plain, 175);
}

TEST(UiFont, AtlasInflatesToTheImageWithInkInsideEachCell) {
    std::vector<uint8_t> img = inflate_atlas();
    // 1024 columns times six rows of 58 pixels is 1024 × 348 = 356352 bytes.
    ASSERT_EQ(img.size(), 356352u);
    // owner marks every pixel that lies in some glyph's cell, so the final loop can require the
    // rest of the atlas to be blank.
    std::vector<uint8_t> owner(img.size(), 0);
    for (int i = 0; i < FE_FONT_GLYPH_COUNT; i++) {
        const glyph& g = fe_font_glyphs[i];
        int cp = code_point_of(i);
        int ink = 0;
        for (int y = g.y; y < g.y + g.h; y++)
            for (int x = g.x; x < g.x + g.w; x++) {
                owner[(size_t)y * 1024 + x] = 1;
                ink += img[(size_t)y * 1024 + x] != 0;
            }
        // A blank column on both sides keeps linear filtering from taking
        // in a neighbour's ink.
        for (int y = g.y; y < g.y + g.h; y++) {
            EXPECT_EQ(img[(size_t)y * 1024 + g.x], 0) << "code point " << cp;
            EXPECT_EQ(img[(size_t)y * 1024 + g.x + g.w - 1], 0) << "code point " << cp;
        }
        // Code points 32, 160 and 173, the space, no-break space and soft hyphen, must have no
        // ink; every other glyph needs more than 10 inked pixels.
        if (cp == 32 || cp == 160 || cp == 173) {
            EXPECT_EQ(ink, 0) << cp;
        } else {
            EXPECT_GT(ink, 10) << cp;
        }
    }
    for (size_t i = 0; i < img.size(); i++)
        if (!owner[i]) {
            ASSERT_EQ(img[i], 0) << "ink outside every cell at " << i;
        }
}

TEST(UiFont, CodePointMapping) {
    struct {
        uint32_t cp;
        int index;
    } cases[] = {{32, 0},  {65, 33},  {126, 94},  {127, 31},    {159, 31},     {160, 95},  {233, 168},
                 {255, 190}, {256, 31}, {0x2014, 31}, {0xFFFD, 31}, {0x1F600, 31}, {0, 31},    {31, 31}};
    for (const auto& c : cases) EXPECT_EQ(fe_glyph_index(c.cp), c.index) << c.cp;
    // Index 31 is '?' (63 - 32), the glyph every unmapped case above expects.
    EXPECT_EQ(FE_FONT_FALLBACK_GLYPH, '?' - 32);
}

std::vector<uint32_t> decode(const char* text) {
    std::vector<uint32_t> out;
    // The loop stops when fe_utf8_next returns 0, which for these texts means the terminator, so
    // decoding never reads past the string.
    for (uint32_t cp; (cp = fe_utf8_next(&text)) != 0;) out.push_back(cp);
    return out;
}

TEST(UiFont, Utf8Decoding) {
    const uint32_t R = FE_UTF8_REPLACEMENT;
    struct {
        const char* text;
        std::vector<uint32_t> cps;
    } cases[] = {
        {"Ab", {'A', 'b'}},
        {"\xC3\xA9", {0xE9}},                      // é, two bytes
        {"\xE9", {R}},                             // Latin-1 é, not UTF-8
        {"\xE9t\xE9", {R, 't', R}},                // resumes at the offending byte
        {"\xE2\x80\x94", {0x2014}},                // em dash
        {"\xF0\x9F\x98\x80!", {0x1F600, '!'}},     // four bytes
        {"\x80z", {R, 'z'}},                       // stray continuation byte
        {"\xBF\xBF", {R, R}},
        {"\xC3" "A", {R, 'A'}},                    // missing continuation
        {"\xE2\x82", {R}},                         // cut short by the end
        {"\xE2\x82" "x", {R, 'x'}},
        {"\xC0\xAF", {'/'}},                       // overlong: not rejected
        {"\xED\xA0\x80", {0xD800}},                // surrogate: not rejected
        {"\xF8\x88\x80\x80", {0x8000}},            // lead 0xF8: 3 payload bits
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.text), c.cps) << c.text;
}

TEST(UiFont, WidthsAndLineHeights) {
    float a = fe_font_glyphs['A' - 32].advance;
    // Size 44 is the atlas's own size, so a glyph's width is its advance rounded; at 22 it is half
    // the advance, rounded.
    EXPECT_EQ(fe_text_width("A", 44), (int)(a + 0.5f));
    EXPECT_EQ(fe_text_width("A", 22), (int)(a / 2 + 0.5f));
    EXPECT_EQ(fe_text_width("A", 44), 32);
    EXPECT_EQ(fe_text_width("A", 22), 16);
    float sum = 0;
    for (const char* p = "Hello, world"; *p; p++) sum += fe_font_glyphs[*p - 32].advance;
    // The advances are summed before scaling by size / 44 and rounding once, not rounded per
    // glyph.
    EXPECT_EQ(fe_text_width("Hello, world", 30), (int)(sum * (30.0f / 44.0f) + 0.5f));
    EXPECT_EQ(fe_text_width("", 44), 0);
    EXPECT_EQ(fe_text_width(nullptr, 44), 0);
    // Anything without a glyph measures as "?".
    EXPECT_EQ(fe_text_width("\xE9", 44), fe_text_width("?", 44));
    EXPECT_EQ(fe_text_width("\xE2\x80\x94", 44), fe_text_width("?", 44));
    // 'é' is code point 233, glyph index 233 - 65 = 168.
    EXPECT_EQ(fe_text_width("\xC3\xA9", 44), (int)(fe_font_glyphs[233 - 65].advance + 0.5f));
    EXPECT_EQ(fe_text_width("\xC2\xAD", 44), 0);  // soft hyphen

    // Line height scales the 58-pixel cell by size / 44 and rounds: 18 gives 58 × 18 / 44 ≈ 23.7,
    // which rounds to 24.
    EXPECT_EQ(fe_line_height(22), 29);
    EXPECT_EQ(fe_line_height(44), 58);
    EXPECT_EQ(fe_line_height(88), 116);
    EXPECT_EQ(fe_line_height(18), 24);
}

// The font texture on a canvas's renderer, destroyed before the canvas.
struct font_on {
    // ok is false when the canvas failed or the atlas could not be made on its renderer; the
    // destructor frees the atlas either way.
    explicit font_on(canvas& c) : ok(c.ok() && fe_init_font_atlas(c.renderer())) {}
    ~font_on() { fe_free_font_atlas(); }
    bool ok;
};

class UiFontDraw : public ::testing::Test {
protected:
    canvas c{900, 200};
};

TEST_F(UiFontDraw, GlyphAtBaseSizeIsTheAtlasCell) {
    std::vector<uint8_t> img = inflate_atlas();
    ASSERT_FALSE(img.empty());
    // White on black at 44 pixels: each pixel shows the cell's coverage,
    // the cell placed x_offset from the pen.
    const char* texts[] = {"A", "j", "\xC3\xA9", "\xC3\x8E", "?"};
    for (const char* t : texts) {
        canvas k(200, 100);
        font_on font(k);
        ASSERT_TRUE(font.ok);
        // fe_draw_text returns the width it advanced, which must equal fe_text_width's measure.
        EXPECT_EQ(fe_draw_text(k.renderer(), t, 100, 20, 44, 0xFFFFFFFFu, FE_ALIGN_LEFT), fe_text_width(t, 44));
        const char* p = t;
        // The first code point is decoded the same way fe_draw_text does, so multi-byte texts are
        // checked against the right cell.
        const glyph& g = fe_font_glyphs[fe_glyph_index(fe_utf8_next(&p))];
        // The cell starts x_offset from the pen: an offset of -2 puts it at x = 98 for a pen at
        // 100.
        int x0 = 100 + g.x_offset;
        int worst = 0, ink = 0;
        for (int y = 0; y < 100; y++)
            for (int x = 0; x < 200; x++) {
                bool in_cell = x >= x0 && x < x0 + g.w && y >= 20 && y < 20 + g.h;
                // Inside the cell the expected brightness is the atlas coverage at the same
                // position within the cell; outside it is black.
                int want = in_cell ? img[(size_t)(g.y + y - 20) * 1024 + g.x + x - x0] : 0;
                int got = k.red(x, y);
                worst = std::max(worst, std::abs(want - got));
                ink += got > 0;
            }
        EXPECT_LE(worst, 2) << t;
        EXPECT_GT(ink, 50) << t;
    }
}

TEST_F(UiFontDraw, DrawnWidthMatchesMeasuredWidth) {
    const char* texts[] = {"Main Menu", "Hello, world", "Caf\xC3\xA9 cr\xC3\xA8me", "MMMM", "Resume 1234567890",
                           "Enter/A  Select     Esc/B  Back"};
    for (const char* t : texts) {
        for (int size : {15, 17, 22, 30, 44, 61, 88}) {
            int w = fe_text_width(t, size);
            // The canvas is w + 40 wide, so a text ending at w + 20 has a 20-pixel margin on both
            // sides.
            int right = w + 20;  // right-aligned here: the text starts at right - w
            canvas k(w + 40, fe_line_height(size) + 10);
            font_on font(k);
            ASSERT_TRUE(font.ok);
            EXPECT_EQ(fe_draw_text(k.renderer(), t, right, 5, size, 0xFFFFFFFFu, FE_ALIGN_RIGHT), w);
            int l, top, r, b;
            ASSERT_TRUE(k.ink_bounds(0xFF000000u, &l, &top, &r, &b));
            SCOPED_TRACE(std::string(t) + " at " + std::to_string(size));
            // Ink may start or end short of the measured box by the side bearings: at least 3
            // pixels, and size / 6 from size 18 up (14 at 88).
            int slack = std::max(3, size / 6);  // side bearings
            // The ink may reach one pixel beyond the measured box on either side.
            EXPECT_GE(l, right - w - 1);
            EXPECT_LE(l, right - w + slack);
            EXPECT_LE(r, right + 1);
            EXPECT_GE(r, right - slack);
            EXPECT_GE(top, 5);
            EXPECT_LT(b, 5 + fe_line_height(size));
        }
    }
}

TEST_F(UiFontDraw, AlignmentAndColour) {
    int w = fe_text_width("Yes", 24);
    canvas left(300, 60), centre(300, 60);
    {
        font_on font(left);
        ASSERT_TRUE(font.ok);
        fe_draw_text(left.renderer(), "Yes", 150 - w / 2, 10, 24, 0xFF3080F0u, FE_ALIGN_LEFT);
    }
    {
        font_on font(centre);
        ASSERT_TRUE(font.ok);
        fe_draw_text(centre.renderer(), "Yes", 150, 10, 24, 0xFF3080F0u, FE_ALIGN_CENTER);
    }
    uint32_t brightest = 0;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 300; x++) {
            // Pixel-for-pixel equality shows that centred text starts at x - w / 2 with integer
            // division.
            ASSERT_EQ(left.at(x, y), centre.at(x, y));
            uint32_t p = centre.at(x, y);
            // The brightest pixel is picked by its red byte, the largest channel of the text
            // colour.
            if ((p & 0xFF) > (brightest & 0xFF)) brightest = p;
        }
    // Colour modulation: fully inked pixels take the colour (red F0, green 80, blue 30).
    EXPECT_NEAR((int)(brightest & 0xFF), 0xF0, 2);
    EXPECT_NEAR((int)((brightest >> 8) & 0xFF), 0x80, 2);
    EXPECT_NEAR((int)((brightest >> 16) & 0xFF), 0x30, 2);
}

TEST_F(UiFontDraw, UnknownCodePointsDrawTheQuestionMark) {
    canvas q(200, 80), bad(200, 80), dash(200, 80);
    const char* texts[3] = {"a?b", "a\xE9" "b", "a\xE2\x80\x94" "b"};
    canvas* targets[3] = {&q, &bad, &dash};
    for (int i = 0; i < 3; i++) {
        font_on font(*targets[i]);
        ASSERT_TRUE(font.ok);
        // The alignment argument 0 draws the same as the left-aligned calls elsewhere, starting at
        // the given x.
        fe_draw_text(targets[i]->renderer(), texts[i], 10, 5, 44, 0xFFFFFFFFu, 0);
    }
    int inked = 0;
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 200; x++) {
            ASSERT_EQ(q.at(x, y), bad.at(x, y));
            ASSERT_EQ(q.at(x, y), dash.at(x, y));
            inked += q.at(x, y) != 0xFF000000u;
        }
    EXPECT_GT(inked, 100);
}

TEST(UiFontNoTexture, DrawingWithoutAtlasDoesNothingButMeasuringWorks) {
    canvas c(200, 60);
    // The atlas is created and freed at once, so the drawing below runs with no texture.
    ASSERT_TRUE(fe_init_font_atlas(c.renderer()));
    fe_free_font_atlas();
    // Without the atlas, drawing returns 0 and leaves the canvas black, while measuring still uses
    // the glyph table.
    EXPECT_EQ(fe_draw_text(c.renderer(), "Hello", 10, 10, 30, 0xFFFFFFFFu, 0), 0);
    int l, t, r, b;
    EXPECT_FALSE(c.ink_bounds(0xFF000000u, &l, &t, &r, &b));
    EXPECT_GT(fe_text_width("Hello", 30), 0);
}

// The fitting rule written out naively: drop the last character and show
// the last three as "..." while too wide and longer than `min_chars`.
std::vector<std::string> chars_of(const std::string& s) {
    // The text is split into the byte runs fe_utf8_next consumes, so an invalid byte becomes its
    // own piece just as the decoder sees it.
    std::vector<std::string> out;
    const char* p = s.c_str();
    while (*p) {
        const char* start = p;
        fe_utf8_next(&p);
        out.emplace_back(start, p);
    }
    return out;
}

// Each pass drops one character and overwrites the last three with dots: "abcdefgh" with min_chars
// 4 shrinks to "abcd..." and so on down to "a...". min_chars is at least 3 in every call, so
// v.size() - 3 cannot wrap.
std::string naive_fit_end(const std::string& text, int room, int size, int min_chars) {
    std::vector<std::string> v = chars_of(text);
    auto join = [&]() {
        std::string s;
        for (auto& c : v) s += c;
        return s;
    };
    while (fe_text_width(join().c_str(), size) > room && (int)v.size() > min_chars) {
        v.pop_back();
        for (size_t i = v.size() - 3; i < v.size(); i++) v[i] = ".";
    }
    return join();
}

std::string naive_fit_start(const std::string& text, int room, int size) {
    std::vector<std::string> v = chars_of(text);
    // Text that already fits is returned unchanged, without dots.
    if (fe_text_width(text.c_str(), size) <= room) return text;
    for (size_t d = 0; d < v.size(); d++) {
        std::string s = "...";
        for (size_t i = d; i < v.size(); i++) s += v[i];
        // d leading characters are replaced by "..."; the last candidate, "..." and the final
        // character, is returned even if it is still too wide.
        if (fe_text_width(s.c_str(), size) <= room || d + 1 == v.size()) return s;
    }
    return text;
}

TEST(UiFontFit, CutFromTheEndMatchesTheRule) {
    const char* texts[] = {"Slot 3 - 2026-12-14 10:41", "/home/player/roms/korvane/orbrenn-v2.zip",
                           "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65", "abcd", "abcde", "W"};
    char out[512];
    for (const char* t : texts)
        for (int min_chars : {3, 4})
            for (int room = 0; room <= 420; room += 7) {
                // Every room from 0 to 420 in steps of 7 is compared with the naive rule, for both
                // limits.
                int w = fe_fit_text_end(t, room, 22, min_chars, out, sizeof out);
                std::string want = naive_fit_end(t, room, 22, min_chars);
                ASSERT_EQ(std::string(out), want) << t << " room " << room;
                // The returned width must equal the measured width of the written text.
                ASSERT_EQ(w, fe_text_width(out, 22));
            }
    // Never below one character and the dots; four characters are never cut.
    EXPECT_EQ(fe_fit_text_end("abcdefgh", 1, 22, 4, out, sizeof out), fe_text_width("a...", 22));
    EXPECT_STREQ(out, "a...");
    fe_fit_text_end("abcd", 1, 22, 4, out, sizeof out);
    EXPECT_STREQ(out, "abcd");
    fe_fit_text_end("abcdefgh", 1, 22, 3, out, sizeof out);
    EXPECT_STREQ(out, "...");
}

TEST(UiFontFit, CutFromTheStartKeepsTheEndOfAPath) {
    const std::string path = "/home/player/Downloads/arcade/sets/korvane-orbrenn/orbrenn-v2.zip";
    char out[512];
    for (int room = 0; room <= 700; room += 11) {
        int w = fe_fit_text_start(path.c_str(), room, 19, out, sizeof out);
        ASSERT_EQ(std::string(out), naive_fit_start(path, room, 19)) << room;
        ASSERT_EQ(w, fe_text_width(out, 19));
    }
    fe_fit_text_start(path.c_str(), 200, 19, out, sizeof out);
    EXPECT_EQ(std::string(out).substr(0, 3), "...");
    EXPECT_NE(std::string(out).find("orbrenn-v2.zip"), std::string::npos);
    EXPECT_LE(fe_text_width(out, 19), 200);
    // A multi-byte character is dropped whole.
    fe_fit_text_start("/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", fe_text_width("...\xC3\xA9\xC3\xA9", 30), 30,
                      out, sizeof out);
    EXPECT_STREQ(out, "...\xC3\xA9\xC3\xA9");
}

}  // namespace
