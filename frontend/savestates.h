// Save states: the "FESTATE1" container around the game's state blob (with
// the game id, runtime version, ROM fingerprint, time, frame count, a
// half-size RGB565 thumbnail and a CRC-32), its reader, and the eleven save
// slots per version and ROM revision: slot 0 the autosave, 1 to 10 the
// quick slots, each with the previous file kept as "<file>.bak".
//
// Container, version 2 (all numbers little-endian, T = 2 x w x h, N the
// payload's length):
//   0 "FESTATE1" | 8 version u32 | 12 id[32] | 44 runtime[32] |
//   76 fingerprint u32 | 80 time s64 | 88 frames u32 | 92 w u16 | 94 h u16 |
//   96 thumbnail T | 96+T N u32 | 100+T payload N | 100+T+N CRC-32 u32
// Version 1 (read, never written) has a 16-byte id: every later field lies
// 16 bytes earlier. The reader's checks are in state_file.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct save_record;

struct SDL_Texture;

enum {
    FE_SLOT_COUNT = 11,  // slot 0 the autosave, 1..10 the quick slots
    FE_SLOT_ERROR_MAX = 160,
    FE_STATE_HEADER_V2 = 96,  // bytes before the thumbnail
    FE_STATE_MIN_V2 = 104,    // header, length and CRC-32 around an empty thumbnail and payload
    FE_THUMB_MAX_SIDE = 1024, // the largest thumbnail side a reader takes
};

// The largest save-state file a reader takes, and the largest container
// the frontend writes: 104 bytes of header, length and CRC-32, a thumbnail
// of at most 1024 x 1024 pixels (2 MiB) and the game's state blob. The
// frontend knows the game only through its descriptor, so this one bound
// is set well above the largest state the CV1000-D board can produce,
// about 293 MiB when nothing in it compresses: every NAND erase block
// changed (1024 x 132 KiB, stored raw), all 128 MiB of video RAM and the
// 16 MiB of main RAM packed (zlib adds little to data it cannot shrink),
// every 64 KiB page of cache RAM in use (16 MiB), and the fixed images of
// the scheduler, timers, CPU, sound chip and FPGA bitstream (under 2 MiB).
// A larger file cannot be a state: it is refused before it is read.
constexpr uint64_t FE_STATE_FILE_MAX = 384ull * 1048576;

struct slot_info {
    int32_t exists;  // a file is there
    int32_t usable;  // it passed every check
    char error[FE_SLOT_ERROR_MAX];  // the reason when not usable
    int64_t saved_at;               // seconds since the epoch
    uint32_t frames;
    int32_t thumb_width, thumb_height;
    SDL_Texture* thumbnail;  // RGB565, static; or none
};

// ---- The container ----
// A new version-2 container from save_state and the current picture
// (malloc'd; the caller frees it), or null.
uint8_t* fe_build_state_container(size_t* size);
// The payload inside a container and its length, or null with the reason.
// With a slot record, its time, frames and thumbnail are filled as they are read.
const uint8_t* fe_parse_state_container(const uint8_t* data, size_t size, slot_info* slot, size_t* payload_size,
                                        char* reason, size_t reason_size);

// ---- Slots ----
// The slot's file path (its folder is made); false for a slot outside 0..10
// or a path that does not fit.
bool fe_slot_path(int slot, char* out, size_t size);
// Fills the 11 slot records from the files.
void fe_scan_slots();
// Asks for a rescan before the slots are shown next.
void fe_mark_slots_for_rescan();
// Saves the running game into the slot (the previous file kept as .bak).
// False, with the toast saying why, when nothing was written; `failure`,
// when given, then holds the file and the reason (failing set), else it is
// cleared.
bool fe_save_slot(int slot, save_record* failure = nullptr);
// Loads the slot into the running game; false leaves it unchanged.
bool fe_load_slot(int slot);
// Destroys the slots' thumbnail textures.
void fe_free_slot_thumbnails();

// ---- --state ----
// Start-up's --state FILE over the loaded ROM set: the game runs from that
// state, without a reset, and with a rewind ring like any other start.
// False after logging why the file was rejected; `why`, when given, then
// holds the logged text.
bool fe_load_state_file(const char* path, char* why = nullptr, size_t why_size = 0);
