// Items in the board's emulated-word image layout (64-bit host words, each
// holding 8 emulated bytes big-endian, so emulated byte o is host byte
// o ^ 7), as the tests' machines keep ROM and RAM.
#pragma once

#include <cstdint>
#include <vector>

namespace orb_test {

// The big-endian item of `size` bytes at byte offset o.
inline uint64_t image_get(const std::vector<uint64_t>& img, uint32_t o, int size) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(img.data());
    uint64_t v = 0;
    for (int i = 0; i < size; i++) v = (v << 8) | b[(o + i) ^ 7];
    return v;
}
inline void image_put(std::vector<uint64_t>& img, uint32_t o, int size, uint64_t v) {
    uint8_t* b = reinterpret_cast<uint8_t*>(img.data());
    for (int i = size - 1; i >= 0; i--, v >>= 8) b[(o + i) ^ 7] = (uint8_t)v;
}

}  // namespace orb_test
