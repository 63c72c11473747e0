// NAND flash: commands and address cycles, page reads, programming, block
// erase, ID and status, changed-block flags and the state image.
//
// A chip holds a 132 MiB image, so each test builds one (two for the state
// round trip) from a short patterned image; the rest of the chip is erased.
#include "devices/nand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/state.h"

namespace {

constexpr uint32_t PAGE = 2112;
constexpr size_t BLOCK = PAGE * 64;  // 135,168
constexpr uint32_t IMAGE_PAGES = 0x180;  // blocks 0 to 5 hold the pattern
// Registers, page buffer and block count in front of the blocks.
constexpr size_t STATE_HEAD = 2 + 16 + 3 + PAGE + 4;

uint8_t pattern(size_t i) { return static_cast<uint8_t>((i * 131) ^ (i >> 11)); }

std::vector<uint8_t> make_image(uint32_t pages) {
    std::vector<uint8_t> image(static_cast<size_t>(pages) * PAGE);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = pattern(i);
    return image;
}

std::unique_ptr<nand_flash> make_chip() {
    auto chip = std::make_unique<nand_flash>();
    nand_set_geometry(chip.get());
    std::vector<uint8_t> image = make_image(IMAGE_PAGES);
    nand_load_image(chip.get(), image.data(), image.size());
    nand_reset(chip.get());
    return chip;
}

void address(nand_flash* chip, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
        nand_address(chip, b);
}

// Column then row, two bytes each, lowest first.
void page_address(nand_flash* chip, uint32_t column, uint32_t row) {
    address(chip, {uint8_t(column), uint8_t(column >> 8), uint8_t(row), uint8_t(row >> 8)});
}

void open_page(nand_flash* chip, uint32_t column, uint32_t row) {
    nand_command(chip, 0x00);
    page_address(chip, column, row);
    nand_command(chip, 0x30);
}

const uint8_t* page_at(const nand_flash* chip, uint32_t row) {
    return chip->flash_data.data() + static_cast<size_t>(row) * PAGE;
}

uint8_t read_status(nand_flash* chip) {
    nand_command(chip, 0x70);
    return nand_read_data(chip);
}

TEST(Nand, ResetStatusAndId) {
    auto chip = make_chip();
    EXPECT_EQ(chip->dirty.size(), 1024u);
    EXPECT_EQ(chip->flash_data.size(), 0x8400000u);
    EXPECT_EQ(read_status(chip.get()), 0xC0);
    EXPECT_EQ(nand_read_data(chip.get()), 0xC0);  // the status read doesn't move
    EXPECT_FALSE(nand_busy(chip.get()));
    EXPECT_FALSE(nand_write_protected(chip.get()));
    EXPECT_TRUE(nand_present(chip.get()));

    nand_command(chip.get(), 0x90);
    nand_address(chip.get(), 0x00);
    uint8_t id[5];
    for (uint8_t& b : id)
        b = nand_read_data(chip.get());
    EXPECT_EQ(std::vector<uint8_t>(id, id + 5), (std::vector<uint8_t>{0xEC, 0xF1, 0x00, 0x15, 0x00}));

    nand_command(chip.get(), 0x90);
    nand_address(chip.get(), 0x03);  // the address byte picks the first ID byte
    EXPECT_EQ(nand_read_data(chip.get()), 0x15);

    // Reset (0xFF) sets ready and keeps the write-protect bit as it is.
    chip->status = 0x01;
    chip->spare_mode = 1;
    nand_command(chip.get(), 0xFF);
    EXPECT_EQ(chip->spare_mode, 0);
    EXPECT_EQ(read_status(chip.get()), 0x40);
    EXPECT_TRUE(nand_write_protected(chip.get()));
}

TEST(Nand, PageReadFromColumnToPastTheEnd) {
    auto chip = make_chip();
    nand_command(chip.get(), 0x00);
    address(chip.get(), {0x10, 0x00, 0x23, 0x01});
    nand_command(chip.get(), 0x30);
    EXPECT_EQ(chip->state, NAND_READ);
    EXPECT_EQ(chip->row, 0x123u);
    EXPECT_EQ(chip->column, 0x10u);
    for (uint32_t col = 16; col < PAGE; col++)
        ASSERT_EQ(nand_read_data(chip.get()), pattern(0x123 * PAGE + col)) << col;
    // No auto-advance: past byte 2111 the page reads as erased, on the same row.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(nand_read_data(chip.get()), 0xFF);
    EXPECT_EQ(chip->row, 0x123u);

    // Random data output moves to the spare area of the same page.
    nand_command(chip.get(), 0x05);
    address(chip.get(), {0x00, 0x08});
    nand_command(chip.get(), 0xE0);
    EXPECT_EQ(nand_read_data(chip.get()), pattern(0x123 * PAGE + 2048));
    EXPECT_EQ(nand_read_data(chip.get()), pattern(0x123 * PAGE + 2049));

    // A second read command starts a new row from 0.
    nand_command(chip.get(), 0x00);
    address(chip.get(), {0x00, 0x00, 0x05});
    EXPECT_EQ(chip->row, 0x05u);
    nand_command(chip.get(), 0x30);  // only three address bytes: refused
    EXPECT_EQ(chip->state, NAND_IDLE);
    EXPECT_EQ(nand_read_data(chip.get()), 0);

    // Spare mode makes page reads give 0xFF.
    open_page(chip.get(), 0, 1);
    chip->spare_mode = 1;
    EXPECT_EQ(nand_read_data(chip.get()), 0xFF);
}

// Commands that are refused return to idle and change nothing else.
TEST(Nand, RefusedCommands) {
    struct refusal {
        const char* what;
        std::vector<uint8_t> before;  // commands to reach the starting state
        uint8_t command;
    };
    const refusal cases[] = {
        {"0x01 on a 2048-byte page", {0x00}, 0x01},
        {"0x50 on a 2048-byte page", {0x00}, 0x50},
        {"0xD0 without 0x60", {0x00}, 0xD0},
        {"0xD0 after status", {0x70}, 0xD0},
        {"0x10 outside program", {0x00}, 0x10},
        {"0x15 outside program", {0x60}, 0x15},
        {"0x85 outside program", {0x00}, 0x85},
        {"0x05 outside read", {0x80}, 0x05},
        {"0xE0 outside random output", {0x00}, 0xE0},
        {"0x65 outside confirmed read", {0x00}, 0x65},
        {"0x30 from idle", {}, 0x30},
        {"unknown 0x42", {0x90}, 0x42},
    };
    auto chip = make_chip();
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint8_t b : c.before)
            nand_command(chip.get(), b);
        // Point the chip at block 1 so that a wrongful erase or program shows.
        chip->row = 0x40;
        chip->addr_count = 4;
        uint8_t pointer_mode = chip->pointer_mode;
        std::fill(chip->page_buffer.begin(), chip->page_buffer.end(), 0x00);
        nand_command(chip.get(), c.command);
        EXPECT_EQ(chip->state, NAND_IDLE);
        EXPECT_EQ(chip->row, 0x40u);
        EXPECT_EQ(chip->addr_count, 4u);
        EXPECT_EQ(chip->pointer_mode, pointer_mode);
        EXPECT_EQ(chip->status, 0xC0);
        EXPECT_EQ(std::memcmp(page_at(chip.get(), 0x40), make_image(0x41).data() + 0x40 * PAGE, PAGE), 0);
    }
}

TEST(Nand, ProgramAndsTheBufferIntoThePage) {
    auto chip = make_chip();
    const uint32_t row = 0x1000;  // beyond the image: erased
    auto program = [&](uint8_t value, uint8_t confirm) {
        nand_command(chip.get(), 0x80);
        page_address(chip.get(), 0, row);
        for (uint32_t i = 0; i < PAGE; i++)
            nand_write_data(chip.get(), value);
        nand_command(chip.get(), confirm);
    };
    program(0xF0, 0x10);
    EXPECT_EQ(page_at(chip.get(), row)[0], 0xF0);
    EXPECT_EQ(page_at(chip.get(), row)[PAGE - 1], 0xF0);
    program(0x0F, 0x15);
    for (uint32_t i = 0; i < PAGE; i++)
        ASSERT_EQ(page_at(chip.get(), row)[i], 0x00) << i;
    EXPECT_EQ(chip->state, NAND_IDLE);
    EXPECT_EQ(read_status(chip.get()), 0xC0);
    EXPECT_EQ(page_at(chip.get(), row + 1)[0], 0xFF);  // the next page is untouched

    // Bytes left at 0xFF keep the page. Random data input adds a second run
    // in the spare area, which wraps from the page end to column 0.
    const uint32_t row2 = 0x101;
    std::vector<uint8_t> expect(page_at(chip.get(), row2), page_at(chip.get(), row2) + PAGE);
    nand_command(chip.get(), 0x80);
    page_address(chip.get(), 4, row2);
    nand_write_data(chip.get(), 0x00);
    nand_write_data(chip.get(), 0x00);
    nand_command(chip.get(), 0x85);
    EXPECT_EQ(chip->state, NAND_RANDOM_INPUT);
    address(chip.get(), {0x00, 0x08});  // column 2048
    for (uint32_t i = 0; i < 64 + 2; i++)
        nand_write_data(chip.get(), i < 3 ? 0x0F : 0x00);
    nand_command(chip.get(), 0x10);
    expect[0] = expect[1] = expect[4] = expect[5] = 0x00;
    for (uint32_t i = 2048; i < PAGE; i++)
        expect[i] = i < 2051 ? expect[i] & 0x0F : 0x00;
    EXPECT_EQ(std::vector<uint8_t>(page_at(chip.get(), row2), page_at(chip.get(), row2) + PAGE), expect);

    // Once a page's worth of bytes has come, further bytes are dropped.
    const uint32_t row3 = 0x102;
    expect.assign(page_at(chip.get(), row3), page_at(chip.get(), row3) + PAGE);
    nand_command(chip.get(), 0x80);
    page_address(chip.get(), 0, row3);
    for (uint32_t i = 0; i < PAGE; i++)
        nand_write_data(chip.get(), 0xFF);
    for (uint32_t i = 0; i < 5; i++)
        nand_write_data(chip.get(), 0x00);  // column 0 again, but past the count
    nand_command(chip.get(), 0x10);
    EXPECT_EQ(std::vector<uint8_t>(page_at(chip.get(), row3), page_at(chip.get(), row3) + PAGE), expect);

    // Program data writes outside the program states are ignored.
    nand_command(chip.get(), 0x00);
    uint32_t column = chip->column;
    nand_write_data(chip.get(), 0x00);
    EXPECT_EQ(chip->column, column);
}

TEST(Nand, EraseFillsTheWholeBlock) {
    auto chip = make_chip();
    nand_command(chip.get(), 0x60);
    address(chip.get(), {0x23, 0x01});  // page 0x123: block 4, pages 0x100-0x13F
    nand_command(chip.get(), 0xD0);
    EXPECT_EQ(chip->state, NAND_IDLE);
    EXPECT_EQ(read_status(chip.get()), 0xC0);
    const uint8_t* block = page_at(chip.get(), 0x100);
    for (size_t i = 0; i < BLOCK; i++)
        ASSERT_EQ(block[i], 0xFF) << i;
    EXPECT_EQ(page_at(chip.get(), 0xFF)[PAGE - 1], pattern(0x100 * PAGE - 1));
    EXPECT_EQ(page_at(chip.get(), 0x140)[0], pattern(0x140 * size_t(PAGE)));
    // The chip leaves the changed flags to the board.
    EXPECT_EQ(chip->dirty[4], 0);

    // Reading the erased page back through the data lane.
    open_page(chip.get(), 0, 0x13F);
    EXPECT_EQ(nand_read_data(chip.get()), 0xFF);
}

TEST(Nand, ShortImageAndAbsentChip) {
    auto chip = make_chip();
    EXPECT_EQ(chip->flash_data[IMAGE_PAGES * size_t(PAGE) - 1], pattern(IMAGE_PAGES * size_t(PAGE) - 1));
    EXPECT_EQ(chip->flash_data[IMAGE_PAGES * size_t(PAGE)], 0xFF);
    EXPECT_EQ(chip->flash_data.back(), 0xFF);
    // Loading the image again clears every changed flag.
    chip->dirty[3] = chip->dirty[1023] = 1;
    nand_load_image(chip.get(), nullptr, 0);
    EXPECT_EQ(chip->dirty, std::vector<uint8_t>(1024, 0));
    EXPECT_EQ(chip->flash_data[0], 0xFF);
    nand_destroy(chip.get());
    EXPECT_TRUE(chip->flash_data.empty());

    nand_flash none{};  // page_count 0: every write ignored, every read 0
    EXPECT_FALSE(nand_present(&none));
    nand_command(&none, 0x70);
    EXPECT_EQ(none.state, NAND_IDLE);
    EXPECT_EQ(nand_read_data(&none), 0);
}

std::vector<uint8_t> save(const nand_flash* chip) {
    state_buffer buf;
    nand_save_state(chip, &buf);
    return buf.data;
}

TEST(Nand, StateImageRoundTrip) {
    auto chip = make_chip();
    // Mid-program, with blocks 5 and 2 changed (flags as the board sets them).
    nand_command(chip.get(), 0x60);
    address(chip.get(), {0x40, 0x01});
    nand_command(chip.get(), 0xD0);
    chip->dirty[5] = 1;
    chip->flash_data[2 * BLOCK + 7] = 0x5A;
    chip->dirty[2] = 1;
    nand_command(chip.get(), 0x80);
    page_address(chip.get(), 0x20, 0x81);
    nand_write_data(chip.get(), 0x12);

    std::vector<uint8_t> image = save(chip.get());
    ASSERT_EQ(image.size(), STATE_HEAD + 2 * (4 + BLOCK));
    EXPECT_EQ(image[0], NAND_PROGRAM);
    uint32_t row, n, first, second;
    std::memcpy(&row, &image[2], 4);
    std::memcpy(&n, &image[STATE_HEAD - 4], 4);
    std::memcpy(&first, &image[STATE_HEAD], 4);
    std::memcpy(&second, &image[STATE_HEAD + 4 + BLOCK], 4);
    EXPECT_EQ(row, 0x81u);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(first, 2u);  // ascending block order
    EXPECT_EQ(second, 5u);
    EXPECT_EQ(image[STATE_HEAD + 4 + 7], 0x5A);
    EXPECT_EQ(image[STATE_HEAD + 4 + BLOCK + 4], 0xFF);

    // Into a second chip from the same ROM image, with a flag of its own.
    auto other = make_chip();
    other->dirty[9] = 1;
    state_reader rd = state_reader_make(image.data(), image.size());
    nand_load_state(other.get(), &rd);
    EXPECT_EQ(rd.failed, 0);
    EXPECT_EQ(rd.pos, rd.size);
    EXPECT_EQ(other->dirty[2], 1);
    EXPECT_EQ(other->dirty[5], 1);
    EXPECT_EQ(other->dirty[9], 1);  // the load leaves other flags alone
    EXPECT_EQ(other->flash_data[2 * BLOCK + 7], 0x5A);
    EXPECT_EQ(other->flash_data[5 * BLOCK], 0xFF);
    EXPECT_EQ(other->page_buffer[0x20], 0x12);
    other->dirty[9] = 0;
    EXPECT_EQ(save(other.get()), image);

    // The program goes on where it was saved.
    nand_write_data(other.get(), 0x00);
    nand_command(other.get(), 0x10);
    EXPECT_EQ(page_at(other.get(), 0x81)[0x20], pattern(0x81 * PAGE + 0x20) & 0x12);
    EXPECT_EQ(page_at(other.get(), 0x81)[0x21], 0x00);
}

TEST(Nand, CutShortOrCraftedStateFails) {
    auto chip = make_chip();
    chip->dirty[3] = 1;
    std::vector<uint8_t> image = save(chip.get());
    ASSERT_EQ(image.size(), STATE_HEAD + 4 + BLOCK);

    // Cut inside the registers, inside the block count, inside the block.
    for (size_t keep : {size_t(10), STATE_HEAD - 2, STATE_HEAD + 4 + 1000}) {
        SCOPED_TRACE(keep);
        chip->dirty[3] = 0;
        std::memset(chip->flash_data.data() + 3 * BLOCK, 0x77, BLOCK);
        state_reader rd = state_reader_make(image.data(), keep);
        nand_load_state(chip.get(), &rd);
        EXPECT_EQ(rd.failed, 1);
        // A block cut short is zero-filled and flagged; before it nothing is.
        bool in_block = keep > STATE_HEAD + 4;
        EXPECT_EQ(chip->dirty[3], in_block ? 1 : 0);
        EXPECT_EQ(chip->flash_data[3 * BLOCK], in_block ? 0x00 : 0x77);
    }

    // A block index beyond the chip.
    std::vector<uint8_t> bad = image;
    uint32_t index = 1024;
    std::memcpy(&bad[STATE_HEAD], &index, 4);
    state_reader rd = state_reader_make(bad.data(), bad.size());
    nand_load_state(chip.get(), &rd);
    EXPECT_EQ(rd.failed, 1);

    // A block named twice (this program names each changed block once; the
    // NVRAM file's reader stops at a repeat too), for the check and the load.
    bad = image;
    const uint32_t two = 2;
    std::memcpy(&bad[STATE_HEAD - 4], &two, 4);
    bad.insert(bad.end(), image.begin() + STATE_HEAD, image.end());
    rd = state_reader_make(bad.data(), bad.size());
    nand_check_state(chip.get(), &rd);
    EXPECT_EQ(rd.failed, 1);
    rd = state_reader_make(bad.data(), bad.size());
    nand_load_state(chip.get(), &rd);
    EXPECT_EQ(rd.failed, 1);

    // A row outside the chip is refused, and a program or erase confirmed
    // afterwards doesn't reach past the image (ASan watches).
    for (uint8_t state : {NAND_PROGRAM, NAND_ERASE}) {
        for (uint32_t row : {65536u, 0xFFFFFFFFu}) {
            bad = image;
            bad[0] = state;
            std::memcpy(&bad[2], &row, 4);
            rd = state_reader_make(bad.data(), bad.size());
            nand_load_state(chip.get(), &rd);
            EXPECT_EQ(rd.failed, 1);
            nand_command(chip.get(), state == NAND_PROGRAM ? 0x10 : 0xD0);
            EXPECT_EQ(chip->state, NAND_IDLE);
            EXPECT_FALSE(nand_busy(chip.get()));
        }
    }
}

}  // namespace
