// A board with a ROM loaded straight into its images, for tests of the
// board's own wiring: the program ROM holds a given SH-3 image, the NAND
// image is blank (0xFF) and the sound ROM silent. Tests that must go
// through the ROM-set loader use the synthetic game fixture instead.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "board/board.h"

namespace orb_test {

struct board_rig {
    std::unique_ptr<cv1k_board> board;

    // Builds the board and loads `program` (big-endian bytes from ROM
    // offset 0) as version 0; reset() then powers it on.
    explicit board_rig(const std::vector<uint8_t>& program, bool recompiler = false);
    ~board_rig();
    board_rig(const board_rig&) = delete;
    board_rig& operator=(const board_rig&) = delete;

    void reset();
    void run_frames(int n);

    // Big-endian items in main RAM, through the host words (no handlers).
    uint32_t ram32(uint32_t address) const;
    void set_ram32(uint32_t address, uint32_t value);
    void load_ram(uint32_t address, const std::vector<uint8_t>& bytes);
};

// The program words of a big-endian image, in the emulated-word layout.
std::vector<uint64_t> rom_words(const std::vector<uint8_t>& program);

}  // namespace orb_test
