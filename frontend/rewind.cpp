// The rewind ring (see rewind.h).
//
// With the game's rewind callbacks each snapshot is a delta against a
// baseline the game keeps, and a restore steps that baseline back by one
// capture. A capture or a restore that fails may leave the baseline out of
// step with the ring, and a later restore would then rebuild a machine
// mixed from two moments; so such a failure empties the ring and the
// game's history. The full-state snapshots used without the callbacks
// stand alone, and a failure there only skips or drops that one.
#include "frontend/rewind.h"

#include <cstdlib>
#include <cstring>

#include "core/compress.h"
#include "frontend/movies.h"
#include "frontend/state.h"
#include "frontend/video.h"

namespace {

uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void release_ring() {
    rewind_ring& r = g_fe.rewind;
    if (r.blobs) {
        for (int32_t i = 0; i < r.capacity; i++) std::free(r.blobs[i]);
    }
    std::free(r.blobs);
    std::free(r.sizes);
    const int32_t rewinding = r.rewinding;
    r = rewind_ring{};
    r.rewinding = rewinding;
}

void drop(int32_t index) {
    rewind_ring& r = g_fe.rewind;
    r.total_bytes -= r.sizes[index];
    std::free(r.blobs[index]);
    r.blobs[index] = nullptr;
    r.sizes[index] = 0;
    r.count--;
}

void drop_oldest() {
    rewind_ring& r = g_fe.rewind;
    drop(r.head);
    r.head = (r.head + 1) % r.capacity;
}

// The full state compressed: raw length, packed length, zlib stream.
void* full_state_snapshot(size_t* size) {
    const game_descriptor& d = g_fe.desc;
    if (!d.save_state) return nullptr;
    size_t raw = 0;
    void* state = d.save_state(&raw);
    if (!state) return nullptr;
    uint8_t* out = nullptr;
    size_t packed = 0;
    if (raw <= 0xFFFFFFFFull) {
        packed = orb_compress_bound(raw);
        out = static_cast<uint8_t*>(std::malloc(packed + 8));
        if (out && (!orb_compress(out + 8, &packed, state, raw, 1) || packed > 0xFFFFFFFFull)) {
            std::free(out);
            out = nullptr;
        }
    }
    std::free(state);
    if (!out) return nullptr;
    put32(out, static_cast<uint32_t>(raw));
    put32(out + 4, static_cast<uint32_t>(packed));
    // Keep only what is used: the budget counts these bytes.
    if (void* shrunk = std::realloc(out, packed + 8)) out = static_cast<uint8_t*>(shrunk);
    *size = packed + 8;
    return out;
}

bool restore_full_state(const uint8_t* blob, uint64_t size) {
    if (size < 8 || !g_fe.desc.load_state) return false;
    const uint32_t raw = get32(blob), packed = get32(blob + 4);
    if (packed > size - 8) return false;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(raw ? raw : 1));
    if (!buf) return false;
    size_t out = raw;
    char reason[128] = "";
    bool ok = orb_uncompress(buf, &out, blob + 8, packed) && out == raw &&
              g_fe.desc.load_state(buf, raw, reason, sizeof reason);
    std::free(buf);
    return ok;
}

}  // namespace

void fe_reset_rewind() {
    release_ring();
    if (g_fe.desc.rewind_reset) g_fe.desc.rewind_reset();
    if (!g_fe.settings.rewind) return;
    rewind_ring& r = g_fe.rewind;
    r.blobs = static_cast<void**>(std::calloc(FE_REWIND_CAPACITY, sizeof(void*)));
    r.sizes = static_cast<uint64_t*>(std::calloc(FE_REWIND_CAPACITY, sizeof(uint64_t)));
    if (!r.blobs || !r.sizes) {
        release_ring();
        return;
    }
    r.capacity = FE_REWIND_CAPACITY;
    r.budget = static_cast<uint64_t>(g_fe.settings.rewind_mb) * 1048576u;
}

bool fe_rewind_exists() { return g_fe.rewind.blobs != nullptr; }

void fe_apply_rewind_setting() {
    if (g_fe.running && (g_fe.settings.rewind != 0) != fe_rewind_exists()) fe_reset_rewind();
}

void fe_rewind_capture() {
    rewind_ring& r = g_fe.rewind;
    if (!r.blobs) return;
    const bool deltas = g_fe.desc.rewind_capture != nullptr;
    size_t size = 0;
    void* blob = deltas ? g_fe.desc.rewind_capture(&size) : full_state_snapshot(&size);
    if (!blob) {
        if (deltas) fe_reset_rewind();
        return;
    }
    if (r.count == r.capacity) drop_oldest();
    const int32_t index = (r.head + r.count) % r.capacity;
    r.blobs[index] = blob;
    r.sizes[index] = size;
    r.total_bytes += size;
    r.count++;
    while (r.total_bytes > r.budget && r.count > 1) drop_oldest();
}

void fe_rewind_step() {
    rewind_ring& r = g_fe.rewind;
    if (!r.blobs || r.count <= 1) return;
    // The game jumps back: a movie would no longer replay what was played.
    fe_end_movies();
    const int32_t index = (r.head + r.count - 1) % r.capacity;
    const game_descriptor& d = g_fe.desc;
    const bool deltas = d.rewind_restore != nullptr;
    bool ok = deltas ? d.rewind_restore(r.blobs[index], static_cast<size_t>(r.sizes[index]), 1)
                     : restore_full_state(static_cast<const uint8_t*>(r.blobs[index]), r.sizes[index]);
    drop(index);
    if (!ok) {
        if (deltas) fe_reset_rewind();
        return;
    }
    fe_refresh_picture();
}

void fe_set_rewinding(bool rewinding) { g_fe.rewind.rewinding = rewinding ? 1 : 0; }
bool fe_rewinding() { return g_fe.rewind.rewinding != 0; }

void fe_free_rewind() { release_ring(); }
