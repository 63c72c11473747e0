// The synthetic ROM-set tool that other tests boot the machine on: its
// CRC forcing, and sets of every version that the real loader verifies and
// loads with the given contents in place.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "board/romset.h"
#include "core/compress.h"
#include "tests/support/fixture.h"
#include "tests/support/romset_synth.h"

using namespace orb_test;

namespace {

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// The byte at program-ROM offset a of a loaded image.
uint8_t program_byte(const loaded_rom& rom, uint32_t a) {
    return static_cast<uint8_t>(rom.program[a / 8] >> ((7 - (a & 7)) * 8));
}

}  // namespace

TEST(RomSetSynth, ForcedCrcHoldsAtAnyOffset) {
    const uint32_t targets[] = {0x00000000, 0xFFFFFFFF, 0x9976d699, 0x84a51a4f};
    const size_t sizes[] = {4, 5, 1000, 70000};
    for (size_t size : sizes) {
        for (size_t offset : {size_t{0}, (size - 4) / 2, size - 4}) {
            for (uint32_t target : targets) {
                std::vector<uint8_t> data = random_bytes(size, static_cast<uint32_t>(size + offset));
                std::vector<uint8_t> before = data;
                force_crc32(data.data(), data.size(), offset, target);
                EXPECT_EQ(orb_crc32(0, data.data(), data.size()), target) << size << " @" << offset;
                for (size_t i = 0; i < size; i++) {
                    if (i < offset || i >= offset + 4) {
                        ASSERT_EQ(data[i], before[i]) << "byte " << i << " changed";
                    }
                }
            }
        }
    }
    // The streaming form: 4 bytes appended after a prefix whose CRC is known.
    std::vector<uint8_t> prefix = random_bytes(333, 7);
    uint32_t tail = crc32_suffix(orb_crc32(0, prefix.data(), prefix.size()), 0x12345678);
    for (int k = 0; k < 4; k++) prefix.push_back(static_cast<uint8_t>(tail >> (8 * k)));
    EXPECT_EQ(orb_crc32(0, prefix.data(), prefix.size()), 0x12345678u);
}

class RomSetSynthVersion : public ::testing::TestWithParam<int> {};

// Every version, as a zip and as a folder, verifies with the real loader and
// is detected as itself; its files carry the names and sizes of the set.
TEST_P(RomSetSynthVersion, VerifiesAndIsDetected) {
    const rom_set_info* info = romset_by_index(GetParam());
    ASSERT_NE(info, nullptr);
    temp_dir dir;
    for (romset_form form : {romset_form::zip, romset_form::folder}) {
        std::string path = make_rom_set(dir.path(), info->set_name, ORB_SH3_PROGRAM("romset_boot"), form);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path, dir.file(form == romset_form::zip ? info->zip_name : info->set_name));
        std::string message = "untouched";
        EXPECT_TRUE(romset_verify(info->index, path.c_str(), &message, nullptr)) << message;
        EXPECT_EQ(message, "untouched");
        EXPECT_EQ(romset_detect(path.c_str()), info);
    }
    // The zip holds exactly the set's files under their own names.
    std::string listing = dir.file("listing.txt");
    ASSERT_EQ(run_command("zipinfo -1 " + shell_quote(dir.file(info->zip_name)) + " > " + shell_quote(listing)), 0);
    std::string names(reinterpret_cast<const char*>(read_file(listing).data()), read_file(listing).size());
    std::string expected;
    for (const rom_file_info* f = info->files; f->name; f++) expected += std::string(f->name) + "\n";
    EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(AllVersions, RomSetSynthVersion, ::testing::Values(0, 1, 2));

// What the tool is given is what the loader hands the board: the program as
// the CPU reads it, NAND and sound bytes in place, filler elsewhere; and the
// program file as stored has the set's CRC-32, which is the fingerprint.
TEST(RomSetSynth, LoadsTheGivenContents) {
    romset_images images;
    images.program = ORB_SH3_PROGRAM("romset_boot");
    ASSERT_GE(images.program.size(), 10u);
    images.nand = random_bytes(5000, 1);
    images.sound = random_bytes(0x400000 + 3000, 2);
    for (uint32_t a = 0x3FFFFC; a < 0x400000; a++) images.sound[a] = romset_filler;  // u23's CRC patch
    temp_dir dir;
    std::string path = make_rom_set(dir.path(), "kvnorb", images, romset_form::folder);
    ASSERT_FALSE(path.empty());

    loaded_rom rom;
    std::string message;
    ASSERT_TRUE(romset_load(0, path.c_str(), &rom, &message)) << message;
    EXPECT_EQ(rom.version, 0);
    EXPECT_EQ(rom.fingerprint, 0x9976d699u);
    std::vector<uint8_t> stored = read_file(dir.file("kvnorb/kvnorb_u4"));
    EXPECT_EQ(orb_crc32(0, stored.data(), stored.size()), rom.fingerprint);
    // "mov #1,r0" is 0xE001: the first word holds it in its top 16 bits.
    EXPECT_EQ(rom.program[0] >> 48, 0xE001u);
    EXPECT_EQ(stored[0], 0x01);  // the file holds it swapped
    EXPECT_EQ(stored[1], 0xE0);
    for (uint32_t a = 0; a < images.program.size(); a++) ASSERT_EQ(program_byte(rom, a), images.program[a]) << a;
    for (uint32_t a = static_cast<uint32_t>(images.program.size()); a < 0x3FFFFC; a += 0x1001)
        ASSERT_EQ(program_byte(rom, a), romset_filler) << a;
    ASSERT_EQ(rom.nand_image.size(), 0x8400000u);
    EXPECT_TRUE(std::equal(images.nand.begin(), images.nand.end(), rom.nand_image.begin()));
    EXPECT_EQ(rom.nand_image[5000], romset_filler);
    EXPECT_EQ(rom.nand_image[0x83FFFFB], romset_filler);
    ASSERT_EQ(rom.sound_rom.size(), 0x800000u);
    // All but the 4 bytes that force u23's CRC-32.
    EXPECT_TRUE(std::equal(images.sound.begin(), images.sound.begin() + 0x3FFFFC, rom.sound_rom.begin()));
    EXPECT_TRUE(std::equal(images.sound.begin() + 0x400000, images.sound.end(), rom.sound_rom.begin() + 0x400000));
    EXPECT_EQ(rom.sound_rom[0x400000 + 3000], romset_filler);
}

// A set made once per process comes back from the cache; different
// contents get a set of their own.
TEST(RomSetSynth, SharedSetsAreMadeOnce) {
    std::vector<uint8_t> a = {0xE0, 0x01}, b = {0xE0, 0x02};
    std::string first = shared_rom_set("orbbl", a, romset_form::zip);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(shared_rom_set("orbbl", a, romset_form::zip), first);
    std::string other = shared_rom_set("orbbl", b, romset_form::zip);
    EXPECT_NE(other, first);
    loaded_rom rom;
    std::string message;
    ASSERT_TRUE(romset_load(2, other.c_str(), &rom, &message)) << message;
    EXPECT_EQ(rom.program[0] >> 48, 0xE002u);
}

// Content over a CRC patch would be silently changed: the tool refuses it.
TEST(RomSetSynth, RefusesContentOverTheCrcPatch) {
    temp_dir dir;
    std::vector<uint8_t> program(0x400000, 0x09);
    EXPECT_NONFATAL_FAILURE(make_rom_set(dir.path(), "kvnorb", program, romset_form::folder),
                            "content reaches the CRC patch");
    EXPECT_NONFATAL_FAILURE(make_rom_set(dir.path(), "nosuchset", program, romset_form::folder), "no ROM set");
}
