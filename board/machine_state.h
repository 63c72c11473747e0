// Whole-machine state ("CV1K" blobs) and rewind snapshots.
//
// A full state holds everything needed to resume exactly: scheduler,
// execution unit, timers, every device, main RAM (packed), cache RAM (its
// non-zero 64 KiB pages) and the board's own fields. A rewind-mode state
// is the same without main RAM and video RAM; a rewind snapshot packs one
// together with the old content of the main-RAM pages and video-RAM tiles
// that changed since the previous snapshot, measured against a baseline
// copy the board keeps. Snapshots are restored newest first, each once.
//
// A state is outside input even when this program wrote it: every value
// that later indexes an array, sizes an allocation or drives the scheduler
// is checked, and a load or restore that fails leaves the machine exactly
// as it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "blitter/state.h"
#include "board/board.h"
#include "core/state.h"

constexpr uint32_t BOARD_STATE_FORMAT = 1;
constexpr uint32_t BOARD_STATE_BUILD_TAG = 0x2f21ad19;
constexpr size_t BOARD_STATE_HEADER = 20;
constexpr uint32_t BOARD_STATE_MAX_QUANTA = 64;
constexpr uint32_t BOARD_STATE_MAX_ACTIVE = 4096;
constexpr uint32_t BOARD_REWIND_PAGE_BYTES = 4096;
constexpr uint32_t BOARD_REWIND_PAGES = BOARD_RAM_SIZE / BOARD_REWIND_PAGE_BYTES;
constexpr uint32_t BOARD_CACHE_PAGE_BYTES = 65536;
constexpr uint32_t BOARD_CACHE_PAGES = BOARD_CACHE_RAM_SIZE / BOARD_CACHE_PAGE_BYTES;
// Snapshots larger than this when unpacked are refused before allocating.
constexpr uint32_t BOARD_REWIND_MAX_RAW = 512u << 20;

// ---- machine state ----
// The full state of the running machine. False (and an empty vector) when
// a part could not be packed: such a state could not be loaded again.
bool board_save_state(cv1k_board* board, std::vector<uint8_t>* out, blit_compress_fn compress = orb_compress);
// Appends a state blob; rewind mode leaves out main RAM and video RAM.
bool board_state_write(cv1k_board* board, state_buffer* buf, bool rewind, blit_compress_fn compress = orb_compress);
// The header: magic, format, build tag, the loaded version and fingerprint.
bool board_state_check(const cv1k_board* board, const uint8_t* blob, size_t size);
// Loads a full state; on false the machine is exactly as it was. On true
// framebuffer already shows the loaded moment's picture.
bool board_state_load(cv1k_board* board, const uint8_t* blob, size_t size);
// Reads a blob (header already checked) into the machine. The blob is
// checked whole first: on false nothing has changed.
bool board_state_read(cv1k_board* board, state_reader* rd, bool rewind);
// The callback of a restored input-line timer (user: the unit, param: the line).
void board_input_queue_timer(void* user, int32_t param);

// ---- rewind ----
// A snapshot of the machine now; empty when it could not be made (the
// history then starts again from a new baseline).
void board_rewind_capture(cv1k_board* board, std::vector<uint8_t>* out, blit_compress_fn compress = orb_compress);
// Returns the machine to the moment the snapshot was captured, its picture
// in framebuffer included, and, with apply_undo, steps the baseline back
// one capture. The snapshot is checked whole first: on false nothing has
// changed.
bool board_rewind_restore(cv1k_board* board, const uint8_t* blob, size_t size, bool apply_undo);
