/*
 * Implements the game callbacks around one heap-allocated cv1k_board held in process globals. A
 * load builds and resets a new board, and every other callback first asks loaded_board() and does
 * nothing or reports failure without one. Each frame's mono samples go into a FIFO that outputs
 * nothing until it has primed. After that, each pull takes about one frame's worth plus a share of
 * the distance from the backlog target, each sample becoming a stereo pair. Resets export the
 * EEPROM and the NAND changes and feed them back into board_reset. The NVRAM blob is built from
 * the same two parts and compared with nvram_last_copy to tell whether it changed.
 */
#include "app/adapter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/board.h"
#include "board/machine_state.h"
#include "board/romset.h"
#include "frontend/log.h"
#include "frontend/rom_loading.h"
#include "recomp/recomp.h"

// The blob's first four bytes; the extra byte is the string literal's terminator, which is never
// written into a blob.
const char NVRAM_MAGIC[NVRAM_MAGIC_SIZE + 1] = "ORBN";

// With every NAND block changed the blob is at its largest; the frontend
// must keep that whole.
static_assert(NVRAM_MIN_SIZE + BOARD_NAND_CHANGES_MAX <= FE_NVRAM_LIMIT,
              "the frontend's NVRAM bound must hold the largest blob");

cv1k_board* adapter_board = nullptr;
uint8_t adapter_loaded = 0;
int32_t adapter_version = 0;
uint8_t adapter_interpreter = 0;
uint8_t recompiler_warned = 0;
std::vector<uint8_t> nvram_last_copy;
adapter_audio_fifo audio_fifo;

namespace {

// Writes the text cut to fit and terminated. A null text writes an empty string, and a null or
// zero-sized buffer is left alone.
void copy_text(char* out, size_t size, const char* text) {
    if (out && size > 0) std::snprintf(out, size, "%s", text ? text : "");
}

// The loaded board, or null.
cv1k_board* loaded_board() { return adapter_loaded ? adapter_board : nullptr; }

// Tears the board down before deleting it. The loaded flag is cleared even when there was no
// board, so loaded_board() returns null afterwards.
void destroy_board() {
    if (adapter_board) {
        board_destroy(adapter_board);
        delete adapter_board;
        adapter_board = nullptr;
    }
    adapter_loaded = 0;
}

// A malloc'd copy of the bytes (one byte for none), or null.
void* malloc_copy(const std::vector<uint8_t>& bytes, size_t* size) {
    // malloc(0) may return null, so one byte is asked for instead: an empty vector still gives a
    // non-null block, with *size set to 0. The caller owns the block and releases it with free().
    void* block = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (!block) return nullptr;
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    *size = bytes.size();
    return block;
}

}  // namespace

// ---- audio ----

void adapter_audio_reset() {
    // With primed cleared, pulls return nothing until ADAPTER_AUDIO_PRIME samples have gathered
    // again.
    audio_fifo.samples.clear();
    audio_fifo.primed = 0;
    audio_fifo.fraction = 0.0;
}

void adapter_audio_push(const float* samples, size_t count) {
    // Nothing is appended for a zero count, so samples may then be null.
    if (count > 0) audio_fifo.samples.insert(audio_fifo.samples.end(), samples, samples + count);
}

int16_t adapter_sample_to_s16(float sample) {
    // Scaling maps 1.0 to 32768, which the upper clamp turns into 32767; -1.0 gives exactly
    // -32768.
    const double v = double(sample) * 32768.0;
    if (v > 32767.0) return 32767;
    if (v < -32768.0) return -32768;
    // Comparisons with NaN are false, so a NaN passes both clamps and is caught only here.
    if (std::isnan(v)) return 0;  // a NaN has no value to truncate
    return int16_t(v);
}

// Before priming, nothing is taken. Once primed, a frame takes the whole part of the accumulated
// 266.56 samples plus (count - 500) / 32. For example, a fraction of 0.56 grows to 267.12, giving
// 267 with 0.12 carried. With 564 buffered, 64 / 32 adds 2 more. Integer division truncates toward
// zero, so distances under 32 samples get no correction.
int32_t adapter_audio_pull(int16_t* out) {
    const int64_t c = int64_t(audio_fifo.samples.size());
    int64_t t = 0;
    if (audio_fifo.primed) {
        audio_fifo.fraction += ADAPTER_FRAME_SAMPLES;
        const double whole = std::trunc(audio_fifo.fraction);
        audio_fifo.fraction -= whole;
        // A buffer far below the backlog can make t negative, e.g. 266 + (0 - 500) / 32 = 251
        // still, but a larger deficit is clamped to 0 below.
        t = int64_t(whole) + (c - ADAPTER_AUDIO_BACKLOG) / ADAPTER_AUDIO_CORRECTION;
        if (t < 0) t = 0;
    } else if (c >= ADAPTER_AUDIO_PRIME) {
        audio_fifo.primed = 1;
        // The first output drains everything above the backlog at once: 1300 buffered gives 800
        // frames and leaves 500 waiting.
        t = c - ADAPTER_AUDIO_BACKLOG;
    }
    // Never takes more than is buffered, and never more than the caller's room of
    // ADAPTER_MAX_AUDIO_FRAMES.
    int64_t n = c < t ? c : t;
    if (n > int64_t(ADAPTER_MAX_AUDIO_FRAMES)) n = ADAPTER_MAX_AUDIO_FRAMES;
    for (int64_t i = 0; i < n; i++) {
        const int16_t v = adapter_sample_to_s16(audio_fifo.samples[size_t(i)]);
        // The mono sample goes to both channels of the interleaved stereo frame.
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    // Only the samples output are removed; anything cut off by the cap stays for later frames.
    audio_fifo.samples.erase(audio_fifo.samples.begin(), audio_fifo.samples.begin() + n);
    return int32_t(n);
}

// ---- inputs ----

uint32_t adapter_clear_opposites(uint32_t word) {
    // Player 2's direction bits are player 1's shifted by INPUT_P2_SHIFT.
    static const uint32_t pairs[4] = {INPUT_P1_UP | INPUT_P1_DOWN, INPUT_P1_LEFT | INPUT_P1_RIGHT,
                                      (INPUT_P1_UP | INPUT_P1_DOWN) << INPUT_P2_SHIFT,
                                      (INPUT_P1_LEFT | INPUT_P1_RIGHT) << INPUT_P2_SHIFT};
    uint32_t out = word;
    for (uint32_t pair : pairs)
        if ((word & pair) == pair) out &= ~pair;
    return out;
}

// ---- ROM sets ----

bool adapter_probe_rom(int version, const char* path, char* err, size_t errlen) {
    std::string message;
    const rom_set_info* guess = nullptr;
    // A passing set returns true without touching err.
    if (romset_verify(version, path, &message, &guess)) return true;
    copy_text(err, errlen, message.c_str());
    return false;
}

bool adapter_probe_rom_0(const char* path, char* err, size_t errlen) { return adapter_probe_rom(0, path, err, errlen); }
bool adapter_probe_rom_1(const char* path, char* err, size_t errlen) { return adapter_probe_rom(1, path, err, errlen); }
bool adapter_probe_rom_2(const char* path, char* err, size_t errlen) { return adapter_probe_rom(2, path, err, errlen); }

bool adapter_load_rom(int version, const char* path, char* err, size_t errlen) {
    // The previous board goes first, so a failed load leaves no game loaded rather than the old
    // one.
    destroy_board();
    adapter_board = new cv1k_board();
    board_construct(adapter_board);
    // Read only when a board is built, so changing adapter_interpreter affects later loads only.
    adapter_board->recompiler_wanted = adapter_interpreter ? 0 : 1;
    // Cleared so that a recompiler failure on the new board gets logged once more.
    recompiler_warned = 0;

    std::string message;
    if (!board_load_rom_set(adapter_board, version, path, &message)) {
        copy_text(err, errlen, message.c_str());
        destroy_board();
        return false;
    }
    // Reset with no EEPROM or NAND data passed in.
    board_reset(adapter_board, nullptr, 0, nullptr, 0);

    // The recompiler error is checked after the reset, and marked as warned, so adapter_run_frame
    // does not log the same failure again.
    if (!adapter_board->recompiler_error.empty()) {
        fe_log("SH-3 recompiler off (%s); using the interpreter", adapter_board->recompiler_error.c_str());
        recompiler_warned = 1;
    } else if (adapter_board->recompiler_wanted) {
        fe_log("SH-3 recompiler ready: code is translated as the game reaches it");
    } else {
        fe_log("SH-3 on the interpreter (--interpreter)");
    }

    // The old copy belongs to another game. With it empty, adapter_nvram_changed reports a change
    // until the next save or load.
    nvram_last_copy.clear();
    adapter_audio_reset();
    adapter_version = version;
    // Set last, so each failure path above leaves the adapter unloaded.
    adapter_loaded = 1;
    return true;
}

bool adapter_load_rom_0(const char* path, char* err, size_t errlen) { return adapter_load_rom(0, path, err, errlen); }
bool adapter_load_rom_1(const char* path, char* err, size_t errlen) { return adapter_load_rom(1, path, err, errlen); }
bool adapter_load_rom_2(const char* path, char* err, size_t errlen) { return adapter_load_rom(2, path, err, errlen); }

void adapter_unload() { destroy_board(); }

void adapter_shutdown() {
    destroy_board();
    // Swapping with empty vectors releases their memory, which clear() would keep.
    std::vector<uint8_t>().swap(nvram_last_copy);
    std::vector<float>().swap(audio_fifo.samples);
    audio_fifo.primed = 0;
    audio_fifo.fraction = 0.0;
}

// ---- game control ----

void adapter_reset() {
    // The EEPROM and NAND changes are exported first and handed back to board_reset, so a reset
    // keeps the non-volatile memory.
    cv1k_board* board = loaded_board();
    if (!board) return;
    std::vector<uint8_t> eeprom, nand;
    rtc9701_eeprom_save(&board->rtc, &eeprom);
    board_export_nand_changes(board, &nand);
    board_reset(board, eeprom.data(), eeprom.size(), nand.data(), nand.size());
    adapter_audio_reset();
}

void adapter_apply_dips(const uint16_t*) {}  // the game has no DIP switches

void adapter_set_inputs(uint32_t word) {
    cv1k_board* board = loaded_board();
    // The opposite-direction filter is applied before the word reaches the board.
    if (board) board->input_bits = adapter_clear_opposites(word);
}

// The error buffer is unused and the result is always 0; *frames is zeroed first so there is no
// audio without a board.
int32_t adapter_run_frame(int16_t* samples, int32_t* frames, char*, size_t) {
    *frames = 0;
    cv1k_board* board = loaded_board();
    if (!board) return 0;
    board_run_frame(board);
    adapter_audio_push(board->frame_samples.data(), board->frame_samples.size());
    *frames = adapter_audio_pull(samples);
    // A recompiler that stops mid-run is logged once; the flag stays set until the next load.
    if (!board->recompiler_error.empty() && !recompiler_warned) {
        fe_log("SH-3 recompiler stopped (%s); continuing on the interpreter", board->recompiler_error.c_str());
        recompiler_warned = 1;
    }
    return 0;
}

void adapter_get_frame(uint32_t* pixels) {
    const size_t n = size_t(BOARD_SCREEN_WIDTH) * BOARD_SCREEN_HEIGHT;
    cv1k_board* board = loaded_board();
    // Copies at most one screen of pixels; without a board the whole buffer is zeroed.
    size_t have = board ? board->framebuffer.size() : 0;
    if (have > n) have = n;
    if (have) std::memcpy(pixels, board->framebuffer.data(), have * sizeof(uint32_t));
    std::memset(pixels + have, 0, (n - have) * sizeof(uint32_t));  // black before the first vblank
}

// ---- states and rewind ----

void* adapter_save_state(size_t* size) {
    cv1k_board* board = loaded_board();
    if (!board) return nullptr;
    std::vector<uint8_t> state;
    // A state that could not be made whole would not load again: none is
    // handed out, so the frontend reports the failure instead of writing it.
    if (!board_save_state(board, &state) || state.empty()) return nullptr;
    return malloc_copy(state, size);
}

bool adapter_check_state(const void* blob, size_t size, char* err, size_t errlen) {
    cv1k_board* board = loaded_board();
    // A null blob or a missing board gives the same mismatch message as a failed check.
    if (board && blob && board_state_check(board, static_cast<const uint8_t*>(blob), size)) return true;
    copy_text(err, errlen, "This state belongs to another version, ROM revision or build of the runtime.");
    return false;
}

bool adapter_load_state(const void* blob, size_t size, char* err, size_t errlen) {
    cv1k_board* board = loaded_board();
    if (!board || !blob || !board_state_load(board, static_cast<const uint8_t*>(blob), size)) {
        copy_text(err, errlen, "The state file is damaged or does not match this version.");
        return false;
    }
    // The FIFO is restarted only after a successful load; a failed load leaves it as it was.
    adapter_audio_reset();
    return true;
}

uint32_t adapter_rom_fingerprint() {
    cv1k_board* board = loaded_board();
    // 0 when no game is loaded.
    return board ? board->rom.fingerprint : 0;
}

void* adapter_rewind_capture(size_t* size) {
    cv1k_board* board = loaded_board();
    if (!board) return nullptr;
    std::vector<uint8_t> snapshot;
    board_rewind_capture(board, &snapshot);
    // An empty snapshot is reported as no capture rather than as a one-byte block.
    if (snapshot.empty()) return nullptr;
    return malloc_copy(snapshot, size);
}

bool adapter_rewind_restore(const void* blob, size_t size, int32_t apply_undo) {
    cv1k_board* board = loaded_board();
    if (!board || !blob) return false;
    if (!board_rewind_restore(board, static_cast<const uint8_t*>(blob), size, apply_undo != 0)) return false;
    adapter_audio_reset();
    return true;
}

void adapter_rewind_reset() {
    cv1k_board* board = loaded_board();
    if (board) board->rewind_baseline_valid = 0;
}

// ---- NVRAM ----

void adapter_build_nvram(std::vector<uint8_t>* out) {
    out->clear();
    cv1k_board* board = loaded_board();
    if (!board) return;
    std::vector<uint8_t> eeprom, nand;
    rtc9701_eeprom_save(&board->rtc, &eeprom);
    // resize pads a short EEPROM image with 0xFF and cuts a longer one to 512 bytes, so the NAND
    // record always starts at offset 516.
    eeprom.resize(NVRAM_EEPROM_SIZE, 0xFF);
    board_export_nand_changes(board, &nand);
    // A record under four bytes becomes four zeros, giving the 520-byte NVRAM_EMPTY_SIZE blob.
    if (nand.size() < 4) nand.assign(4, 0);
    out->reserve(NVRAM_MIN_SIZE + nand.size());
    out->insert(out->end(), NVRAM_MAGIC, NVRAM_MAGIC + NVRAM_MAGIC_SIZE);
    out->insert(out->end(), eeprom.begin(), eeprom.end());
    out->insert(out->end(), nand.begin(), nand.end());
}

size_t adapter_nvram_save(uint8_t* buffer, size_t max) {
    cv1k_board* board = loaded_board();
    if (!board || !buffer) return 0;
    // Every changed block is kept: a buffer too small for the whole blob
    // gets nothing, and the length it needs tells the frontend to ask again
    // with room for it.
    const size_t need = NVRAM_MIN_SIZE + board_nand_changes_size(board);
    // The return value tells the cases apart: more than max means nothing was written.
    if (need > max) return need;
    std::vector<uint8_t> blob;
    adapter_build_nvram(&blob);
    std::memcpy(buffer, blob.data(), blob.size());
    // Kept so that adapter_nvram_changed reports false until the board's non-volatile memory moves
    // on.
    nvram_last_copy = blob;
    return blob.size();
}

// A NAND-change record that is not whole is taken as far as it is, and
// the note says what was left out.
bool adapter_nvram_load(const uint8_t* data, size_t size, char* note, size_t note_size) {
    // Emptied first so that every refusal returns with an empty note.
    if (note && note_size) note[0] = '\0';
    cv1k_board* board = loaded_board();
    // A blob shorter than 516 bytes, or without the magic, is refused and the board is left
    // untouched.
    if (!board || !data || size < NVRAM_MIN_SIZE) return false;
    if (std::memcmp(data, NVRAM_MAGIC, NVRAM_MAGIC_SIZE) != 0) return false;
    std::string fault;
    // Applies the NVRAM by resetting the board with the EEPROM bytes and everything after them as
    // the NAND record. fault collects what could not be taken.
    board_reset(board, data + NVRAM_MAGIC_SIZE, NVRAM_EEPROM_SIZE, data + NVRAM_MIN_SIZE, size - NVRAM_MIN_SIZE,
                &fault);
    if (note && note_size) std::snprintf(note, note_size, "%s", fault.c_str());
    // The loaded bytes become the reference, not a rebuilt blob, so a blob unlike what the board
    // builds reports a change at once.
    nvram_last_copy.assign(data, data + size);
    adapter_audio_reset();
    return true;
}

bool adapter_nvram_changed() {
    if (!loaded_board()) return false;
    std::vector<uint8_t> blob;
    adapter_build_nvram(&blob);
    // Rebuilds the blob on each call and compares it byte for byte with the last one saved or
    // loaded.
    return blob != nvram_last_copy;
}

// ---- info gadgets ----

bool adapter_gadget_version(char* text, size_t size) {
    if (!loaded_board()) return false;
    // Uses the version of the last successful load; an unknown index shows an empty title.
    const rom_set_info* info = romset_by_index(adapter_version);
    copy_text(text, size, info ? info->short_title : "");
    return true;
}

bool adapter_gadget_native(char* text, size_t size) {
    cv1k_board* board = loaded_board();
    if (!board) return false;
    // A CPU with no block lookup is shown as running on the interpreter.
    if (!board->cpu.block_lookup) {
        copy_text(text, size, "SH-3: interpreter");
        return true;
    }
    const uint64_t native = board->cpu.block_cycles, interp = board->cpu.interp_cycles;
    // The share of cycles run in translated blocks: 300 native and 100 interpreted cycles give
    // 75.00%. With no cycles yet, the share is 0.
    const double share = native + interp == 0 ? 0.0 : double(native) * 100.0 / double(native + interp);
    // 0 when no recompiler exists.
    const unsigned insns = board->recompiler ? board->recompiler->translated_insns : 0;
    std::snprintf(text, size, "SH-3 native %.2f%% (%u insns)", share, insns);
    return true;
}
