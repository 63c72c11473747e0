// The readers of save-state containers and input movies (see state_file.h).
//
// Every file read is outside input, even one this program wrote: the
// container's checks run in a fixed order (size, magic, checksum, version,
// game id, ROM revision, then every length before it is used), and lengths
// are summed in 64 bits so that no file can make them wrap.
#include "frontend/state_file.h"

#include <cstdio>
#include <cstring>

#include "core/compress.h"

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void fail(char* reason, size_t size, const char* text) { std::snprintf(reason, size, "%s", text); }

// The length of a stored id: up to its first NUL, and never more than the
// field's size less one (a field holds at most that many characters).
size_t id_length(const uint8_t* p, size_t size) {
    size_t n = 0;
    while (n + 1 < size && p[n]) n++;
    return n;
}

bool id_equals(const uint8_t* p, size_t size, const char* id) {
    const size_t n = id_length(p, size);
    const size_t m = id ? std::strlen(id) : 0;
    return n == m && std::memcmp(p, id ? id : "", n) == 0;
}

// A stored id as text fit for a message: anything but printable ASCII
// shows as "?".
void id_text(const uint8_t* p, size_t size, char* out, size_t out_size) {
    const size_t n = id_length(p, size);
    size_t k = 0;
    for (size_t i = 0; i < n && k + 1 < out_size; i++)
        out[k++] = (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '?';
    if (out_size) out[k] = '\0';
}

const size_t kMinV1 = 88, kMinV2 = 104, kHeaderV2 = 96, kMaxSide = 1024;

}  // namespace

const uint8_t* fe_read_state_container(const uint8_t* data, size_t size, const game_descriptor* desc,
                                       const app_info* app, state_header* header, size_t* payload_size, char* reason,
                                       size_t reason_size) {
    if (header) *header = state_header{};
    // 1-3. Size, magic, checksum.
    if (!data || size < kMinV1) {
        fail(reason, reason_size, "file is truncated");
        return nullptr;
    }
    if (std::memcmp(data, "FESTATE1", 8) != 0) {
        fail(reason, reason_size, "not a save state");
        return nullptr;
    }
    if (get32(data + size - 4) != orb_crc32(0, data, size - 4)) {
        fail(reason, reason_size, "file is damaged (checksum mismatch)");
        return nullptr;
    }
    // 4-5. The version and its smallest size.
    const uint32_t version = get32(data + 8);
    if (version != 1 && version != 2) {
        std::snprintf(reason, reason_size, "unsupported container version %u", version);
        return nullptr;
    }
    const size_t id_size = version == 1 ? 16 : 32;
    const size_t shift = version == 1 ? 16 : 0;  // version 1's later fields lie 16 bytes earlier
    if (size < (version == 1 ? kMinV1 : kMinV2)) {
        fail(reason, reason_size, "file is truncated");
        return nullptr;
    }
    // 6. The game id; another version of the app is named by its display name.
    const uint8_t* id = data + 12;
    if (!id_equals(id, id_size, desc->id)) {
        const char* name = nullptr;
        for (int32_t v = 0; app && v < app->descriptor_count; v++)
            if (id_equals(id, id_size, app->descriptors[v].id)) name = app->descriptors[v].name;
        char stored[40];
        id_text(id, id_size, stored, sizeof stored);
        std::snprintf(reason, reason_size, "state belongs to another game or version (%s)", name ? name : stored);
        return nullptr;
    }
    // 7. The ROM revision.
    if (desc->rom_fingerprint && get32(data + 76 - shift) != desc->rom_fingerprint()) {
        fail(reason, reason_size, "state was made with a different ROM revision");
        return nullptr;
    }
    // 8. The thumbnail and the payload length fit before the checksum.
    const uint32_t w = get16(data + 92 - shift), h = get16(data + 94 - shift);
    const uint64_t thumb_at = kHeaderV2 - shift;
    const uint64_t thumb_end = thumb_at + 2ull * w * h;
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || thumb_end + 4 > size - 4) {
        fail(reason, reason_size, "file is damaged (thumbnail)");
        return nullptr;
    }
    // 9. The header as a slot shows it.
    if (header) {
        header->filled = 1;
        header->version = version;
        header->saved_at = static_cast<int64_t>(static_cast<uint64_t>(get32(data + 80 - shift)) |
                                                static_cast<uint64_t>(get32(data + 84 - shift)) << 32);
        header->frames = get32(data + 88 - shift);
        header->thumb_width = w;
        header->thumb_height = h;
        header->thumbnail = data + thumb_at;
    }
    // 10. The payload fills the rest exactly.
    const uint64_t n = get32(data + thumb_end);
    if (thumb_end + 4 + n + 4 != size) {
        fail(reason, reason_size, "file is damaged (size mismatch)");
        return nullptr;
    }
    *payload_size = static_cast<size_t>(n);
    return data + thumb_end + 4;
}

int fe_read_movie_head(const uint8_t* data, size_t size, size_t* container_size) {
    if (!data || size <= 11 || std::memcmp(data, "FEMOVIE1", 8) != 0) return FE_MOVIE_NOT_VALID;
    const uint64_t n = get32(data + 8);
    if (static_cast<uint64_t>(size) < n + 12) return FE_MOVIE_TRUNCATED;
    *container_size = static_cast<size_t>(n);
    return FE_MOVIE_OK;
}

bool fe_movie_take_word(const uint8_t* data, size_t size, size_t* offset, uint32_t* word) {
    if (!data || *offset > size || size - *offset < 4) return false;
    *word = get32(data + *offset);
    *offset += 4;
    return true;
}
