// The blitter's part of a machine state: registers, the snapshots of the
// last execute, the clip window, the timing values, the FPGA monitor and,
// in a full state, the non-empty 32 x 32 tiles of video RAM packed with
// zlib level 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blitter/ep1c12.h"
#include "core/compress.h"
#include "core/state.h"

// Packs `size` bytes into `out` (capacity *out_size); orb_compress's shape.
typedef bool (*blit_compress_fn)(uint8_t* out, size_t* out_size, const void* data, size_t size, int level);

// ---- save and load (main thread; both wait for the worker first) ----
// Appends the image. False when the video-RAM tiles could not be packed:
// the image then holds a packed length of 0 and cannot be loaded, so the
// caller must not report the state as saved. `compress` is replaceable for
// tests.
bool blit_save_state(ep1c12_blitter* blitter, state_buffer* buf, bool full, blit_compress_fn compress = orb_compress);
// Reads an image back. Any damage marks the reader failed and then nothing
// of the blitter changes, video RAM included.
void blit_load_state(ep1c12_blitter* blitter, state_reader* rd, bool full);
