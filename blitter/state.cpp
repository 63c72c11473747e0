// The blitter's image in a machine state, little-endian, in this order:
// list_addr; scroll0_x, scroll0_y, scroll1_x, scroll1_y; snap_list_addr,
// snap_scroll1_x, snap_scroll1_y; clip (min_x, max_x, min_y, max_y); busy;
// delay_ns; idle_ops; fpga_edges; fpga_prev_port; fpga_result; fpga_bits.
// A full image goes on with video RAM: a 4096-byte bitmap of the tiles
// holding any non-zero pixel, the raw length (4096 per set tile), the
// packed length and a zlib stream of the set tiles in ascending index
// order, each as 32 rows of 32 little-endian pixels from the top. A
// packed length of 0 means the compression failed; such an image cannot
// be loaded.
//
// Loading reads the whole image and checks it before anything changes, so
// a damaged image leaves the blitter, video RAM included, as it was.
#include "blitter/state.h"

#include <cstring>
#include <vector>

#include "blitter/worker.h"

namespace {

constexpr uint64_t VRAM_BYTES = VRAM_PIXELS * 4;
constexpr size_t TILE_BYTES = 32 * 32 * 4;
constexpr size_t TILE_ROW_BYTES = 32 * 4;
constexpr size_t BITMAP_BYTES = BLIT_TILE_COUNT / 8;

// The tiles holding any non-zero pixel, as the saved bitmap.
void find_used_tiles(const ep1c12_blitter* b, uint8_t* bitmap) {
    std::memset(bitmap, 0, BITMAP_BYTES);
    if (!b->vram.pixels)
        return;
    for (int ty = 0; ty < BLIT_TILE_ROWS; ty++) {
        uint32_t used[BLIT_TILE_COLUMNS] = {};
        for (int r = 0; r < 32; r++) {
            const uint32_t* row = b->vram.pixels + size_t(ty * 32 + r) * VRAM_WIDTH;
            for (int tx = 0; tx < BLIT_TILE_COLUMNS; tx++) {
                uint32_t any = 0;
                for (int k = 0; k < 32; k++)
                    any |= row[tx * 32 + k];
                used[tx] |= any;
            }
        }
        for (int tx = 0; tx < BLIT_TILE_COLUMNS; tx++) {
            const int i = ty * BLIT_TILE_COLUMNS + tx;
            if (used[tx])
                bitmap[i >> 3] |= uint8_t(1u << (i & 7));
        }
    }
}

inline bool tile_set(const uint8_t* bitmap, int i) { return (bitmap[i >> 3] >> (i & 7)) & 1; }

inline uint32_t* tile_row(const ep1c12_blitter* b, int i, int r) {
    const int tx = i % BLIT_TILE_COLUMNS, ty = i / BLIT_TILE_COLUMNS;
    return b->vram.pixels + size_t(ty * 32 + r) * VRAM_WIDTH + size_t(tx) * 32;
}

}  // namespace

bool blit_save_state(ep1c12_blitter* b, state_buffer* buf, bool full, blit_compress_fn compress) {
    blit_wait_idle(b);
    state_buffer_put(buf, b->list_addr);
    state_buffer_put(buf, b->scroll0_x);
    state_buffer_put(buf, b->scroll0_y);
    state_buffer_put(buf, b->scroll1_x);
    state_buffer_put(buf, b->scroll1_y);
    state_buffer_put(buf, b->snap_list_addr);
    state_buffer_put(buf, b->snap_scroll1_x);
    state_buffer_put(buf, b->snap_scroll1_y);
    state_buffer_put(buf, b->clip.min_x);
    state_buffer_put(buf, b->clip.max_x);
    state_buffer_put(buf, b->clip.min_y);
    state_buffer_put(buf, b->clip.max_y);
    state_buffer_put(buf, b->busy);
    state_buffer_put(buf, b->delay_ns);
    state_buffer_put(buf, b->idle_ops);
    state_buffer_put(buf, b->fpga_edges);
    state_buffer_put(buf, b->fpga_prev_port);
    state_buffer_put(buf, b->fpga_result);
    std::vector<uint8_t> bits(b->fpga_bits);
    bits.resize(FPGA_BITSTREAM_BYTES, 0);
    state_buffer_append(buf, bits.data(), bits.size());
    if (!full)
        return true;

    uint8_t bitmap[BITMAP_BYTES];
    find_used_tiles(b, bitmap);
    std::vector<uint8_t> raw;
    for (int i = 0; i < BLIT_TILE_COUNT; i++) {
        if (!tile_set(bitmap, i))
            continue;
        const size_t at = raw.size();
        raw.resize(at + TILE_BYTES);
        for (int r = 0; r < 32; r++)
            std::memcpy(raw.data() + at + size_t(r) * TILE_ROW_BYTES, tile_row(b, i, r), TILE_ROW_BYTES);
    }
    std::vector<uint8_t> packed(orb_compress_bound(raw.size()));
    size_t packed_size = packed.size();
    const bool ok = compress(packed.data(), &packed_size, raw.data(), raw.size(), 1);
    if (!ok)
        packed_size = 0;
    state_buffer_append(buf, bitmap, sizeof bitmap);
    state_buffer_put(buf, uint64_t(raw.size()));
    state_buffer_put(buf, uint64_t(packed_size));
    state_buffer_append(buf, packed.data(), packed_size);
    return ok;
}

void blit_read_state(const ep1c12_blitter* b, state_reader* rd, bool full, blit_state_image* im) {
    im->full = full;
    state_reader_get(rd, &im->list_addr);
    state_reader_get(rd, &im->scroll0_x);
    state_reader_get(rd, &im->scroll0_y);
    state_reader_get(rd, &im->scroll1_x);
    state_reader_get(rd, &im->scroll1_y);
    state_reader_get(rd, &im->snap_list_addr);
    state_reader_get(rd, &im->snap_scroll1_x);
    state_reader_get(rd, &im->snap_scroll1_y);
    state_reader_get(rd, &im->clip.min_x);
    state_reader_get(rd, &im->clip.max_x);
    state_reader_get(rd, &im->clip.min_y);
    state_reader_get(rd, &im->clip.max_y);
    state_reader_get(rd, &im->busy);
    state_reader_get(rd, &im->delay_ns);
    state_reader_get(rd, &im->idle_ops);
    state_reader_get(rd, &im->fpga_edges);
    state_reader_get(rd, &im->fpga_prev_port);
    state_reader_get(rd, &im->fpga_result);
    im->bits.assign(FPGA_BITSTREAM_BYTES, 0);
    state_reader_read(rd, im->bits.data(), im->bits.size());
    // The edge count indexes the bitstream: our own saves never hold a
    // negative one.
    if (im->fpga_edges < 0)
        rd->failed = 1;
    if (!full)
        return;

    uint64_t raw_size = 0, packed_size = 0;
    state_reader_read(rd, im->bitmap, sizeof im->bitmap);
    state_reader_get(rd, &raw_size);
    state_reader_get(rd, &packed_size);
    if (rd->failed || raw_size > VRAM_BYTES || packed_size > rd->size - rd->pos || !b->vram.pixels) {
        rd->failed = 1;
        return;
    }
    uint64_t set_tiles = 0;
    for (uint8_t v : im->bitmap)
        set_tiles += uint64_t(__builtin_popcount(v));
    // The raw length is exactly the set tiles' bytes, and the stream
    // inflates to exactly that length.
    if (raw_size != set_tiles * TILE_BYTES) {
        rd->failed = 1;
        return;
    }
    im->tiles.clear();
    if (raw_size > 0) {
        im->tiles.resize(raw_size);
        size_t out = im->tiles.size();
        if (!orb_uncompress(im->tiles.data(), &out, rd->data + rd->pos, packed_size) || out != raw_size) {
            rd->failed = 1;
            return;
        }
    }
    rd->pos += packed_size;
}

void blit_apply_state(ep1c12_blitter* b, const blit_state_image& im) {
    blit_wait_idle(b);
    b->list_addr = im.list_addr;
    b->scroll0_x = im.scroll0_x;
    b->scroll0_y = im.scroll0_y;
    b->scroll1_x = im.scroll1_x;
    b->scroll1_y = im.scroll1_y;
    b->snap_list_addr = im.snap_list_addr;
    b->snap_scroll1_x = im.snap_scroll1_x;
    b->snap_scroll1_y = im.snap_scroll1_y;
    b->clip = im.clip;
    b->busy = im.busy;
    b->delay_ns = im.delay_ns;
    b->idle_ops = im.idle_ops;
    b->fpga_edges = im.fpga_edges;
    b->fpga_prev_port = im.fpga_prev_port;
    b->fpga_result = im.fpga_result;
    b->fpga_bits = im.bits;
    if (!im.full)
        return;

    // A full load rewrites all of video RAM: the set tiles from the
    // stream, every other tile zero. Row by row through video RAM, with
    // each set tile's place in the stream found first.
    std::vector<int32_t> rank(BLIT_TILE_COUNT, -1);
    int32_t next = 0;
    for (int i = 0; i < BLIT_TILE_COUNT; i++)
        if (tile_set(im.bitmap, i))
            rank[size_t(i)] = next++;
    for (int ty = 0; ty < BLIT_TILE_ROWS; ty++) {
        for (int r = 0; r < 32; r++) {
            for (int tx = 0; tx < BLIT_TILE_COLUMNS; tx++) {
                const int i = ty * BLIT_TILE_COLUMNS + tx;
                uint32_t* row = tile_row(b, i, r);
                if (rank[size_t(i)] >= 0)
                    std::memcpy(row, im.tiles.data() + size_t(rank[size_t(i)]) * TILE_BYTES + size_t(r) * TILE_ROW_BYTES,
                                TILE_ROW_BYTES);
                else
                    std::memset(row, 0, TILE_ROW_BYTES);
            }
        }
    }
}

void blit_load_state(ep1c12_blitter* b, state_reader* rd, bool full) {
    blit_wait_idle(b);
    blit_state_image im;
    blit_read_state(b, rd, full, &im);
    if (!rd->failed)
        blit_apply_state(b, im);
}
