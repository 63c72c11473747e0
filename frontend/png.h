// The PNG writer for screenshots: 8-bit RGB, one IDAT, no ancillary chunks.
#pragma once

#include <cstdint>

// `rgb` holds height rows of width pixels, 3 bytes each (red, green, blue),
// top row first and without gaps. Written with the atomic write; true on
// success. Sizes below 1 are refused.
bool fe_write_png(const char* path, const uint8_t* rgb, int width, int height);
