// The blitter's part of a machine state: registers, the snapshots of the
// last execute, the clip window, the timing values, the FPGA monitor and,
// in a full state, the non-empty 32 x 32 tiles of video RAM packed with
// zlib level 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// ---- the same load in two steps, for a caller that checks more before it
// changes anything ----
// An image as read: everything but video RAM, then in a full image the
// bitmap of set tiles and their unpacked bytes.
struct blit_state_image {
    uint32_t list_addr = 0;
    uint32_t scroll0_x = 0, scroll0_y = 0, scroll1_x = 0, scroll1_y = 0;
    uint32_t snap_list_addr = 0, snap_scroll1_x = 0, snap_scroll1_y = 0;
    blit_rect clip{};
    int32_t busy = 0;
    uint64_t delay_ns = 0;
    uint16_t idle_ops = 0;
    int32_t fpga_edges = 0;
    uint8_t fpga_prev_port = 0;
    int32_t fpga_result = 0;
    std::vector<uint8_t> bits;
    bool full = false;
    uint8_t bitmap[BLIT_TILE_COUNT / 8] = {};
    std::vector<uint8_t> tiles;
};
// Reads and checks an image without changing the blitter; any damage marks
// the reader failed.
void blit_read_state(const ep1c12_blitter* blitter, state_reader* rd, bool full, blit_state_image* image);
// Applies an image that blit_read_state read without failing; waits for
// the worker first.
void blit_apply_state(ep1c12_blitter* blitter, const blit_state_image& image);
