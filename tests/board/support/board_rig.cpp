/*
 * Makes a test board whose program ROM holds a given big-endian image, and gives helpers that
 * reset it, run frames and read or write main RAM straight through the host words. Each 64-bit
 * host word holds eight emulated bytes, and byte 0 of each group sits in the top 8 bits. A 32-bit
 * item whose offset has bit 2 clear sits in the high half of its word.
 */
#include "tests/board/support/board_rig.h"

namespace orb_test {

std::vector<uint64_t> rom_words(const std::vector<uint8_t>& program) {
    // Words the program does not reach stay all ones, so the rest of the ROM reads as 0xFF, and
    // bytes past ROM_PROGRAM_SIZE are dropped.
    std::vector<uint64_t> words(ROM_PROGRAM_WORDS, ~uint64_t(0));
    for (size_t i = 0; i < program.size() && i < ROM_PROGRAM_SIZE; i++) {
        // Byte 9, for example, goes to word 1 with shift (7 - 1) * 8 = 48.
        const int shift = int(7 - (i & 7)) * 8;
        words[i >> 3] = (words[i >> 3] & ~(uint64_t(0xFF) << shift)) | uint64_t(program[i]) << shift;
    }
    return words;
}

board_rig::board_rig(const std::vector<uint8_t>& program, bool recompiler) : board(new cv1k_board()) {
    board_construct(board.get());
    board->recompiler_wanted = recompiler ? 1 : 0;
    board->rom.version = 0;
    board->rom.program = rom_words(program);
    board->rom.sound_rom.assign(ROM_SOUND_SIZE, 0);
}

board_rig::~board_rig() { board_destroy(board.get()); }

void board_rig::reset() { board_reset(board.get(), nullptr, 0, nullptr, 0); }

void board_rig::run_frames(int n) {
    for (int i = 0; i < n; i++) board_run_frame(board.get());
}

uint32_t board_rig::ram32(uint32_t address) const {
    // The mask wraps the address to 16 MiB and aligns it to 4, so address 0x13 reads the high half
    // of word 2.
    const uint32_t o = address & 0xFFFFFC;
    return uint32_t(board->ram[o >> 3] >> ((o & 4) ? 0 : 32));
}

void board_rig::set_ram32(uint32_t address, uint32_t value) {
    const uint32_t o = address & 0xFFFFFC;
    const int shift = (o & 4) ? 0 : 32;
    uint64_t& w = board->ram[o >> 3];
    w = (w & ~(uint64_t(0xFFFFFFFF) << shift)) | uint64_t(value) << shift;
}

void board_rig::load_ram(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) {
        // Each byte wraps at 16 MiB on its own, so a load that runs past the end continues at
        // offset 0.
        const uint32_t o = uint32_t((address + i) & 0xFFFFFF);
        const int shift = int(7 - (o & 7)) * 8;
        uint64_t& w = board->ram[o >> 3];
        w = (w & ~(uint64_t(0xFF) << shift)) | uint64_t(bytes[i]) << shift;
    }
}

}  // namespace orb_test
