// The frontend's layer over the host file system: paths, file and folder
// tests, folder chains, whole-file reads, the atomic write that every
// persistent file goes through, folder listings and the ROM browser's
// browse locations.
//
// Paths are NUL-terminated byte strings. The slash is written; when paths
// are taken apart both the slash and the backslash count as separators,
// and "X:" at the start is a drive prefix whose root stays whole. Every
// path built here fits FE_PATH_MAX bytes including the terminator.
// Everything reports failure by its result and writes no message.
#pragma once

#include <cstddef>
#include <cstdint>

enum { FE_PATH_MAX = 2048, FE_DIR_NAME_MAX = 512 };

// One row of a folder listing or of the browse locations.
struct dir_entry {
    char name[FE_DIR_NAME_MAX];  // cut to 511 bytes
    uint32_t is_dir;             // 1 for a folder
};

// ---- Paths ----
char fe_path_separator();
// first + "/" + second (no slash added after a trailing separator; an empty
// first part gives "/second"). False when the text was cut.
bool fe_path_join(char* out, size_t size, const char* first, const char* second);
// The part after the last separator: a position inside `path`.
const char* fe_path_basename(const char* path);
// The folder part: up to the last separator, keeping a root "/" or "D:/".
void fe_path_dirname(const char* path, char* out, size_t size);
// The path in at most max_len bytes: whole when it fits, else its start,
// "..." and its file name (the separator before it included), the middle
// dropped; a file name too long on its own keeps its end. Cuts fall between
// UTF-8 characters. `out` holds at least max_len + 1 bytes.
void fe_path_shorten(const char* path, size_t max_len, char* out);
// Canonical absolute path when `path` exists, else a copy of it.
void fe_real_path(const char* path, char* out, size_t size);
// The value of HOME; false when it is not set.
bool fe_home_dir(char* out, size_t size);

// ---- Files and folders ----
bool fe_is_file(const char* path);  // an existing regular file (links followed)
bool fe_is_dir(const char* path);   // an existing folder (links followed)
// Creates the folder and its missing parents (mode 0755); true when the
// folder exists at the end.
bool fe_make_dirs(const char* path);
// Why fe_read_file gave no data.
enum fe_read_result {
    FE_READ_OK = 0,
    FE_READ_FAILED = 1,     // cannot be opened, its size told, memory had, or it read short
    FE_READ_TOO_LARGE = 2,  // larger than the caller's limit: nothing was allocated or read
};
// The whole file in a malloc'd buffer with a NUL appended (*length without
// it), when it holds at most `limit` bytes; null on any failure. The size
// is checked before anything is allocated, so a huge file costs nothing.
// `result`, when given, tells why; after FE_READ_TOO_LARGE *length is the
// file's size. The caller frees the buffer.
uint8_t* fe_read_file(const char* path, uint64_t limit, size_t* length, int* result = nullptr);
// Replaces the file by the data as one step through "<path>.tmp": the old
// file stays whole on every failure.
bool fe_write_file_atomic(const char* path, const void* data, size_t length);
// Gives the file `from` the name `to` as one step, only when no file or
// folder has that name: nothing is ever replaced. False on failure, with
// errno EEXIST when the name is taken.
bool fe_rename_no_replace(const char* from, const char* to);

// ---- Listings ----
// The visible entries of a folder, folders first, then by name without
// regard to case; a malloc'd array the caller frees. -1 on failure.
int fe_list_dir(const char* folder, dir_entry** out);
int fe_dir_entry_order(const dir_entry* a, const dir_entry* b);
// HOME, "/", and those of "/run/media", "/media", "/mnt", "/home" that
// exist, all as folders; a malloc'd array. -1 on failure.
int fe_list_locations(dir_entry** out);
