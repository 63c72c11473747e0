// Paths, files, folder listings and the atomic write.
#include "frontend/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/host_file.h"
#include "frontend/ui/font.h"

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

void copy_cut(char* out, size_t size, const char* text) {
    if (size == 0) return;
    size_t n = std::strlen(text);
    if (n >= size) n = size - 1;
    std::memmove(out, text, n);
    out[n] = '\0';
}

// The error injected for this step on `path`, 0 when none.
int injected(const char* path, int error) {
    const char* target = fe_test_file_faults.path;
    return target && error && std::strcmp(target, path) == 0 ? error : 0;
}

}  // namespace

fe_file_faults fe_test_file_faults;

// ---- Paths ----

char fe_path_separator() { return '/'; }

bool fe_path_join(char* out, size_t size, const char* first, const char* second) {
    size_t n = std::strlen(first);
    const char* sep = (n > 0 && is_sep(first[n - 1])) ? "" : "/";
    int len = std::snprintf(out, size, "%s%s%s", first, sep, second);
    return len >= 0 && static_cast<size_t>(len) < size;
}

const char* fe_path_basename(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; p++)
        if (is_sep(*p)) base = p + 1;
    return base;
}

void fe_path_shorten(const char* path, size_t max_len, char* out) {
    const size_t len = std::strlen(path);
    if (len <= max_len) {
        std::memcpy(out, path, len + 1);
        return;
    }
    const size_t dots = 3;
    if (max_len <= dots) {
        std::memcpy(out, "...", max_len);
        out[max_len] = '\0';
        return;
    }
    // The file name with the separator before it, or as much of its end as fits.
    size_t tail = static_cast<size_t>(fe_path_basename(path) - path);
    if (tail > 0) tail--;
    if (len - tail > max_len - dots) tail = len - (max_len - dots);
    while (tail < len && fe_utf8_continuation(path[tail])) tail++;
    size_t head = max_len - dots - (len - tail);
    while (head > 0 && fe_utf8_continuation(path[head])) head--;
    std::memcpy(out, path, head);
    std::memcpy(out + head, "...", dots);
    std::memcpy(out + head + dots, path + tail, len - tail + 1);
}

void fe_path_dirname(const char* path, char* out, size_t size) {
    if (size == 0) return;
    long last = -1;
    for (long i = 0; path[i]; i++)
        if (is_sep(path[i])) last = i;
    size_t keep;
    if (last < 0)
        keep = 0;
    else if (last == 0)
        keep = 1;  // the root "/"
    else if (last == 2 && path[1] == ':')
        keep = 3;  // the root of a drive, "D:/"
    else
        keep = static_cast<size_t>(last);
    if (keep >= size) keep = size - 1;
    std::memmove(out, path, keep);
    out[keep] = '\0';
}

void fe_real_path(const char* path, char* out, size_t size) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved)) {
        copy_cut(out, size, resolved);
    } else if (out != path) {
        copy_cut(out, size, path);
    }
}

bool fe_home_dir(char* out, size_t size) {
    const char* home = std::getenv("HOME");
    if (!home) return false;
    copy_cut(out, size, home);
    return true;
}

// ---- Files and folders ----

bool fe_is_file(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool fe_is_dir(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool fe_make_dirs(const char* path, int* error) {
    char buf[FE_PATH_MAX];
    copy_cut(buf, sizeof buf, path);
    size_t len = std::strlen(buf);
    while (len > 1 && is_sep(buf[len - 1])) buf[--len] = '\0';
    int err = ENOENT;
    if (len > 0) {
        // Every prefix that ends before a separator, except a leading one
        // and the one of a drive root ("D:"). A step that fails shows in the
        // final one; its error is kept for when that one fails only because
        // a parent is missing.
        int first = 0;
        for (size_t j = 1; j < len; j++) {
            if (!is_sep(buf[j])) continue;
            if (j == 2 && buf[1] == ':') continue;
            char saved = buf[j];
            buf[j] = '\0';
            if (!fe_is_dir(buf) && mkdir(buf, 0755) != 0 && !first && errno != EEXIST) first = errno;
            buf[j] = saved;
        }
        if (fe_is_dir(buf) || mkdir(buf, 0755) == 0) {
            err = 0;
        } else {
            err = errno;
            if (fe_is_dir(buf)) err = 0;  // made meanwhile by someone else
            else if (err == ENOENT && first) err = first;
        }
    }
    if (error) *error = err;
    return err == 0;
}

uint8_t* fe_read_file(const char* path, uint64_t limit, size_t* length, int* result, int* error, mode_t* type) {
    int why = FE_READ_FAILED;
    int err = injected(path, fe_test_file_faults.read_error);
    uint8_t* buf = nullptr;
    mode_t kind = 0;
    const int fd = err ? -1 : orb_open_regular(path, &kind);
    struct stat st;
    if (fd == ORB_NOT_REGULAR) {
        why = FE_READ_NOT_A_FILE;
    } else if (fd < 0) {
        if (!err) err = errno;
    } else if (fstat(fd, &st) != 0) {
        err = errno;
    } else {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        if (size > limit || size >= SIZE_MAX) {
            why = FE_READ_TOO_LARGE;
            if (length) *length = size >= SIZE_MAX ? SIZE_MAX : static_cast<size_t>(size);
        } else if ((buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + 1)))) {
            const size_t n = static_cast<size_t>(size);
            size_t got = 0;
            while (got < n) {
                const ssize_t r = read(fd, buf + got, n - got);
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) {
                    err = r < 0 ? errno : EIO;  // short: the file shrank while it was read
                    break;
                }
                got += static_cast<size_t>(r);
            }
            if (got == n) {
                buf[n] = 0;
                if (length) *length = n;
                why = FE_READ_OK;
            } else {
                std::free(buf);
                buf = nullptr;
            }
        } else {
            err = ENOMEM;
        }
    }
    if (fd >= 0) close(fd);
    if (result) *result = why;
    if (error) *error = why == FE_READ_FAILED ? (err ? err : EIO) : 0;
    if (type) *type = why == FE_READ_NOT_A_FILE ? (kind & S_IFMT) : 0;
    return buf;
}

bool fe_read_found_nothing(int result, int error) {
    return result == FE_READ_FAILED && (error == ENOENT || error == ENOTDIR);
}

void fe_read_failure_text(int result, int error, mode_t type, char* out, size_t size) {
    if (result == FE_READ_NOT_A_FILE) {
        std::snprintf(out, size, "it is %s, not %s", orb_file_type_name(type),
                      (type & S_IFMT) == S_IFDIR ? "a file" : "a regular file");
    } else if (result == FE_READ_TOO_LARGE) {
        copy_cut(out, size, "it is too large");
    } else {
        copy_cut(out, size, std::strerror(error ? error : EIO));
    }
}

int fe_create_file(const char* path) {
    // Whatever else holds the name (an old file, a link, a FIFO that would
    // block the open) goes first. When it cannot go (a folder: EISDIR),
    // that is the reason the create fails, not the EEXIST that the create
    // would then meet.
    if (unlink(path) != 0 && errno != ENOENT) return -1;
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

namespace {

// A folder at `path` as the reason, "<name> is a folder<what>"; false
// when no folder is there.
bool folder_in_the_way(const char* path, const char* what, char* out, size_t size) {
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    std::snprintf(out, size, "%s is a folder%s", fe_path_basename(path), what);
    return true;
}

// The atomic write's temporary name, "<path>.tmp"; false when it does not
// fit (a cut name could be the target itself).
bool temporary_name(const char* path, char* out, size_t size) {
    const int n = std::snprintf(out, size, "%s.tmp", path);
    return n >= 0 && static_cast<size_t>(n) < size;
}

}  // namespace

// A folder is named only where it is the reason: it stands where a file
// must go (EISDIR), or, for a removal, it holds files. Anything else is
// the system's text, for a folder as for a file.
void fe_write_failure_text(const char* path, int error, char* out, size_t size) {
    char tmp[FE_PATH_MAX];
    if (error == EISDIR && temporary_name(path, tmp, sizeof tmp) && folder_in_the_way(tmp, "", out, size)) return;
    if (error == EISDIR && folder_in_the_way(path, "", out, size)) return;
    copy_cut(out, size, std::strerror(error ? error : EIO));
}

int fe_remove_file(const char* path) {
    if (int err = injected(path, fe_test_file_faults.remove_error)) return err;
    return std::remove(path) == 0 ? 0 : errno;
}

void fe_remove_failure_text(const char* path, int error, char* out, size_t size) {
    if ((error == ENOTEMPTY || error == EEXIST) && folder_in_the_way(path, " that holds files", out, size)) return;
    copy_cut(out, size, std::strerror(error ? error : EIO));
}

bool fe_save_file(const char* path, const void* data, size_t length, char* reason, size_t reason_size) {
    char folder[FE_PATH_MAX];
    fe_path_dirname(path, folder, sizeof folder);
    int err = 0;
    if (folder[0] && !fe_is_dir(folder) && !fe_make_dirs(folder, &err)) {
        std::snprintf(reason, reason_size, "cannot make the folder %s: %s", fe_path_basename(folder),
                      std::strerror(err));
        return false;
    }
    if (fe_write_file_atomic(path, data, length, &err)) return true;
    fe_write_failure_text(path, err, reason, reason_size);
    return false;
}

// The temporary file is "<path>.tmp" beside the target, so the rename stays
// within one file system. It is always made anew, never opened through
// whatever held its name (a link could point anywhere, a FIFO would wait
// for a reader), and its content reaches the disk before the rename, so
// after a crash the target holds either the old or the new data.
bool fe_write_file_atomic(const char* path, const void* data, size_t length, int* error) {
    int err = injected(path, fe_test_file_faults.write_error);
    char tmp[FE_PATH_MAX];
    if (!err && !temporary_name(path, tmp, sizeof tmp)) err = ENAMETOOLONG;
    int fd = -1;
    if (!err && (fd = fe_create_file(tmp)) < 0) err = errno;
    if (err) {
        if (error) *error = err;
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t left = length;
    while (!err && left > 0) {
        ssize_t w = write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            err = w < 0 ? errno : EIO;
            break;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    if (!err && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    if (!err && rename(tmp, path) != 0) err = errno;
    if (err) unlink(tmp);
    if (error) *error = err;
    return err == 0;
}

// renameat2 refuses to replace `to` in the same step as it renames; a file
// system without that flag gets a second link and the old name's removal,
// which never replaces anything either; one without links (some network
// and removable-media file systems) a plain rename once the name is seen
// to be free, which only another program racing for the name could defeat.
int fe_rename_new(const char* from, const char* to) {
    if (int err = injected(from, fe_test_file_faults.rename_error)) return err;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (link(from, to) == 0) {
        if (unlink(from) == 0) return 0;
        const int err = errno;
        unlink(to);
        return err;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return errno;
    struct stat st;
    if (lstat(to, &st) == 0) return EEXIST;
    return rename(from, to) == 0 ? 0 : errno;
}

// ---- Listings ----

int fe_dir_entry_order(const dir_entry* a, const dir_entry* b) {
    if (a->is_dir != b->is_dir) return a->is_dir ? -1 : 1;
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a->name);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b->name);
    for (;; x++, y++) {
        int cx = (*x >= 'A' && *x <= 'Z') ? *x + 32 : *x;
        int cy = (*y >= 'A' && *y <= 'Z') ? *y + 32 : *y;
        if (cx != cy) return cx < cy ? -1 : 1;
        if (cx == 0) return 0;
    }
}

namespace {

int entry_compare(const void* a, const void* b) {
    return fe_dir_entry_order(static_cast<const dir_entry*>(a), static_cast<const dir_entry*>(b));
}

void set_entry(dir_entry* e, const char* name, bool is_dir) {
    copy_cut(e->name, sizeof e->name, name);
    e->is_dir = is_dir ? 1 : 0;
}

}  // namespace

int fe_list_dir(const char* folder, dir_entry** out) {
    size_t room = 64;
    dir_entry* list = static_cast<dir_entry*>(std::malloc(room * sizeof(dir_entry)));
    if (!list) return -1;
    DIR* dir = opendir(folder);
    if (!dir) {
        std::free(list);
        return -1;
    }
    size_t count = 0;
    while (struct dirent* d = readdir(dir)) {
        if (d->d_name[0] == '.') continue;
        char full[FE_PATH_MAX];
        fe_path_join(full, sizeof full, folder, d->d_name);
        struct stat st;
        if (stat(full, &st) != 0) continue;
        if (count == room) {
            dir_entry* grown = static_cast<dir_entry*>(std::realloc(list, room * 2 * sizeof(dir_entry)));
            if (!grown) break;  // keep what was gathered
            list = grown;
            room *= 2;
        }
        set_entry(&list[count++], d->d_name, S_ISDIR(st.st_mode));
    }
    closedir(dir);
    std::qsort(list, count, sizeof(dir_entry), entry_compare);
    *out = list;
    return static_cast<int>(count);
}

int fe_list_locations(dir_entry** out) {
    dir_entry* list = static_cast<dir_entry*>(std::malloc(32 * sizeof(dir_entry)));
    if (!list) return -1;
    int count = 0;
    if (const char* home = std::getenv("HOME")) set_entry(&list[count++], home, true);
    set_entry(&list[count++], "/", true);
    for (const char* place : {"/run/media", "/media", "/mnt", "/home"})
        if (fe_is_dir(place)) set_entry(&list[count++], place, true);
    *out = list;
    return count;
}
