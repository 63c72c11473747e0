// YMZ770 sound chip.
//
// Each output sample: the active sequencers run at most one command each
// (a register write, a wait or an end), then every channel plays one entry
// of its buffer of decoded samples, decoding the next frame of its phrase
// when the buffer is empty, and the channels are summed by volume and pan
// into two outputs, scaled by the master volume and the output shift,
// clipped and turned into floats.
//
// A phrase is a run of frames at a byte address of the sound ROM given by
// the phrase table (ROM offset 0, 4 bytes per phrase: 24-bit big-endian
// address in bytes 1-3). It has ended when a frame is shorter than 1152
// samples or when decoding fails; then it stops, or starts over while loops
// remain. A sequence (table at 0x400) is a list of byte pairs: register and
// value, 0x0E (wait) or 0x0F (end).
#include "devices/ymz770.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/state.h"

namespace {

constexpr int32_t GAIN_SET = 1 << 24;
constexpr int32_t MAX_WAIT = (0xFFFF << 5) | 0x1F;
constexpr int32_t MAX_PHRASE_BIT = 0xFFFFFF * 8;  // the farthest a phrase table entry can point

uint8_t rom_byte(const ymz770_sound* chip, uint64_t offset) {
    return offset < chip->rom_size ? chip->rom[offset] : 0;
}

// The 24-bit big-endian address of a table entry; *first gets its byte 0.
uint32_t table_address(const ymz770_sound* chip, uint32_t entry, uint8_t* first) {
    *first = rom_byte(chip, entry);
    return uint32_t(rom_byte(chip, entry + 1)) << 16 | uint32_t(rom_byte(chip, entry + 2)) << 8 |
           rom_byte(chip, entry + 3);
}

int32_t decode_limit(const ymz770_sound* chip) {
    const uint64_t max = uint64_t(INT32_MAX) & ~uint64_t(7);
    return chip->rom_size * 8 > max ? int32_t(max) : int32_t(chip->rom_size * 8);
}

// (Re)starts the channel's phrase from its table entry.
void load_phrase(ymz770_sound* chip, ymz770_channel* ch) {
    uint8_t first;
    uint32_t address = table_address(chip, YMZ770_PHRASE_TABLE + 4u * (ch->phrase & 0xFF), &first);
    ch->phrase_flags = (first >> 4) & 7;
    ch->bit_position = int32_t(address * 8);
}

void write_channel(ymz770_sound* chip, ymz770_channel* ch, int function, uint8_t value) {
    switch (function) {
    case 0:
        ch->phrase = value;
        break;
    case 1:
        ch->volume = value;
        ch->gain = GAIN_SET;
        break;
    case 2:
        ch->pan = uint8_t(value << 3);
        break;
    default:
        switch (value & 6) {
        case 0:
            ch->playing = 0;
            break;
        case 6:
            if (ch->playing)
                break;
            [[fallthrough]];  // start when not playing
        case 2:
            load_phrase(chip, ch);
            ch->playing = 1;
            ch->last_frame = 0;
            break;
        default:
            break;
        }
        ch->loop = (value & 1) ? 255 : 0;
        break;
    }
}

void stop_masked_channels(ymz770_sound* chip, const ymz770_sequencer* seq) {
    for (int i = 0; i < 8; i++)
        if (seq->stop_mask & (1 << i))
            chip->channels[i].playing = 0;
}

void start_sequence(ymz770_sound* chip, ymz770_sequencer* seq) {
    uint8_t first;
    seq->command_ptr = table_address(chip, YMZ770_SEQUENCE_TABLE + 4u * seq->sequence, &first);
}

void write_sequencer(ymz770_sound* chip, ymz770_sequencer* seq, int function, uint8_t value) {
    switch (function) {
    case 0:
        seq->sequence = value;
        break;
    case 1:
        switch (value & 6) {
        case 0:
            if (seq->active) {
                seq->active = 0;
                stop_masked_channels(chip, seq);
            }
            break;
        case 6:
            if (seq->active)
                break;
            [[fallthrough]];  // start when not active
        case 2:
            start_sequence(chip, seq);
            seq->wait_counter = 0;
            seq->active = 1;
            break;
        default:
            break;
        }
        seq->loop = value & 1;
        break;
    case 2:
        seq->wait_high = value;
        break;
    case 3:
        seq->wait_low = value;
        break;
    case 6:
        seq->stop_mask = value;
        break;
    default:
        break;
    }
}

void ymz770_run_sequencers(ymz770_sound* chip) {
    for (ymz770_sequencer& seq : chip->sequencers) {
        if (!seq.active)
            continue;
        if (seq.wait_counter != 0) {
            seq.wait_counter--;
            continue;
        }
        if (chip->rom_size == 0)
            continue;
        const uint32_t at = seq.command_ptr;
        const uint8_t command = chip->rom[at % chip->rom_size];
        seq.command_ptr = at + 2;
        if (command == 0x0E) {
            seq.wait_counter = int32_t((uint32_t(seq.wait_high) << 8 | seq.wait_low) << 5 | 0x1F);
        } else if (command == 0x0F) {
            stop_masked_channels(chip, &seq);
            if (seq.loop)
                start_sequence(chip, &seq);
            else
                seq.active = 0;
        } else {
            ymz770_write_register(chip, command, chip->rom[(uint64_t(at) + 1) % chip->rom_size]);
        }
    }
}

struct mix_sums {
    int64_t first = 0;
    int64_t second = 0;
};

// Adds one sample of a channel to the sums. The arithmetic is that of the
// chip's 32-bit mixer; 64-bit sums only keep a gain from a crafted state
// from overflowing.
void play_sample(const ymz770_channel* ch, int16_t s, mix_sums* sums) {
    const int64_t v = (int64_t(ch->volume) * ((int64_t(s) * (ch->gain >> 17)) >> 7)) >> 7;
    sums->first += ((128 - int64_t(ch->pan)) * v) >> 7;
    sums->second += (v * ch->pan) >> 7;
}

// Decodes the next frame into the buffer and plays its first entry; true
// when there was one.
bool decode_frame(ymz770_sound* chip, ymz770_channel* ch, mix_sums* sums) {
    int count = 0, rate = 0, channels = 0;
    if (!mpeg_audio_decode(ch->decoder, &ch->bit_position, decode_limit(chip), ch->sample_buffer, &count, &rate,
                           &channels) ||
        count < 1)
        return false;
    ch->last_frame = count < MPEG_AUDIO_MAX_SAMPLES;
    ch->remaining = count - 1;
    ch->read_index = 1;
    play_sample(ch, ch->sample_buffer[0], sums);
    return true;
}

void stop_channel(ymz770_channel* ch) {
    ch->playing = 0;
    ch->remaining = 0;
    mpeg_audio_clear(ch->decoder);
}

void run_channel(ymz770_sound* chip, ymz770_channel* ch, mix_sums* sums) {
    if (ch->remaining > 0) {
        play_sample(ch, ch->sample_buffer[ch->read_index], sums);
        ch->read_index++;
        ch->remaining--;
        if (ch->remaining == 0 && !ch->playing)
            mpeg_audio_clear(ch->decoder);
        return;
    }
    if (!ch->playing || ch->paused)
        return;
    if (ch->last_frame) {
        if (ch->loop == 0) {
            stop_channel(ch);
            return;
        }
        if (ch->loop != 255)
            ch->loop--;
        load_phrase(chip, ch);
    }
    // No frame means the phrase has ended. Loops left restart it and try
    // once more at once; a second failure in a row (last frame already
    // set) leaves the channel silent.
    while (!decode_frame(chip, ch, sums)) {
        const uint8_t playing = !ch->last_frame;
        ch->last_frame = 1;
        ch->remaining = 0;
        if (ch->loop == 0) {
            stop_channel(ch);
            return;
        }
        if (ch->loop != 255)
            ch->loop--;
        load_phrase(chip, ch);
        ch->playing = playing;
        if (!playing)
            return;
    }
}

void ymz770_mix(ymz770_sound* chip, float* first, float* second) {
    ymz770_run_sequencers(chip);
    mix_sums sums;
    for (ymz770_channel& ch : chip->channels)
        run_channel(chip, &ch, &sums);
    const int shift = 7 - (chip->bsl & 7);
    int64_t out[2] = {(sums.first * chip->master_volume) >> shift, (sums.second * chip->master_volume) >> shift};
    static const int64_t clip[4] = {0, 32768, 28672, 24576};
    if (chip->cpl >= 1 && chip->cpl <= 3) {
        const int64_t hi = chip->cpl == 1 ? 32767 : clip[chip->cpl];
        const int64_t lo = -clip[chip->cpl];
        for (int64_t& v : out)
            v = v < lo ? lo : v > hi ? hi : v;
    }
    if (chip->mute) {
        *first = 0.0f;
        *second = 0.0f;
    } else {
        *first = float(out[0]) * (1.0f / 32768.0f);
        *second = float(out[1]) * (1.0f / 32768.0f);
    }
}

}  // namespace

// ---- setup ----

void ymz770_start(ymz770_sound* chip, const uint8_t* rom, uint64_t rom_size) {
    chip->rom = rom;
    chip->rom_size = rom_size;
    for (ymz770_channel& ch : chip->channels) {
        ch.playing = 0;
        delete ch.decoder;
        ch.decoder = new mpeg_audio;
        mpeg_audio_construct(ch.decoder, rom, MPEG_AUDIO_KIND_CHIP, false, 0);
    }
    for (ymz770_sequencer& seq : chip->sequencers)
        seq.active = 0;
    for (auto& record : chip->reserved_records)
        record[8] = 0;
}

void ymz770_reset(ymz770_sound* chip) {
    for (ymz770_channel& ch : chip->channels) {
        ch.phrase = 0;
        ch.pan = 64;
        ch.reserved0[0] = 0;
        ch.reserved0[1] = 64;
        ch.reserved0[2] = 0;
        ch.gain = 0;
        ch.reserved1[0] = ch.reserved1[1] = 0;
        ch.volume = 0;
        ch.loop = 0;
        ch.playing = 0;
        ch.paused = 0;
        ch.remaining = 0;
        if (ch.decoder)
            mpeg_audio_clear(ch.decoder);
    }
    for (ymz770_sequencer& seq : chip->sequencers) {
        seq.wait_counter = 0;
        seq.sequence = 0;
        seq.wait_low = seq.wait_high = 0;
        seq.stop_mask = 0;
        seq.loop = 0;
        seq.reserved1 = 0;
        seq.active = 0;
        seq.reserved2 = 0;
    }
    for (auto& record : chip->reserved_records)
        record[1] = record[8] = 0;
}

void ymz770_destroy(ymz770_sound* chip) {
    for (ymz770_channel& ch : chip->channels) {
        delete ch.decoder;
        ch.decoder = nullptr;
    }
}

// ---- register access ----

void ymz770_port_write(ymz770_sound* chip, int lane, uint8_t value) {
    if ((lane & 1) == 0) {
        chip->selected_register = value;
        return;
    }
    if (chip->stream_callback)
        chip->stream_callback(chip->stream_user);
    ymz770_write_register(chip, chip->selected_register, value);
}

void ymz770_write_register(ymz770_sound* chip, uint8_t reg, uint8_t value) {
    if (reg == 0x00) {
        chip->mute = value & 1;
        chip->enable = (value >> 1) & 1;
    } else if (reg == 0x01) {
        chip->master_volume = value;
    } else if (reg == 0x02) {
        chip->bsl = value & 7;
        chip->cpl = (value >> 4) & 7;
    } else if (reg >= 0x40 && reg <= 0x5F) {
        write_channel(chip, &chip->channels[(reg >> 2) & 7], reg & 3, value);
    } else if (reg >= 0x80) {
        write_sequencer(chip, &chip->sequencers[(reg >> 4) & 7], reg & 0xF, value);
    }
}

// ---- output ----

void ymz770_generate(ymz770_sound* chip, float* first, float* second, int count) {
    for (int i = 0; i < count; i++)
        ymz770_mix(chip, &first[i], &second[i]);
}

// ---- state ----

void ymz770_save_state(const ymz770_sound* chip, state_buffer* buf) {
    state_buffer_append(buf, &chip->selected_register, 7);
    for (const ymz770_channel& ch : chip->channels) {
        state_buffer_append(buf, &ch, offsetof(ymz770_channel, decoder));
        state_buffer_append(buf, ch.sample_buffer, 8208);
        mpeg_audio_save_state(ch.decoder, buf);
    }
    state_buffer_append(buf, chip->sequencers, sizeof chip->sequencers);
    state_buffer_append(buf, chip->reserved_records, sizeof chip->reserved_records);
}

void ymz770_load_state(ymz770_sound* chip, state_reader* rd) {
    state_reader_read(rd, &chip->selected_register, 7);
    for (ymz770_channel& ch : chip->channels) {
        state_reader_read(rd, &ch, offsetof(ymz770_channel, decoder));
        state_reader_read(rd, ch.sample_buffer, 8208);
        if (ch.decoder) {
            mpeg_audio_load_state(ch.decoder, rd);
        } else {  // a chip that was never started has no decoder to fill
            std::vector<uint8_t> skip(MPEG_AUDIO_STATE_SIZE);
            state_reader_read(rd, skip.data(), skip.size());
        }
        // Buffer indexes and the ROM position are used as offsets: refuse
        // any that no running chip could have saved.
        const bool buffer_ok = ch.read_index >= 0 && ch.remaining >= 0 &&
                               ch.read_index <= YMZ770_BUFFER_SAMPLES - ch.remaining;
        const bool position_ok = ch.bit_position >= 0 && ch.bit_position <= MAX_PHRASE_BIT;
        if (!buffer_ok || !position_ok) {
            rd->failed = 1;
            ch.remaining = 0;
            ch.read_index = 0;
            ch.playing = 0;
            ch.bit_position = 0;
        }
    }
    state_reader_read(rd, chip->sequencers, sizeof chip->sequencers);
    for (ymz770_sequencer& seq : chip->sequencers) {
        if (seq.wait_counter < 0 || seq.wait_counter > MAX_WAIT) {
            rd->failed = 1;
            seq.wait_counter = 0;
            seq.active = 0;
        }
    }
    state_reader_read(rd, chip->reserved_records, sizeof chip->reserved_records);
}

void ymz770_check_state(const ymz770_sound* chip, state_reader* rd) {
    // Loaded into a copy whose channels share one scratch decoder: each
    // decoder image is checked on its own.
    std::unique_ptr<ymz770_sound> copy(new ymz770_sound(*chip));
    std::unique_ptr<mpeg_audio> decoder(new mpeg_audio());
    for (ymz770_channel& ch : copy->channels)
        if (ch.decoder) ch.decoder = decoder.get();
    ymz770_load_state(copy.get(), rd);
}
