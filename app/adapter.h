// The game adapter: the callbacks behind the three game descriptors. They
// drive one cv1k_board for the frontend: load a ROM set into a new board
// and power it on, reset it keeping its non-volatile memory, pass the input
// word, run one frame and turn its sound into 16-bit stereo through a
// rate-controlled FIFO, copy the picture, make and load machine states and
// rewind snapshots, keep the NVRAM blob, and format two info gadgets.
//
// The frontend calls every callback on the main thread, one at a time.
// Without a loaded game the callbacks do nothing and report failure (or 0);
// those that act on the board check for one as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct cv1k_board;

// ---- the audio FIFO ----
constexpr double ADAPTER_FRAME_SAMPLES = 266.5600426496068;  // 16000 / 60.024: the samples of one frame
constexpr int64_t ADAPTER_AUDIO_BACKLOG = 500;    // samples kept waiting once primed (31 ms)
constexpr int64_t ADAPTER_AUDIO_PRIME = 1200;     // samples gathered before the first output (75 ms)
constexpr int64_t ADAPTER_AUDIO_CORRECTION = 32;  // one 32nd of the backlog's distance is corrected per frame
constexpr uint32_t ADAPTER_MAX_AUDIO_FRAMES = 4096;

struct adapter_audio_fifo {
    std::vector<float> samples;  // mono, waiting for output
    uint8_t primed = 0;
    double fraction = 0.0;       // the part of a sample owed by earlier frames
};

// ---- the NVRAM blob: "ORBN", the EEPROM, the NAND-change record ----
constexpr size_t NVRAM_MAGIC_SIZE = 4;
constexpr size_t NVRAM_EEPROM_SIZE = 512;
constexpr size_t NVRAM_MIN_SIZE = NVRAM_MAGIC_SIZE + NVRAM_EEPROM_SIZE;  // 516: accepted for loading
constexpr size_t NVRAM_EMPTY_SIZE = NVRAM_MIN_SIZE + 4;                 // 520: with a zero count
extern const char NVRAM_MAGIC[NVRAM_MAGIC_SIZE + 1];

// ---- adapter globals (one set for the process) ----
extern cv1k_board* adapter_board;         // the only board, or null
extern uint8_t adapter_loaded;            // a set is loaded and the board was reset
extern int32_t adapter_version;           // version index of the last successful load
extern uint8_t adapter_interpreter;       // 1: every new board runs on the interpreter
extern uint8_t recompiler_warned;         // a recompiler warning was logged since the last load
extern std::vector<uint8_t> nvram_last_copy;  // the blob last saved or loaded
extern adapter_audio_fifo audio_fifo;

// ---- pieces of the callbacks ----
// Empties the FIFO and starts priming again.
void adapter_audio_reset();
// Appends a frame's mono samples to the FIFO.
void adapter_audio_push(const float* samples, size_t count);
// Takes this frame's share of the FIFO (see ADAPTER_* above) as stereo
// frames into `out` (room for ADAPTER_MAX_AUDIO_FRAMES); the frame count.
int32_t adapter_audio_pull(int16_t* out);
// One sample as a signed 16-bit value: x 32768, clamped, truncated toward 0.
int16_t adapter_sample_to_s16(float sample);
// The input word with both bits of every pressed pair of opposite
// directions cleared.
uint32_t adapter_clear_opposites(uint32_t word);
// The NVRAM blob of the running board (empty without one).
void adapter_build_nvram(std::vector<uint8_t>* out);
// Destroys a board that is still present and releases the globals' memory.
void adapter_shutdown();

// ---- the callbacks ----
bool adapter_probe_rom(int version, const char* path, char* err, size_t errlen);
bool adapter_probe_rom_0(const char* path, char* err, size_t errlen);
bool adapter_probe_rom_1(const char* path, char* err, size_t errlen);
bool adapter_probe_rom_2(const char* path, char* err, size_t errlen);
bool adapter_load_rom(int version, const char* path, char* err, size_t errlen);
bool adapter_load_rom_0(const char* path, char* err, size_t errlen);
bool adapter_load_rom_1(const char* path, char* err, size_t errlen);
bool adapter_load_rom_2(const char* path, char* err, size_t errlen);
void adapter_unload();
void adapter_reset();
void adapter_apply_dips(const uint16_t* words);
void adapter_set_inputs(uint32_t word);
int32_t adapter_run_frame(int16_t* samples, int32_t* frames, char* err, size_t errlen);
void adapter_get_frame(uint32_t* pixels);
void* adapter_save_state(size_t* size);
bool adapter_check_state(const void* blob, size_t size, char* err, size_t errlen);
bool adapter_load_state(const void* blob, size_t size, char* err, size_t errlen);
uint32_t adapter_rom_fingerprint();
size_t adapter_nvram_save(uint8_t* buffer, size_t max);
bool adapter_nvram_load(const uint8_t* data, size_t size, char* note = nullptr, size_t note_size = 0);
bool adapter_nvram_changed();
void* adapter_rewind_capture(size_t* size);
bool adapter_rewind_restore(const void* blob, size_t size, int32_t apply_undo);
void adapter_rewind_reset();
bool adapter_gadget_version(char* text, size_t size);
bool adapter_gadget_native(char* text, size_t size);
