// A reset returns the NAND to the ROM set's image and then applies the
// NVRAM's changed blocks. The image is copied into the chip's own buffer,
// which stays with the board: a later reset allocates no second 132 MB
// image. This program replaces the global operator new to count the large
// allocations a reset makes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "board/board.h"
#include "tests/board/support/board_rig.h"

// The replacement pair is matched (malloc/free), but GCC inlines it and
// then flags free() on memory it sees coming from operator new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
// Only an image-sized block counts: every other buffer of the board is far
// smaller than 64 MiB.
constexpr std::size_t LARGE = 64u << 20;
std::atomic<long> large_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (size >= LARGE) large_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using orb_test::board_rig;

constexpr size_t BLOCK = BOARD_NAND_BLOCK_BYTES;

uint8_t image_byte(size_t i) { return uint8_t((i * 131) ^ (i >> 13)); }

// A NAND-change record of one whole block filled with `fill`.
std::vector<uint8_t> one_block_record(uint32_t block, uint8_t fill) {
    std::vector<uint8_t> rec = {1, 0, 0, 0};
    for (int i = 0; i < 4; i++) rec.push_back(uint8_t(block >> (8 * i)));
    rec.resize(rec.size() + BLOCK, fill);
    return rec;
}

}  // namespace

TEST(BoardNandReset, LaterResetsCopyTheImageIntoTheChipsOwnBuffer) {
    board_rig rig({0x00, 0x09, 0xAF, 0xFE, 0x00, 0x09});  // nop; bra .; nop
    cv1k_board* b = rig.board.get();
    b->rom.nand_image.resize(ROM_NAND_SIZE);
    for (size_t i = 0; i < ROM_NAND_SIZE; i++) b->rom.nand_image[i] = image_byte(i);
    rig.reset();
    nand_flash* nand = &b->nand;
    ASSERT_EQ(nand->flash_data, b->rom.nand_image);
    const uint8_t* buffer = nand->flash_data.data();

    struct row {
        const char* name;
        bool change_flagged;    // block 3 changed the way the game changes it (flag set)
        bool change_unflagged;  // block 8 changed behind the flags' back
        bool record;            // the reset applies a record changing block 5 to 0x5A
    };
    const row rows[] = {
        {"plain reset", false, false, false},
        {"after changes", true, true, false},
        {"with a NAND-change record", true, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.change_flagged) {
            std::memset(nand->flash_data.data() + 3 * BLOCK, 0x00, BLOCK);
            nand->dirty[3] = 1;
        }
        if (r.change_unflagged) std::memset(nand->flash_data.data() + 8 * BLOCK + 100, 0x11, 10);
        const std::vector<uint8_t> rec = r.record ? one_block_record(5, 0x5A) : std::vector<uint8_t>();
        const long before = large_allocations.load();
        board_reset(b, nullptr, 0, rec.data(), rec.size());
        EXPECT_EQ(large_allocations.load() - before, 0) << "the reset allocated an image-sized buffer";
        EXPECT_EQ(nand->flash_data.data(), buffer);

        std::vector<uint8_t> expected = b->rom.nand_image;
        if (r.record) std::memset(expected.data() + 5 * BLOCK, 0x5A, BLOCK);
        EXPECT_TRUE(nand->flash_data == expected);
        for (size_t block = 0; block < nand->dirty.size(); block++)
            EXPECT_EQ(nand->dirty[block], r.record && block == 5 ? 1 : 0) << "block " << block;
    }
}
