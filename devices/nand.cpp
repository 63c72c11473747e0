// NAND flash command state machine.
//
// A command byte selects a state; address bytes then fill the column and the
// row lowest byte first; data reads and writes act by state. Erase and
// program finish before the command returns. Programming ANDs the page
// buffer into the page, so it only clears bits; an erase sets a whole block
// back to 0xFF. The chip never marks blocks as changed itself: the board's
// command lane does that when it sees a program or erase confirmed.
#include "devices/nand.h"

#include <algorithm>
#include <cstring>

#include "core/mapped.h"
#include "core/state.h"

namespace {

// Sets byte `k` of `value` (bits 8k to 8k + 7), keeping the others.
uint32_t set_byte(uint32_t value, uint32_t k, uint8_t b) {
    // Byte indices 4 and up have no place in a 32-bit value, and shifting by 32 or more is
    // undefined, so address cycles past the fourth leave the value unchanged.
    if (k >= 4)
        return value;
    uint32_t shift = 8 * k;
    // Example: set_byte(0x12345678, 1, 0xAB) clears bits 8 to 15 to give 0x12340078, then ORs in
    // 0xAB00 to give 0x1234AB78.
    return (value & ~(0xFFu << shift)) | (static_cast<uint32_t>(b) << shift);
}

size_t page_offset(const nand_flash* chip, uint32_t row) {
    // The row is widened to size_t before multiplying, so the product is computed in size_t; row 3
    // gives 6336.
    return static_cast<size_t>(row) * chip->page_size;
}

// Fills the erase block holding `row` with 0xFF.
void erase_block(nand_flash* chip) {
    // Only the write-protect bit survives, so the pass/fail bits end up clear (a pass). Ready is
    // set again at the end, so the busy line never sees the erase.
    chip->status &= 0x80;
    if (chip->row < chip->page_count) {
        // The row is rounded down to its block's first page. Example: row 200 with block_shift 6
        // gives first 192, last 256, and bytes 405,504 up to 540,672. Both ends are clamped to
        // flash_data, and a row past the chip erases nothing.
        uint32_t first = (chip->row >> chip->block_shift) << chip->block_shift;
        uint32_t last = std::min(chip->page_count, first + (1u << chip->block_shift));
        size_t begin = page_offset(chip, first);
        size_t end = std::min(page_offset(chip, last), chip->flash_data.size());
        if (begin < end)
            std::memset(chip->flash_data.data() + begin, 0xFF, end - begin);
    }
    chip->status |= 0x40;
}

// ANDs the page buffer into page `row`.
void program_page(nand_flash* chip, uint8_t command) {
    // Saved because cache_status is overwritten at the end, after its pass/fail bits have gone
    // into this program's status.
    uint8_t old_cache = chip->cache_status;
    chip->status = static_cast<uint8_t>((chip->status & 0x80) | chip->cache_status);
    size_t base = page_offset(chip, chip->row);
    // A row past the chip, a page reaching beyond flash_data or a short page buffer programs
    // nothing, but the status still ends ready.
    if (chip->row < chip->page_count && base + chip->page_size <= chip->flash_data.size() &&
        chip->page_buffer.size() >= chip->page_size) {
        uint8_t* page = chip->flash_data.data() + base;
        // AND only clears bits: a page byte 0xF0 programmed with 0x3C becomes 0x30. Bytes never
        // written stay 0xFF from command 0x80's fill, so they leave the page unchanged.
        for (uint32_t i = 0; i < chip->page_size; i++)
            page[i] &= chip->page_buffer[i];
    }
    chip->status |= 0x40;
    // Cache program (0x15) carries the old low five pass/fail bits on to the next program; a plain
    // program (0x10) clears them.
    chip->cache_status = command == 0x15 ? static_cast<uint8_t>(old_cache & 0x1F) : 0;
}

// Returns void, so `return refuse(chip)` both drops to idle and leaves the calling lane function.
void refuse(nand_flash* chip) { chip->state = NAND_IDLE; }

}  // namespace

// ---- setup ----

void nand_set_geometry(nand_flash* chip) {
    // The page has 2048 data bytes plus 64 spare bytes, 2112 in all.
    chip->page_data_size = 2048;
    chip->page_size = 2112;
    chip->page_count = 65536;
    // This gives 64 pages per block, so the chip has 1024 erase blocks.
    chip->block_shift = 6;
    chip->id[0] = 0xEC;  // maker
    chip->id[1] = 0xF1;  // device
    chip->id[2] = 0x00;
    chip->id[3] = 0x15;
    chip->id_length = 4;
    // Two column cycles and two row cycles make four address bytes. The 16-bit row reaches all
    // 65536 pages.
    chip->column_cycles = 2;
    chip->row_cycles = 2;
    // With auto-advance off, reads past the page end keep raising the column and return 0xFF
    // rather than moving to the next page.
    chip->auto_advance = 0;
}

void nand_load_image(nand_flash* chip, const uint8_t* image, size_t length) {
    // 65536 × 2112 = 138,412,032 bytes.
    size_t total = static_cast<size_t>(chip->page_count) * chip->page_size;
    // A null image copies nothing, so the whole chip reads 0xFF. A longer image is cut off at the
    // chip's size.
    size_t copied = image ? std::min(length, total) : 0;
    // clear keeps the capacity, so the reserve below runs only when the buffer handed over is too
    // small.
    chip->flash_data.clear();
    if (chip->flash_data.capacity() < total) {
        chip->flash_data.reserve(total);
        orb_advise_huge(chip->flash_data.data(), total);
    }
    if (copied)
        chip->flash_data.insert(chip->flash_data.end(), image, image + copied);
    // Pads everything after the copied bytes with erased 0xFF.
    chip->flash_data.resize(total, 0xFF);
    chip->page_buffer.assign(chip->page_size, 0);
    // One flag per erase block: 65536 >> 6 = 1024 flags.
    chip->dirty.assign(chip->page_count >> chip->block_shift, 0);
}

// Neither flash contents nor changed-block flags are touched; only the command registers and the
// page buffer return to power-on values.
void nand_reset(nand_flash* chip) {
    chip->state = NAND_IDLE;
    chip->pointer_mode = 0;
    chip->row = 0;
    chip->column = 0;
    chip->spare_mode = 0;
    // 0xC0 means not write-protected and ready.
    chip->status = 0xC0;
    chip->cache_status = 0;
    std::fill(chip->page_buffer.begin(), chip->page_buffer.end(), 0);
}

void nand_destroy(nand_flash* chip) {
    // Swapping with an empty vector frees the allocation, which clear alone would keep.
    std::vector<uint8_t>().swap(chip->flash_data);
    std::vector<uint8_t>().swap(chip->page_buffer);
    std::vector<uint8_t>().swap(chip->dirty);
}

// ---- byte lanes ----

void nand_command(nand_flash* chip, uint8_t command) {
    // page_count 0 means no chip, so every lane ignores its input.
    if (chip->page_count == 0)
        return;
    switch (command) {
    case 0x00:
        chip->state = NAND_READ;
        chip->pointer_mode = 0;
        chip->addr_count = 0;
        break;
    case 0x01:
        // Command 0x01 is accepted only on 512-byte-page chips; with this geometry it is refused.
        if (chip->page_data_size != 512)
            return refuse(chip);
        chip->state = NAND_READ;
        chip->pointer_mode = 1;
        chip->addr_count = 0;
        break;
    case 0x50:
        if (chip->page_data_size > 512)
            return refuse(chip);
        chip->state = NAND_READ;
        chip->pointer_mode = 2;
        chip->addr_count = 0;
        break;
    case 0x30:
        // One-column-cycle chips confirm unconditionally. Others keep NAND_READ only if all
        // address cycles came (2 + 2 = 4 here); with three, the chip drops to idle. Reads come
        // straight from flash_data, so no page is loaded.
        if (chip->column_cycles == 1)
            chip->state = NAND_READ_CONFIRMED;
        else if (!(chip->state == NAND_READ && chip->addr_count >= chip->column_cycles + chip->row_cycles))
            refuse(chip);
        break;
    case 0x05:
        if (chip->state != NAND_READ && chip->state != NAND_RANDOM_OUTPUT)
            return refuse(chip);
        // Only the column changes after 0x05, so reads go on in the same page from the new column.
        chip->state = NAND_RANDOM_OUTPUT;
        chip->addr_count = 0;
        break;
    case 0xE0:
        // A correct confirm leaves the state unchanged, so the next reads use the new column.
        if (chip->state != NAND_RANDOM_OUTPUT)
            refuse(chip);
        break;
    case 0x60:
        chip->state = NAND_ERASE;
        // The row is zeroed because erase address cycles only replace the bytes they name.
        chip->row = 0;
        chip->addr_count = 0;
        break;
    case 0xD0:
        if (chip->state != NAND_ERASE)
            return refuse(chip);
        erase_block(chip);
        chip->state = NAND_IDLE;
        // Pointer mode 1 applies to one operation only, so an erase clears it.
        if (chip->pointer_mode == 1)
            chip->pointer_mode = 0;
        break;
    case 0x70:
        // addr_count, row and column are kept, so a status poll doesn't lose the read or program
        // address.
        chip->state = NAND_STATUS_READ;
        break;
    case 0x80:
        chip->state = NAND_PROGRAM;
        chip->addr_count = 0;
        chip->data_count = 0;
        // Filling with 0xFF makes unwritten bytes no-ops under the AND in program_page.
        std::fill(chip->page_buffer.begin(), chip->page_buffer.end(), 0xFF);
        break;
    case 0x85:
        // Random data input moves the column and keeps the page buffer filled so far.
        if (chip->state != NAND_PROGRAM && chip->state != NAND_RANDOM_INPUT)
            return refuse(chip);
        chip->state = NAND_RANDOM_INPUT;
        chip->addr_count = 0;
        chip->data_count = 0;
        break;
    case 0x10:
    case 0x15:
        if (chip->state != NAND_PROGRAM && chip->state != NAND_RANDOM_INPUT)
            return refuse(chip);
        program_page(chip, command);
        chip->state = NAND_IDLE;
        break;
    case 0x65:
        // Spare mode is entered only from a confirmed read, a state only one-column-cycle chips
        // reach.
        if (chip->state != NAND_READ_CONFIRMED)
            return refuse(chip);
        chip->spare_mode = 1;
        break;
    case 0x90:
        // The single address byte that follows picks the first ID byte to read.
        chip->state = NAND_ID_READ;
        chip->addr_count = 0;
        break;
    case 0xFF:
        chip->state = NAND_IDLE;
        chip->pointer_mode = 0;
        // Keeps write-protect, sets ready and clears pass/fail. Unlike nand_reset, it keeps row,
        // column and the page buffer.
        chip->status = static_cast<uint8_t>((chip->status & 0x80) | 0x40);
        chip->cache_status = 0;
        chip->spare_mode = 0;
        break;
    default:
        refuse(chip);
        break;
    }
}

void nand_address(nand_flash* chip, uint8_t b) {
    if (chip->page_count == 0)
        return;
    // Number of address cycles since the last command, used to pick which byte of column or row
    // this byte fills.
    uint32_t n = chip->addr_count;
    switch (chip->state) {
    case NAND_READ:
    case NAND_PROGRAM:
        // The first cycle zeroes the row so upper bytes from an earlier address can't remain.
        if (n == 0)
            chip->row = 0;
        if (chip->column_cycles == 1) {
            if (n == 0) {
                if (chip->pointer_mode == 0) {
                    chip->column = b;
                } else if (chip->pointer_mode == 1) {
                    // Pointer mode 1 selects the page's second half and lasts for one address
                    // only.
                    chip->column = b + 256u;
                    chip->pointer_mode = 0;
                } else {
                    // Pointer mode 2 addresses the spare area: on a 512-byte page, b = 0x07 gives
                    // column 519, or 263 in spare mode.
                    chip->column = (chip->spare_mode ? 256u : chip->page_data_size) + (b & 0xFu);
                }
            } else if (n < 1 + chip->row_cycles) {
                chip->row = set_byte(chip->row, n - 1, b);
            }
        } else if (n < chip->column_cycles) {
            // Example: bytes 0x10, 0x02, 0x34, 0x12 give column 0x0210 (528) and row 0x1234
            // (4660). Further bytes are counted but ignored.
            chip->column = set_byte(chip->column, n, b);
        } else if (n < chip->column_cycles + chip->row_cycles) {
            chip->row = set_byte(chip->row, n - chip->column_cycles, b);
        }
        break;
    case NAND_ERASE:
        // Erase takes only row bytes: 0x40, 0x00 gives row 64, the first page of block 1.
        if (n < chip->row_cycles)
            chip->row = set_byte(chip->row, n, b);
        break;
    case NAND_ID_READ:
        if (n == 0)
            chip->column = b;
        break;
    case NAND_RANDOM_INPUT:
    case NAND_RANDOM_OUTPUT:
        // Only the column changes; the row from the original command stays.
        if (n < chip->column_cycles)
            chip->column = set_byte(chip->column, n, b);
        break;
    default:
        return;  // idle, status read and confirmed read ignore address bytes
    }
    // Counted only in states that accept address bytes.
    chip->addr_count++;
}

uint8_t nand_read_data(nand_flash* chip) {
    if (chip->page_count == 0)
        return 0;
    switch (chip->state) {
    case NAND_READ:
    case NAND_RANDOM_OUTPUT: {
        uint8_t value = 0xFF;
        // In spare mode, or with the column or row outside the page or chip, a read returns 0xFF,
        // yet the column still advances.
        if (!chip->spare_mode && chip->column < chip->page_size && chip->row < chip->page_count) {
            size_t at = page_offset(chip, chip->row) + chip->column;
            if (at < chip->flash_data.size())
                value = chip->flash_data[at];
        }
        chip->column++;
        if (chip->column == chip->page_size && chip->auto_advance) {
            // At the page end the column restarts at 0, or at the spare area in pointer mode 2.
            // The row moves on, and after the last page it wraps to 0.
            chip->column = chip->pointer_mode == 2 ? chip->page_data_size : 0;
            chip->row = chip->row + 1 < chip->page_count ? chip->row + 1 : 0;
        }
        return value;
    }
    case NAND_STATUS_READ:
        // Only write-protect, ready and bit 0 of pass/fail are visible; bits 1 to 4 read as 0.
        return chip->status & 0xC1;
    case NAND_ID_READ: {
        uint8_t value = 0;
        // Past id_length, or past the array, ID reads give 0: column 4 here returns 0.
        if (chip->column < chip->id_length && chip->column < sizeof chip->id)
            value = chip->id[chip->column];
        chip->column++;
        return value;
    }
    default:
        return 0;
    }
}

void nand_write_data(nand_flash* chip, uint8_t b) {
    if (chip->page_count == 0)
        return;
    if (chip->state != NAND_PROGRAM && chip->state != NAND_RANDOM_INPUT)
        return;
    // data_count is reset by 0x80 and 0x85, so each burst stores at most page_size bytes. Later
    // bytes still move the column without writing.
    uint32_t before = chip->data_count++;
    if (before < chip->page_size && chip->column < chip->page_size && chip->column < chip->page_buffer.size())
        chip->page_buffer[chip->column] = b;
    chip->column++;
    // The column wraps at the page end, to 0 or to the spare area in pointer mode 2.
    if (chip->column == chip->page_size)
        chip->column = chip->pointer_mode == 2 ? chip->page_data_size : 0;
}

// A fresh record has status 0 and reads busy until nand_reset, an erase, a program or command 0xFF
// sets bit 6.
bool nand_busy(const nand_flash* chip) { return (chip->status & 0x40) == 0; }

// ---- queries ----

bool nand_present(const nand_flash* chip) { return chip->page_count != 0; }

// Bit 7 set means writable, so a clear bit reports write-protected.
bool nand_write_protected(const nand_flash* chip) { return (chip->status & 0x80) == 0; }

size_t nand_block_bytes(const nand_flash* chip) {
    return static_cast<size_t>(chip->page_size) << chip->block_shift;
}

// ---- state ----

void nand_save_state(const nand_flash* chip, state_buffer* buf) {
    // Field order and sizes must match read_image exactly.
    state_buffer_put(buf, chip->state);
    state_buffer_put(buf, chip->pointer_mode);
    state_buffer_put(buf, chip->row);
    state_buffer_put(buf, chip->column);
    state_buffer_put(buf, chip->addr_count);
    state_buffer_put(buf, chip->data_count);
    state_buffer_put(buf, chip->status);
    state_buffer_put(buf, chip->cache_status);
    state_buffer_put(buf, chip->spare_mode);
    // The buffer is always written as exactly page_size bytes, zero-padded, since the reader takes
    // a fixed length.
    size_t have = std::min<size_t>(chip->page_buffer.size(), chip->page_size);
    state_buffer_append(buf, chip->page_buffer.data(), have);
    if (have < chip->page_size) {
        std::vector<uint8_t> pad(chip->page_size - have, 0);
        state_buffer_append(buf, pad.data(), pad.size());
    }

    // The count comes first, then an index and block_bytes of data for each flagged block in
    // ascending order. Unflagged blocks are not saved.
    uint32_t n = 0;
    for (uint8_t flag : chip->dirty)
        n += flag ? 1 : 0;
    state_buffer_put(buf, n);
    size_t block_bytes = nand_block_bytes(chip);
    for (uint32_t b = 0; b < chip->dirty.size(); b++) {
        if (!chip->dirty[b])
            continue;
        state_buffer_put(buf, b);
        // b is widened to size_t by the multiply; block 1023 starts at 138,276,864.
        state_buffer_append(buf, chip->flash_data.data() + b * block_bytes, block_bytes);
    }
}

namespace {

// Reads an image of `chip`: the registers and the page buffer into `into`
// (the chip itself, or a scratch record), then each saved block's index,
// checked against the chip, after which `block` takes the block's bytes
// from the reader. A short image, a row or block index outside the chip,
// or a block named twice marks the reader failed: an image names each
// changed block once, as the NVRAM file's record does, whose reader stops
// at a repeat too (board_apply_nand_changes).
template <typename Block>
void read_image(const nand_flash* chip, nand_flash* into, state_reader* rd, Block block) {
    state_reader_get(rd, &into->state);
    state_reader_get(rd, &into->pointer_mode);
    state_reader_get(rd, &into->row);
    state_reader_get(rd, &into->column);
    state_reader_get(rd, &into->addr_count);
    state_reader_get(rd, &into->data_count);
    state_reader_get(rd, &into->status);
    state_reader_get(rd, &into->cache_status);
    state_reader_get(rd, &into->spare_mode);
    // Sized from chip, not into, since a scratch record starts with an empty buffer.
    into->page_buffer.resize(chip->page_size);
    state_reader_read(rd, into->page_buffer.data(), chip->page_size);
    // Address cycles can't produce a row outside the chip, so a state that
    // holds one is refused. (Program and erase skip such a row as well.)
    if (chip->page_count != 0 && into->row >= chip->page_count)
        rd->failed = 1;

    uint32_t n = 0;
    state_reader_get(rd, &n);
    // Checked after the count so that no block is read from an image already short or refused.
    if (rd->failed)
        return;
    size_t block_bytes = nand_block_bytes(chip);
    // Marks indices already read, so a repeated block fails the image.
    std::vector<uint8_t> named(chip->dirty.size(), 0);
    for (uint32_t i = 0; i < n && !rd->failed; i++) {
        uint32_t index = 0;
        state_reader_get(rd, &index);
        if (rd->failed)
            break;
        // An index must name an existing flag, its block must lie inside flash_data, and it must
        // not repeat. With 1024 blocks, index 1024 fails.
        if (index >= chip->dirty.size() || (index + 1) * block_bytes > chip->flash_data.size() || named[index]) {
            rd->failed = 1;
            break;
        }
        named[index] = 1;
        block(index, block_bytes);
    }
}

}  // namespace

void nand_load_state(nand_flash* chip, state_reader* rd) {
    // Reads straight into the chip. Each block read overwrites its bytes and sets its flag; other
    // flags stay as they were.
    read_image(chip, chip, rd, [chip, rd](uint32_t index, size_t block_bytes) {
        state_reader_read(rd, chip->flash_data.data() + index * block_bytes, block_bytes);
        chip->dirty[index] = 1;
    });
}

void nand_check_state(const nand_flash* chip, state_reader* rd) {
    // A default record takes the registers, so the chip's own registers stay unchanged; geometry
    // checks still use chip.
    nand_flash registers;
    read_image(chip, &registers, rd, [rd](uint32_t, size_t block_bytes) {
        // Skips the block's bytes without copying. Fewer than block_bytes left means a short
        // image.
        if (rd->size - rd->pos < block_bytes)
            rd->failed = 1;
        else
            rd->pos += block_bytes;
    });
}
