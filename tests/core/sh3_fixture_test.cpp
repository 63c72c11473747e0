// The build assembles SH-3 programs from .s files next to the tests; this
// checks that the tool chain produced the expected big-endian image.
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

TEST(Sh3Fixture, AssembledBigEndianImage) {
    std::vector<uint8_t> img = ORB_SH3_PROGRAM("hello");
    ASSERT_EQ(img.size(), 8u);
    // mov #1,r0 = 0xE001; add #2,r0 = 0x7002; bra . = 0xAFFE; nop = 0x0009
    const std::vector<uint8_t> expect = {0xE0, 0x01, 0x70, 0x02, 0xAF, 0xFE, 0x00, 0x09};
    EXPECT_EQ(img, expect);
}
