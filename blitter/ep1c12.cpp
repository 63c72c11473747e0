// The EP1C12 blitter.
//
// The game builds a command list of big-endian 16-bit words in main RAM,
// writes its address to BLIT_REG_LIST_ADDR and writes 1 to BLIT_REG_EXEC.
// The execute runs on the main thread in this order:
//   1. wait until the previous list is drawn (blit_wait_idle);
//   2. take the scroll-1 origin of this list;
//   3. the timing pass (timing.cpp) walks the list in main RAM once, copies
//      every word it reads into list_snapshot at the same host offset,
//      tracks the clip window and sums a modelled drawing time;
//   4. add the fixed overhead;
//   5. set busy and arm the busy timer (id 200) for that time: the game
//      polls BLIT_REG_STATUS, which depends only on emulated time, never on
//      how fast the host draws;
//   6. remember the list address;
//   7. mark the video-RAM tiles the list may write (timing.cpp);
//   8-9. hand the list to the worker thread (worker.cpp), or draw it
//      inline when CV1K_BLIT_THREAD begins with "0".
// The executor (blit_run_list) and the dirty marking read only the
// snapshot, so the game may rewrite its list buffer at once. The timing
// pass, the executor and the dirty marking stop after BLIT_MAX_COMMANDS
// commands, so a list that never ends costs bounded work and all three stop
// at the same command.
//
// Threads: the worker touches video RAM, clip, the snapshot (read),
// ram_mask, the snap_* fields and the constant colour tables; the main
// thread touches none of them while a list is pending (it waits first).
// Everything else belongs to the main thread.
//
// Scroll, clip and position arithmetic is done in unsigned 32-bit or in
// 64-bit arithmetic, so extreme register or state values are defined.
#include "blitter/ep1c12.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "blitter/draw.h"
#include "blitter/timing.h"
#include "blitter/worker.h"
#include "core/mapped.h"
#include "core/scheduler.h"

static_assert(sizeof(vram_pixel) == 4, "video RAM pixels are 32-bit");

void blit_fatal(const char* message) {
    std::fprintf(stderr, "blitter: fatal error: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

namespace {

// Video RAM and the list snapshot are large and start zeroed, from
// anonymous mappings.
void* map_zeroed(size_t size, const char* what) {
    void* p = orb_map_zeroed(size);
    if (!p)
        blit_fatal(what);
    return p;
}

void release_buffers(ep1c12_blitter* b) {
    orb_unmap(b->vram.pixels, VRAM_PIXELS * sizeof(uint32_t));
    b->vram = blit_bitmap{};
    orb_unmap(b->list_snapshot, b->list_snapshot_size);
    b->list_snapshot = nullptr;
    b->list_snapshot_size = 0;
    b->list_mem = nullptr;
    dirty_tile_map().swap(b->dirty_tiles);
    std::vector<uint8_t>().swap(b->fpga_bits);
}

}  // namespace

ep1c12_blitter::ep1c12_blitter() = default;

ep1c12_blitter::~ep1c12_blitter() {
    blit_worker_stop(this);
    release_buffers(this);
}

blit_rect blit_scroll1_window(const ep1c12_blitter* b) {
    const uint32_t x = b->snap_scroll1_x;
    const uint32_t y = b->snap_scroll1_y;
    return blit_rect{static_cast<int32_t>(x - 32), static_cast<int32_t>(x + 351), static_cast<int32_t>(y - 32),
                     static_cast<int32_t>(y + 271)};
}

void blit_init(ep1c12_blitter* b) {
    // Field by field: the record holds a worker with a mutex and a thread,
    // which must be stopped and destroyed, never overwritten.
    blit_worker_stop(b);
    release_buffers(b);
    b->port_read_cb = nullptr;
    b->port_read_ctx = nullptr;
    b->ram = nullptr;
    b->list_addr = 0;
    b->scroll0_x = b->scroll0_y = 0;
    b->scroll1_x = b->scroll1_y = 0;
    b->clip = blit_rect{};
    b->ram_size = 0;
    b->ram_mask = 0;
    b->snap_list_addr = 0;
    b->snap_scroll1_x = b->snap_scroll1_y = 0;
    b->outstanding = 0;
    b->busy_timer = nullptr;
    b->busy = 0;
    b->delay_ns = 0;
    b->idle_ops = 0;
    b->fpga_edges = 0;
    b->fpga_prev_port = 0;
    b->fpga_result = 0;
}

void blit_start(ep1c12_blitter* b, emu_scheduler* scheduler) {
    blit_worker_stop(b);
    // Command words are read at (position & ram_mask) of a ram_size buffer.
    if (b->ram_size < 8 || (b->ram_size & (b->ram_size - 1)) != 0 || b->ram_mask != b->ram_size - 1)
        blit_fatal("main RAM size must be a power of two and the address mask one less");
    release_buffers(b);

    b->vram.pixels = static_cast<uint32_t*>(map_zeroed(VRAM_PIXELS * sizeof(uint32_t), "out of memory for video RAM"));
    b->vram.width = VRAM_WIDTH;
    b->vram.height = VRAM_HEIGHT;
    b->vram.pitch = VRAM_WIDTH;
    b->clip = BLIT_RECT_VRAM;

    b->list_snapshot_size = b->ram_size;
    b->list_snapshot = static_cast<uint8_t*>(map_zeroed(b->list_snapshot_size, "out of memory for the list snapshot"));
    b->dirty_tiles.assign(BLIT_TILE_COUNT, 0);

    b->busy_timer = nullptr;
    if (scheduler) {
        b->busy_timer = emu_sched_alloc_timer(scheduler, blit_busy_timer_cb, b, BLIT_TIMER_ID);
        sched_timer_adjust(b->busy_timer, EMU_TIME_NEVER, 0, EMU_TIME_NEVER);
    }

    b->fpga_edges = 0;
    b->fpga_bits.assign(FPGA_BITSTREAM_BYTES, 0);
    b->fpga_prev_port = 0;
    b->fpga_result = -1;

    blit_worker_start(b);
}

void blit_reset(ep1c12_blitter* b) {
    // The colour tables are constant data built at compile time: there is
    // nothing to fill.
    b->list_mem = b->list_snapshot;
    b->busy = 0;
}

uint32_t blit_read_reg(ep1c12_blitter* b, uint32_t index, uint32_t mask) {
    switch (index) {
    case BLIT_REG_STATUS:
        return b->busy == 0 ? BLIT_STATUS_IDLE : 0;
    case BLIT_REG_CONST_24:
    case BLIT_REG_CONST_28:
        return 0xFFFFFFFF;
    case BLIT_REG_PORT:
        return b->port_read_cb ? b->port_read_cb(b->port_read_ctx, BLIT_REG_PORT, mask, b) : 0;
    default:
        return 0;  // the stored registers are never read back
    }
}

void blit_write_reg(ep1c12_blitter* b, uint32_t index, uint32_t data, uint32_t mask) {
    auto merge = [data, mask](uint32_t* reg) { *reg = (*reg & ~mask) | (data & mask); };
    switch (index) {
    case BLIT_REG_EXEC:
        if ((data & 1) && (mask & 0xFF))
            blit_exec_write(b);
        break;
    case BLIT_REG_LIST_ADDR:
        merge(&b->list_addr);
        break;
    case BLIT_REG_SCROLL0_X:
        merge(&b->scroll0_x);
        break;
    case BLIT_REG_SCROLL0_Y:
        merge(&b->scroll0_y);
        break;
    case BLIT_REG_SCROLL1_X:
        merge(&b->scroll1_x);
        break;
    case BLIT_REG_SCROLL1_Y:
        merge(&b->scroll1_y);
        break;
    default:
        break;
    }
}

void blit_exec_write(ep1c12_blitter* b) {
    blit_wait_idle(b);
    b->snap_scroll1_x = b->scroll1_x;
    b->snap_scroll1_y = b->scroll1_y;
    b->delay_ns = 0;
    blit_timing_pass(b);
    b->delay_ns = blit_add_overhead(b->delay_ns);
    b->busy = 1;
    if (b->busy_timer) {
        const emu_time delay{static_cast<int32_t>(b->delay_ns / 1000000000u),
                             static_cast<int64_t>(b->delay_ns % 1000000000u) * 1000000000};
        sched_timer_adjust(b->busy_timer, delay, 0, EMU_TIME_NEVER);
    }
    b->snap_list_addr = b->list_addr;
    blit_mark_dirty_tiles(b);
    b->outstanding = 1;
    if (b->worker && b->worker->threaded)
        blit_worker_hand_over(b);
    else
        blit_run_list(b);
}

namespace {

inline uint32_t upload_pixel(uint32_t q) {
    return ((q << 9) & 0xF80000) | ((q << 14) & 0x20000000) | ((q << 6) & 0xF800) | ((q & 0x1F) << 3);
}

// Rows run on into the following VRAM rows (no coordinate wraps); pixels
// at or past the end of video RAM are dropped, their words still consumed.
void run_upload(ep1c12_blitter* b, uint32_t* pos) {
    const uint8_t* mem = b->list_mem;
    const uint64_t mask = b->ram_mask;
    const uint32_t p = *pos;
    const uint32_t dst_x = blit_list_word(mem, mask, p + 8) & 0x1FFF;
    const uint32_t dst_y = blit_list_word(mem, mask, p + 10) & 0xFFF;
    const uint32_t width = (blit_list_word(mem, mask, p + 12) & 0x1FFF) + 1;
    const uint32_t height = (blit_list_word(mem, mask, p + 14) & 0xFFF) + 1;
    uint32_t* vram = b->vram.pixels;
    uint32_t q = p + 16;
    for (uint32_t i = 0; i < height; i++, q += 2 * width) {
        const uint64_t base = uint64_t(dst_y + i) * VRAM_WIDTH + dst_x;
        if (base >= VRAM_PIXELS)
            break;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(width, VRAM_PIXELS - base));
        uint32_t* d = vram + base;
        for (uint32_t j = 0; j < n; j++)
            d[j] = upload_pixel(blit_list_word(mem, mask, q + 2 * j));
    }
    *pos = p + 16 + 2 * width * height;
}

}  // namespace

void blit_run_list(ep1c12_blitter* b) {
    uint32_t p = b->snap_list_addr & 0x1FFFFFFF;
    b->clip = blit_scroll1_window(b);
    for (uint32_t n = 0; n < BLIT_MAX_COMMANDS; n++) {
        switch (blit_list_word(b->list_mem, b->ram_mask, p) >> 12) {
        case BLIT_OP_UPLOAD:
            run_upload(b, &p);
            break;
        case BLIT_OP_DRAW:
            blit_draw_sprite(b, &p);
            break;
        case BLIT_OP_CLIP:
            b->clip = blit_list_word(b->list_mem, b->ram_mask, p + 2) == 0 ? BLIT_RECT_VRAM : blit_scroll1_window(b);
            p += 4;
            break;
        default:
            return;
        }
    }
}

void blit_copy_screen(ep1c12_blitter* b, blit_bitmap* dest, blit_rect r) {
    blit_wait_idle(b);
    if (r.min_y > r.max_y)
        return;
    const int64_t y0 = std::max<int64_t>(r.min_y, 0);
    const int64_t y1 = std::min<int64_t>(r.max_y, int64_t(dest->height) - 1);
    const int64_t x0 = std::max<int64_t>(r.min_x, 0);
    const int64_t x1 = std::min<int64_t>(r.max_x, int64_t(dest->width) - 1);
    const uint32_t* vram = b->vram.pixels;
    // (scroll + coordinate) modulo the VRAM size, as a non-negative value:
    // the low bits of the unsigned 32-bit sum.
    for (int64_t y = y0; y <= y1; y++) {
        const uint32_t vy = (b->scroll0_y + static_cast<uint32_t>(y)) & (VRAM_HEIGHT - 1);
        const uint32_t* srow = vram + size_t(vy) * VRAM_WIDTH;
        uint32_t* drow = dest->pixels + y * dest->pitch;
        for (int64_t x = x0; x <= x1; x++)
            drow[x] = srow[(b->scroll0_x + static_cast<uint32_t>(x)) & (VRAM_WIDTH - 1)];
    }
}
