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

#include <sys/types.h>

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
// folder exists at the end. `error`, when given, receives why it does not
// (0 when it does): the error of the step that stopped the chain.
bool fe_make_dirs(const char* path, int* error = nullptr);
// Why fe_read_file gave no data.
enum fe_read_result {
    FE_READ_OK = 0,
    FE_READ_FAILED = 1,      // cannot be opened, its size told, memory had, or it read short
    FE_READ_TOO_LARGE = 2,   // larger than the caller's limit: nothing was allocated or read
    FE_READ_NOT_A_FILE = 3,  // a folder, FIFO, socket or device: never opened for reading, never waited on
};
// The whole file in a malloc'd buffer with a NUL appended (*length without
// it), when it is a regular file of at most `limit` bytes; null on any
// failure. Only a regular file is read, and nothing is waited on (see
// orb_open_regular). The size is checked before anything is allocated, so
// a huge file costs nothing. `result`, when given, tells why; after
// FE_READ_TOO_LARGE *length is the file's size. `error`, when given,
// receives the error number of a FE_READ_FAILED (ENOENT for a missing
// file), else 0; `type`, when given, the type bits (S_IFMT) of what the
// path names after FE_READ_NOT_A_FILE, else 0. The caller frees the buffer.
uint8_t* fe_read_file(const char* path, uint64_t limit, size_t* length, int* result = nullptr,
                      int* error = nullptr, mode_t* type = nullptr);
// Why fe_read_file gave no data, in plain words for a log line or a
// message, from its result, error and type: "it is a FIFO (named pipe),
// not a regular file", "it is a folder, not a file", "it is too large", or
// the system's text for the error ("Permission denied").
void fe_read_failure_text(int result, int error, mode_t type, char* out, size_t size);
// Whether fe_read_file found nothing at the path (it, or a folder on its
// way, does not exist), as opposed to something it did not read.
bool fe_read_found_nothing(int result, int error);
// Replaces the file by the data as one step through "<path>.tmp": the old
// file stays whole on every failure, and `error` (when given) receives its
// error number (0 on success; EISDIR when a folder holds either name).
bool fe_write_file_atomic(const char* path, const void* data, size_t length, int* error = nullptr);
// Why fe_write_file_atomic failed, in plain words for a log line or a
// message: a folder in the way is named as one ("settings.ini.tmp is a
// folder"), anything else is the system's text for the error ("No space
// left on device").
void fe_write_failure_text(const char* path, int error, char* out, size_t size);
// Removes the file, or the empty folder, at `path`; 0 on success, else the
// error number (ENOENT when nothing is there).
int fe_remove_file(const char* path);
// Why removing `path` failed, likewise: "slot03.fest is a folder that holds
// files" (a folder is the reason only when it holds files), or the
// system's text.
void fe_remove_failure_text(const char* path, int error, char* out, size_t size);
// Saves a file of the frontend's own (settings.ini, NVRAM, save slots):
// makes its folder when it is missing, then writes it with
// fe_write_file_atomic. True on success; else `reason` says why in plain
// words: fe_write_failure_text's, or the folder that could not be made
// ("cannot make the folder nvram: Permission denied").
bool fe_save_file(const char* path, const void* data, size_t length, char* reason, size_t reason_size);
// Makes a new, empty file at `path` for writing and returns its descriptor
// (close-on-exec), -1 with errno set on failure. Whatever held the name
// but a folder is removed first, so the open never goes through a link or
// waits on a FIFO: for the frontend's own temporary names only. A folder
// there fails it with EISDIR.
int fe_create_file(const char* path);
// Gives the file `from` the new name `to` in one step, unless `to` exists:
// nothing is ever replaced. 0 on success, else the error number (EEXIST
// when `to` is taken).
int fe_rename_new(const char* from, const char* to);

// ---- Injected failures, for tests only (the program never sets them) ----
// Reading (fe_read_file), renaming (fe_rename_new), writing
// (fe_write_file_atomic) or removing (fe_remove_file) the file at `path`
// fails with the error number given, as the file system would refuse it;
// 0 or a null path injects nothing.
struct fe_file_faults {
    const char* path;
    int read_error;
    int rename_error;
    int write_error;
    int remove_error;
};
extern fe_file_faults fe_test_file_faults;

// ---- Listings ----
// The visible entries of a folder, folders first, then by name without
// regard to case; a malloc'd array the caller frees. -1 on failure.
int fe_list_dir(const char* folder, dir_entry** out);
int fe_dir_entry_order(const dir_entry* a, const dir_entry* b);
// HOME, "/", and those of "/run/media", "/media", "/mnt", "/home" that
// exist, all as folders; a malloc'd array. -1 on failure.
int fe_list_locations(dir_entry** out);
