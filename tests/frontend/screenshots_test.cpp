// Screenshots: the picture turned as the screen shows it, in the game's own
// colours, written as PNG files that zlib decodes; two shots of the same
// second and frame keep both files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "frontend/datadir.h"
#include "frontend/files.h"
#include "frontend/screenshots.h"
#include "frontend/state.h"
#include "frontend/ui/menu.h"
#include "frontend/video.h"
#include "tests/frontend/support/fake_game.h"
#include "tests/frontend/support/test_game.h"
#include "tests/support/fixture.h"

using namespace fe_test;

namespace {

struct png_image {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgb[((size_t)y * w + x) * 3];
        return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
    }
};

// Decodes an 8-bit RGB PNG with unfiltered rows, checking every chunk's CRC.
bool decode_png(const std::vector<uint8_t>& d, png_image* out) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (d.size() < 8 || std::memcmp(d.data(), sig, 8) != 0) return false;
    auto be32 = [&](size_t i) { return (uint32_t)d[i] << 24 | (uint32_t)d[i + 1] << 16 | d[i + 2] << 8 | d[i + 3]; };
    std::vector<uint8_t> idat;
    bool end = false;
    for (size_t i = 8; i + 12 <= d.size() && !end;) {
        uint32_t n = be32(i);
        if (i + 12 + n > d.size()) return false;
        if ((uint32_t)crc32(0, &d[i + 4], n + 4) != be32(i + 8 + n)) return false;
        std::string type((const char*)&d[i + 4], 4);
        if (type == "IHDR") {
            out->w = be32(i + 8);
            out->h = be32(i + 12);
            if (d[i + 16] != 8 || d[i + 17] != 2) return false;
        } else if (type == "IDAT") {
            idat.insert(idat.end(), d.begin() + (long)i + 8, d.begin() + (long)(i + 8 + n));
        } else if (type == "IEND") {
            end = true;
        }
        i += 12 + n;
    }
    uLongf size = (uLongf)out->h * (1 + 3 * out->w);
    std::vector<uint8_t> raw(size);
    if (!end || uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK) return false;
    out->rgb.clear();
    for (uint32_t y = 0; y < out->h; y++) {
        const uint8_t* row = &raw[(size_t)y * (1 + 3 * out->w)];
        if (row[0] != 0) return false;
        out->rgb.insert(out->rgb.end(), row + 1, row + 1 + 3 * out->w);
    }
    return true;
}

class Screenshots : public ::testing::Test {
protected:
    void SetUp() override {
        setup_test_state(TEST_GAME_FULL);
        std::snprintf(g_fe.data_dir, sizeof g_fe.data_dir, "%s", dir.path().c_str());
        fe_prepare_data_dir();
        g_test_game.frames = 33;
        g_test_game.input_word = 3;
        fe_fetch_frame();
        g_fe.frame_counter = 2007;
    }
    void TearDown() override { teardown_test_state(); }
    // The shot just taken, by the toast's file name.
    std::string taken() {
        std::string toast = g_ui.current_toast.text;
        const std::string saved = "Screenshot saved: ";
        EXPECT_EQ(toast.rfind(saved, 0), 0u) << toast;
        return toast.substr(saved.size());
    }
    orb_test::temp_dir dir;
};

TEST_F(Screenshots, TurnedAsOnTheScreen) {
    const int w = TEST_GAME_WIDTH, h = TEST_GAME_HEIGHT;
    for (int r = 0; r < 4; r++) {
        SCOPED_TRACE(r);
        g_fe.settings.rotation = r;
        fe_take_screenshot();
        std::string name = taken();
        EXPECT_EQ(name.rfind("test-shot-", 0), 0u);
        EXPECT_EQ(name.substr(name.size() - 8), "-007.png");
        png_image png;
        const std::string path = std::string(g_fe.screenshots_dir) + "/" + name;
        ASSERT_TRUE(decode_png(orb_test::read_file(path), &png));
        std::remove(path.c_str());
        ASSERT_EQ(png.w, (uint32_t)((r & 1) ? h : w));
        ASSERT_EQ(png.h, (uint32_t)((r & 1) ? w : h));
        // Where the game's pixel (x, y) lands when turned r quarter turns clockwise.
        for (int y = 0; y < h; y += 13) {
            for (int x = 0; x < w; x += 11) {
                int j = x, i = y;
                if (r == 1) j = h - 1 - y, i = x;
                if (r == 2) j = w - 1 - x, i = h - 1 - y;
                if (r == 3) j = y, i = w - 1 - x;
                ASSERT_EQ(png.at((uint32_t)j, (uint32_t)i), test_game_pixel(x, y, 33, 3)) << x << "," << y;
            }
        }
        if (r == 3) {  // the first row is the game's right-most column, top to bottom
            for (int j = 0; j < h; j++) ASSERT_EQ(png.at((uint32_t)j, 0), test_game_pixel(w - 1, j, 33, 3));
        }
    }
}

TEST_F(Screenshots, SameSecondAndFrameKeepsBothFiles) {
    // Shots of one second and frame: each takes the first name not yet in
    // the folder. (A fixed second: the clock may tick between two shots.)
    const int64_t when = 1700000000;
    std::vector<std::string> names;
    for (int k = 0; k < 3; k++) {
        char name[256];
        ASSERT_TRUE(fe_screenshot_file_name(g_fe.screenshots_dir, "test", when, 2007, name, sizeof name));
        names.push_back(name);
        orb_test::write_file(std::string(g_fe.screenshots_dir) + "/" + name, {1});
    }
    EXPECT_EQ(names[0].rfind("test-shot-", 0), 0u);
    EXPECT_EQ(names[0].substr(names[0].size() - 8), "-007.png");
    const std::string stem = names[0].substr(0, names[0].size() - 4);
    EXPECT_EQ(names[1], stem + "_02.png");
    EXPECT_EQ(names[2], stem + "_03.png");

    // Two shots in a row keep both files.
    fe_take_screenshot();
    std::string first = taken();
    fe_take_screenshot();
    std::string second = taken();
    EXPECT_NE(first, second);
    EXPECT_TRUE(fe_is_file((std::string(g_fe.screenshots_dir) + "/" + first).c_str()));
    EXPECT_TRUE(fe_is_file((std::string(g_fe.screenshots_dir) + "/" + second).c_str()));

    // A folder that cannot be written: the toast names the path.
    std::snprintf(g_fe.screenshots_dir, sizeof g_fe.screenshots_dir, "%s/missing", dir.path().c_str());
    fe_take_screenshot();
    EXPECT_EQ(std::string(g_ui.current_toast.text).rfind("Screenshot failed: " + dir.path() + "/missing/test-shot-", 0),
              0u)
        << g_ui.current_toast.text;
}

}  // namespace
