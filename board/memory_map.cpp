// The board's address decoding: the handlers installed in the SH-3's
// program and I/O spaces at every reset.
//
// ROM, main RAM and cache RAM are arrays of 64-bit host words, each holding
// 8 emulated bytes big-endian (the byte at offset a is in bits
// (7 - a % 8) x 8 and up). An access of width w at address a uses the lane
// of its item within that word; a read returns the word shifted down to the
// lane (bits above the item are left for the CPU to ignore), a write below
// 64 bits replaces only the lane.
//
// Two duties ride on the RAM path: a write that covers translated code
// (a non-zero code count) invalidates it, and a read of the idle-loop word
// from the game's polling loop suspends the CPU for 10 microseconds, which
// turns busy waiting into skipped emulated time.
#include "blitter/fpga.h"
#include "board/board.h"
#include "recomp/recomp.h"

namespace {

template <int W>
inline uint32_t lane_shift(uint32_t a) {
    if (W == 8) return (7 - (a & 7)) * 8;
    if (W == 16) return (3 - ((a >> 1) & 3)) * 16;
    if (W == 32) return (1 - ((a >> 2) & 1)) * 32;
    return 0;
}

template <int W>
inline uint64_t item_mask() {
    return W == 64 ? ~uint64_t(0) : (uint64_t(1) << W) - 1;
}

template <int W>
inline uint64_t merge(uint64_t word, uint32_t a, uint64_t data) {
    if (W == 64) return data;
    const uint32_t s = lane_shift<W>(a);
    const uint64_t mask = item_mask<W>() << s;
    return (word & ~mask) | ((data << s) & mask);
}

inline uint32_t ram_index(uint32_t a) { return (a & 0xFFFFF8) >> 3; }

// The code counts of the halfwords a write of width W at a covers.
template <int W>
inline bool covers_code(const uint8_t* codemap, uint32_t a) {
    const uint32_t o = a - BOARD_RAM_BASE;
    if (W == 8 || W == 16) return codemap[o >> 1] != 0;
    if (W == 32) {
        const uint8_t* c = codemap + ((o & ~3u) >> 1);
        return (c[0] | c[1]) != 0;
    }
    const uint8_t* c = codemap + ((o & ~7u) >> 1);
    return (c[0] | c[1] | c[2] | c[3]) != 0;
}

template <int W>
inline uint64_t board_read(uint32_t a) {
    cv1k_board* b = current_board;
    const uint32_t s = lane_shift<W>(a);
    if (a <= 0x3FFFFF) return b->rom.program[a >> 3] >> s;
    if (a - BOARD_CACHE_RAM_BASE < BOARD_CACHE_RAM_SIZE) return b->cache_ram[ram_index(a)] >> s;
    if (a - BOARD_RAM_BASE < BOARD_RAM_SIZE) {
        if ((a & ~7u) == BOARD_RAM_BASE + b->idle_ram_offset) {
            const uint32_t pc = b->cpu.regs.pc & 0x1FFFFFFF;
            if (pc == b->idle_pc || pc == b->idle_pc + 2) exec_unit_spin(&b->unit, emu_time{0, BOARD_IDLE_SPIN});
        }
        return b->ram[ram_index(a)] >> s;
    }
    return board_device_read(a & ~uint32_t(W / 8 - 1), item_mask<W>() << s) >> s;
}

template <int W>
inline void board_write(uint32_t a, uint64_t d) {
    cv1k_board* b = current_board;
    if ((a & 0xFF000000) == BOARD_RAM_BASE) {
        uint64_t& word = b->ram[ram_index(a)];
        word = merge<W>(word, a, d);
        if (b->codemap && covers_code<W>(b->codemap, a)) {
            const uint32_t aligned = W == 8 ? a : a & ~uint32_t(W / 8 - 1);
            recomp_invalidate(b->recompiler, aligned, W / 8);
        }
        return;
    }
    if (a < 0x400000) return;
    if ((a & 0xFF000000) == BOARD_CACHE_RAM_BASE) {
        uint64_t& word = b->cache_ram[ram_index(a)];
        word = merge<W>(word, a, d);
        return;
    }
    const uint32_t s = lane_shift<W>(a);
    board_device_write(a & ~uint32_t(W / 8 - 1), (d & item_mask<W>()) << s, item_mask<W>() << s);
}

// ---- register windows: two 32-bit registers per lane word ----

typedef uint32_t (*reg_read_fn)(uint32_t index, uint32_t mask);
typedef void (*reg_write_fn)(uint32_t index, uint32_t data, uint32_t mask);

uint32_t lower_read(uint32_t i, uint32_t m) { return sh3_lower_read(&current_board->cpu, i, m); }
uint32_t upper_read(uint32_t i, uint32_t m) { return sh3_upper_read(&current_board->cpu, i, m); }
uint32_t blitter_read(uint32_t i, uint32_t m) { return blit_read_reg(&current_board->blitter, i, m); }
void lower_write(uint32_t i, uint32_t d, uint32_t m) { sh3_lower_write(&current_board->cpu, i, d, m); }
void upper_write(uint32_t i, uint32_t d, uint32_t m) { sh3_upper_write(&current_board->cpu, i, d, m); }
void blitter_write(uint32_t i, uint32_t d, uint32_t m) { blit_write_reg(&current_board->blitter, i, d, m); }

uint64_t window_read(reg_read_fn read, uint32_t index, uint64_t mask) {
    uint64_t value = 0;
    const uint32_t high = uint32_t(mask >> 32), low = uint32_t(mask);
    if (high) value |= uint64_t(read(index, high)) << 32;
    if (low) value |= read(index + 1, low);
    return value;
}

void window_write(reg_write_fn write, uint32_t index, uint64_t data, uint64_t mask) {
    const uint32_t high = uint32_t(mask >> 32), low = uint32_t(mask);
    if (high) write(index, uint32_t(data >> 32), high);
    if (low) write(index + 1, uint32_t(data), low);
}

constexpr uint32_t LOWER_BASE = 0x04000000;
constexpr uint32_t UPPER_BASE = 0xFFFFD000;
constexpr uint32_t BLITTER_BASE = 0x18000000;
constexpr uint32_t BLITTER_LAST = 0x18000057;
constexpr uint32_t NAND_WINDOW = 0x10000000;
constexpr uint32_t YMZ_WINDOW = 0x10400000;
constexpr uint32_t SERIAL_WINDOW = 0x10C00000;

inline uint8_t lane_byte(uint64_t word, int lane) { return uint8_t(word >> (56 - 8 * lane)); }

}  // namespace

// ---- program space ----

uint64_t board_read8(uint32_t a) { return board_read<8>(a); }
uint64_t board_read16(uint32_t a) { return board_read<16>(a); }
uint64_t board_read32(uint32_t a) { return board_read<32>(a); }
uint64_t board_read64(uint32_t a) { return board_read<64>(a); }
void board_write8(uint32_t a, uint64_t d) { board_write<8>(a, d); }
void board_write16(uint32_t a, uint64_t d) { board_write<16>(a, d); }
void board_write32(uint32_t a, uint64_t d) { board_write<32>(a, d); }
void board_write64(uint32_t a, uint64_t d) { board_write<64>(a, d); }

uint64_t board_device_read(uint32_t a, uint64_t mask) {
    cv1k_board* b = current_board;
    const uint32_t base = a & ~7u;
    if ((a & 0xFC000000) == LOWER_BASE) return window_read(lower_read, (base - LOWER_BASE) / 4, mask);
    if (a >= UPPER_BASE) return window_read(upper_read, (base - UPPER_BASE) / 4, mask);
    if (a >= BLITTER_BASE && a <= BLITTER_LAST) return window_read(blitter_read, (base - BLITTER_BASE) / 4, mask);
    uint64_t value = 0;
    switch (base) {
    case NAND_WINDOW:
        for (int lane = 0; lane < 8; lane++) {
            if (!lane_byte(mask, lane)) continue;
            const uint8_t v = lane == 0 ? nand_read_data(&b->nand) : 0xFF;
            value |= uint64_t(v) << (56 - 8 * lane);
        }
        return value;
    case SERIAL_WINDOW:
        if (lane_byte(mask, 1)) value |= uint64_t(0xFE | (rtc9701_data_out(&b->rtc) & 1)) << 48;
        return value;
    default:
        return 0;  // the YMZ770 window and everything unmapped
    }
}

void board_device_write(uint32_t a, uint64_t data, uint64_t mask) {
    cv1k_board* b = current_board;
    const uint32_t base = a & ~7u;
    if ((a & 0xFC000000) == LOWER_BASE) return window_write(lower_write, (base - LOWER_BASE) / 4, data, mask);
    if (a >= UPPER_BASE) return window_write(upper_write, (base - UPPER_BASE) / 4, data, mask);
    if (a >= BLITTER_BASE && a <= BLITTER_LAST)
        return window_write(blitter_write, (base - BLITTER_BASE) / 4, data, mask);
    if (base != NAND_WINDOW && base != YMZ_WINDOW && base != SERIAL_WINDOW) return;
    for (int lane = 0; lane < 8; lane++) {
        if (!lane_byte(mask, lane)) continue;
        const uint8_t v = lane_byte(data, lane);
        if (base == YMZ_WINDOW)
            ymz770_port_write(&b->ymz, lane, v);
        else if (base == NAND_WINDOW)
            board_nand_write(lane, v);
        else
            board_serial_write(lane, v);
    }
}

// The NAND never marks blocks itself: a program or erase confirm given in
// the state that starts it marks the erase block it acts on, so changed
// blocks reach the NVRAM file.
void board_nand_write(int lane, uint8_t value) {
    cv1k_board* b = current_board;
    nand_flash* nand = &b->nand;
    if (lane == 0) {
        nand_write_data(nand, value);
    } else if (lane == 2) {
        nand_address(nand, value);
    } else if (lane == 1) {
        const uint8_t state = nand->state;
        const uint32_t row = nand->row;
        nand_command(nand, value);
        const bool program = (value == 0x10 || value == 0x15) && (state == NAND_PROGRAM || state == NAND_RANDOM_INPUT);
        const bool erase = value == 0xD0 && state == NAND_ERASE;
        if ((program || erase) && row < nand->page_count) {
            const uint32_t block = row >> nand->block_shift;
            if (block < nand->dirty.size()) nand->dirty[block] = 1;
            b->nvram_changes++;
        }
    }
}

void board_serial_write(int lane, uint8_t value) {
    if (lane != 1) return;
    cv1k_board* b = current_board;
    b->serial_last = value;
    const uint8_t levels[3] = {uint8_t(value & 1), uint8_t((value >> 1) & 1), uint8_t(((value >> 2) & 1) ^ 1)};
    if (levels[0] != b->serial_lines[0]) {
        b->serial_lines[0] = levels[0];
        rtc9701_set_data_in(&b->rtc, levels[0]);
    }
    if (levels[1] != b->serial_lines[1]) {
        b->serial_lines[1] = levels[1];
        rtc9701_clock_edge(&b->rtc, levels[1]);
    }
    if (levels[2] != b->serial_lines[2]) {
        b->serial_lines[2] = levels[2];
        rtc9701_set_reset(&b->rtc, levels[2]);
    }
    b->nvram_changes++;
}

// ---- I/O ports (active low) ----

uint8_t board_port_read(uint32_t code) {
    cv1k_board* b = current_board;
    const uint32_t d = code - 0x90;
    const uint32_t row = (d >> 3) | (d << 29);
    const uint32_t in = b->input_bits;
    switch (row) {
    case 0: {  // system port
        uint8_t v = 0xFF;
        if (in & INPUT_SERVICE_COIN) v &= ~0x01;
        if (in & INPUT_TEST_BUTTON) v &= ~0x02;
        if (in & INPUT_COIN1) v &= ~0x04;
        if (in & INPUT_COIN2) v &= ~0x08;
        if (in & INPUT_P1_START) v &= ~0x10;
        if (in & INPUT_P2_START) v &= ~0x20;
        return v;
    }
    case 1: return uint8_t(~in);
    case 2: return nand_busy(&b->nand) ? 0xDF : 0xFF;
    case 3: return (in & INPUT_TEST_SWITCH) ? 0xFD : 0xFF;
    case 6: return uint8_t(blit_port_read(&b->blitter));
    case 8: return uint8_t(~(in >> INPUT_P2_SHIFT));
    default: return 0;
    }
}

namespace {

template <int W>
uint64_t io_read(void*, uint32_t code) {
    if (W == 64) return board_port_read(code);
    return uint64_t(board_port_read(code & ~7u)) >> lane_shift<W>(code);
}

template <int W>
void io_write(void*, uint32_t code, uint64_t data) {
    if (code < 0xC0 || code > 0xC7) return;
    blit_port_write(&current_board->blitter, uint32_t(data << lane_shift<W>(code)), 0xFFFFFFFF);
}

template <int W>
uint64_t program_read(void*, uint32_t a) {
    return board_read<W>(a);
}

template <int W>
void program_write(void*, uint32_t a, uint64_t d) {
    board_write<W>(a, d);
}

}  // namespace

void board_fill_program_space(sh3_space* space) {
    space->user = nullptr;
    space->read8 = program_read<8>;
    space->read16 = program_read<16>;
    space->read32 = program_read<32>;
    space->read64 = program_read<64>;
    space->write8 = program_write<8>;
    space->write16 = program_write<16>;
    space->write32 = program_write<32>;
    space->write64 = program_write<64>;
}

void board_fill_io_space(sh3_space* space) {
    space->user = nullptr;
    space->read8 = io_read<8>;
    space->read16 = io_read<16>;
    space->read32 = io_read<32>;
    space->read64 = io_read<64>;
    space->write8 = io_write<8>;
    space->write16 = io_write<16>;
    space->write32 = io_write<32>;
    space->write64 = io_write<64>;
}
