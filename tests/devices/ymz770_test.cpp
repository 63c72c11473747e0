// The YMZ770 on a synthetic sound ROM: phrases of crafted and rewrapped
// frames, sequences of register writes, and the output compared with the
// decoder's own samples put through the mix formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "core/state.h"
#include "devices/ymz770.h"
#include "tests/devices/support/mpeg_streams.h"
#include "tests/support/fixture.h"

using namespace orb_test;

namespace {

constexpr uint32_t ROM_SIZE = 0x40000;

// A sound ROM under construction: tables at 0 and 0x400, data from 0x1000.
struct sound_rom {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(ROM_SIZE, 0);
    uint32_t next = 0x1000;

    void set_entry(uint32_t table, int n, uint32_t address, uint8_t first = 0) {
        uint8_t* e = &bytes[table + 4u * uint32_t(n)];
        e[0] = first;
        e[1] = uint8_t(address >> 16);
        e[2] = uint8_t(address >> 8);
        e[3] = uint8_t(address);
    }
    // Places data at the next free address (or at `at`) and returns it.
    uint32_t put(const std::vector<uint8_t>& data, uint32_t at = 0) {
        uint32_t a = at ? at : next;
        if (a > bytes.size() || data.size() > bytes.size() - a) {
            ADD_FAILURE() << "sound data does not fit the ROM";
            return a;
        }
        std::memcpy(&bytes[a], data.data(), data.size());
        if (!at)
            next = (a + uint32_t(data.size()) + 64 + 15) & ~15u;  // zeros between phrases
        return a;
    }
    uint32_t phrase(int n, const std::vector<uint8_t>& data, uint32_t at = 0, uint8_t first = 0) {
        uint32_t a = put(data, at);
        set_entry(YMZ770_PHRASE_TABLE, n, a, first);
        return a;
    }
    uint32_t sequence(int n, const std::vector<uint8_t>& commands) {
        uint32_t a = put(commands);
        set_entry(YMZ770_SEQUENCE_TABLE, n, a);
        return a;
    }
};

// Crafted mono frames: `full` frames of 36 blocks, then one of last_blocks
// (none when last_blocks is 36).
std::vector<uint8_t> crafted_phrase(uint32_t seed, int full, int last_blocks) {
    bit_writer w;
    for (int i = 0; i < full; i++)
        put_crafted_frame(w, seed + uint32_t(i), 36, false);
    if (last_blocks != 36)
        put_crafted_frame(w, seed + 100, last_blocks, false);
    return w.bytes;
}

// The phrase at `address` as the chip plays it: frames until a short one or
// a failure, `plays` times in a row with the synthesis history carried over.
std::vector<int16_t> phrase_samples(const std::vector<uint8_t>& rom, uint32_t address, int plays) {
    std::unique_ptr<mpeg_audio> dec(new mpeg_audio);
    mpeg_audio_construct(dec.get(), rom.data(), MPEG_AUDIO_KIND_CHIP, false, 0);
    std::vector<int16_t> out, buf(2 * MPEG_AUDIO_MAX_SAMPLES);
    for (int p = 0; p < plays; p++) {
        int32_t pos = int32_t(address * 8);
        int count, rate, channels;
        while (mpeg_audio_decode(dec.get(), &pos, int32_t(rom.size() * 8), buf.data(), &count, &rate, &channels) &&
               count > 0) {
            out.insert(out.end(), buf.begin(), buf.begin() + count);
            if (count < MPEG_AUDIO_MAX_SAMPLES)
                break;
        }
    }
    return out;
}

// One channel's contribution in the model: its samples from output `start`.
struct voice {
    std::vector<int16_t> samples;
    int start;
    uint8_t volume;
    uint8_t pan;
};

struct mixer_setup {
    int master = 128;
    int bsl = 0;
    int cpl = 0;
};

// The mix formula applied to independently decoded samples.
void model_mix(const std::vector<voice>& voices, const mixer_setup& m, int n, std::vector<float>* first,
               std::vector<float>* second) {
    first->assign(size_t(n), 0.0f);
    second->assign(size_t(n), 0.0f);
    for (int i = 0; i < n; i++) {
        int32_t a = 0, b = 0;
        for (const voice& v : voices) {
            int k = i - v.start;
            if (k < 0 || k >= int(v.samples.size()))
                continue;
            int32_t s = v.samples[size_t(k)];
            int32_t x = (v.volume * ((s * ((1 << 24) >> 17)) >> 7)) >> 7;
            a += ((128 - v.pan) * x) >> 7;
            b += (x * v.pan) >> 7;
        }
        int32_t out[2] = {(a * m.master) >> (7 - m.bsl), (b * m.master) >> (7 - m.bsl)};
        for (int32_t& o : out) {
            if (m.cpl == 1)
                o = o < -32768 ? -32768 : o > 32767 ? 32767 : o;
            else if (m.cpl == 2)
                o = o < -28672 ? -28672 : o > 28672 ? 28672 : o;
            else if (m.cpl == 3)
                o = o < -24576 ? -24576 : o > 24576 ? 24576 : o;
        }
        (*first)[size_t(i)] = float(out[0]) * (1.0f / 32768.0f);
        (*second)[size_t(i)] = float(out[1]) * (1.0f / 32768.0f);
    }
}

struct chip_holder {
    std::unique_ptr<ymz770_sound> chip{new ymz770_sound()};
    explicit chip_holder(const std::vector<uint8_t>& rom) {
        chip->output_rate = 16000;
        ymz770_start(chip.get(), rom.data(), rom.size());
        ymz770_reset(chip.get());
    }
    ~chip_holder() { ymz770_destroy(chip.get()); }
    ymz770_sound* operator->() { return chip.get(); }
    ymz770_sound* get() { return chip.get(); }

    void write(uint8_t reg, uint8_t value) {
        ymz770_port_write(chip.get(), 0, reg);
        ymz770_port_write(chip.get(), 1, value);
    }
    // Volume, pan register value, phrase, then a control write.
    void play(int ch, int phrase, uint8_t volume, uint8_t pan_reg, uint8_t control = 2) {
        uint8_t base = uint8_t(0x40 + 4 * ch);
        write(base + 0, uint8_t(phrase));
        write(base + 1, volume);
        write(base + 2, pan_reg);
        write(base + 3, control);
    }
    void run(int n, std::vector<float>* first, std::vector<float>* second) {
        first->assign(size_t(n), 0.0f);
        second->assign(size_t(n), 0.0f);
        ymz770_generate(chip.get(), first->data(), second->data(), n);
    }
};

void expect_same(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++)
        ASSERT_EQ(got[i], want[i]) << what << " at sample " << i;
}

bool have_tools() {
    return have_program("sox") && have_program("twolame");
}

// ---- output against the decoder and the mix formula ----

TEST(ymz770, output_is_the_decoded_phrases_through_the_mix_formula) {
    sound_rom rom;
    uint32_t p0 = rom.phrase(0, crafted_phrase(1, 2, 7));
    uint32_t p1 = rom.phrase(1, crafted_phrase(40, 1, 20));
    uint32_t p2 = p1;
    if (have_tools()) {  // a real encoder's stream, rewrapped, ending on a short frame
        temp_dir dir;
        std::vector<uint8_t> mp2 = make_mp2(dir, "-r 16000 -c 1", "synth 0.25 sine 200-3000 synth 0.25 pinknoise amod 0.5",
                                            "twolame --quiet -m m -b 32 %IN %OUT");
        p2 = rom.phrase(2, rewrap_for_chip(mp2, 11));
    } else {
        rom.set_entry(YMZ770_PHRASE_TABLE, 2, p1);
    }
    chip_holder chip(rom.bytes);
    chip.write(0x01, 128);  // master volume 1.0
    chip.play(0, 0, 200, 3);
    chip.play(3, 1, 100, 12);
    chip.play(7, 2, 255, 8);
    const int n = 1152 * 5;
    std::vector<float> first, second, want_first, want_second;
    chip.run(n, &first, &second);
    std::vector<voice> voices = {
        {phrase_samples(rom.bytes, p0, 1), 0, 200, 24},
        {phrase_samples(rom.bytes, p1, 1), 0, 100, 96},
        {phrase_samples(rom.bytes, p2, 1), 0, 255, 64},
    };
    EXPECT_EQ(voices[0].samples.size(), 2u * 1152 + 7 * 32);
    model_mix(voices, mixer_setup(), n, &want_first, &want_second);
    expect_same(first, want_first, "first");
    expect_same(second, want_second, "second");
    EXPECT_FALSE(chip->channels[0].playing);  // the short last frame has played out
    EXPECT_FALSE(chip->channels[3].playing);
}

TEST(ymz770, volume_pan_and_register_map) {
    sound_rom rom;
    uint32_t p = rom.phrase(0, crafted_phrase(3, 1, 36));
    const std::vector<int16_t> s = phrase_samples(rom.bytes, p, 1);
    // Volume 128, pan 64: half of each sample to each output; with master
    // volume 128 and no shift the sums come out unchanged.
    {
        chip_holder chip(rom.bytes);
        chip.write(0x01, 128);
        chip.play(0, 0, 128, 8);
        std::vector<float> a, b;
        chip.run(64, &a, &b);
        for (int i = 0; i < 64; i++) {
            int32_t half = ((64 * s[size_t(i)]) >> 7);
            ASSERT_EQ(a[size_t(i)], float(half) / 32768.0f) << i;
            ASSERT_EQ(b[size_t(i)], float(half) / 32768.0f) << i;
        }
    }
    struct pan_case { uint8_t reg; uint8_t pan; } pans[] = {{0, 0}, {8, 64}, {16, 128}, {31, 248}, {32, 0}, {33, 8}, {48, 128}};
    for (auto& c : pans) {
        chip_holder chip(rom.bytes);
        chip.write(0x01, 128);
        chip.play(1, 0, 255, c.reg);
        EXPECT_EQ(chip->channels[1].pan, c.pan);
        std::vector<float> a, b, wa, wb;
        chip.run(300, &a, &b);
        model_mix({{s, 0, 255, c.pan}}, mixer_setup(), 300, &wa, &wb);
        expect_same(a, wa, "first");
        expect_same(b, wb, "second");
        if (c.pan == 0) {
            EXPECT_EQ(b, std::vector<float>(300, 0.0f));
        }
        if (c.pan == 128) {
            EXPECT_EQ(a, std::vector<float>(300, 0.0f));
        }
    }
    // Started without a volume write: gain 0, silent.
    {
        chip_holder chip(rom.bytes);
        chip.write(0x01, 128);
        chip.write(0x40, 0);
        chip.write(0x43, 2);
        std::vector<float> a, b;
        chip.run(200, &a, &b);
        EXPECT_TRUE(chip->channels[0].playing);
        EXPECT_EQ(a, std::vector<float>(200, 0.0f));
        EXPECT_EQ(b, std::vector<float>(200, 0.0f));
        EXPECT_EQ(chip->channels[0].gain, 0);
        chip.write(0x41, 9);
        EXPECT_EQ(chip->channels[0].gain, 1 << 24);
    }
    // Register map: 0x5C is channel 7's phrase, 0x60-0x7F and 0x03-0x3F do
    // nothing, 0x80-0xFF reach the sequencers, channels 8-15 are out of reach.
    {
        chip_holder chip(rom.bytes);
        std::vector<uint8_t> before(sizeof(ymz770_sound));
        chip.write(0x5C, 0x77);
        EXPECT_EQ(chip->channels[7].phrase, 0x77);
        chip.write(0x00, 0x00);
        std::memcpy(before.data(), chip.get(), before.size());
        for (int reg = 0x03; reg < 0x40; reg++)
            chip.write(uint8_t(reg), 0xFF);
        for (int reg = 0x60; reg < 0x80; reg++)
            chip.write(uint8_t(reg), 0xFF);
        chip.write(0x00, 0xFF);  // select register 0 again, then restore it
        chip.write(0x00, 0x00);
        EXPECT_EQ(std::memcmp(before.data(), chip.get(), before.size()), 0);
        for (int reg = 0x40; reg < 0x60; reg++)
            chip.write(uint8_t(reg), 0x01);
        for (int ch = 8; ch < 16; ch++) {
            EXPECT_EQ(chip->channels[ch].phrase, 0);
            EXPECT_EQ(chip->channels[ch].volume, 0);
        }
        chip.write(0xF0, 9);  // sequencer 7, sequence number
        chip.write(0xF6, 0xA5);
        chip.write(0xF4, 1);  // function 4: ignored
        EXPECT_EQ(chip->sequencers[7].sequence, 9);
        EXPECT_EQ(chip->sequencers[7].stop_mask, 0xA5);
        EXPECT_FALSE(chip->sequencers[7].active);
        chip.write(0x02, 0xF5);
        EXPECT_EQ(chip->bsl, 5);
        EXPECT_EQ(chip->cpl, 7);
        chip.write(0x00, 3);
        EXPECT_EQ(chip->mute, 1);
        EXPECT_EQ(chip->enable, 1);
    }
}

TEST(ymz770, data_writes_call_the_stream_callback_first) {
    sound_rom rom;
    chip_holder chip(rom.bytes);
    struct probe {
        ymz770_sound* chip;
        int calls = 0;
        uint8_t volume_seen = 0xEE;
    } pr{chip.get()};
    chip->stream_callback = [](void* user) {
        probe* p = static_cast<probe*>(user);
        p->calls++;
        p->volume_seen = p->chip->master_volume;
    };
    chip->stream_user = &pr;
    ymz770_port_write(chip.get(), 4, 0x01);  // even lanes select
    EXPECT_EQ(pr.calls, 0);
    ymz770_port_write(chip.get(), 7, 0x33);
    EXPECT_EQ(pr.calls, 1);
    EXPECT_EQ(pr.volume_seen, 0);  // called before the write
    EXPECT_EQ(chip->master_volume, 0x33);
    ymz770_write_register(chip.get(), 0x01, 0x44);  // direct writes (the sequencers') don't call it
    EXPECT_EQ(pr.calls, 1);
}

// ---- sequencers ----

TEST(ymz770, sequencers_wait_write_and_end) {
    sound_rom rom;
    rom.phrase(0, crafted_phrase(5, 1, 36));
    // 0: wait, then two register writes, then end.
    rom.sequence(0, {0x0E, 0xAA, 0x40, 0x05, 0x41, 0x06, 0x0F, 0x00});
    struct wait_case { uint8_t high, low; int delay; } waits[] = {{0, 0, 32}, {0, 2, 96}, {1, 0, 32 * 257}};
    for (auto& c : waits) {
        chip_holder chip(rom.bytes);
        chip.write(0x82, c.high);
        chip.write(0x83, c.low);
        chip.write(0x80, 0);
        chip.write(0x81, 2);
        std::vector<float> a, b;
        chip.run(c.delay, &a, &b);  // the wait runs at output 0
        EXPECT_EQ(chip->channels[0].phrase, 0) << c.delay;
        chip.run(1, &a, &b);  // the first pair runs delay outputs after the wait
        EXPECT_EQ(chip->channels[0].phrase, 5) << c.delay;
        EXPECT_EQ(chip->channels[0].volume, 0) << c.delay;
        chip.run(1, &a, &b);  // one command per output
        EXPECT_EQ(chip->channels[0].volume, 6) << c.delay;
        EXPECT_TRUE(chip->sequencers[0].active);
        chip.run(1, &a, &b);
        EXPECT_FALSE(chip->sequencers[0].active);
    }

    // End with loop: back to the start of the sequence; the stop mask stops
    // channels at every end, and a stop write stops them too.
    {
        rom.sequence(1, {0x4B, 0x02, 0x0F, 0x00});  // start channel 2, end
        chip_holder chip2(rom.bytes);
        chip2.write(0x96, 0x04);  // sequencer 1, stop mask: channel 2
        chip2.write(0x90, 1);
        chip2.write(0x91, 3);  // start, loop
        chip2.write(0x49, 50);
        std::vector<float> a, b;
        chip2.run(1, &a, &b);  // start channel 2
        EXPECT_TRUE(chip2->channels[2].playing);
        chip2.run(1, &a, &b);  // end: channel 2 stops, sequence starts over
        EXPECT_FALSE(chip2->channels[2].playing);
        EXPECT_TRUE(chip2->sequencers[1].active);
        chip2.run(1, &a, &b);
        EXPECT_TRUE(chip2->channels[2].playing);
        chip2.write(0x91, 0);  // stop while active: masked channels stop
        EXPECT_FALSE(chip2->sequencers[1].active);
        EXPECT_FALSE(chip2->channels[2].playing);
        chip2.write(0x91, 7);  // start (6: only when not active) with loop
        EXPECT_TRUE(chip2->sequencers[1].active);
        EXPECT_EQ(chip2->sequencers[1].loop, 1);
        uint32_t ptr = chip2->sequencers[1].command_ptr;
        chip2.run(1, &a, &b);
        chip2.write(0x91, 6);  // already active: no restart
        EXPECT_EQ(chip2->sequencers[1].command_ptr, ptr + 2);
    }

    // Commands are read modulo the ROM size: a pair at the last byte takes
    // its value from byte 0.
    {
        sound_rom wrap;
        wrap.bytes[0] = 0x33;  // phrase table entry 0, byte 0
        wrap.bytes[ROM_SIZE - 1] = 0x01;  // master volume
        wrap.set_entry(YMZ770_SEQUENCE_TABLE, 0, ROM_SIZE - 1);
        chip_holder chip(wrap.bytes);
        chip.write(0x81, 2);
        std::vector<float> a, b;
        chip.run(1, &a, &b);
        EXPECT_EQ(chip->master_volume, 0x33);
        EXPECT_EQ(chip->sequencers[0].command_ptr, ROM_SIZE + 1);
        chip.run(1, &a, &b);  // reads byte 1 (modulo): 0x00 -> register 0 with value byte 2
        EXPECT_EQ(chip->mute, 0);
    }
}

// ---- how phrases end ----

TEST(ymz770, phrases_end_loop_and_stop_as_their_frames_and_loops_say) {
    sound_rom rom;
    uint32_t short_end = rom.phrase(0, crafted_phrase(11, 2, 10));
    uint32_t other = rom.phrase(1, crafted_phrase(21, 1, 5));
    rom.set_entry(YMZ770_PHRASE_TABLE, 2, 0xFFFFF0);  // past the ROM: never decodes
    // Full frames only, last in the ROM so that nothing follows but zeros.
    uint32_t full_end = rom.phrase(3, crafted_phrase(31, 2, 36), ROM_SIZE - 1200);

    struct end_case {
        const char* name;
        int phrase;
        uint8_t control;
        int loop_from_state;  // -1: as written
        uint32_t address;
        int plays;
    } cases[] = {
        {"short last frame, once", 0, 2, -1, short_end, 1},
        {"full frames, once", 3, 2, -1, full_end, 1},
        {"short last frame, for ever", 0, 3, -1, short_end, 4},
        {"full frames, for ever", 3, 3, -1, full_end, 3},
        {"two more plays from a state", 0, 2, 2, short_end, 3},
        {"full frames, one more play from a state", 3, 2, 1, full_end, 2},
    };
    for (auto& c : cases) {
        chip_holder chip(rom.bytes);
        chip.write(0x01, 128);
        chip.play(0, c.phrase, 255, 16, c.control);
        if (c.loop_from_state >= 0)
            chip->channels[0].loop = uint8_t(c.loop_from_state);
        std::vector<int16_t> s = phrase_samples(rom.bytes, c.address, c.plays);
        const int n = int(s.size()) + (c.control == 3 ? 0 : 200);  // looping for ever: no silence after
        std::vector<float> a, b, wa, wb;
        chip.run(n, &a, &b);
        model_mix({{s, 0, 255, 128}}, mixer_setup(), n, &wa, &wb);
        expect_same(b, wb, c.name);
        if (c.control == 2)
            EXPECT_FALSE(chip->channels[0].playing) << c.name;
        else
            EXPECT_TRUE(chip->channels[0].playing) << c.name;
    }

    // Data that never decodes stops even a looping channel, at once.
    {
        chip_holder chip(rom.bytes);
        chip.play(0, 2, 255, 8, 3);
        std::vector<float> a, b;
        chip.run(10, &a, &b);
        EXPECT_FALSE(chip->channels[0].playing);
        EXPECT_EQ(chip->channels[0].loop, 255);
    }

    // A start while samples remain in the buffer takes effect when the
    // buffer is empty; the decoder's history carries over.
    {
        chip_holder chip(rom.bytes);
        chip.write(0x01, 128);
        chip.play(0, 0, 255, 16);
        std::vector<float> a, b, a2, b2;
        chip.run(100, &a, &b);
        chip.play(0, 1, 255, 16);
        chip.run(1152 * 2, &a2, &b2);
        b.insert(b.end(), b2.begin(), b2.end());
        // Model: one decoder decodes the first frame of phrase 0, then phrase 1.
        std::unique_ptr<mpeg_audio> dec(new mpeg_audio);
        mpeg_audio_construct(dec.get(), rom.bytes.data(), MPEG_AUDIO_KIND_CHIP, false, 0);
        std::vector<int16_t> s, buf(2 * MPEG_AUDIO_MAX_SAMPLES);
        int32_t pos = int32_t(short_end * 8);
        int count, rate, channels;
        ASSERT_TRUE(mpeg_audio_decode(dec.get(), &pos, int32_t(ROM_SIZE * 8), buf.data(), &count, &rate, &channels));
        s.assign(buf.begin(), buf.begin() + count);
        pos = int32_t(other * 8);
        while (mpeg_audio_decode(dec.get(), &pos, int32_t(ROM_SIZE * 8), buf.data(), &count, &rate, &channels)) {
            s.insert(s.end(), buf.begin(), buf.begin() + count);
            if (count < 1152)
                break;
        }
        std::vector<float> wa, wb;
        model_mix({{s, 0, 255, 128}}, mixer_setup(), int(b.size()), &wa, &wb);
        expect_same(b, wb, "start while the buffer plays");
    }

    // A stop lets the buffer play out, then clears the decoder; a paused
    // channel with an empty buffer decodes nothing.
    {
        chip_holder chip(rom.bytes);
        chip.write(0x01, 128);
        chip.play(0, 0, 255, 16);
        std::vector<float> a, b;
        chip.run(100, &a, &b);
        chip.write(0x43, 0);
        EXPECT_EQ(chip->channels[0].remaining, 1152 - 100);
        chip.run(1152 - 100, &a, &b);
        EXPECT_NE(b.back(), 0.0f);
        EXPECT_EQ(chip->channels[0].remaining, 0);
        EXPECT_EQ(chip->channels[0].decoder->history_pos[0], 512);
        chip.run(50, &a, &b);
        EXPECT_EQ(b, std::vector<float>(50, 0.0f));

        chip.play(1, 0, 255, 16);
        chip->channels[1].paused = 1;
        chip.run(50, &a, &b);
        EXPECT_EQ(chip->channels[1].remaining, 0);
        EXPECT_EQ(b, std::vector<float>(50, 0.0f));
    }
}

// ---- master volume, shift, clip and mute ----

TEST(ymz770, master_volume_shift_clip_and_mute) {
    sound_rom rom;
    uint32_t p = rom.phrase(0, crafted_phrase(51, 1, 36));
    const std::vector<int16_t> s = phrase_samples(rom.bytes, p, 1);
    struct mix_case { int master, bsl, cpl; } cases[] = {
        {128, 0, 0}, {255, 7, 0}, {255, 7, 1}, {255, 7, 2}, {255, 7, 3}, {200, 4, 2}, {40, 2, 1}, {255, 7, 5},
    };
    for (auto& c : cases) {
        chip_holder chip(rom.bytes);
        chip.write(0x01, uint8_t(c.master));
        chip.write(0x02, uint8_t(c.bsl | c.cpl << 4));
        std::vector<voice> voices;
        for (int ch = 0; ch < 6; ch++) {  // several channels to build large sums
            chip.play(ch, 0, 255, uint8_t(ch * 3));
            voices.push_back({s, 0, 255, uint8_t(ch * 3 * 8)});
        }
        mixer_setup m{c.master, c.bsl, c.cpl};
        std::vector<float> a, b, wa, wb;
        chip.run(1152, &a, &b);
        model_mix(voices, m, 1152, &wa, &wb);
        expect_same(a, wa, "first");
        expect_same(b, wb, "second");
        float peak = 0.0f;
        for (float v : b)
            peak = std::max(peak, std::fabs(v));
        if (c.cpl == 2 && c.bsl == 7) {
            EXPECT_EQ(peak, 28672.0f / 32768.0f);
        }
        if (c.cpl == 0 && c.bsl == 7) {
            EXPECT_GT(peak, 1.0f);  // beyond 16 bits, passed through
        }
    }

    // Mute: both outputs 0.0 while channels and sequencers keep running.
    rom.sequence(0, {0x0E, 0x00, 0x41, 0x40, 0x0F, 0x00});
    std::vector<float> a, b, ma, mb;
    chip_holder plain(rom.bytes), muted(rom.bytes);
    for (chip_holder* chip : {&plain, &muted}) {
        chip->write(0x01, 128);
        chip->play(0, 0, 255, 8);
        chip->write(0x81, 2);
    }
    muted.write(0x00, 1);
    plain.run(500, &a, &b);
    muted.run(500, &ma, &mb);
    EXPECT_EQ(ma, std::vector<float>(500, 0.0f));
    EXPECT_EQ(mb, std::vector<float>(500, 0.0f));
    EXPECT_EQ(muted->channels[0].volume, 0x40);  // the sequence ran
    muted.write(0x00, 0);
    plain.run(500, &a, &b);
    muted.run(500, &ma, &mb);
    expect_same(ma, a, "after unmuting");
    expect_same(mb, b, "after unmuting");
}

// ---- state ----

// A chip in the middle of everything: channels mid-frame, one of them
// stereo, a sequencer waiting, loops set.
void busy_setup(chip_holder& chip) {
    chip.write(0x01, 200);
    chip.write(0x02, 0x13);
    chip.play(0, 0, 255, 5, 3);
    chip.play(1, 1, 180, 20);
    chip.play(6, 2, 90, 9, 3);
    chip.write(0x82, 0);
    chip.write(0x83, 20);
    chip.write(0xA0, 0);
    chip.write(0xA6, 0x02);
    chip.write(0xA1, 3);
}

sound_rom busy_rom() {
    sound_rom rom;
    rom.phrase(0, crafted_phrase(61, 2, 9));
    rom.phrase(1, crafted_phrase(71, 3, 36));
    bit_writer w;  // two-channel frames
    put_crafted_frame(w, 81, 36, true);
    put_crafted_frame(w, 82, 13, true);
    rom.phrase(2, w.bytes);
    rom.sequence(0, {0x0E, 0x00, 0x45, 0x40, 0x47, 0x02, 0x0E, 0x00, 0x0F, 0x00});
    return rom;
}

TEST(ymz770, saving_mid_frame_and_loading_gives_identical_output) {
    sound_rom rom = busy_rom();
    chip_holder a(rom.bytes);
    busy_setup(a);
    std::vector<float> x, y;
    a.run(1000, &x, &y);
    state_buffer saved;
    ymz770_save_state(a.get(), &saved);
    EXPECT_EQ(saved.data.size(), size_t(7 + 16 * (24 + 8208 + MPEG_AUDIO_STATE_SIZE) + 160 + 96));

    chip_holder b(rom.bytes);
    state_reader rd = state_reader_make(saved.data.data(), saved.data.size());
    ymz770_load_state(b.get(), &rd);
    EXPECT_FALSE(rd.failed);
    EXPECT_EQ(rd.pos, rd.size);
    state_buffer again;
    ymz770_save_state(b.get(), &again);
    EXPECT_EQ(again.data, saved.data);

    std::vector<float> xa, ya, xb, yb;
    a.run(6000, &xa, &ya);
    b.run(6000, &xb, &yb);
    expect_same(xb, xa, "first");
    expect_same(yb, ya, "second");
    float peak = 0.0f;
    for (float v : ya)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
}

TEST(ymz770, a_crafted_state_is_refused_before_it_can_read_out_of_bounds) {
    sound_rom rom = busy_rom();
    chip_holder chip(rom.bytes);
    busy_setup(chip);
    std::vector<float> x, y;
    chip.run(700, &x, &y);
    state_buffer good;
    ymz770_save_state(chip.get(), &good);

    const size_t channel_size = 24 + 8208 + MPEG_AUDIO_STATE_SIZE;
    const size_t ch1 = 7 + channel_size;  // channel 1's image
    const size_t remaining = ch1 + 24 + 8192, read_index = remaining + 4, bit_position = remaining + 12;
    const size_t history_pos = ch1 + 24 + 8208 + (offsetof(mpeg_audio, history_pos) - offsetof(mpeg_audio, accepted_kinds));
    const size_t wait = 7 + 16 * channel_size + 2 * 20;  // sequencer 2's wait counter
    struct corrupt { const char* name; size_t offset; int32_t value; bool ok; } cases[] = {
        {"remaining at the end", remaining, 4096, true},
        {"read index past the buffer", read_index, 4097, false},
        {"read index and remaining past the buffer", remaining, 4000, false},
        {"negative remaining", remaining, -1, false},
        {"negative read index", read_index, -5, false},
        {"huge read index", read_index, INT32_MAX, false},
        {"negative bit position", bit_position, -8, false},
        {"bit position past the ROM but reachable", bit_position, 0xFFFFFF * 8, true},
        {"bit position out of reach", bit_position, 0xFFFFFF * 8 + 1, false},
        {"history position", history_pos, 1024, false},
        {"negative wait", wait, -1, false},
        {"wait out of reach", wait, (0xFFFF << 5 | 0x1F) + 1, false},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> image = good.data;
        if (c.offset == remaining && c.value == 4096)
            std::memset(&image[read_index], 0, 4);  // read index 0 with a full buffer
        std::memcpy(&image[c.offset], &c.value, 4);
        chip_holder target(rom.bytes);
        state_reader rd = state_reader_make(image.data(), image.size());
        ymz770_load_state(target.get(), &rd);
        EXPECT_EQ(rd.failed, c.ok ? 0 : 1) << c.name;
        target.run(3000, &x, &y);  // whatever loaded, the chip stays in bounds (ASan)
    }
    // A short image fails the reader.
    chip_holder target(rom.bytes);
    state_reader rd = state_reader_make(good.data.data(), good.data.size() - 100);
    ymz770_load_state(target.get(), &rd);
    EXPECT_TRUE(rd.failed);
}

// ---- garbage ----

TEST(ymz770, garbage_phrases_play_as_silence_or_partial_frames) {
    std::mt19937 rng(17);
    sound_rom rom;
    for (uint8_t& byte : rom.bytes)
        byte = uint8_t(rng());
    // Random phrase and sequence tables pointing anywhere, and a phrase that
    // is a truncated frame at the very end of the ROM.
    bit_writer w;
    put_crafted_frame(w, 91, 36, false);
    std::vector<uint8_t> half(w.bytes.begin(), w.bytes.begin() + long(w.bytes.size() / 2));
    std::memset(&rom.bytes[ROM_SIZE - 2048], 0, 2048 - half.size());
    rom.phrase(255, half, uint32_t(ROM_SIZE - half.size()));
    chip_holder chip(rom.bytes);
    for (int ch = 0; ch < 8; ch++)
        chip.play(ch, int(rng() & 0xFF), 255, uint8_t(rng()), 3);
    for (int s = 0; s < 8; s++) {
        chip.write(uint8_t(0x80 + 16 * s), uint8_t(rng()));
        chip.write(uint8_t(0x81 + 16 * s), 3);
    }
    std::vector<float> a, b;
    chip.run(30000, &a, &b);  // no crash, no hang

    // The truncated frame alone: silence, and the channel stops.
    chip_holder lone(rom.bytes);
    lone.write(0x01, 128);
    lone.play(0, 255, 255, 8, 3);
    lone.run(2000, &a, &b);
    EXPECT_EQ(b, std::vector<float>(2000, 0.0f));
    EXPECT_FALSE(lone->channels[0].playing);
}

}  // namespace
