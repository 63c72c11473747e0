// The layer II decoder against mpg123 and ffmpeg on streams made at test
// time, and the decoder's own edge cases on rewrapped and crafted frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "core/state.h"
#include "devices/mpeg_audio.h"
#include "tests/devices/support/mpeg_streams.h"
#include "tests/support/fixture.h"

using namespace orb_test;

namespace {

bool have_tools() {
    return have_program("sox") && have_program("twolame") && have_program("ffmpeg") && have_program("mpg123");
}

// Builds a decoder over `data` with the given kind mask, the chip kind by default. The `false` and
// `0` fill the slots that other tests in this file pass as the LSB-first flag and the alignment.
// The vector must stay alive as long as the decoder, and every caller keeps both in the same
// scope.
std::unique_ptr<mpeg_audio> make_decoder(const std::vector<uint8_t>& data, int kinds = MPEG_AUDIO_KIND_CHIP) {
    std::unique_ptr<mpeg_audio> dec(new mpeg_audio);
    mpeg_audio_construct(dec.get(), data.data(), kinds, false, 0);
    return dec;
}

// `ok` is the decode's return value, and `end` is the bit position after the call. `samples` holds
// `count` values per channel, interleaved, and is filled only on success.
struct frame_result {
    bool ok = false;
    int32_t end = 0;
    int count = 0, rate = 0, channels = 0;
    std::vector<int16_t> samples;
};

// `pos` is taken by value, so the caller's position never moves; `r.end` reports where the decoder
// left its copy. The buffer holds 2 * `MPEG_AUDIO_MAX_SAMPLES` values, room for stereo output at
// the largest count. A failed frame leaves `samples` empty, so comparing two failed results
// compares two empty vectors.
frame_result decode_one(mpeg_audio* dec, int32_t pos, int32_t limit) {
    frame_result r;
    std::vector<int16_t> buf(2 * MPEG_AUDIO_MAX_SAMPLES);
    r.ok = mpeg_audio_decode(dec, &pos, limit, buf.data(), &r.count, &r.rate, &r.channels);
    r.end = pos;
    if (r.ok)
        r.samples.assign(buf.begin(), buf.begin() + r.count * r.channels);
    return r;
}

// Largest absolute difference over the common length.
int max_difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t* where) {
    // Only a strictly larger difference replaces `worst`, so on a tie `where` keeps the first
    // index. Identical or empty inputs return 0 with `where` at 0, and the tail of the longer
    // vector is ignored.
    int worst = 0;
    *where = 0;
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++) {
        int d = std::abs(int(a[i]) - int(b[i]));
        if (d > worst) {
            worst = d;
            *where = i;
        }
    }
    return worst;
}

// ---- differential tests against the reference decoders ----

struct stream_case {
    const char* name;
    const char* format;   // sox output options
    const char* synth;    // sox effects
    // `%IN` and `%OUT` stand for the input and output file paths.
    const char* encoder;  // %IN / %OUT
    // Each parsed frame's table must equal this value, not just the first frame's.
    int alloc_table;      // the table every frame uses
    // This is an exact expectation. True requires at least one frame in mode 1, and false requires
    // that no frame has mode 1.
    bool joint;           // some frame must be joint stereo
    // Which reference decoder supplies the expected samples for this case.
    reference_tool tool;
};

// Noise and sweeps fill many sub-bands at many allocation classes; the two
// stereo channels carry different signals so joint stereo has work to do.
const stream_case stream_cases[] = {
    {"mono 16 kHz 32 kbit/s", "-r 16000 -c 1", "synth 0.25 sine 100-7000 synth 0.25 whitenoise amod 0.3 vol 0.8",
     "twolame --quiet -m m -b 32 %IN %OUT", 4, false, reference_tool::mpg123},
    {"mono 16 kHz 8 kbit/s", "-r 16000 -c 1", "synth 0.25 sine 300-3000 vol 0.9",
     "twolame --quiet -m m -b 8 %IN %OUT", 4, false, reference_tool::ffmpeg},
    {"mono 16 kHz 160 kbit/s, loud", "-r 16000 -c 1", "synth 0.2 square 440 synth 0.2 whitenoise amod 0.5 vol 1.0",
     "ffmpeg -loglevel error -y -i %IN -c:a mp2 -b:a 160k %OUT", 4, false, reference_tool::mpg123},
    {"stereo 24 kHz 64 kbit/s", "-r 24000 -c 2", "synth 0.2 sine 200-9000 whitenoise vol 0.7",
     "twolame --quiet -m s -b 64 %IN %OUT", 4, false, reference_tool::mpg123},
    {"stereo 48 kHz 256 kbit/s (table a)", "-r 48000 -c 2", "synth 0.15 whitenoise sine 50-20000 vol 0.7",
     "twolame --quiet -m s -b 256 %IN %OUT", 0, false, reference_tool::mpg123},
    {"stereo 44.1 kHz 384 kbit/s (table b)", "-r 44100 -c 2", "synth 0.15 sine 30-18000 whitenoise vol 0.8",
     "twolame --quiet -m s -b 384 %IN %OUT", 1, false, reference_tool::ffmpeg},
    {"stereo 48 kHz 64 kbit/s (table c)", "-r 48000 -c 2", "synth 0.15 sine 200-2000 pinknoise vol 0.7",
     "twolame --quiet -m s -b 64 %IN %OUT", 2, false, reference_tool::mpg123},
    {"stereo 32 kHz 96 kbit/s (table d)", "-r 32000 -c 2", "synth 0.15 pinknoise sine 300-4000 vol 0.7",
     "twolame --quiet -m s -b 96 %IN %OUT", 3, false, reference_tool::mpg123},
    {"joint stereo 44.1 kHz 128 kbit/s (table a)", "-r 44100 -c 2", "synth 0.2 whitenoise sine 100-15000 vol 0.7",
     "twolame --quiet -m j -b 128 %IN %OUT", 0, true, reference_tool::mpg123},
    {"joint stereo 48 kHz 64 kbit/s (table c)", "-r 48000 -c 2", "synth 0.2 pinknoise sine 100-6000 vol 0.7",
     "twolame --quiet -m j -b 64 %IN %OUT", 2, true, reference_tool::mpg123},
    {"joint stereo 44.1 kHz 192 kbit/s (table b)", "-r 44100 -c 2", "synth 0.2 whitenoise pinknoise vol 0.7",
     "twolame --quiet -m j -b 192 %IN %OUT", 1, true, reference_tool::mpg123},
    {"joint stereo 32 kHz 64 kbit/s (table d)", "-r 32000 -c 2", "synth 0.25 pinknoise sine 100-5000 vol 0.7",
     "twolame --quiet -m j -b 64 %IN %OUT", 3, true, reference_tool::mpg123},
    {"joint stereo 22.05 kHz 48 kbit/s", "-r 22050 -c 2", "synth 0.25 whitenoise sine 100-9000 vol 0.6",
     "twolame --quiet -m j -b 48 %IN %OUT", 4, true, reference_tool::mpg123},
};

// Lets gtest print the case by its name instead of as raw bytes in failure messages.
void PrintTo(const stream_case& c, std::ostream* os) {
    *os << c.name;
}

class reference_streams : public ::testing::TestWithParam<stream_case> {};

// The stream is made, its frame headers are checked against the case, and the rewrapped chip
// decoding is then compared sample by sample with the reference decoder's output.
TEST_P(reference_streams, decode_within_one_lsb_of_the_reference) {
    if (!have_tools())
        GTEST_SKIP() << "sox, twolame, ffmpeg and mpg123 are needed";
    const stream_case& c = GetParam();
    temp_dir dir;
    std::vector<uint8_t> mp2 = make_mp2(dir, c.format, c.synth, c.encoder);
    std::vector<mp2_frame> frames = mp2_frames(mp2);
    ASSERT_GE(frames.size(), 3u);
    bool joint_seen = false;
    for (const mp2_frame& f : frames) {
        EXPECT_EQ(f.alloc_table, c.alloc_table);
        // Mode 1 is counted as joint stereo, matching the `joint` field.
        joint_seen |= f.mode == 1;
    }
    EXPECT_EQ(joint_seen, c.joint);

    chip_decoding ours = decode_chip_stream(rewrap_for_chip(mp2));
    std::vector<int16_t> ref = reference_decode(dir, mp2, c.tool);
    // Mode 3 is treated as mono. Every other mode gives two interleaved channels.
    const int channels = frames[0].mode == 3 ? 1 : 2;
    ASSERT_EQ(ours.counts.size(), frames.size());
    EXPECT_EQ(ours.rate, frames[0].rate);
    EXPECT_EQ(ours.channels, channels);
    // Every full frame gives 1152 samples per channel. For example, 10 stereo frames must give 10
    // * 1152 * 2 = 23040 values.
    ASSERT_EQ(ours.samples.size(), frames.size() * 1152 * channels);
    // The reference must be exactly as long as our output, so `max_difference` covers every sample
    // rather than just a common prefix.
    ASSERT_EQ(ref.size(), ours.samples.size());
    size_t where;
    EXPECT_LE(max_difference(ours.samples, ref, &where), 1) << "at sample " << where;
    // A sample counts as loud when its magnitude exceeds 4096. Requiring more than 100 of them
    // keeps a within-one-LSB match from passing on near-silent output.
    int loud = 0;
    for (int16_t s : ref)
        loud += std::abs(int(s)) > 4096;
    EXPECT_GT(loud, 100) << "the test signal should not be near silence";
}

// Every character that is not a letter or digit becomes '_', because gtest parameter names accept
// only those plus underscores. For example, "mono 16 kHz 32 kbit/s" becomes
// "mono_16_kHz_32_kbit_s".
INSTANTIATE_TEST_SUITE_P(mpeg_audio, reference_streams, ::testing::ValuesIn(stream_cases),
                         [](const ::testing::TestParamInfo<stream_case>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; p++)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(mpeg_audio, a_short_last_frame_gives_the_start_of_the_reference_frame) {
    if (!have_tools())
        GTEST_SKIP() << "sox, twolame, ffmpeg and mpg123 are needed";
    temp_dir dir;
    std::vector<uint8_t> mp2 =
        make_mp2(dir, "-r 16000 -c 1", "synth 0.2 sine 200-4000 vol 0.8", "twolame --quiet -m m -b 32 %IN %OUT");
    std::vector<int16_t> ref = reference_decode(dir, mp2, reference_tool::mpg123);
    // With 7 as the second argument, the last frame gives 224 samples, which is 7 blocks of 32.
    // This matches the {7, 224, 3} row of the block-count test.
    chip_decoding ours = decode_chip_stream(rewrap_for_chip(mp2, 7));
    const size_t frames = mp2_frames(mp2).size();
    ASSERT_EQ(ours.counts.size(), frames);
    EXPECT_EQ(ours.counts.back(), 224);
    // Our output is shorter than the reference, so `max_difference` compares only the reference's
    // matching prefix. That prefix is the start of the reference's last frame.
    ASSERT_EQ(ours.samples.size(), (frames - 1) * 1152 + 224);
    size_t where;
    EXPECT_LE(max_difference(ours.samples, ref, &where), 1) << "at sample " << where;
}

// ---- frames, blocks and limits (crafted frames: no tools needed) ----

std::vector<uint8_t> crafted(uint32_t seed, int blocks, bool stereo, int64_t* bits) {
    // `*bits` is taken before the tail is appended, so it is the frame's exact length in bits,
    // which decode ends are checked against.
    bit_writer w;
    put_crafted_frame(w, seed, blocks, stereo);
    *bits = w.bits;
    w.put(0, 64);  // zero tail: no sync inside, and room for the reader
    return w.bytes;
}

TEST(mpeg_audio, block_counts_give_the_samples_and_granules_they_ask_for) {
    // The same frame content with different block counts: the samples are
    // a prefix of the full frame's, and a frame reads only the granules its
    // blocks need (three blocks per granule).
    int64_t full_bits;
    std::vector<uint8_t> full = crafted(7, 36, true, &full_bits);
    std::unique_ptr<mpeg_audio> dec = make_decoder(full);
    frame_result ref = decode_one(dec.get(), 0, int32_t(full.size() * 8));
    ASSERT_TRUE(ref.ok);
    EXPECT_EQ(ref.count, 1152);
    EXPECT_EQ(ref.end, full_bits);

    // The sample count is min(blocks, 36) * 32, and the granule count is blocks / 3 rounded up,
    // capped at 12. For example, 10 blocks give 320 samples and 4 granules, and any count from 36
    // to 48 gives the full 1152 samples and 12 granules.
    struct { int blocks, count, granules; } cases[] = {
        {0, 0, 0}, {1, 32, 1}, {7, 224, 3}, {9, 288, 3}, {10, 320, 4}, {35, 1120, 12},
        {36, 1152, 12}, {37, 1152, 12}, {47, 1152, 12}, {48, 1152, 12},
    };
    // This is set from the 0-block row, which therefore has to stay first in the table.
    int64_t granule_bits = 0;
    for (auto& c : cases) {
        int64_t bits;
        std::vector<uint8_t> data = crafted(7, c.blocks, true, &bits);
        std::unique_ptr<mpeg_audio> d = make_decoder(data);
        frame_result r = decode_one(d.get(), 0, int32_t(data.size() * 8));
        ASSERT_TRUE(r.ok) << c.blocks;
        EXPECT_EQ(r.count, c.count) << c.blocks;
        EXPECT_EQ(r.end, bits) << c.blocks;
        // Only the first `r.samples.size()` values of the full frame's 2304 are compared, so a
        // short frame must be an exact prefix of the full one.
        EXPECT_TRUE(std::equal(r.samples.begin(), r.samples.end(), ref.samples.begin())) << c.blocks;
        // The frame is assumed to grow by the same number of bits per granule. For example, 7
        // blocks read 3 granules, so they must be 9 granules shorter than the full frame.
        if (c.blocks == 0)
            granule_bits = (full_bits - bits) / 12;  // header and side information only
        else
            EXPECT_EQ(bits, full_bits - (12 - c.granules) * granule_bits) << c.blocks;
    }
}

TEST(mpeg_audio, a_frame_decodes_up_to_its_last_bit_and_not_one_bit_short) {
    for (int blocks : {0, 7, 36}) {
        int64_t bits;
        std::vector<uint8_t> data = crafted(11, blocks, false, &bits);
        std::unique_ptr<mpeg_audio> dec = make_decoder(data);
        // With the limit at exactly the frame's length, the decode must succeed and end on that
        // limit.
        frame_result exact = decode_one(dec.get(), 0, int32_t(bits));
        EXPECT_TRUE(exact.ok) << blocks;
        EXPECT_EQ(exact.end, bits);
        int32_t pos = 0;
        int count, rate, channels;
        std::vector<int16_t> out(2 * MPEG_AUDIO_MAX_SAMPLES);
        // One bit less must fail, and `pos` must be left where it started.
        EXPECT_FALSE(mpeg_audio_decode(dec.get(), &pos, int32_t(bits - 1), out.data(), &count, &rate, &channels));
        EXPECT_EQ(pos, 0);
        EXPECT_EQ(exact.rate, 16000);
        EXPECT_EQ(exact.channels, 1);
    }
    // Fewer than 16 bits at the start, or fewer than 4 after the sync.
    std::vector<uint8_t> sync = {0xFF, 0xF5, 0x00, 0x00};
    std::unique_ptr<mpeg_audio> dec = make_decoder(sync);
    // Each of these limits ends before a whole frame, so every call must fail without moving `pos`
    // off 0.
    for (int32_t limit : {15, 18, 32}) {
        int32_t pos = 0;
        int count, rate, channels;
        int16_t out[2 * MPEG_AUDIO_MAX_SAMPLES];
        EXPECT_FALSE(mpeg_audio_decode(dec.get(), &pos, limit, out, &count, &rate, &channels)) << limit;
        EXPECT_EQ(pos, 0);
    }
}

// Puts `frame` (bits long) after a prefix of bits given as a string of '0'
// and '1', then a zero tail.
std::vector<uint8_t> with_prefix(const std::string& prefix, const std::vector<uint8_t>& frame, int64_t bits) {
    // The frame is copied one bit at a time, MSB first, so it can start at any bit offset after
    // the prefix rather than only on a byte boundary.
    bit_writer w;
    for (char c : prefix)
        w.put(c == '1', 1);
    for (int64_t i = 0; i < bits; i++)
        w.put((frame[size_t(i >> 3)] >> (7 - (i & 7))) & 1, 1);
    w.put(0, 64);
    return w.bytes;
}

TEST(mpeg_audio, sync_words_are_found_at_any_bit_offset_and_unknown_kinds_are_passed_over) {
    int64_t bits;
    std::vector<uint8_t> frame = crafted(3, 36, false, &bits);
    std::unique_ptr<mpeg_audio> dec = make_decoder(frame);
    frame_result ref = decode_one(dec.get(), 0, int32_t(bits));
    ASSERT_TRUE(ref.ok);

    // `frame_at` is the prefix length in bits. The check `end == frame_at + bits` therefore shows
    // that the search passed over the prefix and decoded the frame from where it was placed.
    struct { std::string prefix; int64_t frame_at; } cases[] = {
        {"", 0},
        {"1", 1},  // 13 ones then kind 010: the first window reads kind 101, the next one the frame
        {"0", 1},
        {"101", 3},
        {"0000000", 7},
        {"0110110010", 10},
        {"000000000000000000000000000001", 30},
        {"0000" "111111111111" "000" "000000", 25},  // 0xFFF with kind 0 is no frame
        {"0000" "111111111111" "100" "000000", 25},  // kind 4, then kind 0 one bit later
        {"0000" "1111111111111" "00" "000000", 25},  // 13 ones: kind 4, then kind 0
    };
    for (auto& c : cases) {
        std::vector<uint8_t> data = with_prefix(c.prefix, frame, bits);
        std::unique_ptr<mpeg_audio> d = make_decoder(data);
        frame_result r = decode_one(d.get(), 0, int32_t(data.size() * 8));
        ASSERT_TRUE(r.ok) << c.prefix;
        EXPECT_EQ(r.end, c.frame_at + bits) << c.prefix;
        // The samples must match the unshifted frame, so the offset changes only where the frame
        // is found.
        EXPECT_EQ(r.samples, ref.samples) << c.prefix;
    }

    // A decoder that takes no kinds finds nothing.
    std::unique_ptr<mpeg_audio> none = make_decoder(frame, 0);
    EXPECT_FALSE(decode_one(none.get(), 0, int32_t(frame.size() * 8)).ok);
}

TEST(mpeg_audio, output_is_rounded_by_adding_one_half_and_truncating) {
    // The value is scaled by 32768, has 0.5 added and is truncated toward zero, then clamped to
    // the range -32768 to 32767. For example, -1.6 becomes -1.1 and truncates to -1, while -1.4
    // becomes -0.9 and truncates to 0. A value of 1.0 gives 32768.5, which is clamped to 32767.
    struct { double x; int16_t pcm; } cases[] = {
        {0.0, 0},
        {0.49999 / 32768, 0},
        {0.5 / 32768, 1},
        {-0.6 / 32768, 0},
        {-1.4 / 32768, 0},
        {-1.6 / 32768, -1},
        {1000.7 / 32768, 1001},
        {-1000.7 / 32768, -1000},
        {32766.4 / 32768, 32766},
        {32766.5 / 32768, 32767},
        {1.0, 32767},
        {3.5, 32767},
        {-1.0, -32767},
        {-32768.4 / 32768, -32767},
        {-32768.5 / 32768, -32768},
        {-7.0, -32768},
    };
    for (auto& c : cases)
        EXPECT_EQ(mpeg_audio_to_pcm(c.x), c.pcm) << c.x * 32768;
}

TEST(mpeg_audio, history_carries_over_frames_and_a_cleared_decoder_equals_a_fresh_one) {
    bit_writer w;
    for (uint32_t seed = 20; seed < 24; seed++)
        put_crafted_frame(w, seed, 36, true);
    w.put(0, 64);
    const int32_t limit = int32_t(w.bytes.size() * 8);
    std::unique_ptr<mpeg_audio> used = make_decoder(w.bytes);
    frame_result first = decode_one(used.get(), 0, limit);
    // The second frame is decoded with the first frame's history still in the decoder.
    frame_result second = decode_one(used.get(), first.end, limit);
    ASSERT_TRUE(second.ok);

    // The second frame decoded from silence differs from the continuous run.
    std::unique_ptr<mpeg_audio> fresh = make_decoder(w.bytes);
    // A fresh decoder starting at the second frame has no history, so its output must differ. If
    // it did not, the test would not show that history carries over.
    EXPECT_NE(decode_one(fresh.get(), first.end, limit).samples, second.samples);

    // After a clear, the used decoder must match a fresh one on every frame, and the two saved
    // states must be byte-equal. So clear has to reset everything that `save_state` writes.
    mpeg_audio_clear(used.get());
    fresh = make_decoder(w.bytes);
    state_buffer a, b;
    for (int32_t pos = 0;;) {
        frame_result x = decode_one(used.get(), pos, limit);
        frame_result y = decode_one(fresh.get(), pos, limit);
        // Both decoders must fail on the same frame, so the loop stops at the same point for both.
        ASSERT_EQ(x.ok, y.ok);
        if (!x.ok)
            break;
        EXPECT_EQ(x.samples, y.samples);
        pos = x.end;
    }
    mpeg_audio_save_state(used.get(), &a);
    mpeg_audio_save_state(fresh.get(), &b);
    EXPECT_EQ(a.data, b.data);
}

TEST(mpeg_audio, bit_readers_take_bits_from_the_top_or_the_bottom_of_each_byte) {
    const uint8_t data[] = {0xB4, 0x0F, 0xC3};  // 10110100 00001111 11000011
    // The MSB reader takes bits from bit 7 down within each byte. The LSB reader takes them from
    // bit 0 up. Both put the first bit read at the top of the result. For example, at {0, 8}, 0xB4
    // read LSB first gives the bits 0,0,1,0,1,1,0,1, which is 0x2D.
    struct { int32_t pos; int n; uint32_t msb, lsb; } cases[] = {
        {0, 0, 0x0, 0x0},     {0, 1, 0x1, 0x0},      {0, 4, 0xB, 0x2},        {0, 8, 0xB4, 0x2D},
        {3, 7, 0x50, 0x37},   {6, 12, 0x03F, 0x7C3}, {4, 20, 0x40FC3, 0xDF0C3}, {0, 24, 0xB40FC3, 0x2DF0C3},
    };
    for (auto& c : cases) {
        int32_t p = c.pos;
        EXPECT_EQ(mpeg_audio_bits_msb_first(data, &p, c.n), c.msb) << c.pos << "," << c.n;
        EXPECT_EQ(p, c.pos + c.n);
        p = c.pos;
        EXPECT_EQ(mpeg_audio_bits_lsb_first(data, &p, c.n), c.lsb) << c.pos << "," << c.n;
        EXPECT_EQ(p, c.pos + c.n);
    }
}

// The sync search exactly as a bit-serial detector runs it.
bool bit_serial_sync(const mpeg_audio* dec, int32_t* position, int32_t limit) {
    // The reference search needs at least 16 bits after the start. It then slides a 12-bit window
    // one bit at a time until the window holds 0xFFF, and needs 4 more bits. It peeks at the next
    // 3 bits through `q`, so `p` stays on the bit after the sync. On failure, `*position` is left
    // unchanged.
    int32_t p = *position;
    if (limit - p < 16)
        return false;
    // It reads through the decoder's own `read_bits`, so the bit order matches the decoder's MSB
    // or LSB setting.
    uint32_t window = dec->read_bits(dec->data, &p, 12);
    for (;;) {
        while (window != 0xFFF && p < limit)
            window = ((window << 1) | dec->read_bits(dec->data, &p, 1)) & 0xFFF;
        if (limit - p < 4)
            return false;
        int32_t q = p;
        uint32_t kind = dec->read_bits(dec->data, &q, 3);
        // Only kinds 2 and 6 are accepted, and only when the decoder takes the chip kind. Any
        // other kind shifts the window one more bit and the search goes on.
        if ((kind == 2 || kind == 6) && (dec->accepted_kinds & MPEG_AUDIO_KIND_CHIP)) {
            *position = p;
            return true;
        }
        window = ((window << 1) | dec->read_bits(dec->data, &p, 1)) & 0xFFF;
    }
}

TEST(mpeg_audio, sync_search_finds_what_a_bit_serial_search_finds) {
    std::mt19937 rng(5);
    // Runs of 0x00 and 0xFF of many lengths, with sync-like patterns
    // between them and random bytes at random places.
    for (int trial = 0; trial < 300; trial++) {
        std::vector<uint8_t> data;
        while (data.size() < 600) {
            switch (rng() % 6) {
            case 0: data.insert(data.end(), rng() % 40, 0x00); break;
            case 1: data.insert(data.end(), rng() % 40, 0xFF); break;
            case 2: data.push_back(uint8_t(rng())); break;
            case 3: {  // 0xFFF and a kind at a random bit offset
                // This builds 15 bits (twelve ones and a random kind) shifted by 0 to 8. The
                // result always fits in the 24 bits pushed as three bytes.
                uint32_t v = (0xFFFu << 3 | (rng() & 7)) << (rng() % 9);
                data.push_back(uint8_t(v >> 16));
                data.push_back(uint8_t(v >> 8));
                data.push_back(uint8_t(v));
                break;
            }
            // This case and the default make bytes with runs of ones at the bottom or the top, so
            // runs can join across byte boundaries.
            case 4: data.push_back(uint8_t(0xFF >> (rng() % 8))); break;
            default: data.push_back(uint8_t(0xFF << (rng() % 8))); break;
            }
        }
        // One trial in three reads LSB first, and one in seven accepts no kind, so the search must
        // fail wherever it starts.
        const bool lsb = trial % 3 == 2;
        std::unique_ptr<mpeg_audio> dec(new mpeg_audio);
        mpeg_audio_construct(dec.get(), data.data(), trial % 7 == 6 ? 0 : MPEG_AUDIO_KIND_CHIP, lsb, 0);
        const int32_t size_bits = int32_t(data.size() * 8);
        for (int probe = 0; probe < 20; probe++) {
            int32_t start = int32_t(rng() % uint32_t(size_bits));
            // The limit falls anywhere from `start` to the end of the data. This includes spans
            // shorter than the 16-bit minimum.
            int32_t limit = start + int32_t(rng() % uint32_t(size_bits - start + 1));
            int32_t a = start, b = start;
            bool fa = mpeg_audio_find_sync(dec.get(), &a, limit);
            bool fb = bit_serial_sync(dec.get(), &b, limit);
            // Both the found flag and the position must agree, including the untouched position on
            // failure.
            ASSERT_EQ(fa, fb) << "trial " << trial << " start " << start << " limit " << limit;
            ASSERT_EQ(a, b) << "trial " << trial << " start " << start << " limit " << limit;
        }
    }
}

TEST(mpeg_audio, sync_search_crosses_long_runs_of_0xff_and_0x00_to_the_same_position) {
    // 64 KB runs, then a frame header whose sync starts at each bit offset.
    // The search steps through the runs a byte at a time.
    for (uint8_t fill : {uint8_t(0xFF), uint8_t(0x00)}) {
        for (int shift = 0; shift < 8; shift++) {
            std::vector<uint8_t> data(65536, fill);
            bit_writer w;
            for (int i = 0; i < shift; i++)
                w.put(0, 1);
            w.put(0, 8);  // ends a run of ones before the sync
            w.put(chip_header(true, 2, 36, 3, 0, 4), 32);
            w.put(0, 32);
            data.insert(data.end(), w.bytes.begin(), w.bytes.end());
            std::unique_ptr<mpeg_audio> dec = make_decoder(data);
            // The start points include odd bit offsets and one deep inside the run, so the result
            // does not depend on where the search enters the run.
            for (int32_t start : {0, 1, 5, 8 * 1000 + 3}) {
                int32_t fast = start, serial = start;
                const int32_t limit = int32_t(data.size() * 8);
                ASSERT_TRUE(mpeg_audio_find_sync(dec.get(), &fast, limit));
                ASSERT_TRUE(bit_serial_sync(dec.get(), &serial, limit));
                EXPECT_EQ(fast, serial);
                // A run of ones ended by a 0 reads kind 6 (110) two bits
                // before its end, as a bit-serial detector does.
                EXPECT_EQ(fast, fill ? 65536 * 8 - 2 : 65536 * 8 + shift + 8 + 12);
            }
        }
    }
}

// ---- garbage ----

TEST(mpeg_audio, garbage_decodes_to_nothing_or_to_frames_without_reading_past_the_limit) {
    std::mt19937 rng(9);
    // Random bytes: every decode ends and moves forward.
    std::vector<uint8_t> noise(1 << 16);
    for (uint8_t& b : noise)
        b = uint8_t(rng());
    std::unique_ptr<mpeg_audio> dec = make_decoder(noise);
    std::vector<int16_t> out(2 * MPEG_AUDIO_MAX_SAMPLES);
    int count, rate, channels, frames = 0;
    // The loop runs until a decode fails. Each success must move `pos` forward, or the loop would
    // never end.
    for (int32_t pos = 0; mpeg_audio_decode(dec.get(), &pos, int32_t(noise.size() * 8), out.data(), &count, &rate,
                                            &channels);)
        frames++;
    // Random bytes may hold things that decode as frames, but fewer than 1000 of them in 64 KiB.
    EXPECT_LT(frames, 1000);

    // Valid frames, truncated at every byte and damaged by bit flips; the
    // data sits in an exactly sized buffer so ASan sees any read past it.
    bit_writer w;
    for (uint32_t seed = 0; seed < 3; seed++)
        put_crafted_frame(w, seed, 36, seed == 1);
    // Cuts go in steps of 7 bytes, up to and including the full length, so cuts fall both inside
    // frames and between them.
    for (size_t cut = 0; cut <= w.bytes.size(); cut += 7) {
        std::vector<uint8_t> part(w.bytes.begin(), w.bytes.begin() + long(cut));
        // Flips accumulate on the same part. Pass 0 is the clean cut, and each later pass adds one
        // more flipped bit.
        for (int flips = 0; flips < 3; flips++) {
            if (flips && !part.empty())
                part[rng() % part.size()] ^= uint8_t(1 << (rng() % 8));
            std::unique_ptr<mpeg_audio> d = make_decoder(part);
            int n = 0;
            for (int32_t pos = 0; mpeg_audio_decode(d.get(), &pos, int32_t(part.size() * 8), out.data(), &count, &rate,
                                                    &channels);) {
                ASSERT_LE(count, MPEG_AUDIO_MAX_SAMPLES);
                ASSERT_LE(pos, int32_t(part.size() * 8));
                // Three frames were written, but damaged data may sync on more. The bound turns a
                // runaway loop into a failure.
                ASSERT_LT(++n, 100);
            }
        }
    }
}

// ---- state ----

TEST(mpeg_audio, state_round_trip_continues_the_same_samples) {
    bit_writer w;
    for (uint32_t seed = 30; seed < 33; seed++)
        put_crafted_frame(w, seed, 36, seed == 31);
    w.put(0, 64);
    const int32_t limit = int32_t(w.bytes.size() * 8);
    std::unique_ptr<mpeg_audio> a = make_decoder(w.bytes);
    frame_result first = decode_one(a.get(), 0, limit);
    state_buffer buf;
    // The state is saved after the first frame, while the history holds that frame's output.
    mpeg_audio_save_state(a.get(), &buf);
    EXPECT_EQ(buf.data.size(), size_t(MPEG_AUDIO_STATE_SIZE));

    std::unique_ptr<mpeg_audio> b = make_decoder(w.bytes);
    state_reader rd = state_reader_make(buf.data.data(), buf.data.size());
    // The state is loaded into a second decoder over the same data. It must take every byte of the
    // image without failing.
    mpeg_audio_load_state(b.get(), &rd);
    EXPECT_FALSE(rd.failed);
    EXPECT_EQ(rd.pos, rd.size);
    for (int32_t pos = first.end;;) {
        frame_result x = decode_one(a.get(), pos, limit);
        frame_result y = decode_one(b.get(), pos, limit);
        ASSERT_EQ(x.ok, y.ok);
        if (!x.ok)
            break;
        EXPECT_EQ(x.samples, y.samples);
        pos = x.end;
    }
}

TEST(mpeg_audio, a_crafted_state_is_refused_before_it_can_index_out_of_bounds) {
    std::vector<uint8_t> data(64, 0);
    std::unique_ptr<mpeg_audio> dec = make_decoder(data);
    state_buffer good;
    mpeg_audio_save_state(dec.get(), &good);
    // These offsets treat the saved image as the struct's bytes from `accepted_kinds` on. Patching
    // them rewrites `history_pos[0]`, `history_pos[1]` and `alignment_mask` in the image.
    const size_t pos_offset = offsetof(mpeg_audio, history_pos) - offsetof(mpeg_audio, accepted_kinds);
    const size_t mask_offset = offsetof(mpeg_audio, alignment_mask) - offsetof(mpeg_audio, accepted_kinds);
    // For `history_pos`, the accepted values are 0, 480 and 512. The refused values are 544 (above
    // 512), -32 and `INT32_MIN` (negative) and 16 (not a multiple of 32). For the mask, 7 is
    // accepted and 6, -1 and 0x7FFFFFFF are refused.
    struct { size_t offset; int32_t value; bool ok; } cases[] = {
        {pos_offset, 0, true},          {pos_offset + 4, 480, true},    {pos_offset, 512, true},
        {pos_offset, 544, false},       {pos_offset + 4, -32, false},   {pos_offset, 16, false},
        {pos_offset + 4, INT32_MIN, false}, {mask_offset, 7, true},     {mask_offset, 6, false},
        {mask_offset, -1, false},       {mask_offset, 0x7FFFFFFF, false},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> image = good.data;
        std::memcpy(&image[c.offset], &c.value, 4);
        state_reader rd = state_reader_make(image.data(), image.size());
        mpeg_audio_load_state(dec.get(), &rd);
        EXPECT_EQ(rd.failed, c.ok ? 0 : 1) << c.offset << " " << c.value;
        // Whatever was loaded, decoding stays in bounds.
        decode_one(dec.get(), 0, int32_t(data.size() * 8));
        EXPECT_TRUE(dec->history_pos[0] >= 0 && dec->history_pos[0] <= 512);
        EXPECT_TRUE(dec->history_pos[1] >= 0 && dec->history_pos[1] <= 512);
    }
    // A short image fails the reader.
    state_reader rd = state_reader_make(good.data.data(), good.data.size() - 1);
    mpeg_audio_load_state(dec.get(), &rd);
    EXPECT_TRUE(rd.failed);
}

TEST(mpeg_audio, alignment_rounds_the_end_of_a_frame_up) {
    int64_t bits;
    std::vector<uint8_t> data = crafted(13, 5, false, &bits);
    // An alignment of 0 or 1 leaves the end where the frame ends. For larger values the end is
    // rounded up. For example, a 1000-bit frame with alignment 32 ends at (1000 + 31) / 32 * 32 =
    // 1024.
    for (int alignment : {0, 1, 8, 32}) {
        std::unique_ptr<mpeg_audio> dec(new mpeg_audio);
        mpeg_audio_construct(dec.get(), data.data(), MPEG_AUDIO_KIND_CHIP, false, alignment);
        frame_result r = decode_one(dec.get(), 0, int32_t(data.size() * 8));
        ASSERT_TRUE(r.ok);
        int64_t a = alignment ? alignment : 1;
        EXPECT_EQ(r.end, (bits + a - 1) / a * a) << alignment;
    }
}

}  // namespace
