// Synthetic ROM sets for tests. No game data ships with the project, so
// tests that need a ROM set make one: every file of a version's set with
// its right name and size, a given SH-3 program in the program ROM (stored
// 16-bit swapped, as the sets store it), given bytes in the NAND image and
// the sound ROM, 0xFF filler elsewhere, and the last 4 bytes of each file
// chosen so that the file's CRC-32 is the one the set expects. The loader
// then verifies and loads it like a real set.
//
// The NAND file alone is 132 MiB: sets are generated at test time under a
// temporary folder, never kept in the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orb_test {

enum class romset_form { zip, folder };

// What goes into the images; bytes not given are `romset_filler`. The last
// 4 bytes of each file are taken by the CRC patch, so content must leave
// them at the filler (the program at most 4 MiB - 4 bytes; sound data in
// u24 must keep bytes 0x3FFFFC-0x3FFFFF of the sound ROM at the filler).
struct romset_images {
    std::vector<uint8_t> program;  // big-endian SH-3 image from program-ROM offset 0
    std::vector<uint8_t> nand;     // NAND image bytes from offset 0
    std::vector<uint8_t> sound;    // sound-ROM bytes from offset 0 (u23 then u24)
};

constexpr uint8_t romset_filler = 0xFF;

// One file of a set, as this tool knows it (independently of the loader's
// own table, so a slip in either shows).
struct synth_rom_file {
    const char* name;
    uint32_t size;
    uint32_t crc32;
    int region;        // 0 program ROM, 1 NAND image, 2 sound ROM
    uint32_t offset;   // in its region
    bool swap16;       // stored with the bytes of each 16-bit unit exchanged
};

// The files of "kvnorb", "kvnorb10" or "orbbl" (all four, the 1.0 set
// included); empty for another name.
std::vector<synth_rom_file> rom_set_files(const std::string& set_name);

// Changes the 4 bytes at `offset` so that the CRC-32 of the `size` bytes
// becomes `crc`. Any offset works, wherever the other bytes are.
void force_crc32(uint8_t* data, size_t size, size_t offset, uint32_t crc);

// The 4 bytes that, appended to data whose CRC-32 so far is `crc_before`,
// make the CRC-32 `crc` (little-endian order, as they are stored).
uint32_t crc32_suffix(uint32_t crc_before, uint32_t crc);

// Writes one file of a set to `path` as the set stores it. False, with a
// test failure, when the content does not fit or the file can't be written.
bool write_rom_file(const std::string& path, const synth_rom_file& file, const romset_images& images);

// Writes the whole set under `dir`: "<dir>/<set>.zip" or the folder
// "<dir>/<set>", replacing one that is there. Returns that path, or "" with
// a test failure.
std::string make_rom_set(const std::string& dir, const std::string& set_name, const romset_images& images,
                         romset_form form);
std::string make_rom_set(const std::string& dir, const std::string& set_name, const std::vector<uint8_t>& program,
                         romset_form form);

// The same, generated once per test process and kept in a temporary folder
// that is removed when the process ends. The path may be shared by several
// callers: don't change what it names.
std::string shared_rom_set(const std::string& set_name, const romset_images& images, romset_form form);
std::string shared_rom_set(const std::string& set_name, const std::vector<uint8_t>& program, romset_form form);

// Quotes a path for a POSIX shell command.
std::string shell_quote(const std::string& text);

}  // namespace orb_test
