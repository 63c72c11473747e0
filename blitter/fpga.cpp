// The FPGA configuration monitor. Bits are recorded at rising edges of
// port bit 4 while bit 3 is set, least significant bit first; once exactly
// FPGA_BITSTREAM_BITS edges have been seen the bitstream is classified by
// the sum of its bytes.
#include "blitter/fpga.h"

#include <cstdint>
#include <limits>

uint32_t blit_port_read(ep1c12_blitter*) { return 0xFF; }

namespace {

int32_t classify(const std::vector<uint8_t>& bits) {
    uint32_t sum = 0;
    for (uint8_t v : bits)
        sum += v;
    switch (sum & 0xFF) {
    case 3:
        return 0;
    case 62:
        return 1;
    case 249:
        return 2;
    case 225:
        return 3;
    default:
        return -1;
    }
}

}  // namespace

void blit_port_write(ep1c12_blitter* b, uint32_t data, uint32_t mask) {
    if ((mask & 0xFF) == 0)
        return;
    const uint8_t v = static_cast<uint8_t>(data);
    if ((v & 0x18) == 0x18 && !(b->fpga_prev_port & 0x10)) {
        const int32_t k = b->fpga_edges;
        if (k >= 0 && uint32_t(k) < FPGA_BITSTREAM_BITS && (v & 0x20) && size_t(k >> 3) < b->fpga_bits.size())
            b->fpga_bits[size_t(k >> 3)] |= uint8_t(1u << (k & 7));
        // The count goes on past the bitstream's length but stops short of
        // overflowing.
        if (k < std::numeric_limits<int32_t>::max())
            b->fpga_edges = k + 1;
    }
    b->fpga_prev_port = v;
    if (uint32_t(b->fpga_edges) == FPGA_BITSTREAM_BITS)
        b->fpga_result = classify(b->fpga_bits);
}
