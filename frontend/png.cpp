// PNG writer: the picture as filter-None rows in one zlib stream, in the
// three chunks IHDR, IDAT and IEND, written with the atomic write.
#include "frontend/png.h"

#include "core/compress.h"
#include "frontend/files.h"

#include <cstring>
#include <vector>

namespace {

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Length, type, data and the CRC-32 of type and data.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
    put_be32(out, static_cast<uint32_t>(size));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    put_be32(out, orb_crc32(0, out.data() + start, size + 4));
}

}  // namespace

bool fe_write_png(const char* path, const uint8_t* rgb, int width, int height) {
    if (width < 1 || height < 1) return false;
    size_t row = 3 * static_cast<size_t>(width);
    // The zlib stream's length is a 32-bit chunk length: keep the raw data
    // well inside that.
    if (row + 1 > 0x7FFFFFFFu / static_cast<size_t>(height)) return false;
    size_t raw_size = (row + 1) * static_cast<size_t>(height);
    std::vector<uint8_t> raw;
    std::vector<uint8_t> packed;
    try {
        raw.resize(raw_size);
        packed.resize(orb_compress_bound(raw_size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t y = 0; y < static_cast<size_t>(height); y++) {
        raw[y * (row + 1)] = 0;  // filter type None
        std::memcpy(&raw[y * (row + 1) + 1], rgb + y * row, row);
    }
    size_t packed_size = packed.size();
    if (!orb_compress(packed.data(), &packed_size, raw.data(), raw.size(), 6)) return false;
    if (packed_size > 0x7FFFFFFFu) return false;

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t ihdr[13] = {};
    for (int i = 0; i < 4; i++) {
        ihdr[i] = static_cast<uint8_t>(static_cast<uint32_t>(width) >> (24 - 8 * i));
        ihdr[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (24 - 8 * i));
    }
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // colour type RGB
    ihdr[10] = 0;  // compression method
    ihdr[11] = 0;  // filter method
    ihdr[12] = 0;  // no interlace
    std::vector<uint8_t> file;
    try {
        file.reserve(57 + packed_size);
        file.insert(file.end(), signature, signature + 8);
        put_chunk(file, "IHDR", ihdr, sizeof ihdr);
        put_chunk(file, "IDAT", packed.data(), packed_size);
        put_chunk(file, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return fe_write_file_atomic(path, file.data(), file.size());
}
