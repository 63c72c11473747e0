/*
 * Tests the save-state reader and writer. Values are read little-endian from a byte range, and a
 * read that does not fit zero-fills its destination, sets the sticky failed flag and leaves the
 * position where it was. state_buffer writes the same encodings, so a round trip through a
 * state_reader must return every value and consume exactly the written bytes.
 */
#include "core/emu_time.h"
#include "core/state.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(StateReader, ShortReadZeroFillsFailsAndKeepsPosition) {
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    state_reader rd = state_reader_make(bytes, sizeof bytes);
    uint32_t word = 0;
    // Reading 0x11 0x22 0x33 0x44 as 0x44332211 shows the byte order is little-endian.
    state_reader_get(&rd, &word);
    EXPECT_EQ(word, 0x44332211u);
    EXPECT_EQ(rd.pos, 4u);
    EXPECT_EQ(rd.failed, 0);

    // 4 bytes wanted, 2 left.
    word = 0xDEADBEEF;
    state_reader_get(&rd, &word);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(rd.pos, 4u);
    EXPECT_EQ(rd.failed, 1);

    // A later, smaller read that fits is served; the flag stays set.
    uint8_t byte = 0;
    // failed is not cleared by a later read that succeeds.
    state_reader_get(&rd, &byte);
    EXPECT_EQ(byte, 0x55);
    EXPECT_EQ(rd.pos, 5u);
    EXPECT_EQ(rd.failed, 1);

    // A block longer than what is left is zero-filled as a whole.
    uint8_t dest[8];
    std::memset(dest, 0xAA, sizeof dest);
    // One byte is left, yet none of it is copied: the whole destination is zeroed.
    state_reader_read(&rd, dest, sizeof dest);
    for (uint8_t d : dest)
        EXPECT_EQ(d, 0);
    EXPECT_EQ(rd.pos, 5u);
}

TEST(StateReader, EmptyRangeFailsEveryRead) {
    state_reader rd = state_reader_make(nullptr, 0);
    uint8_t byte = 0x7F;
    state_reader_get(&rd, &byte);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(rd.failed, 1);
    EXPECT_EQ(rd.pos, 0u);
}

TEST(StateBuffer, RoundTripAndNeverEncoding) {
    state_buffer buf;
    const uint8_t flag = 1;
    const uint16_t half = 0xBEEF;
    const int64_t wide = -5;
    const emu_time t{3, 123456789012345678};
    const uint8_t block[5] = {9, 8, 7, 6, 5};
    state_buffer_put(&buf, flag);
    state_buffer_put(&buf, half);
    state_buffer_put(&buf, wide);
    state_buffer_time(&buf, t);
    state_buffer_append(&buf, block, sizeof block);
    // The time takes 12 bytes, 4 for seconds and 8 for attoseconds, with no padding between them.
    ASSERT_EQ(buf.data.size(), 1u + 2 + 8 + 12 + 5);

    state_reader rd = state_reader_make(buf.data.data(), buf.data.size());
    uint8_t flag2 = 0;
    uint16_t half2 = 0;
    int64_t wide2 = 0;
    emu_time t2;
    uint8_t block2[5] = {};
    state_reader_get(&rd, &flag2);
    state_reader_get(&rd, &half2);
    state_reader_get(&rd, &wide2);
    state_reader_time(&rd, &t2);
    state_reader_read(&rd, block2, sizeof block2);
    EXPECT_EQ(flag2, flag);
    EXPECT_EQ(half2, half);
    EXPECT_EQ(wide2, wide);
    EXPECT_EQ(t2.seconds, t.seconds);
    EXPECT_EQ(t2.attoseconds, t.attoseconds);
    EXPECT_EQ(std::memcmp(block, block2, sizeof block), 0);
    EXPECT_EQ(rd.pos, rd.size);
    EXPECT_EQ(rd.failed, 0);

    // Never is the 12 bytes of {1000000000, 0}: seconds then attoseconds,
    // little-endian, no padding.
    state_buffer never_buf;
    state_buffer_time(&never_buf, EMU_TIME_NEVER);
    const std::vector<uint8_t> want = {0x00, 0xCA, 0x9A, 0x3B, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(never_buf.data, want);
}
