// NAND flash: a large-page chip (2048 data + 64 spare bytes per page, 64
// pages per erase block, 65536 pages) holding the ROM set's NAND image,
// which the game reads, erases and programs through three byte lanes
// (data, command, address). Operations complete at once, so the chip never
// reports busy. Emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct state_buffer;
struct state_reader;

// Command states.
enum : uint8_t {
    NAND_IDLE = 0,
    NAND_READ = 1,            // after 0x00, 0x01 or 0x50
    NAND_PROGRAM = 2,         // after 0x80
    NAND_ERASE = 3,           // after 0x60
    NAND_STATUS_READ = 4,     // after 0x70
    NAND_ID_READ = 5,         // after 0x90
    NAND_READ_CONFIRMED = 6,  // only on chips with one column cycle
    NAND_RANDOM_INPUT = 7,    // after 0x85
    NAND_RANDOM_OUTPUT = 8,   // after 0x05
};

struct nand_flash {
    std::vector<uint8_t> dirty;        // one flag per erase block: may differ from the ROM image
    uint32_t page_data_size = 0;       // data bytes per page
    uint32_t page_size = 0;            // data plus spare bytes per page
    uint32_t page_count = 0;           // 0: no chip
    uint32_t block_shift = 0;          // log2 of the pages per erase block
    std::vector<uint8_t> flash_data;   // page_count x page_size bytes, page p at p x page_size
    uint8_t state = NAND_IDLE;
    uint8_t pointer_mode = 0;          // 0 normal; 1 and 2 only on 512-byte-page chips
    uint32_t row = 0;                  // page address
    uint32_t column = 0;               // byte address within the page
    uint32_t addr_count = 0;           // address cycles since the last command
    uint8_t status = 0;                // bit 7 not write-protected, bit 6 ready, bits 0-4 pass/fail
    uint8_t cache_status = 0;          // pass/fail bits carried into the next program's status
    std::vector<uint8_t> page_buffer;  // page_size bytes: the data of a program operation
    uint8_t id[4] = {};
    uint8_t spare_mode = 0;            // 1: page reads give 0xFF
    uint32_t data_count = 0;           // data bytes written since the last program setup
    uint32_t id_length = 0;
    uint32_t column_cycles = 0;
    uint32_t row_cycles = 0;
    uint8_t auto_advance = 0;          // 1: reads move on to the next page at the page end
};

// Setup and teardown. The board recreates the chip at every reset:
// nand_destroy, `chip = nand_flash{}`, nand_set_geometry, nand_load_image,
// handing the old flash_data buffer over so that the image is copied into
// memory already in use rather than into a fresh allocation.
void nand_set_geometry(nand_flash* chip);
// Copies min(length, page_count x page_size) image bytes, the rest 0xFF,
// into flash_data (reusing its allocation when it is large enough); page
// buffer zeroed; every changed-block flag cleared.
void nand_load_image(nand_flash* chip, const uint8_t* image, size_t length);
void nand_reset(nand_flash* chip);
void nand_destroy(nand_flash* chip);

// Byte lanes and the busy line.
void nand_command(nand_flash* chip, uint8_t command);
void nand_address(nand_flash* chip, uint8_t address);
uint8_t nand_read_data(nand_flash* chip);
void nand_write_data(nand_flash* chip, uint8_t data);
bool nand_busy(const nand_flash* chip);

// Queries.
bool nand_present(const nand_flash* chip);
bool nand_write_protected(const nand_flash* chip);
// Bytes in one erase block (page_size << block_shift): 135,168.
size_t nand_block_bytes(const nand_flash* chip);

// State: registers, the page buffer and every changed erase block. Loading
// sets the flags of the blocks it reads and leaves the others alone; a short
// image or an out-of-range row or block index marks the reader failed.
void nand_save_state(const nand_flash* chip, state_buffer* buf);
void nand_load_state(nand_flash* chip, state_reader* rd);
// Reads an image as the load does, marking the reader failed where it
// would, without changing the chip.
void nand_check_state(const nand_flash* chip, state_reader* rd);
