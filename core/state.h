// State buffer and reader: every device appends its fields as raw
// little-endian values in a fixed order, and reads them back in the same
// order through a cursor that never leaves its range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct emu_time;

// A growing byte vector that a device's save appends to.
struct state_buffer {
    std::vector<uint8_t> data;
};

// A cursor over a saved byte range (not owned).
struct state_reader {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t pos = 0;
    uint8_t failed = 0;
};

// ---- writing ----
void state_buffer_append(state_buffer* buf, const void* bytes, size_t count);

// Appends one value at its natural width.
template <typename T>
inline void state_buffer_put(state_buffer* buf, const T& value) {
    state_buffer_append(buf, &value, sizeof value);
}

// ---- reading ----
state_reader state_reader_make(const void* data, uint64_t size);
// Copies `count` bytes and advances when they fit; otherwise zero-fills the
// destination, sets `failed` and leaves `pos` where it was.
void state_reader_read(state_reader* rd, void* dest, size_t count);

template <typename T>
inline void state_reader_get(state_reader* rd, T* value) {
    state_reader_read(rd, value, sizeof *value);
}

// emu_time is stored as its seconds (4 bytes) then attoseconds (8 bytes).
void state_buffer_time(state_buffer* buf, const emu_time& t);
void state_reader_time(state_reader* rd, emu_time* t);
