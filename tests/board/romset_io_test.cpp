// ROM sets: what the loader reads from disk, and a set that changes under
// it between verification and loading.
//
// This program replaces open, fdopen and fclose (the ROM-set code is linked
// in statically, so its calls land here) with pass-throughs that watch one
// path: how often it is opened, how many bytes were consumed from it
// when it is closed, and an action run just before a given open, which
// changes the file the way another program could.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "board/romset.h"
#include "tests/support/fixture.h"
#include "tests/support/romset_synth.h"

using namespace orb_test;
namespace fs = std::filesystem;

namespace {

struct file_watch {
    std::string path;
    int opens = 0;
    uint64_t bytes_read = 0;                 // summed over the closed streams
    int act_before_open = 0;                 // the open (counting from 1) that `act` precedes; 0 none
    std::function<void()> act;
    bool acted = false;
    std::vector<int> fds;                    // open descriptors of the path, not yet streams
    std::vector<FILE*> streams;              // open streams on the path
};

file_watch* g_watch = nullptr;
bool g_inside = false;  // the action itself opens files: not watched

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using open_fn = int (*)(const char*, int, ...);

int watched_open(open_fn open, const char* path, int flags, mode_t mode) {
    file_watch* w = g_watch;
    if (!w || g_inside || !path || w->path != path) return open(path, flags, mode);
    w->opens++;
    if (w->act && w->opens == w->act_before_open) {
        g_inside = true;
        w->act();
        g_inside = false;
        w->acted = true;
    }
    const int fd = open(path, flags, mode);
    if (fd >= 0) w->fds.push_back(fd);
    return fd;
}

mode_t mode_argument(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

}  // namespace

// open and open64, each passing its calls on to the C library's own.
#define WATCHED_OPEN(name)                                         \
    extern "C" int name(const char* path, int flags, ...) {        \
        static const open_fn next = real<open_fn>(#name);          \
        va_list args;                                              \
        va_start(args, flags);                                     \
        const mode_t mode = mode_argument(flags, args);            \
        va_end(args);                                              \
        return watched_open(next, path, flags, mode);              \
    }
WATCHED_OPEN(open)
WATCHED_OPEN(open64)
#undef WATCHED_OPEN

extern "C" FILE* fdopen(int fd, const char* mode) {
    static const auto next = real<FILE* (*)(int, const char*)>("fdopen");
    FILE* f = next(fd, mode);
    if (file_watch* w = g_watch) {
        auto at = std::find(w->fds.begin(), w->fds.end(), fd);
        if (f && at != w->fds.end()) {
            w->fds.erase(at);
            w->streams.push_back(f);
        }
    }
    return f;
}

extern "C" int fclose(FILE* f) {
    static const auto next = real<int (*)(FILE*)>("fclose");
    if (file_watch* w = g_watch) {
        for (size_t i = 0; i < w->streams.size(); i++) {
            if (w->streams[i] != f) continue;
            long at = std::ftell(f);  // how far the reader got
            if (at > 0) w->bytes_read += static_cast<uint64_t>(at);
            w->streams.erase(w->streams.begin() + static_cast<long>(i));
            break;
        }
    }
    return next(f);
}

namespace {

// Installs a watch for the life of the object.
struct watching {
    explicit watching(file_watch* w) { g_watch = w; }
    ~watching() { g_watch = nullptr; }
    watching(const watching&) = delete;
    watching& operator=(const watching&) = delete;
};

std::string base_set(const std::string& set, romset_form form) {
    std::string path = shared_rom_set(set, ORB_SH3_PROGRAM("romset_boot"), form);
    EXPECT_FALSE(path.empty());
    return path;
}

// Replaces `path` with a copy of `from` (a new file: a hard link to a
// shared set's file must not change that set).
void replace_file(const std::string& from, const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
    fs::copy_file(from, path, ec);
    EXPECT_FALSE(ec) << "cannot replace " << path << ": " << ec.message();
}

}  // namespace

// The interposed functions see the loader's opens at all (else the tests
// below would prove nothing).
TEST(RomSetReads, WatchSeesTheLoader) {
    std::string zip = base_set("orbbl", romset_form::zip);
    file_watch w;
    w.path = zip;
    {
        watching on(&w);
        std::string message;
        EXPECT_TRUE(romset_verify(2, zip.c_str(), &message, nullptr)) << message;
    }
    EXPECT_GE(w.opens, 1);
    EXPECT_EQ(w.bytes_read, fs::file_size(zip));
}

// A file too large to be any archive of the sets is refused on its size
// with "cannot open", without a byte of it being read: just above the
// limit, 600 MB, 10 GB (sparse files, taking no disk space).
TEST(RomSetReads, HugeFileIsRefusedUnread) {
    temp_dir dir;
    const uint64_t sizes[] = {ROM_ZIP_MAX_SIZE + 1, 600000000ull, 10000000000ull};
    for (uint64_t size : sizes) {
        SCOPED_TRACE(size);
        std::string path = dir.file("big.zip");
        {
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        }
        fs::resize_file(path, size);
        file_watch w;
        w.path = path;
        watching on(&w);
        for (int v = 0; v < ROMSET_COUNT; v++) {
            std::string message;
            const rom_set_info* guess = nullptr;
            EXPECT_FALSE(romset_verify(v, path.c_str(), &message, &guess));
            EXPECT_EQ(message, "cannot open " + path);
        }
        loaded_rom rom;
        std::string message;
        EXPECT_FALSE(romset_load(0, path.c_str(), &rom, &message));
        EXPECT_EQ(message, "cannot open " + path);
        EXPECT_EQ(romset_detect(path.c_str()), nullptr);
        EXPECT_EQ(w.bytes_read, 0u);
    }
    // Every file of every version, stored in one archive, stays under the limit.
    uint64_t all = 0;
    for (int v = 0; v < ROMSET_COUNT; v++)
        for (const rom_file_info* f = romset_by_index(v)->files; f->name; f++) all += f->size;
    EXPECT_LT(all, ROM_ZIP_MAX_SIZE);
}

// A set that changes after it was verified, as a zip or a folder: a file
// is replaced by another of its size with other data (Black Label's). The
// load checks the bytes it read against the version's table and refuses
// them, saying that the named file changed (it was read: "cannot read"
// would send the user looking for a damaged file), leaving the images
// empty; it never loads them under the wrong fingerprint.
TEST(RomSetReads, SetChangedAfterVerificationIsNotLoaded) {
    struct row {
        romset_form form;
        const char* file;        // the 1.5 file that changes
        const char* other_file;  // what replaces it, from the Black Label set
    };
    const row rows[] = {
        {romset_form::zip, "kvnorb_u4", "u4"},
        {romset_form::zip, "u23", "u23"},
        {romset_form::folder, "kvnorb_u4", "u4"},
        {romset_form::folder, "u24", "u24"},
    };
    const std::string orbbl = base_set("orbbl", romset_form::folder);
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.form == romset_form::zip ? "zip " : "folder ") + r.file);
        temp_dir dir;
        std::string path, watched, changed;
        if (r.form == romset_form::zip) {
            // The changed archive is whole and consistent: its directory
            // tells the truth about the new data.
            path = dir.file("kvnorb.zip");
            fs::copy_file(base_set("kvnorb", romset_form::zip), path);
            changed = dir.file("changed.zip");
            fs::copy_file(path, changed);
            ASSERT_EQ(run_command("zip -q -d " + shell_quote(changed) + " " + r.file), 0);
            fs::create_directories(dir.file("staging"));
            fs::copy_file(orbbl + "/" + r.other_file, dir.file(std::string("staging/") + r.file));
            ASSERT_EQ(run_command("cd " + shell_quote(dir.file("staging")) + " && zip -q -X " +
                                  shell_quote(changed) + " " + r.file),
                      0);
            watched = path;
        } else {
            path = dir.file("kvnorb");
            fs::create_directories(path);
            for (const rom_file_info* f = romset_by_index(0)->files; f->name; f++)
                fs::create_hard_link(base_set("kvnorb", romset_form::folder) + "/" + f->name,
                                     path + "/" + f->name);
            changed = orbbl + "/" + r.other_file;
            watched = path + "/" + r.file;
        }

        // How often verification alone opens the watched file; the change
        // comes just before the next open, once the load has verified.
        file_watch count;
        count.path = watched;
        {
            watching on(&count);
            std::string message;
            ASSERT_TRUE(romset_verify(0, path.c_str(), &message, nullptr)) << message;
        }
        ASSERT_GE(count.opens, 1);

        file_watch w;
        w.path = watched;
        w.act_before_open = count.opens + 1;
        w.act = [&] { replace_file(changed, watched); };
        loaded_rom rom;
        std::string message;
        bool loaded;
        {
            watching on(&w);
            loaded = romset_load(0, path.c_str(), &rom, &message);
        }
        ASSERT_TRUE(w.acted) << "the load did not open the file again after verifying it";
        EXPECT_FALSE(loaded) << "loaded with fingerprint " << std::hex << rom.fingerprint;
        EXPECT_EQ(message,
                  std::string(r.file) + " changed after the set was checked: its size or CRC-32 no longer matches");
        EXPECT_EQ(rom.version, 0);
        EXPECT_TRUE(rom.program.empty() && rom.nand_image.empty() && rom.sound_rom.empty());
        EXPECT_EQ(rom.fingerprint, 0u);
    }
}
