// A plain, slow model of the blitter's draw command, written from the
// device's description one pixel at a time with the arithmetic spelled out
// (no colour tables, no specialised loops). The optimised draw loops are
// checked against it.
#pragma once

#include <cstdint>

namespace blit_ref {

struct rect {
    int32_t min_x, max_x, min_y, max_y;
};

// min(floor(i * j / 31), 31) and friends, as the colour rules define them.
uint32_t mul(uint32_t j, uint32_t i);
uint32_t inv(uint32_t j, uint32_t i);
uint32_t add(uint32_t j, uint32_t i);

// Carries out one draw command (its ten words, word 0 first) on an
// 8192 x 4096 video RAM with the given clip window.
void draw(uint32_t* vram, const rect& clip, const uint16_t words[10]);

// The video-RAM pixel an uploaded 16-bit pixel word becomes.
uint32_t upload_pixel(uint16_t q);

}  // namespace blit_ref
