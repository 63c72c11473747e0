// The CV1000-D board: the emulated machine as one object. It owns the
// scheduler, the SH-3 with its execution unit, main RAM and cache RAM, the
// loaded ROM images, the RTC9701 with its EEPROM, the NAND flash, the
// YMZ770, the EP1C12 blitter and the recompiler, rebuilds the wiring
// between them from scratch at every reset, and runs the machine one video
// frame per call: scheduler slices until the vblank timer fires, the screen
// rendered at vblank, the frame's 16 kHz samples collected, the recompiler
// serviced at the end.
//
// Everything here runs on the emulation (main) thread. The CPU core, the
// devices and the scheduler reach the board only through callbacks it
// registers; each finds the board through `current_board`, never through
// its context argument. The memory map and I/O ports are in
// board/memory_map.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "blitter/ep1c12.h"
#include "board/romset.h"
#include "core/exec_unit.h"
#include "core/scheduler.h"
#include "cpu/sh3.h"
#include "devices/nand.h"
#include "devices/rtc9701.h"
#include "devices/ymz770.h"

struct recompiler;

// ---- sizes and timing ----
constexpr uint32_t BOARD_RAM_BASE = 0x0C000000;
constexpr uint32_t BOARD_RAM_SIZE = 0x01000000;      // 16 MiB main RAM
constexpr uint32_t BOARD_CACHE_RAM_BASE = 0xF0000000;
constexpr uint32_t BOARD_CACHE_RAM_SIZE = 0x01000000;  // 16 MiB cache RAM
constexpr uint32_t BOARD_RAM_WORDS = BOARD_RAM_SIZE / 8;
constexpr uint32_t BOARD_CPU_CLOCK = 102400000;
constexpr uint32_t BOARD_RESET_VECTOR = 0xA0000000;
constexpr int32_t BOARD_SCREEN_WIDTH = 320;
constexpr int32_t BOARD_SCREEN_HEIGHT = 240;
constexpr uint32_t BOARD_SAMPLE_RATE = 16000;
constexpr int64_t BOARD_FRAME_PERIOD = 16660002665600426LL;  // 10^18 / 60.024 attoseconds
constexpr int64_t BOARD_LINE_PERIOD = BOARD_FRAME_PERIOD / 512;
constexpr int64_t BOARD_PIXEL_PERIOD = BOARD_LINE_PERIOD / 512;
constexpr int32_t BOARD_FIRST_VISIBLE_LINE = 272;  // lines after the start of vblank
constexpr int64_t BOARD_SOUND_PERIOD = 20000000000000000LL;  // 20 ms
constexpr int64_t BOARD_IDLE_SPIN = 10000000000000LL;         // 10 microseconds
constexpr size_t BOARD_TIMER_COUNT = 16;
constexpr size_t BOARD_NAND_BLOCK_BYTES = 64 * 2112;  // an erase block: 64 pages of 2048 + 64 spare bytes
constexpr size_t BOARD_NAND_BLOCKS = ROM_NAND_SIZE / BOARD_NAND_BLOCK_BYTES;  // 1024
// The largest NAND-change record: every erase block changed.
constexpr size_t BOARD_NAND_CHANGES_MAX = 4 + BOARD_NAND_BLOCKS * (4 + BOARD_NAND_BLOCK_BYTES);

// Board timer ids (the CPU's are 100-108, the blitter's busy timer 200).
constexpr int32_t BOARD_TIMER_SOUND = 10;
constexpr int32_t BOARD_TIMER_TRIGGER = 11;
constexpr int32_t BOARD_TIMER_RTC = 12;
constexpr int32_t BOARD_TIMER_VBLANK = 13;
constexpr int32_t BOARD_TIMER_VBLANK_END = 14;
constexpr int32_t BOARD_TIMER_LINE = 15;

// The input word: bit meanings (inputs are active high here; the ports
// invert them).
enum : uint32_t {
    INPUT_P1_UP = 0x1, INPUT_P1_DOWN = 0x2, INPUT_P1_LEFT = 0x4, INPUT_P1_RIGHT = 0x8,
    INPUT_P1_A = 0x10, INPUT_P1_B = 0x20, INPUT_P1_C = 0x40, INPUT_P1_D = 0x80,
    INPUT_P2_SHIFT = 8,  // player 2 uses bits 8-15 in player 1's order
    INPUT_COIN1 = 0x10000, INPUT_COIN2 = 0x20000,
    INPUT_P1_START = 0x40000, INPUT_P2_START = 0x80000,
    INPUT_SERVICE_COIN = 0x100000, INPUT_TEST_BUTTON = 0x200000, INPUT_TEST_SWITCH = 0x400000,
};

// Sample instants produced so far: whole seconds plus instants within the
// second, at `rate` per second.
struct sample_clock {
    uint32_t rate = 0;
    int64_t attos_per_sample = 0;
    int32_t seconds = 0;
    uint32_t index = 0;
    int64_t total = 0;  // samples produced since the reset
};

// Sets the rate (attos_per_sample = ceil(10^18 / rate), 10^18 for rate 0)
// and rescales the position within the second to it.
void sample_clock_set_rate(sample_clock* clock, uint32_t rate);

struct cv1k_board {
    // Machine state and rewind snapshots (board/machine_state.cpp).
    std::vector<uint64_t> rewind_ram_baseline;   // main RAM in its host layout
    std::vector<vram_pixel> rewind_vram_baseline;
    uint8_t rewind_baseline_valid = 0;
    std::vector<float> frame_samples;    // mono 16 kHz samples of the current frame
    std::vector<uint32_t> framebuffer;   // 320 x 240 pixels 0x00RRGGBB, row by row
    uint8_t recompiler_wanted = 1;
    ::recompiler* recompiler = nullptr;  // owned
    uint8_t recompiler_ready = 0;        // the reset vector was translated at the last reset
    std::string recompiler_error;
    const uint8_t* codemap = nullptr;    // the recompiler's code counts per RAM halfword, or null
    loaded_rom rom;
    emu_scheduler scheduler;
    sh3_cpu cpu{};
    exec_unit unit;
    rtc9701_clock rtc;
    nand_flash nand;
    ymz770_sound ymz{};
    ep1c12_blitter blitter;
    std::vector<uint64_t> ram;           // 16 MiB, emulated-word layout
    std::vector<uint64_t> cache_ram;     // 16 MiB, emulated-word layout
    uint32_t input_bits = 0;
    uint8_t blitter_port_byte = 0;
    uint8_t serial_last = 0;
    uint8_t serial_lines[3] = {0, 0, 1};  // data, clock, select
    uint32_t nvram_changes = 0;
    uint32_t idle_ram_offset = 0;
    uint32_t idle_pc = 0;
    sample_clock sound_clock;
    sched_timer* sound_timer = nullptr;
    int64_t frame_period = 0;
    int64_t line_period = 0;
    int64_t pixel_period = 0;
    int64_t vblank_length = 0;
    emu_time vblank_start_time;
    emu_time vblank_end_time;
    sched_timer* vblank_timer = nullptr;
    sched_timer* vblank_end_timer = nullptr;
    sched_timer* line_timer = nullptr;
    uint64_t frame_count = 0;
    uint8_t frame_done = 0;
    std::vector<sched_timer*> timers;    // the 16 persistent timers, in state order
    // The 320 x 240 bitmap the screen copy renders into: created with the
    // board, released with it.
    std::vector<uint32_t> screen_pixels;
    blit_bitmap screen;
    // Samples a pull could not hold: a gap longer than the time since the
    // last pull allows (only a damaged position can cause one). Reported,
    // never allocated.
    uint64_t sound_gap_samples = 0;
};

// The board that every registered callback acts on.
extern cv1k_board* current_board;

// ---- lifecycle ----
// Clears the board (which must be default-constructed) and prepares the
// records that live across resets; current_board = board.
void board_construct(cv1k_board* board);
// Stops the blitter's worker first, then releases everything.
void board_destroy(cv1k_board* board);
// Drops the recompiler, then loads and verifies the version's set at path.
// False with the ROM-set message; the board then has no usable ROM set.
bool board_load_rom_set(cv1k_board* board, int version, const char* path, std::string* message);
// Power-on of the whole machine; needs a loaded ROM set. The EEPROM bytes
// (exactly 512, else the EEPROM reads 0xFF) and the NAND-change record may
// be null or empty. `nand_fault`, when given, receives why the record was
// not taken whole (see board_apply_nand_changes), empty when it was.
void board_reset(cv1k_board* board, const uint8_t* eeprom, size_t eeprom_size, const uint8_t* nand_changes,
                 size_t nand_changes_size, std::string* nand_fault = nullptr);

// ---- running ----
// Runs scheduler slices until the vblank timer has fired, then services
// the recompiler.
void board_run_frame(cv1k_board* board);
// Renders framebuffer from video RAM through the display scroll: the
// picture the screen shows between frames, black before the first vblank
// after a reset. Run at every vblank and after a state load or rewind
// restore, which change video RAM without one.
void board_render_screen(cv1k_board* board);

// ---- NVRAM and memory export ----
// The NAND-change record: n, then n entries of a block index and the whole
// erase block, for every block whose changed flag is set (little-endian).
void board_export_nand_changes(const cv1k_board* board, std::vector<uint8_t>* out);
// The length of that record, without building it.
size_t board_nand_changes_size(const cv1k_board* board);
// Applies a record as far as it is whole; a cut-short block is not touched.
// True when the record was taken whole (an empty one included); else false
// with the reason in `fault` (when given): a count that does not match the
// entries that follow, an index past the last erase block, a block named
// by two entries, an entry cut short, or bytes left over.
bool board_apply_nand_changes(cv1k_board* board, const uint8_t* record, size_t length,
                              std::string* fault = nullptr);
// 16 MiB of main RAM in SH-3 byte order.
void board_copy_ram_big_endian(const cv1k_board* board, std::vector<uint8_t>* out);

// ---- hooks and callbacks ----
sh3_block_fn board_recomp_lookup(void* recompiler, uint32_t pc, int32_t* entry);
// For restoring a saved one-shot timer of an unknown id: there is none.
sched_timer_fn board_resolve_timer_callback(int32_t id, void** user);
// The delay from now until offset t (attoseconds after the start of the
// last vblank) of the frame, in the next frame when it is (nearly) past.
emu_time board_time_until(const cv1k_board* board, int64_t t);
// Takes the samples due up to now from the YMZ770 into frame_samples.
void board_update_sound(cv1k_board* board);

// ---- the memory map and I/O ports (board/memory_map.cpp) ----
// Handler tables for the CPU's program and I/O spaces.
void board_fill_program_space(sh3_space* space);
void board_fill_io_space(sh3_space* space);
uint64_t board_read8(uint32_t address);
uint64_t board_read16(uint32_t address);
uint64_t board_read32(uint32_t address);
uint64_t board_read64(uint32_t address);
void board_write8(uint32_t address, uint64_t data);
void board_write16(uint32_t address, uint64_t data);
void board_write32(uint32_t address, uint64_t data);
void board_write64(uint32_t address, uint64_t data);
// Device windows: the lane word at the address with the requested lanes.
uint64_t board_device_read(uint32_t address, uint64_t lane_mask);
void board_device_write(uint32_t address, uint64_t data, uint64_t lane_mask);
uint8_t board_port_read(uint32_t code);
void board_nand_write(int lane, uint8_t value);
void board_serial_write(int lane, uint8_t value);
// The blitter's port-read callback: answers blitter_port_byte.
uint32_t board_blitter_port_read(void* ctx, uint32_t reg, uint32_t mask, ep1c12_blitter* blitter);
