// The FPGA configuration port: the game clocks the EP1C12's configuration
// bitstream out through it bit by bit; the blitter records the bits and
// classifies the finished bitstream by its byte sum.
#pragma once

#include <cstdint>

#include "blitter/ep1c12.h"

// ---- port access (main thread) ----
// Reads of the FPGA status port: always 0xFF.
uint32_t blit_port_read(ep1c12_blitter* blitter);
// Feeds the low byte of data to the monitor (nothing when the low lane of
// mask is 0): bit 3 enables, bit 4 clocks, bit 5 is the data bit.
void blit_port_write(ep1c12_blitter* blitter, uint32_t data, uint32_t mask);
