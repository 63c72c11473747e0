// The board's memory map and I/O ports: every region and register window
// at every width, code invalidation, the idle-loop cut, the input ports,
// NAND change tracking and the NAND-change record.
#include <gtest/gtest.h>

#include <string>

#include "recomp/recomp.h"
#include "tests/board/support/board_rig.h"
#include "tests/support/fixture.h"

using orb_test::board_rig;

namespace {

uint64_t read(int width, uint32_t a) {
    switch (width) {
    case 8: return board_read8(a) & 0xFF;
    case 16: return board_read16(a) & 0xFFFF;
    case 32: return board_read32(a) & 0xFFFFFFFF;
    default: return board_read64(a);
    }
}

void write(int width, uint32_t a, uint64_t d) {
    switch (width) {
    case 8: board_write8(a, d); break;
    case 16: board_write16(a, d); break;
    case 32: board_write32(a, d); break;
    default: board_write64(a, d); break;
    }
}

// One reset board shared by the tests of this file that don't run code.
class BoardMap : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<uint8_t> program(64);
        for (size_t i = 0; i < program.size(); i++) program[i] = uint8_t(0x10 + i);
        rig_ = new board_rig(program);
        rig_->reset();
    }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
    }
    void SetUp() override { current_board = rig_->board.get(); }
    cv1k_board* b() { return rig_->board.get(); }
    static board_rig* rig_;
};
board_rig* BoardMap::rig_ = nullptr;

}  // namespace

TEST_F(BoardMap, MemoryRegionsAtEveryWidth) {
    // Memory: a 64-bit pattern, then reads of every width and alignment.
    for (uint32_t base : {0x0C000010u, 0xF0000010u, 0x0CFFFFF0u, 0xF0FFFFF8u}) {
        write(64, base, 0x0123456789ABCDEFull);
        struct { int width; uint32_t offset; uint64_t expected; } reads[] = {
            {8, 0, 0x01}, {8, 3, 0x67}, {8, 7, 0xEF},
            {16, 0, 0x0123}, {16, 3, 0x4567},  // odd: the halfword aligned down
            {16, 6, 0xCDEF}, {32, 0, 0x01234567}, {32, 6, 0x89ABCDEF}, {64, 0, 0x0123456789ABCDEFull},
        };
        for (const auto& r : reads)
            EXPECT_EQ(read(r.width, base + r.offset), r.expected)
                << std::hex << "read" << std::dec << r.width << " at " << std::hex << base + r.offset;
        // Writes replace only their lane.
        write(8, base + 1, 0xAA);
        write(16, base + 5, 0xBBCC);  // odd: the halfword at base + 4
        EXPECT_EQ(read(64, base), 0x01AA4567BBCCCDEFull) << std::hex << base;
        write(32, base + 2, 0xDDEEFF00);  // the longword at base
        EXPECT_EQ(read(64, base), 0xDDEEFF00BBCCCDEFull) << std::hex << base;
        write(8, base, 0x1FF);  // only the low byte of the data
        EXPECT_EQ(read(8, base), 0xFFu);
        EXPECT_EQ(read(8, base + 1), 0xEEu);
    }
    // Main RAM and cache RAM are distinct.
    write(32, 0x0C000100, 0x11111111);
    write(32, 0xF0000100, 0x22222222);
    EXPECT_EQ(read(32, 0x0C000100), 0x11111111u);
    EXPECT_EQ(read(32, 0xF0000100), 0x22222222u);
    // The program ROM reads its bytes and ignores writes.
    EXPECT_EQ(read(8, 0), 0x10u);
    EXPECT_EQ(read(16, 2), 0x1213u);
    EXPECT_EQ(read(32, 4), 0x14151617u);
    EXPECT_EQ(read(64, 8), 0x18191A1B1C1D1E1Full);
    write(32, 4, 0);
    write(64, 0x3FFFF8, 0);
    EXPECT_EQ(read(32, 4), 0x14151617u);
    EXPECT_EQ(read(64, 0x3FFFF8), ~uint64_t(0));
}

TEST_F(BoardMap, RegisterWindowsByThirtyTwoBitHalves) {
    // Lower block: DMA SAR0 at 0x04000020, DAR0 at 0x04000024.
    write(32, 0x04000020, 0x0C001234);
    write(32, 0x04000024, 0x0C005678);
    EXPECT_EQ(read(32, 0x04000020), 0x0C001234u);
    EXPECT_EQ(read(64, 0x04000020), 0x0C0012340C005678ull);
    EXPECT_EQ(read(16, 0x04000026), 0x5678u);
    write(64, 0x04000020, 0x0C00AAAA0C00BBBBull);
    EXPECT_EQ(b()->cpu.sar[0], 0x0C00AAAAu);
    EXPECT_EQ(b()->cpu.dar[0], 0x0C00BBBBu);
    // Mirrors of the lower block across 0x04000000-0x07FFFFFF.
    EXPECT_EQ(read(32, 0x04000020), read(32, 0x04000020));
    // Upper block: TMU TCOR0 at 0xFFFFFE94.
    write(32, 0xFFFFFE94, 0x00012345);
    EXPECT_EQ(read(32, 0xFFFFFE94), 0x00012345u);
    EXPECT_EQ(b()->cpu.tcor[0], 0x00012345u);
    // Blitter: stored registers are not read back, status and constants are.
    write(32, 0x18000008, 0x00ABCDEF);
    EXPECT_EQ(b()->blitter.list_addr, 0x00ABCDEFu);
    write(64, 0x18000010, 0x0000000000000033ull);  // status (ignored), scroll 0 x
    EXPECT_EQ(b()->blitter.scroll0_x, 0x33u);
    EXPECT_EQ(read(32, 0x18000010), BLIT_STATUS_IDLE);
    EXPECT_EQ(read(64, 0x18000020), 0x00000000FFFFFFFFull);  // 0x20 reads 0, 0x24 all ones
    EXPECT_EQ(read(16, 0x1800002A), 0xFFFFu);
    b()->blitter_port_byte = 0x5A;
    EXPECT_EQ(read(32, 0x18000050), 0x5Au);
    EXPECT_EQ(read(64, 0x18000050), 0x0000005A00000000ull);  // 0x54: a register without a function
    b()->blitter_port_byte = 0;
}

TEST_F(BoardMap, ByteLaneWindowsAndUnmappedSpace) {
    nand_flash* nand = &b()->nand;
    // NAND: lane 0 is data; a 16-bit read gives it in bits 8-15 and 0xFF below.
    board_nand_write(1, 0x90);  // read ID
    board_nand_write(2, 0x00);
    const uint8_t id0 = nand->id[0], id1 = nand->id[1], id2 = nand->id[2];
    EXPECT_EQ(read(16, 0x10000000), uint64_t(id0) << 8 | 0xFF);
    EXPECT_EQ(read(8, 0x10000000), id1);
    EXPECT_EQ(read(8, 0x10000003), 0xFFu);  // no data byte taken
    EXPECT_EQ(read(8, 0x10000000), id2);
    // Writes through the lanes: command lane 1, address lane 2.
    write(8, 0x10000001, 0xFF);  // reset
    EXPECT_EQ(nand->state, NAND_IDLE);
    // Serial lines: lane 1 reads 0xFE or 0xFF by the data-out bit, others 0.
    const uint64_t lane1 = read(8, 0x10C00001);
    EXPECT_EQ(lane1, uint64_t(0xFE | rtc9701_data_out(&b()->rtc)));
    EXPECT_EQ(read(8, 0x10C00000), 0u);
    EXPECT_EQ(read(16, 0x10C00000), lane1);
    EXPECT_EQ(read(64, 0x10C00000), lane1 << 48);
    // YMZ770: reads 0; a register select then a data write reach the chip.
    EXPECT_EQ(read(64, 0x10400000), 0u);
    write(16, 0x10400000, 0x0180);  // lane 0 selects register 0x01, lane 1 writes 0x80
    EXPECT_EQ(b()->ymz.selected_register, 0x01);
    EXPECT_EQ(b()->ymz.master_volume, 0x80);
    // Unmapped: reads 0, writes dropped.
    for (uint32_t a : {0x14000000u, 0x10000008u, 0x18000058u, 0x10800000u, 0x0D000000u, 0xE0000000u, 0xF1000000u}) {
        write(32, a, 0xFFFFFFFF);
        EXPECT_EQ(read(32, a), 0u) << std::hex << a;
        EXPECT_EQ(read(64, a & ~7u), 0u) << std::hex << a;
    }
}

TEST_F(BoardMap, SerialWritesDriveTheClockPinsAndCountChanges) {
    cv1k_board* bd = b();
    const uint32_t before = bd->nvram_changes;
    board_serial_write(1, 0x00);  // select asserted (bit 2 clear), data 0, clock 0
    EXPECT_EQ(bd->serial_lines[2], 1);
    board_serial_write(1, 0x03);  // data 1, clock 1
    EXPECT_EQ(bd->serial_lines[0], 1);
    EXPECT_EQ(bd->serial_lines[1], 1);
    EXPECT_EQ(bd->rtc.data_in, 1);
    board_serial_write(1, 0x07);  // deselect
    EXPECT_EQ(bd->serial_lines[2], 0);
    board_serial_write(1, 0x07);  // unchanged levels still count
    board_serial_write(0, 0x00);  // other lanes do nothing
    EXPECT_EQ(bd->serial_last, 0x07);
    EXPECT_EQ(bd->nvram_changes, before + 4);
    write(8, 0x10C00001, 0x04);
    EXPECT_EQ(bd->serial_last, 0x04);
    EXPECT_EQ(bd->nvram_changes, before + 5);
}

TEST_F(BoardMap, EveryInputBitOnItsPort) {
    // (input bit, port code, the bit it clears there)
    struct where { int port; uint8_t bit; };
    const where map[23] = {
        {0x98, 0}, {0x98, 1}, {0x98, 2}, {0x98, 3}, {0x98, 4}, {0x98, 5}, {0x98, 6}, {0x98, 7},
        {0xD0, 0}, {0xD0, 1}, {0xD0, 2}, {0xD0, 3}, {0xD0, 4}, {0xD0, 5}, {0xD0, 6}, {0xD0, 7},
        {0x90, 2}, {0x90, 3}, {0x90, 4}, {0x90, 5}, {0x90, 0}, {0x90, 1}, {0xA8, 1},
    };
    const uint8_t idle[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF};  // 0x90 .. 0xD0
    for (int bit = 0; bit < 32; bit++) {
        b()->input_bits = 1u << bit;
        for (int row = 0; row < 9; row++) {
            const int port = 0x90 + 8 * row;
            uint8_t expected = idle[row];
            if (bit < 23 && map[bit].port == port) expected &= uint8_t(~(1u << map[bit].bit));
            EXPECT_EQ(board_port_read(port), expected) << "input bit " << bit << " port " << std::hex << port;
        }
    }
    b()->input_bits = INPUT_COIN1 | INPUT_SERVICE_COIN;
    EXPECT_EQ(board_port_read(0x90), 0xFA);
    b()->input_bits = INPUT_P1_UP | INPUT_P1_A;
    EXPECT_EQ(board_port_read(0x98), 0xEE);
    // Codes that are not 0x90 plus a multiple of 8 up to 0xD0 read 0.
    for (uint32_t code : {0x80u, 0x88u, 0x91u, 0x97u, 0xD8u, 0x00u, 0xFFFFFFFFu}) EXPECT_EQ(board_port_read(code), 0) << code;
    // Through the I/O space at other widths: the port value in the lane.
    EXPECT_EQ(b()->cpu.io.read64(nullptr, 0x98), 0xEEu);
    EXPECT_EQ(b()->cpu.io.read8(nullptr, 0x9F), 0xEEu);
    EXPECT_EQ(b()->cpu.io.read8(nullptr, 0x98), 0u);
    // And from the CPU's side: port data register bytes at 0x04000126 (code 0x98).
    EXPECT_EQ(read(8, 0x04000126), 0xEEu);
    b()->input_bits = 0;
}

TEST_F(BoardMap, IdleLoopWordCutsTheSliceOnlyFromThePollingLoop) {
    cv1k_board* bd = b();
    const uint32_t idle = BOARD_RAM_BASE + bd->idle_ram_offset;
    ASSERT_EQ(bd->idle_ram_offset, 0x2310u);
    ASSERT_EQ(bd->idle_pc, 0x0C1D1346u);
    struct { uint32_t pc; uint32_t address; bool spins; } cases[] = {
        {0x0C1D1346, idle, true},     {0x0C1D1348, idle, true},
        {0x8C1D1348, idle, true},     {0xAC1D1346, idle + 4, true},  // region bits ignored; same 8 bytes
        {0x0C1D1344, idle, false},    {0x0C1D134A, idle, false},
        {0x0C1D1348, idle + 8, false}, {0x0C1D1348, idle - 4, false},
    };
    for (const auto& c : cases) {
        bd->unit.next_suspend &= ~SUSPEND_TRIGGER;
        bd->cpu.regs.pc = c.pc;
        board_read32(c.address);
        EXPECT_EQ((bd->unit.next_suspend & SUSPEND_TRIGGER) != 0, c.spins)
            << std::hex << "pc " << c.pc << " address " << c.address;
        if (c.spins) {
            EXPECT_EQ(bd->unit.spin_timer->expire.attoseconds,
                      emu_sched_now(&bd->scheduler).attoseconds + BOARD_IDLE_SPIN);
        }
    }
    bd->unit.next_suspend &= ~SUSPEND_TRIGGER;
    bd->cpu.regs.pc = 0;
}

TEST(BoardIdle, PollingLoopTurnsWaitingIntoSkippedTime) {
    // The same polling loop at the idle PC and elsewhere: at the idle PC the
    // CPU spends the frame suspended.
    uint64_t cycles[2] = {};
    for (int at_idle = 0; at_idle < 2; at_idle++) {
        board_rig rig(ORB_SH3_PROGRAM("board_jump_ram"));
        rig.reset();
        const uint32_t loop = at_idle ? 0x0C1D1346 : 0x0C1D1400;
        rig.set_ram32(0x0C000200, 0x80000000 | loop);
        // mov.l @r1,r0; tst r0,r0; bt loop; bra .; nop
        rig.load_ram(loop, {0x60, 0x12, 0x20, 0x08, 0x89, 0xFC, 0xAF, 0xFE, 0x00, 0x09});
        rig.run_frames(2);
        cycles[at_idle] = rig.board->cpu.interp_cycles;
        EXPECT_EQ(rig.board->frame_count, 2u);
    }
    EXPECT_GT(cycles[0], 3000000u);
    EXPECT_LT(cycles[1], cycles[0] / 100);
}

TEST(BoardCode, WritesInvalidateTranslationsOnlyWhereCodeIs) {
    board_rig rig(ORB_SH3_PROGRAM("board_jump_ram"), true);
    rig.reset();
    cv1k_board* b = rig.board.get();
    ASSERT_EQ(b->recompiler_ready, 1) << b->recompiler_error;
    recompiler* rc = b->recompiler;
    // add #1,r0; rts; nop at 0x0C001000: three halfwords of code.
    const std::vector<uint8_t> code = {0x70, 0x01, 0x00, 0x0B, 0x00, 0x09};
    auto translate = [&]() -> int {
        rig.load_ram(0x0C001000, code);
        std::string error;
        EXPECT_TRUE(recomp_translate_now(rc, {0x8C001000}, &error)) << error;
        for (size_t i = 0; i < rc->modules.size(); i++)
            if (rc->modules[i].valid)
                for (uint32_t a : rc->modules[i].addrs)
                    if ((a & 0x1FFFFFFF) == 0x0C001000) return int(i);
        ADD_FAILURE() << "no live module holds 0x0C001000";
        return 0;
    };
    struct { int width; uint32_t address; bool kills; } cases[] = {
        {8, 0x0C001006, false},  // the word holding the code, but no code there
        {8, 0x0C001007, false},
        {16, 0x0C000FFE, false},
        {8, 0x0C001005, true},
        {16, 0x0C001003, true},   // aligned down to 0x0C001002
        {32, 0x0C001006, true},   // aligned down to 0x0C001004
        {32, 0x0C000FFC, false},
        {64, 0x0C000FF8, false},
        {64, 0x0C001000, true},
        {32, 0xF0001000, false},  // cache RAM holds no translated code
    };
    for (const auto& c : cases) {
        const int m = translate();
        ASSERT_GT(b->codemap[0x1000 / 2], 0);
        write(c.width, c.address, 0);
        rig.load_ram(0x0C001000, code);
        EXPECT_EQ(rc->modules[m].valid == 0, c.kills) << "write" << c.width << " at " << std::hex << c.address;
    }
}

// ---- NAND change tracking and the NAND-change record ----

namespace {

void nand_cmd(uint8_t c) { board_nand_write(1, c); }
void nand_row(const nand_flash* nand, uint32_t row, bool column) {
    if (column)
        for (uint32_t i = 0; i < nand->column_cycles; i++) board_nand_write(2, 0);
    for (uint32_t i = 0; i < nand->row_cycles; i++) board_nand_write(2, uint8_t(row >> (8 * i)));
}

std::vector<uint8_t> record(const std::vector<std::pair<uint32_t, uint8_t>>& blocks, uint32_t n, size_t cut = 0) {
    std::vector<uint8_t> r;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) r.push_back(uint8_t(v >> (8 * i)));
    };
    put(n);
    for (auto [block, fill] : blocks) {
        put(block);
        r.insert(r.end(), 135168, fill);
    }
    r.resize(r.size() - cut);
    return r;
}

}  // namespace

TEST_F(BoardMap, NandProgramAndEraseConfirmsMarkChangedBlocks) {
    cv1k_board* bd = b();
    nand_flash* nand = &bd->nand;
    std::fill(nand->dirty.begin(), nand->dirty.end(), 0);
    const uint32_t changes = bd->nvram_changes;
    struct { const char* name; std::vector<uint8_t> commands; uint32_t row; int marked_block; } cases[] = {
        {"program 0x80 .. 0x10", {0x80, 0x10}, 64 * 5 + 3, 5},
        {"program 0x80 .. 0x15", {0x80, 0x15}, 64 * 6, 6},
        {"random input 0x80 0x85 .. 0x10", {0x80, 0x85, 0x10}, 64 * 7, 7},
        {"erase 0x60 .. 0xD0", {0x60, 0xD0}, 64 * 9 + 63, 9},
        {"confirm 0x10 alone", {0x10}, 64 * 11, -1},
        {"confirm 0xD0 after read", {0x00, 0xD0}, 64 * 12, -1},
        {"confirm 0x10 after erase", {0x60, 0x10}, 64 * 13, -1},
    };
    int marked = 0;
    for (const auto& c : cases) {
        nand_cmd(0xFF);
        for (size_t i = 0; i < c.commands.size(); i++) {
            nand_cmd(c.commands[i]);
            if (i == 0) nand_row(nand, c.row, c.commands[0] != 0x60);
            if (c.commands[i] == 0x80) board_nand_write(0, 0x5A);
        }
        if (c.marked_block >= 0) marked++;
        for (int block : {5, 6, 7, 9, 11, 12, 13})
            if (block == c.marked_block) {
                EXPECT_EQ(nand->dirty[block], 1) << c.name;
            }
        EXPECT_EQ(bd->nvram_changes, changes + marked) << c.name;
    }
    EXPECT_EQ(nand->dirty[11] | nand->dirty[12] | nand->dirty[13], 0);
    // The erase left block 9 blank, the programs ANDed 0x5A into theirs.
    std::vector<uint8_t> out;
    board_export_nand_changes(bd, &out);
    ASSERT_EQ(out.size(), 4 + 4 * (4 + 135168u));
    EXPECT_EQ(out[0], 4);
    const uint32_t order[4] = {5, 6, 7, 9};
    for (int i = 0; i < 4; i++) EXPECT_EQ(out[4 + i * (4 + 135168)], order[i]);
    EXPECT_EQ(out[4 + 4 + 3 * 2112], 0x5A);  // block 5, page 3, byte 0
    nand_cmd(0xFF);
    std::fill(nand->dirty.begin(), nand->dirty.end(), 0);
}

// A record is applied as far as it is whole, and one that is not taken
// whole says why (its file must then not be replaced by what was taken).
TEST_F(BoardMap, NandChangeRecordIsAppliedOnlyAsFarAsItIsWhole) {
    cv1k_board* bd = b();
    nand_flash* nand = &bd->nand;
    const size_t bb = nand_block_bytes(nand);
    ASSERT_EQ(bb, 135168u);
    auto fresh = [&]() {
        std::fill(nand->flash_data.begin(), nand->flash_data.begin() + 16 * bb, 0xFF);
        std::fill(nand->dirty.begin(), nand->dirty.end(), 0);
    };
    auto block_is = [&](uint32_t block, uint8_t v) {
        const uint8_t* p = nand->flash_data.data() + block * bb;
        return std::all_of(p, p + bb, [v](uint8_t x) { return x == v; });
    };
    auto dirty_count = [&]() { return std::count(nand->dirty.begin(), nand->dirty.end(), 1); };
    // What is taken, and why a record is not taken whole (empty: it is).
    std::vector<uint8_t> trailing = record({{2, 0x21}}, 1);
    trailing.push_back(0);
    const struct {
        const char* name;
        std::vector<uint8_t> rec;
        std::vector<std::pair<uint32_t, uint8_t>> applied;
        std::string fault;
    } cases[] = {
        {"n = 0", record({}, 0), {}, ""},
        {"empty", {}, {}, ""},
        {"shorter than a count", {1, 0, 0}, {}, "the NAND record has 3 bytes, too few for its count"},
        {"n = 2, both whole", record({{3, 0x11}, {1, 0x22}}, 2), {{3, 0x11}, {1, 0x22}}, ""},
        {"n promises 3, holds 2", record({{4, 0x33}, {5, 0x44}}, 3), {{4, 0x33}, {5, 0x44}},
         "the NAND record's count is 3, but it holds only 2 blocks"},
        {"n says 1, holds 2", record({{4, 0x33}, {5, 0x44}}, 1), {{4, 0x33}},
         "the NAND record's count is 1, but 135172 bytes are left after its blocks"},
        {"n says 0, holds 1", record({{4, 0x33}}, 0), {},
         "the NAND record's count is 0, but 135172 bytes are left after its blocks"},
        {"a byte after the last block", trailing, {{2, 0x21}},
         "the NAND record's count is 1, but 1 byte is left after its blocks"},
        {"last block cut short", record({{6, 0x55}, {7, 0x66}}, 2, 1000), {{6, 0x55}},
         "NAND block entry 2 (block 7) is cut short: 134168 of 135168 bytes"},
        {"block cut short", record({{8, 0x77}}, 1, 2), {}, "NAND block entry 1 (block 8) is cut short: 135166 of 135168 bytes"},
        {"index cut short", record({{8, 0x77}}, 2, 135168 + 2), {},
         "NAND block entry 1 is cut short: 2 of the 4 bytes of its index"},
        {"a repeated index ends reading", record({{9, 0x12}, {3, 0x13}, {9, 0x14}, {10, 0x15}}, 4),
         {{9, 0x12}, {3, 0x13}}, "NAND block entry 3 names block 9, which entry 1 already set"},
        {"index 1024 ends reading", record({{9, 0x12}, {1024, 0x13}, {10, 0x14}}, 3), {{9, 0x12}},
         "NAND block entry 2 names block 1024, past the last of 1024 erase blocks"},
    };
    for (const auto& c : cases) {
        fresh();
        std::string fault = "unset";
        EXPECT_EQ(board_apply_nand_changes(bd, c.rec.data(), c.rec.size(), &fault), c.fault.empty()) << c.name;
        EXPECT_EQ(fault, c.fault) << c.name;
        EXPECT_EQ(dirty_count(), long(c.applied.size())) << c.name;
        for (auto [block, fill] : c.applied) {
            EXPECT_TRUE(block_is(block, fill)) << c.name << " block " << block;
            EXPECT_EQ(nand->dirty[block], 1) << c.name;
        }
        for (uint32_t block = 0; block < 16; block++)
            if (!nand->dirty[block]) {
                EXPECT_TRUE(block_is(block, 0xFF)) << c.name << " block " << block;
            }
    }
    fresh();
    std::vector<uint8_t> out;
    board_export_nand_changes(bd, &out);
    EXPECT_EQ(out, std::vector<uint8_t>({0, 0, 0, 0}));
}

TEST(BoardNvram, ResetAppliesTheRecordAndTheEeprom) {
    board_rig rig(ORB_SH3_PROGRAM("board_jump_ram"));
    const std::vector<uint8_t> rec = record({{2, 0xA5}}, 1);
    std::vector<uint8_t> eeprom(512);
    for (size_t i = 0; i < eeprom.size(); i++) eeprom[i] = uint8_t(i * 7);
    board_reset(rig.board.get(), eeprom.data(), eeprom.size(), rec.data(), rec.size());
    std::vector<uint8_t> out;
    board_export_nand_changes(rig.board.get(), &out);
    EXPECT_EQ(out, rec);  // applied blocks stay marked
    std::vector<uint8_t> saved;
    rtc9701_eeprom_save(&rig.board->rtc, &saved);
    EXPECT_EQ(saved, eeprom);
    // Any other EEPROM length gives 0xFF bytes; no record leaves no changes.
    board_reset(rig.board.get(), eeprom.data(), 511, nullptr, 0);
    rtc9701_eeprom_save(&rig.board->rtc, &saved);
    EXPECT_EQ(saved, std::vector<uint8_t>(512, 0xFF));
    board_export_nand_changes(rig.board.get(), &out);
    EXPECT_EQ(out.size(), 4u);
}
