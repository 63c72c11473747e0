/*
 * Serializes state as raw bytes: writers append to a growing vector, and a reader cursor copies
 * the bytes back in write order, turning any over-long read into zeros and a failed flag that
 * nothing here clears.
 */
#include "core/state.h"

#include <cstring>

#include "core/emu_time.h"

void state_buffer_append(state_buffer* buf, const void* bytes, size_t count) {
    if (count == 0)
        return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    buf->data.insert(buf->data.end(), p, p + count);
}

state_reader state_reader_make(const void* data, uint64_t size) {
    state_reader rd;
    rd.data = static_cast<const uint8_t*>(data);
    // With null data the size becomes 0, so every later read of a nonzero count fails and
    // zero-fills its destination.
    rd.size = data ? size : 0;
    return rd;
}

void state_reader_read(state_reader* rd, void* dest, size_t count) {
    if (count == 0)
        return;
    // pos never exceeds size, so size - pos cannot wrap.
    if (rd->pos <= rd->size && rd->size - rd->pos >= count) {
        std::memcpy(dest, rd->data + rd->pos, count);
        rd->pos += count;
        return;
    }
    std::memset(dest, 0, count);
    rd->failed = 1;
}

void state_buffer_time(state_buffer* buf, const emu_time& t) {
    state_buffer_put(buf, t.seconds);
    state_buffer_put(buf, t.attoseconds);
}

void state_reader_time(state_reader* rd, emu_time* t) {
    state_reader_get(rd, &t->seconds);
    state_reader_get(rd, &t->attoseconds);
}
