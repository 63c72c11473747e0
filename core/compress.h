// Compression, CRC-32 and ZIP reading, in one place: zlib for the zlib
// streams and CRC-32, libzip for reading archives held in memory. Machine
// states, blitter tiles, rewind snapshots, PNG files and ROM sets all go
// through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- CRC-32 (the ZIP/PNG polynomial) ----
uint32_t orb_crc32(uint32_t crc, const void* data, size_t size);

// ---- zlib streams ----
// Upper bound of the packed size of `size` bytes.
size_t orb_compress_bound(size_t size);
// Packs `size` bytes into `out` (capacity `*out_size`) at the given level;
// on success `*out_size` is the packed length. False when it didn't fit or
// zlib failed.
bool orb_compress(uint8_t* out, size_t* out_size, const void* data, size_t size, int level);
// Unpacks a whole zlib stream in one call into `out` (capacity
// `*out_size`); on success `*out_size` is the unpacked length.
bool orb_uncompress(uint8_t* out, size_t* out_size, const void* data, size_t size);

// ---- ZIP archives read from memory ----
struct orb_zip_entry {
    std::string name;           // as stored in the central directory
    uint64_t size = 0;          // uncompressed size the directory claims
    uint32_t crc = 0;           // CRC-32 the directory claims
    bool is_dir = false;        // a directory entry (name ends in '/')
};

struct orb_zip;  // opaque

// Opens an archive over `size` bytes at `data` (not copied: they must
// outlive the reader). Null on failure with a plain message in `err`.
orb_zip* orb_zip_open_mem(const void* data, size_t size, std::string* err);
void orb_zip_close(orb_zip* zip);
// The directory, in stored order. Reading it decompresses nothing.
const std::vector<orb_zip_entry>& orb_zip_entries(const orb_zip* zip);
// Extracts entry `index` whole; checks the data against the directory's
// size and CRC-32. False with a message on any failure.
bool orb_zip_extract(orb_zip* zip, size_t index, std::vector<uint8_t>* out, std::string* err);
// The same into `size` bytes at `out`, which must be the directory's size
// of the entry (false, unread, otherwise). On failure `out` holds
// whatever was inflated before the fault.
bool orb_zip_extract_to(orb_zip* zip, size_t index, uint8_t* out, size_t size, std::string* err);
