// The timing model that keeps the busy flag set for as long as the real
// device would draw, and the dirty-tile map that records which 32 x 32
// tiles of video RAM a list may write. Both run on the main thread at
// every execute.
#pragma once

#include <cstdint>

#include "blitter/ep1c12.h"

// ---- timing pass (execute step 3) ----
// Walks the list in main RAM from list_addr, copies every word it reads
// into list_snapshot, tracks clip and adds to delay_ns and idle_ops.
void blit_timing_pass(ep1c12_blitter* blitter);
// The timing and snapshot copy of one command at *pos; advance *pos.
void blit_time_upload(ep1c12_blitter* blitter, uint32_t* pos);
void blit_time_draw(ep1c12_blitter* blitter, uint32_t* pos);
// Execute step 4: 2160 ns more for every whole 63,600 ns of drawing.
uint64_t blit_add_overhead(uint64_t delay_ns);

// ---- busy flag ----
// The busy timer's callback (id BLIT_TIMER_ID): busy = 0.
void blit_busy_timer_cb(void* user, int32_t param);

// ---- dirty tiles (execute step 7) ----
// Marks the tiles the list in list_snapshot at snap_list_addr may write.
void blit_mark_dirty_tiles(ep1c12_blitter* blitter);
// Marks every tile of the inclusive rectangle, clamped to video RAM.
void blit_mark_dirty_rect(ep1c12_blitter* blitter, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
