// YMZ770 sound chip: 16 channels that play MPEG audio layer II phrases from
// the sound ROM, 8 sequencers that play register writes and waits from the
// same ROM, and a mixer that sums the channels by volume and pan into two
// outputs. Emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/mpeg_audio.h"

struct state_buffer;
struct state_reader;

constexpr int YMZ770_CHANNELS = 16;
constexpr int YMZ770_SEQUENCERS = 8;
constexpr int YMZ770_BUFFER_SAMPLES = 4096;
constexpr uint32_t YMZ770_PHRASE_TABLE = 0x000;
constexpr uint32_t YMZ770_SEQUENCE_TABLE = 0x400;

// Called before every data write so the listener can take the samples due
// up to that moment.
typedef void (*ymz770_stream_fn)(void* user);

struct ymz770_channel {
    // ---- first 24 bytes of the channel's state image ----
    uint16_t phrase;   // register 0
    uint8_t pan;       // register 2 x 8 mod 256; 0 = first output only, 128 = second only
    uint8_t reserved0[5];
    int32_t gain;      // 0 after reset, 2^24 once the volume register is written
    uint8_t reserved1[2];
    uint8_t volume;      // register 1
    uint8_t loop;        // 0 = once, 255 = for ever, n = n more plays
    uint8_t playing;
    uint8_t last_frame;  // the latest frame was short or failed: the phrase has ended
    uint8_t paused;      // non-zero keeps an empty channel from decoding
    uint8_t reserved2[5];
    // ----
    mpeg_audio* decoder;  // owned; never saved
    // ---- next 8,208 bytes of the image ----
    int16_t sample_buffer[YMZ770_BUFFER_SAMPLES];
    int32_t remaining;     // buffer entries still to play
    int32_t read_index;    // next buffer entry to play
    int32_t phrase_flags;  // bits 4-6 of the phrase table entry's first byte
    int32_t bit_position;  // the decoder's position in the sound ROM, in bits
};

static_assert(offsetof(ymz770_channel, decoder) == 24, "channel image: 24 bytes of registers");
static_assert(offsetof(ymz770_channel, bit_position) + 4 - offsetof(ymz770_channel, sample_buffer) == 8208,
              "channel image: 8,208 bytes of buffer and positions");

struct ymz770_sequencer {
    int32_t wait_counter;  // output samples until the next command
    uint16_t sequence;     // register 0
    uint8_t wait_low;      // register 3
    uint8_t wait_high;     // register 2
    uint16_t stop_mask;    // register 6; bits 0-7 name channels 0-7
    uint8_t loop;
    uint8_t reserved0;
    uint32_t command_ptr;  // byte offset in the sound ROM
    uint8_t reserved1;
    uint8_t active;
    uint8_t reserved2;
    uint8_t reserved3;
};

static_assert(sizeof(ymz770_sequencer) == 20 && offsetof(ymz770_sequencer, command_ptr) == 12 &&
                  offsetof(ymz770_sequencer, active) == 17,
              "sequencer image layout");

struct ymz770_sound {
    ymz770_stream_fn stream_callback;
    void* stream_user;
    int32_t output_rate;  // 16000, set by the board
    // ---- the chip's 7 register bytes, saved in this order ----
    uint8_t selected_register;
    uint8_t mute;    // register 0x00 bit 0: both outputs 0.0
    uint8_t enable;  // register 0x00 bit 1: kept, no effect
    uint8_t master_volume;
    uint8_t reserved;
    uint8_t bsl;  // output shift, register 0x02 bits 0-2
    uint8_t cpl;  // clip mode, register 0x02 bits 4-6
    // ----
    const uint8_t* rom;
    uint64_t rom_size;
    ymz770_channel channels[YMZ770_CHANNELS];
    ymz770_sequencer sequencers[YMZ770_SEQUENCERS];
    uint8_t reserved_records[8][12];
};

static_assert(offsetof(ymz770_sound, cpl) - offsetof(ymz770_sound, selected_register) == 6,
              "the seven register bytes are contiguous");

// ---- setup ----
// Remembers the ROM; gives every channel a new decoder (releasing an old
// one) and stops it; deactivates the sequencers. The caller then resets.
void ymz770_start(ymz770_sound* chip, const uint8_t* rom, uint64_t rom_size);
void ymz770_reset(ymz770_sound* chip);
// Releases the 16 decoders.
void ymz770_destroy(ymz770_sound* chip);

// ---- register access ----
// One byte lane of the chip's 8-byte window: even lanes select a register,
// odd lanes write data to it after the stream callback has run.
void ymz770_port_write(ymz770_sound* chip, int lane, uint8_t value);
void ymz770_write_register(ymz770_sound* chip, uint8_t reg, uint8_t value);

// ---- output ----
// count samples into each output (first = left, second = right).
void ymz770_generate(ymz770_sound* chip, float* first, float* second, int count);

// ---- state ----
void ymz770_save_state(const ymz770_sound* chip, state_buffer* buf);
// Reads the image; a read index, remaining count, bit position or wait
// counter that could not have been saved sets the reader's failed flag, and
// that channel or sequencer is left silent instead.
void ymz770_load_state(ymz770_sound* chip, state_reader* rd);
// Reads an image as the load does, marking the reader failed where it
// would, without changing the chip or its decoders.
void ymz770_check_state(const ymz770_sound* chip, state_reader* rd);
