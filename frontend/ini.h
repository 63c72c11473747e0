// The settings store: the entries of settings.ini in memory, in the order of
// first appearance (in the file or by a later set), so keys the frontend
// does not know survive every rewrite in their place.
//
// File format: "[section]" lines and "key = value" lines; whole-line
// comments start with "#" or ";". Nothing else is interpreted: no quotes,
// escapes or trailing comments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

enum { FE_INI_SECTION_MAX = 48, FE_INI_KEY_MAX = 64, FE_INI_VALUE_MAX = 2048 };

struct ini_entry {
    char section[FE_INI_SECTION_MAX];  // at most 47 characters
    char key[FE_INI_KEY_MAX];          // at most 63
    char value[FE_INI_VALUE_MAX];      // at most 2047
};

// At most this many entries come from one file; the file's further new
// keys are ignored (values of keys already held still apply), so a
// damaged or hostile file can neither stall start-up nor fill memory. The
// frontend itself writes a few hundred at most.
enum { FE_INI_FILE_MAX_ENTRIES = 1024 };
// A larger file is not read at all. That many entries of the longest lines
// the store keeps come to about 2.2 MiB; the rest is room for comments.
constexpr uint64_t FE_INI_FILE_MAX_BYTES = 16ull * 1048576;

// A hash index over the entries' section and key (private to ini.cpp).
struct ini_index;

// Grows by doubling from 64 entries. Zeroed is empty. Entries are looked
// up through the index, built as entries are added; it follows the count
// when a caller empties the store by setting the count to 0.
struct ini_store {
    ini_entry* entries;
    int32_t count;
    int32_t capacity;
    ini_index* index;
    // What the file holds as far as the store knows: the text it was last
    // read from or written with (null: nothing known), so that a save of
    // the same text writes nothing.
    char* file_text;
    size_t file_length;
};

// Parses the file into the store (entries are added or replaced; the store
// is not emptied first). False when the file cannot be read or is larger
// than FE_INI_FILE_MAX_BYTES; `read_result`, `read_error` and `read_type`,
// when given, tell which (fe_read_file's result, error and type).
// `ignored`, when given, receives the number of entries past the file's
// limit.
bool fe_ini_load(ini_store* store, const char* path, int32_t* ignored = nullptr, int* read_result = nullptr,
                 int* read_error = nullptr, mode_t* read_type = nullptr);
// The same for text in memory (need not be NUL-terminated); returns the
// number of new entries ignored past FE_INI_FILE_MAX_ENTRIES.
int32_t fe_ini_parse(ini_store* store, const char* text, size_t length);
// The stored value, or null.
const char* fe_ini_get(const ini_store* store, const char* section, const char* key);
// The value as a number (base 0: "0x" hexadecimal, a leading "0" octal),
// saturated to 32 bits; `def` when the key is missing, the value empty or
// not beginning with a number.
int32_t fe_ini_get_int(const ini_store* store, const char* section, const char* key, int32_t def);
// Replaces an entry's value in place or appends a new entry; texts are cut
// to the field widths. False when the store cannot grow or a text holds a
// line break (which would add lines to the file); nothing is stored then.
bool fe_ini_set(ini_store* store, const char* section, const char* key, const char* value);
bool fe_ini_set_int(ini_store* store, const char* section, const char* key, int32_t value);
// The file's text: a comment line, then each section (in the order of its
// first entry) with its keys in store order.
std::string fe_ini_format(const ini_store* store);
// Writes fe_ini_format's text to `path` (fe_save_file) unless it is the
// text the file holds (file_text), which is left as it is. False when it
// cannot be written, with why in `reason`.
bool fe_ini_save(ini_store* store, const char* path, char* reason, size_t reason_size);
// Releases the entries; the store is empty afterwards.
void fe_ini_free(ini_store* store);
