// The EP1C12 blitter: the board's graphics device. The device record, its
// register map, video RAM, the command-list format and executor, and the
// screen copy. The draw command lives in blitter/draw.h, the timing model
// and dirty tiles in blitter/timing.h, the worker thread in
// blitter/worker.h, the FPGA port in blitter/fpga.h and the saved state in
// blitter/state.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

struct emu_scheduler;
struct sched_timer;
struct blit_worker;
struct ep1c12_blitter;

// ---- pixels, bitmaps, rectangles ----
// A video-RAM pixel: red in bits 19-23, green 11-15, blue 3-7, and the
// opaque flag in bit 29; (pixel & 0xFFFFFF) is a 0x00RRGGBB colour.
typedef uint32_t vram_pixel;
constexpr uint32_t VRAM_OPAQUE = 0x20000000;
constexpr int32_t VRAM_WIDTH = 8192;
constexpr int32_t VRAM_HEIGHT = 4096;
constexpr uint64_t VRAM_PIXELS = uint64_t(VRAM_WIDTH) * VRAM_HEIGHT;

// Pixel (x, y) is pixels[y * pitch + x].
struct blit_bitmap {
    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
};

// Inclusive bounds.
struct blit_rect {
    int32_t min_x = 0;
    int32_t max_x = 0;
    int32_t min_y = 0;
    int32_t max_y = 0;
};

// ---- dirty tiles: one byte per 32 x 32 tile, index (y >> 5) * 256 + (x >> 5) ----
typedef std::vector<uint8_t> dirty_tile_map;
constexpr int BLIT_TILE_COLUMNS = VRAM_WIDTH / 32;
constexpr int BLIT_TILE_ROWS = VRAM_HEIGHT / 32;
constexpr int BLIT_TILE_COUNT = BLIT_TILE_COLUMNS * BLIT_TILE_ROWS;

// ---- registers (word index = byte offset from 0x18000000 / 4) ----
constexpr uint32_t BLIT_REG_EXEC = 0x04 / 4;
constexpr uint32_t BLIT_REG_LIST_ADDR = 0x08 / 4;
constexpr uint32_t BLIT_REG_STATUS = 0x10 / 4;
constexpr uint32_t BLIT_REG_SCROLL0_X = 0x14 / 4;
constexpr uint32_t BLIT_REG_SCROLL0_Y = 0x18 / 4;
constexpr uint32_t BLIT_REG_CONST_24 = 0x24 / 4;  // reads all ones
constexpr uint32_t BLIT_REG_CONST_28 = 0x28 / 4;  // reads all ones
constexpr uint32_t BLIT_REG_SCROLL1_X = 0x40 / 4;
constexpr uint32_t BLIT_REG_SCROLL1_Y = 0x44 / 4;
constexpr uint32_t BLIT_REG_PORT = 0x50 / 4;
constexpr uint32_t BLIT_REG_COUNT = 22;
constexpr uint32_t BLIT_STATUS_IDLE = 0x10;

// ---- command lists ----
constexpr uint32_t BLIT_OP_DRAW = 0x1;    // 10 words
constexpr uint32_t BLIT_OP_UPLOAD = 0x2;  // 8 words + one per pixel
constexpr uint32_t BLIT_OP_CLIP = 0xC;    // 2 words
// The timing pass, the executor and the dirty marking all stop after this
// many commands, so a list that never ends (it runs on through main RAM and
// wraps around) costs a bounded amount of work and all three agree on where
// it stops.
constexpr uint32_t BLIT_MAX_COMMANDS = 0x400000;

constexpr int32_t BLIT_TIMER_ID = 200;
constexpr uint32_t FPGA_BITSTREAM_BITS = 2323240;
constexpr uint32_t FPGA_BITSTREAM_BYTES = (FPGA_BITSTREAM_BITS + 7) / 8;

// Answers reads of BLIT_REG_PORT (context, register index, lane mask, blitter).
typedef uint32_t (*blit_port_read_fn)(void* ctx, uint32_t reg, uint32_t mask, ep1c12_blitter* blitter);

struct ep1c12_blitter {
    blit_port_read_fn port_read_cb = nullptr;
    void* port_read_ctx = nullptr;
    dirty_tile_map dirty_tiles;          // BLIT_TILE_COUNT bytes after blit_start
    const uint64_t* ram = nullptr;       // main RAM, emulated-word layout (borrowed)
    uint32_t list_addr = 0;
    uint32_t scroll0_x = 0, scroll0_y = 0;  // displayed window (signed)
    uint32_t scroll1_x = 0, scroll1_y = 0;  // origin of the default clip window (signed)
    blit_bitmap vram;                    // owned (blit_start maps it): 8192 x 4096, pitch 8192
    blit_rect clip;                      // written by the timing pass and the executor
    const uint8_t* list_mem = nullptr;   // list_snapshot from the first blit_reset on
    uint64_t ram_size = 0;               // main RAM size and list_snapshot size
    uint64_t ram_mask = 0;               // every command-word address is masked with it
    uint32_t snap_list_addr = 0;
    uint32_t snap_scroll1_x = 0, snap_scroll1_y = 0;
    uint8_t* list_snapshot = nullptr;    // owned, ram_size bytes
    uint64_t list_snapshot_size = 0;
    std::unique_ptr<blit_worker> worker; // null when none was started or it was stopped
    uint8_t outstanding = 0;             // an execute not yet waited for
    sched_timer* busy_timer = nullptr;   // owned by the scheduler
    int32_t busy = 0;
    uint64_t delay_ns = 0;
    uint16_t idle_ops = 0;
    // FPGA configuration monitor
    std::vector<uint8_t> fpga_bits;      // FPGA_BITSTREAM_BYTES after blit_start
    int32_t fpga_edges = 0;
    uint8_t fpga_prev_port = 0;
    int32_t fpga_result = 0;

    ep1c12_blitter();
    ~ep1c12_blitter();  // stops the worker and releases the buffers
    ep1c12_blitter(const ep1c12_blitter&) = delete;
    ep1c12_blitter& operator=(const ep1c12_blitter&) = delete;
};

// ---- setup (main thread) ----
// Stops a worker it finds, releases the buffers and clears every field.
void blit_init(ep1c12_blitter* blitter);
// Allocates video RAM, the list snapshot, the dirty map, the FPGA monitor,
// the busy timer (id 200) and the worker; reads CV1K_BLIT_THREAD. Needs
// ram_size (a power of two) and ram_mask = ram_size - 1 set first. Without
// a scheduler (tools) there is no busy timer and busy never clears.
void blit_start(ep1c12_blitter* blitter, emu_scheduler* scheduler);
// list_mem = list_snapshot; busy = 0.
void blit_reset(ep1c12_blitter* blitter);

// ---- register access (main thread) ----
uint32_t blit_read_reg(ep1c12_blitter* blitter, uint32_t index, uint32_t mask);
void blit_write_reg(ep1c12_blitter* blitter, uint32_t index, uint32_t data, uint32_t mask);
// The execute sequence: wait, time and snapshot the list, arm busy, mark
// dirty tiles, then hand the list to the worker (or draw it inline).
void blit_exec_write(ep1c12_blitter* blitter);

// ---- list execution (worker thread, or main thread inline) ----
// (blit_wait_idle and blit_worker_stop are in blitter/worker.h.)
void blit_run_list(ep1c12_blitter* blitter);

// ---- screen copy (main thread) ----
// Waits for the worker, then copies rectangle r of the window at
// (scroll0_x, scroll0_y), wrapping around video RAM, into dest at the same
// coordinates. Rows and columns outside dest are skipped.
void blit_copy_screen(ep1c12_blitter* blitter, blit_bitmap* dest, blit_rect r);

// ---- helpers shared by the blitter's files ----
// The 16-bit list word at byte position p of a main-RAM-sized buffer in the
// emulated-word layout (8 bytes big-endian per 64-bit little-endian host word).
inline uint32_t blit_word_offset(uint64_t mask, uint32_t p) {
    return static_cast<uint32_t>(((p & mask) & ~uint64_t(1)) ^ 6);
}
inline uint32_t blit_list_word(const uint8_t* mem, uint64_t mask, uint32_t p) {
    uint16_t w;
    std::memcpy(&w, mem + blit_word_offset(mask, p), 2);
    return w;
}
// The scroll-1 window of the last execute: the 320 x 240 screen at the
// scroll-1 origin with 32 pixels of margin, in wrapping 32-bit arithmetic.
blit_rect blit_scroll1_window(const ep1c12_blitter* blitter);
// The whole of video RAM.
constexpr blit_rect BLIT_RECT_VRAM{0, VRAM_WIDTH - 1, 0, VRAM_HEIGHT - 1};
// Ends the process with a message (allocation failures and broken set-up).
[[noreturn]] void blit_fatal(const char* message);
