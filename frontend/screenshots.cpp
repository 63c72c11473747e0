// Screenshots (see screenshots.h).
#include "frontend/screenshots.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "frontend/files.h"
#include "frontend/png.h"
#include "frontend/state.h"
#include "frontend/ui/menu.h"

uint8_t* fe_rotated_rgb(const uint32_t* xrgb, int w, int h, int rotation, int* out_w, int* out_h) {
    if (!xrgb || w <= 0 || h <= 0) return nullptr;
    // Masking with 3 keeps the quarter turns modulo four, so a rotation of 5 acts as 1 and, in
    // two's complement, -1 acts as 3.
    const int r = rotation & 3;
    // An odd number of quarter turns swaps the sides: a 384 x 240 picture turned once gives W =
    // 240 and H = 384.
    const int W = (r & 1) ? h : w, H = (r & 1) ? w : h;
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(W) * H * 3));
    if (!rgb) return nullptr;
    // Column j, row i of the turned picture comes from game pixel (x, y).
    for (int i = 0; i < H; i++) {
        for (int j = 0; j < W; j++) {
            int x = j, y = i;
            // One clockwise turn: output pixel (j, i) reads x = i, y = h - 1 - j, so with h = 240
            // the top-left output pixel comes from (0, 239), the game's bottom-left corner.
            if (r == 1) x = i, y = h - 1 - j;
            if (r == 2) x = w - 1 - j, y = h - 1 - i;
            if (r == 3) x = w - 1 - i, y = j;
            uint32_t p = xrgb[static_cast<size_t>(y) * w + x];
            uint8_t* o = rgb + (static_cast<size_t>(i) * W + j) * 3;
            // The top byte of each XRGB word is dropped; the next three bytes become red, green
            // and blue.
            o[0] = static_cast<uint8_t>(p >> 16);
            o[1] = static_cast<uint8_t>(p >> 8);
            o[2] = static_cast<uint8_t>(p);
        }
    }
    *out_w = W;
    *out_h = H;
    return rgb;
}

bool fe_screenshot_file_name(const char* folder, const char* id, int64_t when, uint64_t frame, char* name,
                             size_t size) {
    std::time_t t = static_cast<std::time_t>(when);
    std::tm local{};
    // Without a local time there is no stamp to build a name from, so no name is offered.
    if (!localtime_r(&t, &local)) return false;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "shot-%Y%m%d-%H%M%S", &local);
    // Only the frame's last three digits go into the name, e.g. frame 123456 gives "456".
    const unsigned f = static_cast<unsigned>(frame % 1000);
    // The first try has no suffix; tries 2 to 99 add "_02" to "_99", so one folder takes at most
    // 99 shots for the same second and frame digits.
    for (int k = 1; k < 100; k++) {
        int n = k == 1 ? std::snprintf(name, size, "%s-%s-%03u.png", id, stamp, f)
                       : std::snprintf(name, size, "%s-%s-%03u_%02d.png", id, stamp, f, k);
        // A name the buffer would cut is refused rather than used shortened.
        if (n < 0 || static_cast<size_t>(n) >= size) return false;
        char path[FE_PATH_MAX];
        if (!fe_path_join(path, sizeof path, folder, name)) return false;
        // A name taken by either a file or a folder is skipped.
        if (!fe_is_file(path) && !fe_is_dir(path)) return true;
    }
    return false;
}

void fe_take_screenshot() {
    const game_descriptor& d = g_fe.desc;
    char name[256] = "", path[FE_PATH_MAX] = "";
    // When naming fails, path stays empty and the failure toast names the screenshots folder
    // instead.
    bool named = fe_screenshot_file_name(g_fe.screenshots_dir, d.id ? d.id : "",
                                         static_cast<int64_t>(std::time(nullptr)), g_fe.frame_counter, name,
                                         sizeof name) &&
                 fe_path_join(path, sizeof path, g_fe.screenshots_dir, name);
    int W = 0, H = 0;
    uint8_t* rgb = fe_rotated_rgb(g_fe.xrgb_frame, static_cast<int>(d.native_width),
                                  static_cast<int>(d.native_height), g_fe.settings.rotation, &W, &H);
    // An allocation failure shows no toast at all.
    if (!rgb) return;
    if (named && fe_write_png(path, rgb, W, H))
        fe_show_toast("Screenshot saved: %s", name);
    else
        fe_show_toast_path(FE_TOAST_NOTE, "Screenshot failed: ", path[0] ? path : g_fe.screenshots_dir);
    std::free(rgb);
}
