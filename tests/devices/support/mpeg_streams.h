// Test streams for the MPEG audio decoder and the YMZ770: standard MP2
// streams made at test time by sox and an encoder, rewrapped into the
// chip's frame header, and reference decodings by mpg123 or ffmpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orb_test {

class temp_dir;

// One frame of a standard MP2 stream.
struct mp2_frame {
    size_t offset;  // byte offset of its header
    size_t size;    // bytes, header included
    bool lsf;       // MPEG-2 low sampling frequency
    int rate_code;  // sampling-frequency field
    int rate;       // Hz
    int mode;       // 3 = single channel, 1 = joint stereo
    int mode_ext;
    int alloc_table;  // 0-3: Tables B.2a-d, 4: the low-sampling-frequency table
    bool crc;
};

// The frames of a standard MP2 stream (fails the test on a broken stream).
std::vector<mp2_frame> mp2_frames(const std::vector<uint8_t>& mp2);

// The chip's 32-bit frame header for a frame of the given kind fields.
uint32_t chip_header(bool lsf, int rate_code, int blocks, int mode, int mode_ext, int alloc_table);

// The stream with every standard header replaced by the chip's header
// (block count 36, or last_blocks for the last frame) and CRCs dropped.
std::vector<uint8_t> rewrap_for_chip(const std::vector<uint8_t>& mp2, int last_blocks = 36);

// Runs sox with the given arguments after "sox -n <wav>" (a "synth ..."
// effect chain with rate and channel options before the file name: give
// them as `format`, e.g. "-r 16000 -c 1") and then `encoder` with %IN and
// %OUT replaced by the file names. Returns the MP2 bytes.
std::vector<uint8_t> make_mp2(const temp_dir& dir, const std::string& format, const std::string& synth,
                              const std::string& encoder);

enum class reference_tool { mpg123, ffmpeg };

// Interleaved 16-bit samples of a standard MP2 stream decoded by a
// reference decoder (ffmpeg through its mp2float decoder). The tools'
// float output goes through the decoder's own rounding rule (add one half,
// truncate toward zero), which differs from their round-to-nearest 16-bit
// output by 1 on negative samples.
std::vector<int16_t> reference_decode(const temp_dir& dir, const std::vector<uint8_t>& mp2, reference_tool tool);

// Everything a run of mpeg_audio_decode over a whole chip stream gives.
struct chip_decoding {
    std::vector<int16_t> samples;  // interleaved, all frames
    std::vector<int> counts;       // samples per channel of each frame
    std::vector<int32_t> ends;     // bit position after each frame
    int rate = 0;
    int channels = 0;
};

chip_decoding decode_chip_stream(const std::vector<uint8_t>& chip);

}  // namespace orb_test

namespace orb_test {

// Writes bits most significant first into a growing byte vector.
struct bit_writer {
    std::vector<uint8_t> bytes;
    int64_t bits = 0;
    void put(uint32_t value, int n);
};

// Appends one crafted chip frame with random allocations, scale factors and
// sample codes: mono or two-channel, low-sampling-frequency table (kind 2,
// 16 kHz), holding `blocks` blocks (0-48); it carries exactly the granules
// those blocks need, so the frame ends where the writer ends.
void put_crafted_frame(bit_writer& w, uint32_t seed, int blocks, bool stereo);

}  // namespace orb_test
