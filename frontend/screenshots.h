// Screenshots: the current game picture (the game's own colours, before the
// brightness table), turned like the screen, written as an RGB PNG file in
// the screenshots folder.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the screenshot and shows a toast; nothing when the pixels cannot
// be allocated.
void fe_take_screenshot();
// The picture turned `rotation` quarter turns clockwise as 3-byte RGB
// pixels (*out_w x *out_h); malloc'd, null on failure.
uint8_t* fe_rotated_rgb(const uint32_t* xrgb, int w, int h, int rotation, int* out_w, int* out_h);
// The file name for a screenshot taken at `when` on `frame`: the first of
// "<id>-shot-<stamp>-<frame % 1000>.png", "..._02.png", ... that does not
// exist yet in `folder`. False when none fits.
bool fe_screenshot_file_name(const char* folder, const char* id, int64_t when, uint64_t frame, char* name,
                             size_t size);
