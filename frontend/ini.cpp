// The settings store and the settings.ini text format.
#include "frontend/ini.h"

#include "frontend/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Copies at most size - 1 bytes of [text, text + len), stopping at a NUL.
void copy_span(char* out, size_t size, const char* text, size_t len) {
    // Stops at `len` bytes, at a NUL, or at size - 1 bytes, whichever comes first, so SIZE_MAX as
    // `len` copies a whole string cut to the buffer. `size` must be at least 1, since out[n] is
    // always written.
    size_t n = 0;
    while (n < len && n + 1 < size && text[n] != '\0') n++;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// fe_ini_set refuses text with either break, because a break would split the saved "key = value"
// line into two.
bool has_line_break(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// Space plus the control characters 9 to 13 (tab, line feed, vertical tab, form feed, carriage
// return); is_blank only takes space and tab.
bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Open addressing with linear probing over entry numbers; the table is kept
// at most half full, so a lookup costs a hash and a few comparisons
// however many entries the store holds.
struct ini_index {
    int32_t* slots;   // entry number + 1; 0 is an empty slot
    uint32_t size;    // a power of two
    int32_t covered;  // entries [0, covered) are in the table
};

namespace {

uint32_t hash_of(const char* section, const char* key) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (const char* p = section; *p; p++) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    h *= 16777619u;  // the section's end, so "a"+"bc" and "ab"+"c" differ
    for (const char* p = key; *p; p++) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    return h;
}

void index_insert(ini_index* ix, const ini_store* store, int32_t i) {
    const ini_entry& e = store->entries[i];
    // `size` is a power of two, so masking with size - 1 keeps the hash within the table. Because
    // index_sync keeps the table at most half full, the probe always reaches an empty slot.
    uint32_t at = hash_of(e.section, e.key) & (ix->size - 1);
    while (ix->slots[at]) at = (at + 1) & (ix->size - 1);
    ix->slots[at] = i + 1;
}

// Brings the index up to the store's entries, growing its table to at
// least twice their number. False when it cannot (no memory): the caller
// then searches the entries one by one.
bool index_sync(const ini_store* store) {
    ini_index* ix = store->index;
    if (!ix) return false;
    // Slots numbered past `count` would point at missing entries, so they are all cleared and
    // every entry is inserted again below.
    if (ix->covered > store->count) {  // the store was emptied
        if (ix->slots) std::memset(ix->slots, 0, ix->size * sizeof *ix->slots);
        ix->covered = 0;
    }
    // Uses 64 bits so a doubled count cannot overflow. For example, 65 entries in 128 slots give
    // 130 > 128, so the table doubles to 256, and all 65 entries are inserted again from covered =
    // 0.
    if (!ix->size || static_cast<uint64_t>(store->count) * 2 > ix->size) {
        uint32_t size = ix->size ? ix->size : 128;
        while (static_cast<uint64_t>(store->count) * 2 > size) size *= 2;
        int32_t* slots = static_cast<int32_t*>(std::calloc(size, sizeof *slots));
        // The old table stays as it was, and find then falls back to the linear scan.
        if (!slots) return false;
        std::free(ix->slots);
        ix->slots = slots;
        ix->size = size;
        ix->covered = 0;
    }
    for (; ix->covered < store->count; ix->covered++) index_insert(ix, store, ix->covered);
    return true;
}

ini_entry* find(const ini_store* store, const char* section, const char* key) {
    if (index_sync(store)) {
        const ini_index* ix = store->index;
        // Different section and key pairs can share a slot, so a hit needs both strings equal.
        for (uint32_t at = hash_of(section, key) & (ix->size - 1); ix->slots[at]; at = (at + 1) & (ix->size - 1)) {
            ini_entry* e = &store->entries[ix->slots[at] - 1];
            if (std::strcmp(e->key, key) == 0 && std::strcmp(e->section, section) == 0) return e;
        }
        return nullptr;
    }
    // The fallback when the store has no index yet or the index could not grow; it finds the same
    // entry at a cost that grows with `count`.
    for (int32_t i = 0; i < store->count; i++) {
        ini_entry* e = &store->entries[i];
        if (std::strcmp(e->section, section) == 0 && std::strcmp(e->key, key) == 0) return e;
    }
    return nullptr;
}

// One "key = value" line, already stripped at both ends, with its "=" at
// `eq`. `room` is how many more new entries the file may add; false when
// the line would have added one past it (it is then ignored).
bool parse_entry(ini_store* store, const char* section, const char* line, size_t len, size_t eq, int32_t room) {
    char key[FE_INI_KEY_MAX];
    copy_span(key, sizeof key, line, eq);  // cut to 63 first, then stripped
    size_t klen = std::strlen(key);
    while (klen > 0 && is_white(key[klen - 1])) key[--klen] = '\0';
    const char* value = line + eq + 1;
    size_t vlen = len - eq - 1;
    // Only spaces and tabs are skipped after "=". For example, "scale =  3 " gives the key "scale"
    // and the value "3".
    while (vlen > 0 && is_blank(*value)) {
        value++;
        vlen--;
    }
    while (vlen > 0 && is_white(value[vlen - 1])) vlen--;
    // Setting a key that already exists adds no entry, so it is accepted even with no room left;
    // only new entries count against the limit.
    if (room <= 0 && !find(store, section, key)) return false;
    char text[FE_INI_VALUE_MAX];
    copy_span(text, sizeof text, value, vlen);
    fe_ini_set(store, section, key, text);
    return true;
}

}  // namespace

int32_t fe_ini_parse(ini_store* store, const char* text, size_t length) {
    char section[FE_INI_SECTION_MAX] = "";
    // Entries added by this parse are store->count - first, so FE_INI_FILE_MAX_ENTRIES limits each
    // parsed text, not the whole store.
    const int32_t first = store->count;
    int32_t ignored = 0;
    size_t pos = 0;
    while (pos < length) {
        const char* nl = static_cast<const char*>(std::memchr(text + pos, '\n', length - pos));
        size_t end = nl ? static_cast<size_t>(nl - text) : length;
        const char* line = text + pos;
        size_t len = end - pos;
        // For a last line with no newline, end = length, so pos = length + 1 ends the loop.
        pos = end + 1;
        while (len > 0 && is_blank(*line)) {
            line++;
            len--;
        }
        while (len > 0 && (is_blank(line[len - 1]) || line[len - 1] == '\r' || line[len - 1] == '\n')) len--;
        if (len == 0 || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // A header without ']' is skipped and the previous section stays in force. "[video]x"
            // selects "video", with the name not stripped.
            const char* close = static_cast<const char*>(std::memchr(line, ']', len));
            if (close) copy_span(section, sizeof section, line + 1, static_cast<size_t>(close - line - 1));
            continue;
        }
        // A line without "=" is skipped without being counted; only entries refused for lack of
        // room add to `ignored`.
        const char* eq = static_cast<const char*>(std::memchr(line, '=', len));
        if (eq && !parse_entry(store, section, line, len, static_cast<size_t>(eq - line),
                               FE_INI_FILE_MAX_ENTRIES - (store->count - first)))
            ignored++;
    }
    return ignored;
}

bool fe_ini_load(ini_store* store, const char* path, int32_t* ignored, int* read_result, int* read_error,
                 mode_t* read_type) {
    size_t length = 0;
    // On failure the store is untouched, and the read out-parameters say why.
    uint8_t* text = fe_read_file(path, FE_INI_FILE_MAX_BYTES, &length, read_result, read_error, read_type);
    if (!text) return false;
    int32_t n = fe_ini_parse(store, reinterpret_cast<const char*>(text), length);
    // The parsed entries are added to whatever the store holds or replace its values. The raw text
    // is kept as the file's known content so that fe_ini_save can skip writing an unchanged file.
    std::free(store->file_text);
    store->file_text = reinterpret_cast<char*>(text);
    store->file_length = length;
    if (ignored) *ignored = n;
    return true;
}

const char* fe_ini_get(const ini_store* store, const char* section, const char* key) {
    const ini_entry* e = find(store, section, key);
    return e ? e->value : nullptr;
}

int32_t fe_ini_get_int(const ini_store* store, const char* section, const char* key, int32_t def) {
    const char* value = fe_ini_get(store, section, key);
    if (!value || !*value) return def;
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts hex and octal prefixes, so "0x10" gives 16 and "010" gives 8. Trailing text
    // is ignored, so "12px" gives 12.
    long long v = std::strtoll(value, &end, 0);
    if (end == value) return def;
    // Out-of-range text saturates rather than wrapping to an arbitrary value.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool fe_ini_set(ini_store* store, const char* section, const char* key, const char* value) {
    if (has_line_break(section) || has_line_break(key) || has_line_break(value)) return false;
    char s[FE_INI_SECTION_MAX], k[FE_INI_KEY_MAX];
    // Both names are cut to the entry field sizes before the lookup, so an overlong name matches
    // the cut name stored earlier.
    copy_span(s, sizeof s, section, SIZE_MAX);
    copy_span(k, sizeof k, key, SIZE_MAX);
    // The index is made on the first set. If calloc fails, find keeps using the linear scan.
    if (!store->index) store->index = static_cast<ini_index*>(std::calloc(1, sizeof(ini_index)));
    ini_entry* e = find(store, s, k);
    if (!e) {
        if (store->count == store->capacity) {
            // Doubling a capacity above INT32_MAX / 2 would overflow int32_t, so the set fails
            // instead.
            if (store->capacity > INT32_MAX / 2) return false;
            int32_t room = store->capacity ? store->capacity * 2 : 64;
            void* grown = std::realloc(store->entries, static_cast<size_t>(room) * sizeof(ini_entry));
            if (!grown) return false;
            store->entries = static_cast<ini_entry*>(grown);
            store->capacity = room;
        }
        // New entries are appended, so the store keeps first-set order, which fe_ini_format
        // follows.
        e = &store->entries[store->count++];
        std::memcpy(e->section, s, sizeof s);
        std::memcpy(e->key, k, sizeof k);
    }
    copy_span(e->value, sizeof e->value, value, SIZE_MAX);
    return true;
}

bool fe_ini_set_int(ini_store* store, const char* section, const char* key, int32_t value) {
    char text[16];
    // The longest int32_t text, "-2147483648", is 11 characters and fits the 16-byte buffer.
    std::snprintf(text, sizeof text, "%d", value);
    return fe_ini_set(store, section, key, text);
}

std::string fe_ini_format(const ini_store* store) {
    std::string out = "# Settings written by the frontend. Safe to edit while the game is closed.\n";
    for (int32_t i = 0; i < store->count; i++) {
        const char* section = store->entries[i].section;
        bool seen = false;
        // Each section is written once, where its first entry stands, with all of its entries
        // gathered under it. For example, entries a.x, b.y, a.z give [a] x, z and then [b] y. The
        // cost grows with the square of the entry count.
        for (int32_t j = 0; j < i && !seen; j++) seen = std::strcmp(store->entries[j].section, section) == 0;
        if (seen) continue;
        out += "\n[";
        out += section;
        out += "]\n";
        for (int32_t j = i; j < store->count; j++) {
            const ini_entry& e = store->entries[j];
            if (std::strcmp(e.section, section) != 0) continue;
            out += e.key;
            out += " = ";
            out += e.value;
            out += '\n';
        }
    }
    return out;
}

bool fe_ini_save(ini_store* store, const char* path, char* reason, size_t reason_size) {
    std::string text;
    try {
        text = fe_ini_format(store);
    } catch (const std::bad_alloc&) {
        std::snprintf(reason, reason_size, "%s", std::strerror(ENOMEM));
        return false;
    }
    // When the text equals the last text loaded or saved, byte for byte, nothing is written and
    // the save succeeds.
    const bool known = store->file_text && store->file_length == text.size();
    if (known && std::memcmp(store->file_text, text.data(), text.size()) == 0) return true;
    if (!fe_save_file(path, text.data(), text.size(), reason, reason_size)) return false;
    // Not knowing the text (no memory for its copy) only costs a write.
    std::free(store->file_text);
    // One more byte holds the string's NUL, which the copy below includes.
    store->file_text = static_cast<char*>(std::malloc(text.size() + 1));
    store->file_length = store->file_text ? text.size() : 0;
    if (store->file_text) std::memcpy(store->file_text, text.data(), text.size() + 1);
    return true;
}

void fe_ini_free(ini_store* store) {
    // The slots go before the index that points to them. Every field is reset afterwards, so the
    // store can be filled again.
    if (store->index) std::free(store->index->slots);
    std::free(store->index);
    store->index = nullptr;
    std::free(store->entries);
    store->entries = nullptr;
    store->count = 0;
    store->capacity = 0;
    std::free(store->file_text);
    store->file_text = nullptr;
    store->file_length = 0;
}
