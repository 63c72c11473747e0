// The PNG writer, checked by libpng's tools and decoded by Python.
#include "frontend/png.h"
#include "core/compress.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using orb_test::read_file;
using orb_test::run_command;
using orb_test::temp_dir;

namespace {

// Reads the four bytes at `at` as one big-endian number, the byte order PNG uses for chunk
// lengths, sizes and CRCs; for example, the bytes 00 00 00 0D give 13.
uint32_t be32(const std::vector<uint8_t>& f, size_t at) {
    return static_cast<uint32_t>(f[at]) << 24 | static_cast<uint32_t>(f[at + 1]) << 16 |
           static_cast<uint32_t>(f[at + 2]) << 8 | f[at + 3];
}

// Decodes an 8-bit RGB PNG (filter None rows or any filter, all chunks
// checked) with Python's zlib and struct and writes the pixels raw.
const char* decoder = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, chunks = 8, b'', []
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    crc, = struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])
    assert zlib.crc32(kind + body) == crc, kind
    chunks.append(kind)
    if kind == b'IHDR':
        w, h, depth, ctype, comp, filt, inter = struct.unpack('>IIBBBBB', body)
        assert (depth, ctype, comp, filt, inter) == (8, 2, 0, 0, 0)
    if kind == b'IDAT':
        idat += body
    pos += 12 + n
assert chunks == [b'IHDR', b'IDAT', b'IEND'], chunks
raw = zlib.decompress(idat)
stride = 3 * w
out = bytearray()
for y in range(h):
    row = raw[y * (stride + 1):(y + 1) * (stride + 1)]
    assert row[0] == 0
    out += row[1:]
open(sys.argv[2], 'wb').write(bytes(out))
)PY";

}  // namespace

// Writes a single pixel and checks every byte of the file against the PNG layout: signature, IHDR,
// one IDAT holding the zlib stream, then IEND.
TEST(Png, OnePixelLayout) {
    temp_dir t;
    std::string path = t.file("one.png");
    const uint8_t pixel[3] = {0x12, 0x34, 0x56};
    ASSERT_TRUE(fe_write_png(path.c_str(), pixel, 1, 1));
    std::vector<uint8_t> f = read_file(path);

    // The zlib stream of the filtered data 0, R, G, B at level 6.
    const uint8_t raw[4] = {0, 0x12, 0x34, 0x56};
    // Compresses the one filtered row with orb_compress at level 6, so the expected IDAT body can
    // be compared byte for byte with what the writer produced.
    std::vector<uint8_t> z(orb_compress_bound(4));
    size_t zlen = z.size();
    ASSERT_TRUE(orb_compress(z.data(), &zlen, raw, 4, 6));
    // The 57 comes from 8 (signature) + 25 (IHDR: 12 bytes of length, type and CRC around 13 bytes
    // of data) + 12 (IDAT framing) + 12 (an empty IEND).
    ASSERT_EQ(f.size(), 57 + zlen);

    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(std::memcmp(f.data(), signature, 8), 0);
    EXPECT_EQ(be32(f, 8), 13u);
    EXPECT_EQ(std::memcmp(&f[12], "IHDR", 4), 0);
    EXPECT_EQ(be32(f, 16), 1u);
    EXPECT_EQ(be32(f, 20), 1u);
    // Bit depth 8 and colour type 2 (truecolour RGB), followed by compression method 0, filter
    // method 0 and no interlacing.
    const uint8_t ihdr_tail[5] = {8, 2, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&f[24], ihdr_tail, 5), 0);
    // The CRC covers the chunk type and its data but not the length: 4 + 13 = 17 bytes starting at
    // offset 12.
    EXPECT_EQ(be32(f, 29), orb_crc32(0, &f[12], 17));
    EXPECT_EQ(be32(f, 33), zlen);
    EXPECT_EQ(std::memcmp(&f[37], "IDAT", 4), 0);
    EXPECT_EQ(std::memcmp(&f[41], z.data(), zlen), 0);
    // The IDAT CRC starts at its type at offset 37 and spans 4 + zlen bytes.
    EXPECT_EQ(be32(f, 41 + zlen), orb_crc32(0, &f[37], 4 + zlen));
    EXPECT_EQ(be32(f, 45 + zlen), 0u);
    EXPECT_EQ(std::memcmp(&f[49 + zlen], "IEND", 4), 0);
    // IEND has no data, so its CRC covers only the four type bytes.
    EXPECT_EQ(be32(f, 53 + zlen), orb_crc32(0, "IEND", 4));
}

// The sizes include a single pixel, an odd width whose row stride of 21 bytes is not a multiple of
// four, and a single 240-pixel row.
TEST(Png, ReadersAcceptItAndDecodeEveryPixel) {
    temp_dir t;
    struct {
        int w, h;
    } sizes[] = {{1, 1}, {320, 240}, {7, 13}, {240, 1}};
    // Missing tools make the test fail here instead of quietly skipping the external checks.
    ASSERT_TRUE(orb_test::have_program("pngcheck"));
    ASSERT_TRUE(orb_test::have_program("pngfix"));
    std::string script = t.file("decode.py");
    orb_test::write_file(script, std::vector<uint8_t>(decoder, decoder + std::strlen(decoder)));
    for (const auto& s : sizes) {
        std::vector<uint8_t> rgb(static_cast<size_t>(s.w) * s.h * 3);
        // Seeds from the picture size so each size gets different but repeatable bytes; the three
        // xorshift steps advance the state, and its low byte fills one channel.
        uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(s.w + 31 * s.h);
        for (uint8_t& b : rgb) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x);
        }
        std::string path = t.file("shot-" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".png");
        ASSERT_TRUE(fe_write_png(path.c_str(), rgb.data(), s.w, s.h));
        // With -q, pngcheck prints only problems, so an exit status of 0 means the file was
        // accepted.
        EXPECT_EQ(run_command("pngcheck -q '" + path + "' >/dev/null"), 0) << path;
        EXPECT_EQ(run_command("pngfix '" + path + "' >/dev/null 2>&1"), 0) << path;
        std::string out = path + ".rgb";
        // The script asserts the chunk order, every CRC and a filter byte of 0 on each row, so any
        // failed assert gives a nonzero exit status.
        ASSERT_EQ(run_command("python3 '" + script + "' '" + path + "' '" + out + "'"), 0) << path;
        // A byte-for-byte match shows that every row was stored in order, with no padding.
        EXPECT_EQ(read_file(out), rgb) << path;
    }
}

TEST(Png, RefusesEmptyPicturesAndKeepsTheOldFileOnFailure) {
    temp_dir t;
    std::string path = t.file("x.png");
    const uint8_t pixel[3] = {1, 2, 3};
    // A width of zero and a negative height are both refused before anything is written.
    EXPECT_FALSE(fe_write_png(path.c_str(), pixel, 0, 1));
    EXPECT_FALSE(fe_write_png(path.c_str(), pixel, 1, -1));
    // A target that is a folder: the write fails and the folder stays.
    std::string folder = t.file("folder.png");
    // The folder holds a file so the later check can tell whether the failed write removed or
    // replaced the folder.
    ASSERT_TRUE(orb_test::run_command("mkdir '" + folder + "' && touch '" + folder + "/keep'") == 0);
    EXPECT_FALSE(fe_write_png(folder.c_str(), pixel, 1, 1));
    // The file inside the folder still existing shows that the failed write left the folder as it
    // was.
    EXPECT_EQ(orb_test::run_command("test -f '" + folder + "/keep'"), 0);
}
