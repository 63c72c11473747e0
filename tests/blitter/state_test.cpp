// The FPGA configuration port and the blitter's saved state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "blitter/draw.h"
#include "blitter/fpga.h"
#include "blitter/state.h"
#include "tests/blitter/support/rig.h"

using blit_test::blitter_rig;
using blit_test::draw_cmd;
using blit_test::list_writer;
using blit_test::px;

namespace {

// Byte offsets in the image.
constexpr size_t OFF_EDGES = 62;
// The FPGA bit buffer starts here and runs to the end of the rewind image, so a rewind image is
// exactly the registers plus the FPGA bits, with no video RAM.
constexpr size_t OFF_BITS = 71;
constexpr size_t REWIND_SIZE = OFF_BITS + FPGA_BITSTREAM_BYTES;
constexpr size_t OFF_BITMAP = REWIND_SIZE;
// A full image adds a 4096-byte tile bitmap. That is one bit per 32x32 tile, with 256 tiles per
// row (8192 / 32). Two 8-byte lengths follow, raw then packed, and the packed tile data starts at
// OFF_DATA.
constexpr size_t OFF_RAW = OFF_BITMAP + 4096;
constexpr size_t OFF_PACKED = OFF_RAW + 8;
constexpr size_t OFF_DATA = OFF_PACKED + 8;

// memcpy reads the 8 bytes in host order at any offset, so an unaligned position in the byte
// vector is not a problem.
uint64_t get64(const std::vector<uint8_t>& v, size_t at) {
    uint64_t x;
    std::memcpy(&x, v.data() + at, 8);
    return x;
}
void put64(std::vector<uint8_t>* v, size_t at, uint64_t x) { std::memcpy(v->data() + at, &x, 8); }

// The test fails here if the save reports failure. The returned bytes are the whole image; full
// selects whether the video RAM tiles are included.
std::vector<uint8_t> save(ep1c12_blitter* b, bool full) {
    state_buffer buf;
    EXPECT_TRUE(blit_save_state(b, &buf, full));
    return buf.data;
}

// Some content: an upload, draws, a clip, registers and FPGA bits.
void draw_scene(blitter_rig* rig, uint32_t seed) {
    list_writer w{&rig->ram, 0x1000};
    std::vector<uint16_t> pixels(64 * 8);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = uint16_t(i * 2654435761u >> 16) ^ uint16_t(seed);
    w.upload(uint16_t(seed % 300), 10, 64, 8, pixels);
    w.clip(0);
    w.draw(draw_cmd().attr(BLIT_ATTR_TRANS).src(seed % 300, 10).dst(5000, 3000).size(64, 8).w);
    // This draw starts 22 pixels from the right edge and 6 from the bottom, so it reaches the
    // bottom-right tile. That tile holds the pixel (8171, 4091) that the round-trip test samples.
    w.draw(draw_cmd().attr(BLIT_ATTR_BLEND | 0x33).tint(40, 20, 10).src(seed % 300, 10).dst(8170, 4090).size(64, 8).w);
    w.end();
    // Scroll values are written through the register port, so they are part of the saved register
    // block. For example, seed 17 stores scroll0_x = 119.
    blit_write_reg(&rig->b, BLIT_REG_SCROLL0_X, seed * 7, 0xFFFFFFFF);
    blit_write_reg(&rig->b, BLIT_REG_SCROLL1_Y, seed * 3, 0xFFFFFFFF);
    rig->exec(0x0C001000);
    // Each 0x08 then 0x38 pair is one rising clock edge with the data bit set. This changes
    // fpga_edges and the first FPGA bits from a fresh rig's values.
    for (uint32_t k = 0; k < 3; k++) {
        blit_port_write(&rig->b, 0x08, 0xFF);
        blit_port_write(&rig->b, 0x38, 0xFF);
    }
}

}  // namespace

TEST(BlitFpga, PortCountsRisingClockEdgesWhileEnabled) {
    blitter_rig rig;
    ep1c12_blitter* b = &rig.b;
    // A fresh rig reads 0xFF from the port, and -1 in fpga_result means no bitstream has been
    // classified.
    EXPECT_EQ(blit_port_read(b), 0xFFu);
    EXPECT_EQ(b->fpga_result, -1);
    // Judging by these steps, 0x08 enables, 0x10 is the clock and 0x20 is the data. Bits fill each
    // byte from bit 0 up, which is why the third edge with data 1 makes byte 0 equal 0x05.
    struct { uint32_t data, mask; int32_t edges; uint8_t byte0; } steps[] = {
        {0x38, 0x00, 0, 0x00},   // low lane not written: ignored
        {0x30, 0xFF, 0, 0x00},   // clock without enable
        {0x00, 0xFF, 0, 0x00},
        {0x38, 0xFF, 1, 0x01},   // rising edge with data 1: bit 0
        {0x38, 0xFF, 1, 0x01},   // clock still high: no edge
        {0x18, 0xFF, 1, 0x01},
        {0x08, 0xFF, 1, 0x01},   // falling
        {0x18, 0xFF, 2, 0x01},   // rising edge with data 0
        {0x00, 0xFF, 2, 0x01},
        {0x138, 0xFF, 3, 0x05},  // only the low byte counts
    };
    for (auto& s : steps) {
        blit_port_write(b, s.data, s.mask);
        EXPECT_EQ(b->fpga_edges, s.edges) << std::hex << s.data;
        EXPECT_EQ(b->fpga_bits[0], s.byte0) << std::hex << s.data;
    }
    // Only the low byte of the last write, 0x138, is remembered.
    EXPECT_EQ(b->fpga_prev_port, 0x38);
}

TEST(BlitFpga, CompletedBitstreamIsClassifiedByItsByteSum) {
    blitter_rig rig;
    ep1c12_blitter* b = &rig.b;
    // The whole bitstream clocked out with only the first three bits set:
    // sum 7, not a known bitstream.
    for (uint32_t k = 0; k < FPGA_BITSTREAM_BITS; k++) {
        blit_port_write(b, 0x08, 0xFF);
        blit_port_write(b, k < 3 ? 0x38 : 0x18, 0xFF);
    }
    EXPECT_EQ(b->fpga_edges, int32_t(FPGA_BITSTREAM_BITS));
    EXPECT_EQ(b->fpga_bits[0], 7);
    EXPECT_EQ(b->fpga_result, -1);
    // Edges past the end are counted and record nothing.
    blit_port_write(b, 0x08, 0xFF);
    blit_port_write(b, 0x38, 0xFF);
    EXPECT_EQ(b->fpga_edges, int32_t(FPGA_BITSTREAM_BITS) + 1);
    // The edge past the end does not reach the last byte, so that byte stays 0.
    EXPECT_EQ(b->fpga_bits.back(), 0);

    // A sum of 318 classifies like 62, so only the sum's low 8 bits decide the result.
    struct { uint32_t sum; int32_t result; } cases[] = {{0, -1}, {3, 0}, {62, 1}, {249, 2}, {225, 3}, {62 + 256, 1}};
    for (auto& c : cases) {
        std::fill(b->fpga_bits.begin(), b->fpga_bits.end(), 0);
        // The sum is spread from byte 1000 in chunks of at most 255. For example, 318 becomes 255
        // at byte 1000 and 63 at byte 1001.
        for (uint32_t left = c.sum, i = 1000; left > 0; i++) {
            const uint32_t v = std::min(left, 255u);
            b->fpga_bits[i] = uint8_t(v);
            left -= v;
        }
        // The count is one short of complete, so the next rising edge finishes the bitstream.
        b->fpga_edges = int32_t(FPGA_BITSTREAM_BITS) - 1;
        b->fpga_prev_port = 0;
        b->fpga_result = 99;
        // Coming from port 0, writing 0x18 is a rising edge with data 0, so the bytes stay as
        // filled and the sum is then classified.
        blit_port_write(b, 0x18, 0xFF);  // the last edge, data 0
        EXPECT_EQ(b->fpga_result, c.result) << c.sum;
        b->fpga_result = 99;
        blit_port_write(b, 0x00, 0xFF);  // no edge: the count stays, classified again
        EXPECT_EQ(b->fpga_result, c.result) << c.sum;
    }
    // The count stops short of overflowing.
    b->fpga_edges = INT32_MAX;
    b->fpga_prev_port = 0;
    blit_port_write(b, 0x38, 0xFF);
    EXPECT_EQ(b->fpga_edges, INT32_MAX);
}

TEST(BlitState, FullAndRewindImagesRoundTrip) {
    blitter_rig rig;
    draw_scene(&rig, 17);
    const std::vector<uint8_t> full = save(&rig.b, true);
    const std::vector<uint8_t> rewind = save(&rig.b, false);
    ASSERT_EQ(rewind.size(), REWIND_SIZE);
    // The rewind image must be a byte-for-byte prefix of the full one.
    EXPECT_TRUE(std::equal(rewind.begin(), rewind.end(), full.begin()));
    // The packed length plus the header size accounts for every byte, so the packed tiles are the
    // image's tail.
    EXPECT_EQ(get64(full, OFF_PACKED) + OFF_DATA, full.size());
    const uint32_t sample = rig.pixel(8171, 4091);
    ASSERT_NE(sample, 0u);

    draw_scene(&rig, 95);  // change everything
    rig.pixel(100, 100) = px(1, 2, 3);
    ASSERT_NE(save(&rig.b, true), full);

    state_reader rd = state_reader_make(full.data(), full.size());
    // A full load replaces all of video RAM. The pixel set at (100, 100), which is in no tile of
    // the saved scene, reads 0 afterwards.
    blit_load_state(&rig.b, &rd, true);
    ASSERT_FALSE(rd.failed);
    EXPECT_EQ(rd.pos, full.size());
    EXPECT_EQ(save(&rig.b, true), full);
    EXPECT_EQ(rig.pixel(8171, 4091), sample);
    EXPECT_EQ(rig.pixel(100, 100), 0u);
    EXPECT_EQ(rig.b.scroll0_x, 17u * 7);

    // A rewind image brings back everything but video RAM.
    draw_scene(&rig, 95);
    const std::vector<uint8_t> full95 = save(&rig.b, true);
    // The rewind load restores seed 17's registers and FPGA bits, while video RAM keeps seed 95's
    // content. That is why every byte from OFF_BITMAP on matches full95.
    rd = state_reader_make(rewind.data(), rewind.size());
    blit_load_state(&rig.b, &rd, false);
    ASSERT_FALSE(rd.failed);
    EXPECT_EQ(rd.pos, rewind.size());
    EXPECT_EQ(save(&rig.b, false), rewind);
    const std::vector<uint8_t> after = save(&rig.b, true);
    EXPECT_TRUE(std::equal(after.begin() + OFF_BITMAP, after.end(), full95.begin() + OFF_BITMAP, full95.end()));
}

TEST(BlitState, EmptyVideoRamAndOpaqueBlackTiles) {
    blitter_rig rig;
    const std::vector<uint8_t> empty = save(&rig.b, true);
    for (size_t i = OFF_BITMAP; i < OFF_RAW; i++)
        ASSERT_EQ(empty[i], 0);
    EXPECT_EQ(get64(empty, OFF_RAW), 0u);

    // A tile whose only non-zero pixel is opaque black is stored whole.
    rig.pixel(33, 65) = VRAM_OPAQUE;  // tile (1, 2)
    const std::vector<uint8_t> one = save(&rig.b, true);
    EXPECT_EQ(get64(one, OFF_RAW), 4096u);
    EXPECT_EQ(one[OFF_BITMAP + (2 * 256 + 1) / 8], 1 << ((2 * 256 + 1) % 8));

    // Loading the empty image zeroes all of video RAM.
    for (int y = 0; y < VRAM_HEIGHT; y += 97)
        rig.pixel((y * 31) % VRAM_WIDTH, y) = px(5, 5, 5);
    state_reader rd = state_reader_make(empty.data(), empty.size());
    blit_load_state(&rig.b, &rd, true);
    ASSERT_FALSE(rd.failed);
    // Each row is compared with a zero row, so scattered leftovers from the loop above cannot go
    // unnoticed.
    const std::vector<uint32_t> zero(VRAM_WIDTH);
    for (int y = 0; y < VRAM_HEIGHT; y++)
        ASSERT_EQ(std::memcmp(rig.b.vram.pixels + size_t(y) * VRAM_WIDTH, zero.data(), VRAM_WIDTH * 4), 0) << y;
}

// Every damaged image marks the reader failed and leaves the blitter,
// video RAM included, as it was.
TEST(BlitState, DamagedImagesChangeNothing) {
    blitter_rig rig;
    draw_scene(&rig, 3);
    const std::vector<uint8_t> good = save(&rig.b, true);
    draw_scene(&rig, 200);
    const std::vector<uint8_t> current = save(&rig.b, true);
    const std::vector<uint8_t> current_regs = save(&rig.b, false);
    ASSERT_NE(good, current);

    struct damage {
        const char* what;
        bool full;
        std::function<void(std::vector<uint8_t>*)> apply;
    };
    // The offsets of the packed-stream damages are computed from good's packed length.
    const size_t packed = size_t(get64(good, OFF_PACKED));
    const damage cases[] = {
        {"cut in the registers", true, [](std::vector<uint8_t>* v) { v->resize(30); }},
        {"cut in the FPGA bits", true, [](std::vector<uint8_t>* v) { v->resize(OFF_BITS + 1000); }},
        {"cut in the FPGA bits, rewind", false, [](std::vector<uint8_t>* v) { v->resize(REWIND_SIZE - 1); }},
        {"cut in the tile bitmap", true, [](std::vector<uint8_t>* v) { v->resize(OFF_BITMAP + 100); }},
        {"cut in the lengths", true, [](std::vector<uint8_t>* v) { v->resize(OFF_PACKED + 3); }},
        {"cut in the packed tiles", true, [packed](std::vector<uint8_t>* v) { v->resize(OFF_DATA + packed - 1); }},
        {"raw length above video RAM", true, [](std::vector<uint8_t>* v) { put64(v, OFF_RAW, 0x8000001); }},
        {"raw length not the tiles'", true,
         [](std::vector<uint8_t>* v) { put64(v, OFF_RAW, get64(*v, OFF_RAW) + 4096); }},
        {"tile bitmap with an extra tile", true, [](std::vector<uint8_t>* v) { (*v)[OFF_RAW - 1] ^= 0x80; }},
        {"packed length past the end", true,
         [](std::vector<uint8_t>* v) { put64(v, OFF_PACKED, get64(*v, OFF_PACKED) + 1); }},
        {"packed length 0 (compression failed)", true, [](std::vector<uint8_t>* v) {
             put64(v, OFF_PACKED, 0);
             v->resize(OFF_DATA);
         }},
        {"damaged zlib stream", true, [packed](std::vector<uint8_t>* v) { (*v)[OFF_DATA + packed / 2] ^= 0x55; }},
        {"zlib stream checksum", true, [packed](std::vector<uint8_t>* v) { (*v)[OFF_DATA + packed - 1] ^= 1; }},
        {"negative FPGA edge count", true, [](std::vector<uint8_t>* v) { (*v)[OFF_EDGES + 3] = 0x80; }},
        {"empty", true, [](std::vector<uint8_t>* v) { v->clear(); }},
    };
    // The snapshot of all of video RAM goes on the heap because of its size. It is compared after
    // each failed load.
    uint32_t* before = static_cast<uint32_t*>(std::malloc(VRAM_PIXELS * 4));
    ASSERT_NE(before, nullptr);
    std::memcpy(before, rig.b.vram.pixels, VRAM_PIXELS * 4);
    for (const damage& d : cases) {
        std::vector<uint8_t> image = good;
        // Rewind cases start from the rewind prefix of the good image before they are damaged.
        if (!d.full)
            image.resize(REWIND_SIZE);
        d.apply(&image);
        state_reader rd = state_reader_make(image.data(), image.size());
        blit_load_state(&rig.b, &rd, d.full);
        EXPECT_TRUE(rd.failed) << d.what;
        // After each failed load, video RAM and registers must still equal the seed-200 state.
        // Every later case therefore starts from that same state.
        EXPECT_EQ(std::memcmp(before, rig.b.vram.pixels, VRAM_PIXELS * 4), 0) << d.what;
        EXPECT_EQ(save(&rig.b, false), current_regs) << d.what;
    }
    // A reader that failed earlier in the machine state refuses the image.
    state_reader rd = state_reader_make(good.data(), good.size());
    // Even a good image must be ignored when the reader is already marked failed.
    rd.failed = 1;
    blit_load_state(&rig.b, &rd, true);
    EXPECT_EQ(save(&rig.b, true), current);
    std::free(before);
}

// A compression failure makes the save fail, and the image it leaves (a
// packed length of 0) cannot be loaded.
TEST(BlitState, CompressionFailureFailsTheSave) {
    blitter_rig rig;
    draw_scene(&rig, 5);
    state_buffer buf;
    // This compressor always returns false.
    auto failing = [](uint8_t*, size_t*, const void*, size_t, int) { return false; };
    EXPECT_FALSE(blit_save_state(&rig.b, &buf, true, failing));
    // The buffer keeps the header through both lengths but holds no tile data.
    ASSERT_EQ(buf.data.size(), OFF_DATA);
    EXPECT_GT(get64(buf.data, OFF_RAW), 0u);
    EXPECT_EQ(get64(buf.data, OFF_PACKED), 0u);
    // A rewind image holds no tiles: nothing to compress.
    state_buffer rewind;
    // The same failing compressor does not fail a rewind save, because that save holds no tiles to
    // compress.
    EXPECT_TRUE(blit_save_state(&rig.b, &rewind, false, failing));

    // A packed length of 0 is rejected when loading, so the image left by the failed save cannot
    // be loaded.
    state_reader rd = state_reader_make(buf.data.data(), buf.data.size());
    blit_load_state(&rig.b, &rd, true);
    EXPECT_TRUE(rd.failed);
}
