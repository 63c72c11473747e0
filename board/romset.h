// ROM sets: the three versions of the game, the files each set must hold,
// finding those files in zip archives or unzipped folders, verifying a set
// with a report in plain words, and loading a verified set into the
// board's ROM images.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/compress.h"

// ---- Static description of the versions ----

// Where a file of a set goes.
enum : uint32_t {
    ROM_REGION_PROGRAM = 0,  // 4 MiB program ROM
    ROM_REGION_NAND = 1,     // NAND image, 65536 pages of 2112 bytes
    ROM_REGION_SOUND = 2,    // 8 MiB sound ROM
};

constexpr uint32_t ROM_PROGRAM_SIZE = 0x400000;
constexpr uint32_t ROM_NAND_SIZE = 0x8400000;
constexpr uint32_t ROM_SOUND_SIZE = 0x800000;
constexpr uint32_t ROM_PROGRAM_WORDS = ROM_PROGRAM_SIZE / 8;
// The largest file taken as a zip archive: three versions' worth of
// images (each version's files fill the three regions), stored
// uncompressed, plus 1 MiB for the archive's own records. A larger file
// cannot be a set of this game and is refused on its size, unread.
constexpr uint64_t ROM_ZIP_MAX_SIZE = 3 * (uint64_t{ROM_PROGRAM_SIZE} + ROM_NAND_SIZE + ROM_SOUND_SIZE) + 0x100000;

struct rom_file_info {
    const char* name;  // null ends a table
    uint32_t size;
    uint32_t crc32;
    uint32_t region;   // ROM_REGION_*
    uint32_t offset;   // where the file goes in its region
    uint8_t swap16;    // 1: the two bytes of every 16-bit unit are exchanged while copying
};

struct rom_set_info {
    int32_t index;             // 0 to 2
    const char* set_name;
    const char* id;            // the same text as set_name; the version id
    const char* short_title;
    const char* full_title;
    const char* zip_name;
    const rom_file_info* files;  // ended by a row with a null name
    uint32_t idle_ram_offset;  // the idle-loop word's offset in main RAM
    uint32_t idle_pc;          // the address of the loop that polls it
};

constexpr int ROMSET_COUNT = 3;

// The version with index 0 to 2; null for any other index.
const rom_set_info* romset_by_index(int index);
// The version whose set name equals `name` exactly; null when none (or null).
const rom_set_info* romset_by_name(const char* name);

// ---- The loaded images ----

struct loaded_rom {
    int32_t version = -1;
    std::vector<uint64_t> program;   // ROM_PROGRAM_WORDS emulated words, lowest byte in bits 56-63
    std::vector<uint8_t> nand_image; // ROM_NAND_SIZE bytes
    std::vector<uint8_t> sound_rom;  // ROM_SOUND_SIZE bytes
    uint32_t fingerprint = 0;        // CRC-32 of the program-ROM file as stored
};

// ---- Verification and loading ----

// True when every file of the version is found at `path` (may be null) with
// its size and CRC-32. Else false with a message; when `guess` is given, it
// receives the first other version whose set verifies at the same path (or
// null). A zip is verified from its directory alone.
bool romset_verify(int version, const char* path, std::string* message, const rom_set_info** guess);
// The first version, in index order, whose set verifies at `path`; or null.
const rom_set_info* romset_detect(const char* path);
// Verifies, then fills `rom` with the version's images and fingerprint.
// False with a message on failure; `rom` is then empty apart from `version`.
bool romset_load(int version, const char* path, loaded_rom* rom, std::string* message);

// ---- Sources: an opened zip archive or folder ----

struct rom_source_entry {
    std::string name;     // base name of the stored file
    uint32_t size = 0;
    uint32_t crc32 = 0;
    int32_t index = -1;   // position in the archive; -1 in folders
    uint8_t crc_known = 0;
};

struct orb_zip_closer {
    void operator()(orb_zip* zip) const { orb_zip_close(zip); }
};

struct rom_source {
    uint8_t kind = 0;    // 1 zip archive, 0 folder
    uint8_t usable = 0;
    std::string path;    // the path it was opened on
    std::vector<uint8_t> archive;                    // zips: the whole file
    std::unique_ptr<orb_zip, orb_zip_closer> zip;    // zips: reader over `archive`
    std::vector<rom_source_entry> entries;
    // Folders: the names that are not regular files (never opened), with
    // what each is ("a FIFO (named pipe)"), for the report.
    std::vector<std::pair<std::string, const char*>> not_files;
    std::string problem;  // why the path could not be opened, when known beyond "cannot open"
};

// Fills `source` from `path`: a folder lists its regular files, anything
// else is read as a zip archive. An unusable source stands for a path that
// could not be opened.
void rom_source_open(rom_source* source, const char* path);
// The whole file of an entry; false when it cannot be read.
bool rom_source_read(rom_source* source, const rom_source_entry& entry, std::vector<uint8_t>* out);
// Reads the whole file of an entry into `size` bytes at `out`; `length`
// gets its length as found (size + 1 for any longer file, and then `out`
// holds its first `size` bytes). False when it cannot be read; a zip
// entry is also refused when its data does not match its directory.
bool rom_source_read_to(rom_source* source, const rom_source_entry& entry, uint8_t* out, size_t size,
                        size_t* length);
// The entry's CRC-32; a folder file is read and hashed on first use.
uint32_t rom_source_entry_crc(rom_source* source, rom_source_entry* entry);
// Releases the reader, the archive bytes and the entries.
void rom_source_close(rom_source* source);

// The sources of a version in search order: the path itself, and for the
// 1.0 set its parent "kvnorb.zip" and folder "kvnorb" beside it.
std::vector<rom_source> romset_open_sources(int version, const char* path);
// The entry that stands for `file` in the sources, and its source; null
// when the file is missing.
rom_source_entry* romset_find_file(std::vector<rom_source>* sources, const rom_file_info& file, rom_source** source);
