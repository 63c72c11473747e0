/*
 * Tests the compression layer: CRC-32 against known values and across chained calls, a compress
 * and uncompress round trip with its failure cases, reading a zip archive from memory, and the
 * refusal of entry data that disagrees with the archive's directory. The zip tests build their
 * archives with the system's zip program and skip when it is absent.
 */
#include "core/compress.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

TEST(Compress, Crc32MatchesKnownValues) {
    EXPECT_EQ(orb_crc32(0, "", 0), 0u);
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(orb_crc32(0, "123456789", 9), 0xCBF43926u);
    // Chained calls equal one call over the whole range.
    uint32_t c = orb_crc32(0, "12345", 5);
    EXPECT_EQ(orb_crc32(c, "6789", 4), 0xCBF43926u);
}

TEST(Compress, RoundTripAndFailures) {
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    // The output buffer gets the bound for the input size, and plen carries that capacity in and
    // the compressed length out.
    std::vector<uint8_t> packed(orb_compress_bound(data.size()));
    size_t plen = packed.size();
    ASSERT_TRUE(orb_compress(packed.data(), &plen, data.data(), data.size(), 1));
    std::vector<uint8_t> back(data.size());
    size_t blen = back.size();
    ASSERT_TRUE(orb_uncompress(back.data(), &blen, packed.data(), plen));
    EXPECT_EQ(blen, data.size());
    EXPECT_EQ(back, data);

    // Too small an output buffer and a damaged stream both fail.
    size_t small = 10;
    EXPECT_FALSE(orb_compress(packed.data(), &small, data.data(), data.size(), 1));
    // 100 bytes cannot hold the 100,000 the stream expands to, so uncompress must fail for lack of
    // room.
    blen = 100;
    EXPECT_FALSE(orb_uncompress(back.data(), &blen, packed.data(), plen));
    // Inverting one byte in the middle of the stream must be caught rather than decoded to wrong
    // data.
    packed[plen / 2] ^= 0xFF;
    blen = back.size();
    EXPECT_FALSE(orb_uncompress(back.data(), &blen, packed.data(), plen));
}

TEST(Compress, ZipFromMemory) {
    if (!orb_test::have_program("zip")) GTEST_SKIP() << "zip is not installed";
    orb_test::temp_dir dir;
    orb_test::write_file(dir.file("a.bin"), {1, 2, 3, 4});
    orb_test::write_file(dir.file("b.txt"), std::vector<uint8_t>(5000, 'x'));
    // Two files and an empty directory give three entries in argument order: index 1 is b.txt and
    // index 2 is sub.
    ASSERT_EQ(orb_test::run_command("cd " + dir.path() + " && mkdir sub && zip -q t.zip a.bin b.txt sub"), 0);
    std::vector<uint8_t> z = orb_test::read_file(dir.file("t.zip"));

    std::string err;
    orb_zip* zip = orb_zip_open_mem(z.data(), z.size(), &err);
    ASSERT_NE(zip, nullptr) << err;
    const auto& e = orb_zip_entries(zip);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].name, "a.bin");
    EXPECT_EQ(e[0].size, 4u);
    EXPECT_EQ(e[0].crc, orb_crc32(0, "\1\2\3\4", 4));
    EXPECT_TRUE(e[2].is_dir);
    std::vector<uint8_t> out;
    ASSERT_TRUE(orb_zip_extract(zip, 1, &out, &err)) << err;
    EXPECT_EQ(out, std::vector<uint8_t>(5000, 'x'));
    orb_zip_close(zip);

    // Not a zip, and a zip cut short.
    std::vector<uint8_t> junk(100, 0x55);
    EXPECT_EQ(orb_zip_open_mem(junk.data(), junk.size(), &err), nullptr);
    EXPECT_EQ(err, "not a zip archive");
    // Half the archive loses the directory records a zip keeps at its end, so opening fails.
    EXPECT_EQ(orb_zip_open_mem(z.data(), z.size() / 2, &err), nullptr);
}

// Entry data that no longer matches the directory's CRC-32 is refused,
// whether extracted into a vector or into place; extracting into a span
// of another size than the entry's is refused before any byte is read.
TEST(Compress, ZipEntryDataMustMatchItsDirectory) {
    if (!orb_test::have_program("zip")) GTEST_SKIP() << "zip is not installed";
    orb_test::temp_dir dir;
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 1);
    orb_test::write_file(dir.file("s.bin"), data);
    // Stored, not deflated: a changed byte then still reads, and only the
    // CRC-32 tells.
    ASSERT_EQ(orb_test::run_command("cd " + dir.path() + " && zip -q -0 t.zip s.bin"), 0);
    std::vector<uint8_t> z = orb_test::read_file(dir.file("t.zip"));
    // Because the entry is stored, its bytes appear verbatim in the archive, and this search finds
    // where they start.
    auto at = std::search(z.begin(), z.end(), data.begin(), data.end());
    ASSERT_NE(at, z.end());
    const size_t data_offset = size_t(at - z.begin());

    struct row {
        const char* name;
        bool damaged;
        size_t span;  // bytes handed to orb_zip_extract_to
        bool ok;
    };
    const row rows[] = {
        {"intact", false, data.size(), true},
        {"one byte changed", true, data.size(), false},
        {"span one byte short", false, data.size() - 1, false},
        {"span one byte long", false, data.size() + 1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> archive = z;
        // Flipping one bit keeps the length and the stored format intact, so only the CRC-32
        // comparison can reject the entry.
        if (r.damaged) archive[data_offset + 2500] ^= 0x40;
        std::string err;
        orb_zip* zip = orb_zip_open_mem(archive.data(), archive.size(), &err);
        ASSERT_NE(zip, nullptr) << err;
        // The 0xEE fill shows afterwards whether a refused extraction wrote anything.
        std::vector<uint8_t> out(r.span, 0xEE);
        EXPECT_EQ(orb_zip_extract_to(zip, 0, out.data(), out.size(), &err), r.ok) << err;
        if (r.ok) {
            EXPECT_EQ(out, data);
        }
        if (r.span != data.size()) {
            EXPECT_EQ(out, std::vector<uint8_t>(r.span, 0xEE)) << "read although refused";
        }
        std::vector<uint8_t> whole;
        // orb_zip_extract sizes its own vector, so the wrong-span rows still extract whole, and
        // only the damaged entry fails, leaving the vector empty.
        EXPECT_EQ(orb_zip_extract(zip, 0, &whole, &err), !r.damaged) << err;
        EXPECT_EQ(whole.empty(), r.damaged);
        orb_zip_close(zip);
    }
}
