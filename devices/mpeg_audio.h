// MPEG audio layer II decoder for the YMZ770's phrases: standard layer II
// bodies (ISO/IEC 11172-3, plus the low-sampling-frequency allocation table
// of ISO/IEC 13818-3) behind the chip's own 32-bit frame header, decoded one
// frame at a time in double precision into 16-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>

struct state_buffer;
struct state_reader;

// Reads n bits (0 to 32) at *position (in bits from the start of data) and
// advances the position by n. No limit check: the callers make it.
typedef uint32_t (*mpeg_audio_bit_reader)(const uint8_t* data, int32_t* position, int n);

struct mpeg_audio {
    const uint8_t* data;  // the bitstream (the sound ROM); never saved

    // ---- decoder state image: accepted_kinds .. bit_limit, 29,488 bytes ----
    int32_t accepted_kinds;  // bit 4 (16): the chip's frames (kinds 2 and 6)
    int32_t alignment_mask;  // frame end rounded up to a multiple of mask + 1; 0: not rounded
    int32_t rate_index;      // 0-7 into the rate table
    int32_t block_count;     // 32-sample blocks in the current frame (at most 36 decoded)
    int32_t alloc_table;     // 0-7
    int32_t channel_count;   // 1 or 2
    int32_t total_bands;     // sub-bands with an allocation
    int32_t joint_bands;     // sub-bands with their own allocation per channel
    int32_t alloc_class[2][32];
    int32_t scf_select[2][32];
    int32_t scf_index[2][3][32];
    double scf_mult[2][3][32];
    double sample[2][3][32];
    double transform_in[2][32];
    double history[2][1024];
    int32_t history_pos[2];  // a multiple of 32 from 0 to 512; 512 after a clear
    double cosine[32][32];   // [j][k] = cos(j (2k + 1) pi / 64)
    int32_t bit_pos;
    int32_t bit_limit;
    // ---- end of the state image ----

    mpeg_audio_bit_reader read_bits;  // never saved
};

static_assert(offsetof(mpeg_audio, bit_limit) + sizeof(int32_t) - offsetof(mpeg_audio, accepted_kinds) == 29488,
              "the decoder state image is one contiguous block of 29,488 bytes");

constexpr int MPEG_AUDIO_STATE_SIZE = 29488;
constexpr int MPEG_AUDIO_KIND_CHIP = 16;     // accepted-kinds bit for the chip's frames
constexpr int MPEG_AUDIO_MAX_SAMPLES = 1152; // per channel and frame

// ---- setup ----
// Stores data and accepted kinds, picks the bit reader (most significant bit
// first unless lsb_first), sets the alignment mask to alignment - 1 (0 when
// alignment is 0), fills the cosine table and clears the synthesis state.
void mpeg_audio_construct(mpeg_audio* dec, const uint8_t* data, int accepted_kinds, bool lsb_first, int alignment);
// Zeroes the synthesis history of both channels; positions back to 512.
void mpeg_audio_clear(mpeg_audio* dec);

// ---- decoding ----
// Decodes the next frame at or after *position, reading no bit at or past
// limit. On true: *position is past the frame, out holds *count samples per
// channel (interleaved: sample n of channel c at n * channels + c; room for
// 2 x 1152 entries needed), *rate in Hz and *channels 1 or 2. On false
// *position is unchanged and nothing in the outputs is valid.
bool mpeg_audio_decode(mpeg_audio* dec, int32_t* position, int32_t limit, int16_t* out, int* count, int* rate,
                       int* channels);
// The sync search of mpeg_audio_decode on its own: from *position, finds the
// first 0xFFF followed by a frame kind the decoder takes and leaves *position
// at that kind (just after the 0xFFF). False when the search ends without one
// (no 0xFFF before the limit, fewer than 4 bits after the 0xFFF, or fewer
// than 16 bits at the start); *position is then unchanged.
bool mpeg_audio_find_sync(const mpeg_audio* dec, int32_t* position, int32_t limit);

// ---- bit readers ----
uint32_t mpeg_audio_bits_msb_first(const uint8_t* data, int32_t* position, int n);
uint32_t mpeg_audio_bits_lsb_first(const uint8_t* data, int32_t* position, int n);

// ---- output conversion ----
// trunc(x * 32768 + 0.5) toward zero, clamped to -32768 ... 32767.
int16_t mpeg_audio_to_pcm(double x);

// ---- state ----
// The state image: the fields accepted_kinds .. bit_limit as raw bytes.
void mpeg_audio_save_state(const mpeg_audio* dec, state_buffer* buf);
// Reads the image; a history position that is not a multiple of 32 from 0
// to 512, or an alignment mask that is not 0 or 2^k - 1 (k up to 30), sets
// the reader's failed flag and leaves the decoder cleared.
void mpeg_audio_load_state(mpeg_audio* dec, state_reader* rd);
