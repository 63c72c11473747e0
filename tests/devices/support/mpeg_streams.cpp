/*
 * Builds and inspects MPEG audio layer II test streams. mp2_frames walks standard frames by their
 * headers, and rewrap_for_chip uses that list to give each frame the chip's own header. make_mp2
 * and reference_decode run sox, an encoder command and mpg123 or ffmpeg on files in a temp
 * directory. decode_chip_stream runs the emulated decoder over a chip stream, giving samples to
 * compare with the reference. bit_writer packs bits most significant first, and put_crafted_frame
 * uses it to write random but well-formed chip frames.
 */
#include "tests/devices/support/mpeg_streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "devices/mpeg_audio.h"
#include "tests/support/fixture.h"

namespace orb_test {

namespace {

const int mpeg1_bitrates[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
const int lsf_bitrates[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
const int mpeg1_rates[4] = {44100, 48000, 32000, 0};
const int lsf_rates[4] = {22050, 24000, 16000, 0};

// Which allocation table a standard decoder picks (ISO/IEC 11172-3 2.4.3.3.1).
int standard_alloc_table(bool lsf, int rate, int bitrate, int mode) {
    // Low-sampling-frequency streams always take table 4; otherwise the bitrate is split per
    // channel unless mode is 3 (single channel), e.g. 44100 Hz stereo at 192 gives 96 per channel
    // and table 1, while 48000 Hz stereo at 128 gives table 0.
    if (lsf)
        return 4;
    int per_channel = bitrate / (mode == 3 ? 1 : 2);
    if (per_channel <= 48)
        return rate == 32000 ? 3 : 2;
    if (rate == 48000 || per_channel <= 80)
        return 0;
    return 1;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    // The search resumes past the inserted text, so a replacement that contains the pattern is not
    // rescanned.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

}  // namespace

std::vector<mp2_frame> mp2_frames(const std::vector<uint8_t>& mp2) {
    std::vector<mp2_frame> frames;
    size_t o = 0;
    while (o + 4 <= mp2.size()) {
        const uint8_t* h = &mp2[o];
        // Needs the 0xFFF sync and layer bits equal to 2, which the header uses for layer II;
        // anything else stops the walk and returns the frames found so far.
        if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0 || ((h[1] >> 1) & 3) != 2) {
            ADD_FAILURE() << "no layer II header at byte " << o;
            return frames;
        }
        mp2_frame f;
        f.offset = o;
        // A clear ID bit marks the lower-sampling-frequency tables; a clear protection bit means a
        // 2-byte CRC follows the header.
        f.lsf = !(h[1] & 8);
        f.crc = !(h[1] & 1);
        int bitrate = (f.lsf ? lsf_bitrates : mpeg1_bitrates)[h[2] >> 4];
        f.rate_code = (h[2] >> 2) & 3;
        f.rate = (f.lsf ? lsf_rates : mpeg1_rates)[f.rate_code];
        int padding = (h[2] >> 1) & 1;
        f.mode = h[3] >> 6;
        f.mode_ext = (h[3] >> 4) & 3;
        if (bitrate == 0 || f.rate == 0) {
            ADD_FAILURE() << "free-format or reserved header at byte " << o;
            return frames;
        }
        // For example, 128 kbit/s at 44100 Hz gives 144000*128/44100 = 417 bytes, plus one when
        // padded.
        f.size = size_t(144000 * bitrate / f.rate + padding);
        f.alloc_table = standard_alloc_table(f.lsf, f.rate, bitrate, f.mode);
        frames.push_back(f);
        o += f.size;
    }
    return frames;
}

uint32_t chip_header(bool lsf, int rate_code, int blocks, int mode, int mode_ext, int alloc_table) {
    uint32_t kind = lsf ? 2 : 6;
    // The sync sits in the top 12 bits, with the stream kind in the 3 bits below it. The block
    // count is split into blocks/3, capped at 15, in bits 12-15 and a remainder in bits 8-9, e.g.
    // 37 blocks gives 12 and 1.
    uint32_t w = 0xFFFu << 20 | kind << 17;
    w |= 1u << 16;  // ignored bit, where the standard header keeps its no-CRC flag
    w |= uint32_t(blocks / 3 > 15 ? 15 : blocks / 3) << 12;
    w |= uint32_t(rate_code) << 10;
    w |= uint32_t(blocks / 3 > 15 ? blocks - 45 : blocks % 3) << 8;
    w |= uint32_t(mode) << 6 | uint32_t(mode_ext) << 4;
    w |= uint32_t(alloc_table) << 1;
    return w;
}

std::vector<uint8_t> rewrap_for_chip(const std::vector<uint8_t>& mp2, int last_blocks) {
    std::vector<mp2_frame> frames = mp2_frames(mp2);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < frames.size(); i++) {
        const mp2_frame& f = frames[i];
        // Every frame but the last is a full 36 blocks; the last one takes the caller's count.
        int blocks = i + 1 == frames.size() ? last_blocks : 36;
        uint32_t h = chip_header(f.lsf, f.rate_code, blocks, f.mode, f.mode_ext, f.alloc_table);
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(uint8_t(h >> s));
        // The body skips the 4-byte header and any CRC; the end is clipped to the stream, so a
        // truncated last frame copies only the bytes present.
        size_t body = f.offset + 4 + (f.crc ? 2 : 0);
        size_t end = f.offset + f.size < mp2.size() ? f.offset + f.size : mp2.size();
        out.insert(out.end(), mp2.begin() + long(body), mp2.begin() + long(end));
    }
    return out;
}

std::vector<uint8_t> make_mp2(const temp_dir& dir, const std::string& format, const std::string& synth,
                              const std::string& encoder) {
    const std::string wav = dir.file("signal.wav");
    const std::string mp2 = dir.file("stream.mp2");
    std::string sox = "sox -R -n -b 16 " + format + " " + wav + " " + synth + " 2>/dev/null";
    EXPECT_EQ(run_command(sox), 0) << sox;
    // The encoder template names its input and output as %IN and %OUT, which are replaced with the
    // temp paths.
    std::string enc = replace_all(replace_all(encoder, "%IN", wav), "%OUT", mp2) + " >/dev/null 2>&1";
    EXPECT_EQ(run_command(enc), 0) << enc;
    return read_file(mp2);
}

std::vector<int16_t> reference_decode(const temp_dir& dir, const std::vector<uint8_t>& mp2, reference_tool tool) {
    const std::string in = dir.file("reference.mp2");
    const std::string out = dir.file("reference.f32");
    write_file(in, mp2);
    std::string cmd = tool == reference_tool::mpg123
                          ? "mpg123 -q -e f32 -s " + in + " > " + out
                          : "ffmpeg -loglevel error -y -c:a mp2float -i " + in + " -f f32le -c:a pcm_f32le " + out;
    EXPECT_EQ(run_command(cmd), 0) << cmd;
    std::vector<uint8_t> raw = read_file(out);
    // Four bytes per float sample; a trailing partial float is dropped by the division.
    std::vector<int16_t> samples(raw.size() / 4);
    for (size_t i = 0; i < samples.size(); i++) {
        float f;
        std::memcpy(&f, &raw[4 * i], 4);
        samples[i] = mpeg_audio_to_pcm(double(f));
    }
    return samples;
}

chip_decoding decode_chip_stream(const std::vector<uint8_t>& chip) {
    chip_decoding d;
    std::unique_ptr<mpeg_audio> dec(new mpeg_audio);
    mpeg_audio_construct(dec.get(), chip.data(), MPEG_AUDIO_KIND_CHIP, false, 0);
    std::vector<int16_t> buf(2 * MPEG_AUDIO_MAX_SAMPLES);
    int32_t pos = 0;
    const int32_t limit = int32_t(chip.size() * 8);
    int count = 0, rate = 0, channels = 0;
    // pos is a bit position, advanced by each call, with limit in bits. count is samples per
    // channel, so count*channels interleaved values are kept. ends records the bit position after
    // each frame, and rate and channels are those of the last frame.
    while (mpeg_audio_decode(dec.get(), &pos, limit, buf.data(), &count, &rate, &channels)) {
        d.samples.insert(d.samples.end(), buf.begin(), buf.begin() + count * channels);
        d.counts.push_back(count);
        d.ends.push_back(pos);
        d.rate = rate;
        d.channels = channels;
    }
    return d;
}

}  // namespace orb_test

namespace orb_test {

void bit_writer::put(uint32_t value, int n) {
    // A new zero byte is added at each byte boundary; bit positions 32 and above write zeros, so n
    // over 32 pads on the left. E.g. put(5, 3) on an empty writer gives 0xA0 with bits at 3.
    for (int i = n - 1; i >= 0; i--) {
        if ((bits & 7) == 0)
            bytes.push_back(0);
        if (i < 32 && ((value >> i) & 1))
            bytes.back() |= uint8_t(0x80 >> (bits & 7));
        bits++;
    }
}

void put_crafted_frame(bit_writer& w, uint32_t seed, int blocks, bool stereo) {
    // The low-sampling-frequency allocation table: field width and levels.
    static const int levels4[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383};
    static const int levels3[8] = {0, 3, 5, 9, 15, 31, 63, 127};
    static const int levels2[4] = {0, 3, 5, 9};
    std::mt19937 rng(seed);
    const int nch = stereo ? 2 : 1;
    // Writes a lower-sampling-frequency header with rate code 2, mode 0 for stereo or 3 for one
    // channel, and allocation table 4; everything after it is drawn from a generator seeded by
    // seed.
    w.put(chip_header(true, 2, blocks, stereo ? 0 : 3, 0, 4), 32);
    int levels[2][30];
    for (int sb = 0; sb < 30; sb++) {
        for (int ch = 0; ch < nch; ch++) {
            // Allocation fields are 4 bits wide for bands 0-3, 3 for 4-10 and 2 for 11-29.
            int width = sb < 4 ? 4 : sb < 11 ? 3 : 2;
            // Fewer bands in use higher up, as in real streams.
            uint32_t v = rng() % 3 == 0 || sb > 20 ? 0 : rng() & ((1u << width) - 1);
            w.put(v, width);
            levels[ch][sb] = (width == 4 ? levels4 : width == 3 ? levels3 : levels2)[v];
        }
    }
    int scfsi[2][30];
    for (int sb = 0; sb < 30; sb++)
        for (int ch = 0; ch < nch; ch++)
            if (levels[ch][sb]) {
                // Only allocated bands carry a scale factor selection; a selection of 0 sends
                // three scale factors, 2 sends one, and 1 or 3 send two.
                scfsi[ch][sb] = int(rng() & 3);
                w.put(uint32_t(scfsi[ch][sb]), 2);
            }
    for (int sb = 0; sb < 30; sb++)
        for (int ch = 0; ch < nch; ch++)
            if (levels[ch][sb]) {
                int n = scfsi[ch][sb] == 0 ? 3 : scfsi[ch][sb] == 2 ? 1 : 2;
                for (int i = 0; i < n; i++)
                    w.put(8 + rng() % 40, 6);  // moderate gains, clear of full scale
            }
    const int used = blocks > 36 ? 36 : blocks;
    // Blocks beyond 36 count as 36, and a partial granule rounds up, e.g. 4 blocks gives 2
    // granules.
    const int granules = (used + 2) / 3;
    for (int g = 0; g < granules; g++)
        for (int sb = 0; sb < 30; sb++)
            for (int ch = 0; ch < nch; ch++) {
                int L = levels[ch][sb];
                if (!L)
                    continue;
                // Three, five and nine levels send a granule's three samples as one code below L
                // cubed: 27, 125 or 729 in 5, 7 or 10 bits.
                if (L == 3 || L == 5 || L == 9)
                    w.put(rng() % uint32_t(L * L * L), L == 3 ? 5 : L == 5 ? 7 : 10);
                else {
                    int b = 0;
                    // Other levels send three separate codes of b bits, the least with 2^b above
                    // L, e.g. 7 levels gives 3 bits.
                    while ((1 << b) <= L)
                        b++;
                    for (int i = 0; i < 3; i++)
                        w.put(rng() % uint32_t(L), b);
                }
            }
}

}  // namespace orb_test
