// Seeded random command lists for the property and equivalence tests.
#pragma once

#include <cstdint>
#include <random>

#include "tests/blitter/support/rig.h"

namespace blit_test {

// Writes a random list of `commands` commands (uploads, draws of every
// kind, clips) at `addr` and its end word; returns the position after it.
// Positions reach past every edge of video RAM; sizes stay small enough
// for fast tests, with an occasional large one.
uint32_t write_random_list(test_ram* ram, uint32_t addr, std::mt19937& rng, int commands);

// A random scroll-1 origin: the middle of VRAM, near an edge, or negative.
uint32_t random_scroll(std::mt19937& rng, bool vertical);

// Random opaque and transparent pixels in rows [y0, y1] of video RAM.
void fill_rows(ep1c12_blitter* b, std::mt19937& rng, int32_t y0, int32_t y1);

}  // namespace blit_test
