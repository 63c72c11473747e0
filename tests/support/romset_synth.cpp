#include "tests/support/romset_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "core/compress.h"
#include "tests/support/fixture.h"

namespace orb_test {

namespace {

// CRC-32 is affine over GF(2): for messages of one length, the CRC of
// a XOR b equals crc(a) XOR crc(b) XOR crc(zeros). Changing 4 bytes at
// offset o by Y changes the CRC by L(Y) multiplied by x^(8s) modulo the
// polynomial, s being the number of bytes after them. The 32 columns of
// that map are computed and the 32 x 32 system is solved by elimination.

constexpr uint32_t CRC_POLY = 0xEDB88320u;  // reflected: bit 31 is x^0

// a * b modulo the CRC polynomial, both in reflected form.
uint32_t gf2_multiply(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1) ? (b >> 1) ^ CRC_POLY : b >> 1;
    }
    return product;
}

// x^(8n) modulo the CRC polynomial: what passing n bytes multiplies by.
uint32_t x_pow_8n(uint64_t n) {
    uint32_t result = 1u << 31;  // 1
    uint32_t power = 1u << 23;   // x^8
    while (n) {
        if (n & 1) result = gf2_multiply(result, power);
        power = gf2_multiply(power, power);
        n >>= 1;
    }
    return result;
}

// The Y (bytes little-endian in a word) whose change to 4 bytes followed
// by `after` bytes changes the CRC-32 by `delta`.
uint32_t solve_patch(uint32_t delta, uint64_t after) {
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    const uint32_t crc_zeros = orb_crc32(0, zeros, 4);
    const uint32_t shift = x_pow_8n(after);
    uint32_t basis[32] = {};
    uint32_t made_of[32] = {};  // which bits of Y make up basis[i]
    for (int j = 0; j < 32; j++) {
        uint8_t unit[4] = {0, 0, 0, 0};
        unit[j / 8] = static_cast<uint8_t>(1u << (j % 8));
        uint32_t v = gf2_multiply(orb_crc32(0, unit, 4) ^ crc_zeros, shift);
        uint32_t c = 1u << j;
        for (int bit = 31; bit >= 0 && v; bit--) {
            if (!((v >> bit) & 1)) continue;
            if (!basis[bit]) {
                basis[bit] = v;
                made_of[bit] = c;
                break;
            }
            v ^= basis[bit];
            c ^= made_of[bit];
        }
    }
    uint32_t y = 0;
    for (int bit = 31; bit >= 0; bit--) {
        if (!((delta >> bit) & 1)) continue;
        // The map is a bijection (x is invertible modulo the polynomial),
        // so every pivot exists.
        delta ^= basis[bit];
        y ^= made_of[bit];
    }
    return y;
}

const synth_rom_file kvnorb_files[] = {
    {"kvnorb_u4", 0x400000, 0x9976d699, 0, 0, true},
    {"kvnorb_u2", 0x8400000, 0x84a51a4f, 1, 0, false},
    {"u23", 0x400000, 0x27032cde, 2, 0, true},
    {"u24", 0x400000, 0xa6178c2c, 2, 0x400000, true},
};
const synth_rom_file kvnorb10_files[] = {
    {"kvnorb10_u4", 0x400000, 0xa3d650b2, 0, 0, true},
    {"kvnorb10_u2", 0x8400000, 0xd349cb2a, 1, 0, false},
    {"u23", 0x400000, 0x27032cde, 2, 0, true},
    {"u24", 0x400000, 0xa6178c2c, 2, 0x400000, true},
};
const synth_rom_file orbbl_files[] = {
    {"u4", 0x400000, 0x8092ca9d, 0, 0, true},
    {"u2", 0x8400000, 0x29f9d73a, 1, 0, false},
    {"u23", 0x400000, 0x36d4093b, 2, 0, true},
    {"u24", 0x400000, 0x31f9eb0a, 2, 0x400000, true},
};

const std::vector<uint8_t>& region_image(const romset_images& images, int region) {
    return region == 0 ? images.program : region == 1 ? images.nand : images.sound;
}

// Bytes [pos, pos + n) of the file as stored: filler, overlaid with the
// image bytes that land there.
void file_bytes(const synth_rom_file& file, const std::vector<uint8_t>& image, uint64_t pos, size_t n,
                uint8_t* out) {
    std::memset(out, romset_filler, n);
    if (image.size() <= file.offset) return;
    const uint64_t swap = file.swap16 ? 1 : 0;
    // A file byte i comes from image byte offset + (i ^ swap).
    uint64_t end = std::min<uint64_t>(pos + n, image.size() - file.offset + 1);
    for (uint64_t i = pos; i < end; i++) {
        uint64_t at = file.offset + (i ^ swap);
        if (at < image.size()) out[i - pos] = image[at];
    }
}

bool write_all(FILE* f, const uint8_t* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, f) == size;
}

std::string make_set(const std::string& dir, const std::string& set_name, const romset_images& images,
                     romset_form form) {
    std::vector<synth_rom_file> files = rom_set_files(set_name);
    if (files.empty()) {
        ADD_FAILURE() << "no ROM set named " << set_name;
        return "";
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string target = dir + "/" + set_name + (form == romset_form::zip ? ".zip" : "");
    fs::remove_all(target, ec);
    std::string folder = form == romset_form::zip ? target + ".parts" : target;
    fs::remove_all(folder, ec);
    if (!fs::create_directories(folder, ec)) {
        ADD_FAILURE() << "cannot create " << folder << ": " << ec.message();
        return "";
    }
    bool ok = true;
    std::string names;
    for (const synth_rom_file& f : files) {
        ok = ok && write_rom_file(folder + "/" + f.name, f, images);
        names += " " + shell_quote(f.name);
    }
    if (ok && form == romset_form::zip) {
        // -1: the filler packs well and fast; -X: no host-specific extras.
        std::string cmd = "cd " + shell_quote(folder) + " && zip -q -1 -X " + shell_quote(target) + names;
        if (run_command(cmd) != 0) {
            ADD_FAILURE() << "zip failed: " << cmd;
            ok = false;
        }
        fs::remove_all(folder, ec);
    }
    if (!ok) {
        fs::remove_all(target, ec);
        return "";
    }
    return target;
}

// Identifies what a set holds, for the per-process cache.
std::string cache_key(const std::string& set_name, const romset_images& images, romset_form form) {
    std::string key = set_name + (form == romset_form::zip ? "/zip" : "/folder");
    for (const std::vector<uint8_t>* v : {&images.program, &images.nand, &images.sound}) {
        char part[40];
        std::snprintf(part, sizeof part, "/%zx:%08x", v->size(),
                      static_cast<unsigned>(orb_crc32(0, v->data(), v->size())));
        key += part;
    }
    return key;
}

}  // namespace

std::vector<synth_rom_file> rom_set_files(const std::string& set_name) {
    const synth_rom_file* table = set_name == "kvnorb"     ? kvnorb_files
                                  : set_name == "kvnorb10" ? kvnorb10_files
                                  : set_name == "orbbl"    ? orbbl_files
                                                           : nullptr;
    if (!table) return {};
    return std::vector<synth_rom_file>(table, table + 4);
}

void force_crc32(uint8_t* data, size_t size, size_t offset, uint32_t crc) {
    if (size < 4 || offset > size - 4) {
        ADD_FAILURE() << "CRC patch at " << offset << " does not fit in " << size << " bytes";
        return;
    }
    uint32_t y = solve_patch(crc ^ orb_crc32(0, data, size), size - offset - 4);
    for (int k = 0; k < 4; k++) data[offset + k] ^= static_cast<uint8_t>(y >> (8 * k));
}

uint32_t crc32_suffix(uint32_t crc_before, uint32_t crc) {
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    return solve_patch(crc ^ orb_crc32(crc_before, zeros, 4), 0);
}

bool write_rom_file(const std::string& path, const synth_rom_file& file, const romset_images& images) {
    const std::vector<uint8_t>& image = region_image(images, file.region);
    const uint64_t region_size = file.region == 0 ? 0x400000 : file.region == 1 ? 0x8400000 : 0x800000;
    if (image.size() > region_size) {
        ADD_FAILURE() << "image for region " << file.region << " is larger than the region";
        return false;
    }
    // The patch takes the file's last 4 bytes, which stand for image bytes
    // offset + size - 4 to offset + size - 1 in either byte order: the
    // content must leave them at the filler.
    for (uint64_t at = uint64_t{file.offset} + file.size - 4;
         at < std::min<uint64_t>(image.size(), uint64_t{file.offset} + file.size); at++) {
        if (image[at] != romset_filler) {
            ADD_FAILURE() << "content reaches the CRC patch at the end of " << file.name;
            return false;
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        ADD_FAILURE() << "cannot create " << path;
        return false;
    }
    std::vector<uint8_t> chunk(1 << 20);
    uint32_t crc = 0;
    bool ok = true;
    const uint64_t body = file.size - 4;
    for (uint64_t pos = 0; ok && pos < body;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), body - pos));
        file_bytes(file, image, pos, n, chunk.data());
        crc = orb_crc32(crc, chunk.data(), n);
        ok = write_all(f, chunk.data(), n);
        pos += n;
    }
    uint32_t y = crc32_suffix(crc, file.crc32);
    uint8_t tail[4];
    for (int k = 0; k < 4; k++) tail[k] = static_cast<uint8_t>(y >> (8 * k));
    ok = ok && write_all(f, tail, 4);
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        ADD_FAILURE() << "cannot write " << path;
        std::remove(path.c_str());
    }
    return ok;
}

std::string make_rom_set(const std::string& dir, const std::string& set_name, const romset_images& images,
                         romset_form form) {
    return make_set(dir, set_name, images, form);
}

std::string make_rom_set(const std::string& dir, const std::string& set_name, const std::vector<uint8_t>& program,
                         romset_form form) {
    romset_images images;
    images.program = program;
    return make_set(dir, set_name, images, form);
}

std::string shared_rom_set(const std::string& set_name, const romset_images& images, romset_form form) {
    static std::unique_ptr<temp_dir> dir;
    static std::map<std::string, std::string> made;
    std::string key = cache_key(set_name, images, form);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    if (!dir) dir = std::make_unique<temp_dir>();
    if (dir->path().empty()) return "";
    // Each entry gets its own folder, so sets of one name can differ.
    std::string sub = dir->file(std::to_string(made.size()));
    std::error_code ec;
    std::filesystem::create_directories(sub, ec);
    std::string path = make_set(sub, set_name, images, form);
    if (!path.empty()) made[key] = path;
    return path;
}

std::string shared_rom_set(const std::string& set_name, const std::vector<uint8_t>& program, romset_form form) {
    romset_images images;
    images.program = program;
    return shared_rom_set(set_name, images, form);
}

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace orb_test
