// ROM sets.
//
// A set is given as a path: a folder of files or a zip archive. Each path
// becomes a `rom_source`, a list of entries (base name, size, CRC-32). The
// 1.0 set is a clone of the 1.5 set and also searches its parent lying
// beside it, as "kvnorb.zip" and as a folder "kvnorb". A required file is
// found by name (ignoring case) or, failing that, by size and CRC-32, so
// renamed files still count. Zip entries carry their CRC-32 in the archive
// directory, so verifying a zip decompresses nothing; a folder file is
// hashed only when its size is the one looked for, and at most once per
// opened source.
#include "board/romset.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/host_file.h"
#include "core/mapped.h"

namespace {

constexpr uint64_t MAX_FOLDER_FILE = 0x10000000;  // 256 MiB
constexpr uint64_t MAX_READ = 0x20000000;         // 512 MiB, a folder file read whole
constexpr size_t READ_CHUNK = 0x10000;

constexpr rom_file_info kvnorb_files[] = {
    {"kvnorb_u4", 0x400000, 0x9976d699, ROM_REGION_PROGRAM, 0, 1},
    {"kvnorb_u2", 0x8400000, 0x84a51a4f, ROM_REGION_NAND, 0, 0},
    {"u23", 0x400000, 0x27032cde, ROM_REGION_SOUND, 0, 1},
    {"u24", 0x400000, 0xa6178c2c, ROM_REGION_SOUND, 0x400000, 1},
    {nullptr, 0, 0, 0, 0, 0},
};

constexpr rom_file_info kvnorb10_files[] = {
    {"kvnorb10_u4", 0x400000, 0xa3d650b2, ROM_REGION_PROGRAM, 0, 1},
    {"kvnorb10_u2", 0x8400000, 0xd349cb2a, ROM_REGION_NAND, 0, 0},
    {"u23", 0x400000, 0x27032cde, ROM_REGION_SOUND, 0, 1},
    {"u24", 0x400000, 0xa6178c2c, ROM_REGION_SOUND, 0x400000, 1},
    {nullptr, 0, 0, 0, 0, 0},
};

constexpr rom_file_info orbbl_files[] = {
    {"u4", 0x400000, 0x8092ca9d, ROM_REGION_PROGRAM, 0, 1},
    {"u2", 0x8400000, 0x29f9d73a, ROM_REGION_NAND, 0, 0},
    {"u23", 0x400000, 0x36d4093b, ROM_REGION_SOUND, 0, 1},
    {"u24", 0x400000, 0x31f9eb0a, ROM_REGION_SOUND, 0x400000, 1},
    {nullptr, 0, 0, 0, 0, 0},
};

const rom_set_info rom_sets[ROMSET_COUNT] = {
    {0, "kvnorb", "kvnorb", "Orbrenn Ver 1.5", "Korvane Orbrenn Ver 1.5 (2008/06/23 MASTER VER 1.5)", "kvnorb.zip",
     kvnorb_files, 0x2310, 0x0C1D1346},
    {1, "kvnorb10", "kvnorb10", "Orbrenn Ver 1.0", "Korvane Orbrenn Ver 1.0 (2008/05/16 MASTER VER)", "kvnorb10.zip",
     kvnorb10_files, 0x2310, 0x0C1D1346},
    {2, "orbbl", "orbbl", "Orbrenn Black Label", "Korvane Orbrenn Black Label (2010/1/18 BLACK LABEL)", "orbbl.zip",
     orbbl_files, 0x2310, 0x0C1D1346},
};

// Every file of every version, stored uncompressed in one archive, fits
// under the largest size taken as a zip.
constexpr uint64_t all_files_size() {
    uint64_t total = 0;
    for (const rom_file_info* table : {kvnorb_files, kvnorb10_files, orbbl_files})
        for (const rom_file_info* f = table; f->name; f++) total += f->size;
    return total;
}
static_assert(all_files_size() < ROM_ZIP_MAX_SIZE, "an archive of every file must not be refused");

// The clone set and the parent it may take files from.
constexpr int CLONE_VERSION = 1;
const char* const PARENT_ZIP = "kvnorb.zip";
const char* const PARENT_FOLDER = "kvnorb";

const uint32_t region_size[3] = {ROM_PROGRAM_SIZE, ROM_NAND_SIZE, ROM_SOUND_SIZE};

std::string base_name(const std::string& stored) {
    size_t cut = stored.rfind('/');
    if (cut == std::string::npos) cut = stored.rfind('\\');
    return cut == std::string::npos ? stored : stored.substr(cut + 1);
}

bool same_name_ignoring_case(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens a file of the set for reading: only a regular file, never waiting
// on anything else (see orb_open_regular). Null when it cannot be opened.
FILE* open_for_reading(const std::string& path) {
    const int fd = orb_open_regular(path.c_str());
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

// Reads a whole file in chunks; false when it cannot be opened or read, or
// holds more than `limit` bytes. The chunks go straight into the vector,
// sized from the file's length up front.
bool read_whole_file(const std::string& path, uint64_t limit, std::vector<uint8_t>* out) {
    out->clear();
    FILE* f = open_for_reading(path);
    if (!f) return false;
    struct stat st;
    size_t room = READ_CHUNK;
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0)
        room = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit)) + 1;
    bool ok = true;
    size_t used = 0;
    out->resize(room);
    for (;;) {
        if (used == out->size()) out->resize(used + std::max(used / 2, READ_CHUNK));
        size_t n = std::fread(out->data() + used, 1, std::min(READ_CHUNK, out->size() - used), f);
        if (n == 0) {
            ok = !std::ferror(f);
            break;
        }
        used += n;
        if (used > limit) {
            ok = false;
            break;
        }
    }
    std::fclose(f);
    if (!ok) used = 0;
    out->resize(used);
    if (!ok) out->shrink_to_fit();
    return ok;
}

// The CRC-32 of a whole file read in chunks; false as read_whole_file.
bool hash_file(const std::string& path, uint64_t limit, uint32_t* crc) {
    FILE* f = open_for_reading(path);
    if (!f) return false;
    std::vector<uint8_t> chunk(READ_CHUNK);
    uint32_t c = 0;
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), f);
        if (n == 0) {
            ok = !std::ferror(f);
            break;
        }
        total += n;
        if (total > limit) {
            ok = false;
            break;
        }
        c = orb_crc32(c, chunk.data(), n);
    }
    std::fclose(f);
    if (ok) *crc = c;
    return ok;
}

void open_folder(rom_source* source, const std::string& path) {
    source->kind = 0;
    source->usable = 1;
    DIR* dir = opendir(path.c_str());
    if (!dir) return;  // usable, without entries: every file is then missing
    // Only regular files are opened (so nothing blocks); other things are
    // noted by name, so a required file that is one is reported as what it
    // is. A file that cannot be opened is not listed.
    while (struct dirent* d = readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        mode_t type = 0;
        const int fd = orb_open_regular((path + "/" + name).c_str(), &type);
        if (fd == ORB_NOT_REGULAR) source->not_files.emplace_back(name, orb_file_type_name(type));
        if (fd < 0) continue;
        struct stat st;
        const bool sized = fstat(fd, &st) == 0;
        close(fd);
        if (!sized || static_cast<uint64_t>(st.st_size) > MAX_FOLDER_FILE) continue;
        rom_source_entry e;
        e.name = name;
        e.size = static_cast<uint32_t>(st.st_size);
        source->entries.push_back(std::move(e));
    }
    closedir(dir);
}

void open_zip(rom_source* source, const std::string& path) {
    // Only a regular file is read: a FIFO or a device would block or never
    // end. A file larger than any archive of the sets cannot be one and is
    // refused on its size, unread.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) > ROM_ZIP_MAX_SIZE) return;
    if (!S_ISREG(st.st_mode)) {
        source->problem = std::string("it is ") + orb_file_type_name(st.st_mode) + ", not a regular file";
        return;
    }
    // An empty file is no archive (libzip would take it for an empty one).
    if (!read_whole_file(path, ROM_ZIP_MAX_SIZE, &source->archive) || source->archive.empty()) {
        source->archive = std::vector<uint8_t>();
        return;
    }
    std::string err;
    source->zip.reset(orb_zip_open_mem(source->archive.data(), source->archive.size(), &err));
    if (!source->zip) {
        source->archive = std::vector<uint8_t>();
        return;
    }
    source->kind = 1;
    const std::vector<orb_zip_entry>& entries = orb_zip_entries(source->zip.get());
    for (size_t i = 0; i < entries.size(); i++) {
        const orb_zip_entry& z = entries[i];
        // Directory entries are not files; a size past 32 bits cannot be one of ours.
        if (z.is_dir || z.size > UINT32_MAX) continue;
        rom_source_entry e;
        e.name = base_name(z.name);
        e.size = static_cast<uint32_t>(z.size);
        e.crc32 = z.crc;
        e.crc_known = 1;
        e.index = static_cast<int32_t>(i);
        source->entries.push_back(std::move(e));
    }
    source->usable = 1;
}

void close_sources(std::vector<rom_source>* sources) {
    for (rom_source& s : *sources) rom_source_close(&s);
    sources->clear();
}

std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); i++) {
        if (i) out += ", ";
        out += names[i];
    }
    return out;
}

// Sizes an image, asking for huge pages before its memory is first touched.
template <class T>
void make_image(std::vector<T>* image, size_t count) {
    image->reserve(count);
    orb_advise_huge(image->data(), count * sizeof(T));
    image->resize(count);
}

// Sets to 0xFF the bytes of region `region` that no file of the table
// covers; the files' own bytes are read over the rest.
void fill_uncovered(const rom_file_info* files, uint32_t region, uint8_t* bytes) {
    std::vector<std::pair<uint32_t, uint32_t>> spans;  // [begin, end) of each file
    for (const rom_file_info* f = files; f->name; f++)
        if (f->region == region && f->offset < region_size[region])
            spans.emplace_back(f->offset, f->offset + std::min(f->size, region_size[region] - f->offset));
    std::sort(spans.begin(), spans.end());
    uint32_t at = 0;
    for (const auto& span : spans) {
        if (span.first > at) std::memset(bytes + at, 0xFF, span.first - at);
        at = std::max(at, span.second);
    }
    if (at < region_size[region]) std::memset(bytes + at, 0xFF, region_size[region] - at);
}

// The kind of thing, not a regular file, that a folder source holds under
// the file's name (ignoring case); null when it holds none.
const char* not_a_file(const rom_source& source, const char* name) {
    for (const auto& [entry, kind] : source.not_files)
        if (same_name_ignoring_case(entry, name)) return kind;
    return nullptr;
}

// Whether every file of the version is found with its size and CRC-32; the
// names of the missing and the wrong ones otherwise, and, for a missing
// file that the path's folder holds as something other than a regular file
// (never read), what it is. False also when the path itself cannot be
// opened (`opened` false; `problem` then says why, when that is known).
bool check_files(int version, const char* path, bool* opened, std::string* problem,
                 std::vector<std::string>* missing, std::vector<std::string>* wrong,
                 std::vector<std::string>* not_files) {
    std::vector<rom_source> sources = romset_open_sources(version, path);
    *opened = !sources.empty() && sources[0].usable;
    if (!*opened) {
        if (problem && !sources.empty()) *problem = sources[0].problem;
        close_sources(&sources);
        return false;
    }
    for (const rom_file_info* f = romset_by_index(version)->files; f->name; f++) {
        rom_source* src = nullptr;
        rom_source_entry* e = romset_find_file(&sources, *f, &src);
        if (!e) {
            if (const char* kind = not_a_file(sources[0], f->name))
                not_files->push_back(std::string(f->name) + " is " + kind + ", not a regular file");
            else
                missing->push_back(f->name);
        } else if (e->size != f->size || rom_source_entry_crc(src, e) != f->crc32) {
            wrong->push_back(f->name);
        }
    }
    close_sources(&sources);
    return missing->empty() && wrong->empty() && not_files->empty();
}

}  // namespace

const rom_set_info* romset_by_index(int index) {
    if (index < 0 || index >= ROMSET_COUNT) return nullptr;
    return &rom_sets[index];
}

const rom_set_info* romset_by_name(const char* name) {
    if (!name) return nullptr;
    for (const rom_set_info& s : rom_sets)
        if (std::strcmp(s.set_name, name) == 0) return &s;
    return nullptr;
}

void rom_source_open(rom_source* source, const char* path) {
    rom_source_close(source);
    source->kind = 0;
    source->usable = 0;
    source->path.clear();
    if (!path || !*path) return;
    source->path = path;
    if (is_folder(source->path))
        open_folder(source, source->path);
    else
        open_zip(source, source->path);
}

bool rom_source_read(rom_source* source, const rom_source_entry& entry, std::vector<uint8_t>* out) {
    out->clear();
    if (!source->usable) return false;
    if (source->kind == 1) {
        if (!source->zip || entry.index < 0) return false;
        std::string err;
        return orb_zip_extract(source->zip.get(), static_cast<size_t>(entry.index), out, &err);
    }
    return read_whole_file(source->path + "/" + entry.name, MAX_READ, out);
}

bool rom_source_read_to(rom_source* source, const rom_source_entry& entry, uint8_t* out, size_t size,
                        size_t* length) {
    *length = 0;
    if (!source->usable) return false;
    if (source->kind == 1) {
        // The directory's size is what the archive holds; extraction fails
        // on any other length.
        if (!source->zip || entry.index < 0) return false;
        *length = entry.size;
        if (entry.size != size) return true;
        std::string err;
        return orb_zip_extract_to(source->zip.get(), static_cast<size_t>(entry.index), out, size, &err);
    }
    FILE* f = open_for_reading(source->path + "/" + entry.name);
    if (!f) return false;
    size_t got = 0;
    while (got < size) {
        size_t n = std::fread(out + got, 1, std::min(READ_CHUNK, size - got), f);
        if (n == 0) break;
        got += n;
    }
    // One byte more tells a longer file from one of the size asked.
    uint8_t extra;
    if (got == size && std::fread(&extra, 1, 1, f) == 1) got = size + 1;
    const bool ok = !std::ferror(f);
    std::fclose(f);
    *length = got;
    return ok;
}

uint32_t rom_source_entry_crc(rom_source* source, rom_source_entry* entry) {
    if (!entry->crc_known) {
        // Only folder entries get here (a zip's come from its directory);
        // the file is hashed as it is read, without holding it whole.
        uint32_t crc = 0;
        if (source->usable && source->kind == 0 && hash_file(source->path + "/" + entry->name, MAX_READ, &crc))
            entry->crc32 = crc;
        else if (source->kind == 1) {
            std::vector<uint8_t> data;
            if (rom_source_read(source, *entry, &data)) entry->crc32 = orb_crc32(0, data.data(), data.size());
        }
        entry->crc_known = 1;
    }
    return entry->crc32;
}

void rom_source_close(rom_source* source) {
    source->zip.reset();  // the reader goes before the bytes it reads
    source->archive = std::vector<uint8_t>();
    source->entries = std::vector<rom_source_entry>();
    source->not_files.clear();
    source->problem.clear();
    source->usable = 0;
}

std::vector<rom_source> romset_open_sources(int version, const char* path) {
    std::vector<rom_source> sources(1);
    rom_source_open(&sources[0], path);
    if (version == CLONE_VERSION) {
        // A folder named with trailing separators ("sets/kvnorb10/") lies in
        // the folder above them, not in itself; a root stays a root.
        std::string p = path ? path : "";
        while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
        size_t cut = p.find_last_of("/\\");
        std::string dir = cut == std::string::npos ? "." : p.substr(0, cut);
        for (const char* parent : {PARENT_ZIP, PARENT_FOLDER}) {
            std::string candidate = dir + "/" + parent;
            if (candidate == p) continue;
            sources.emplace_back();
            rom_source_open(&sources.back(), candidate.c_str());
        }
    }
    return sources;
}

rom_source_entry* romset_find_file(std::vector<rom_source>* sources, const rom_file_info& file, rom_source** source) {
    if (source) *source = nullptr;
    for (size_t s = 0; s < sources->size(); s++) {
        rom_source& src = (*sources)[s];
        if (!src.usable || src.entries.empty()) continue;
        rom_source_entry* named = nullptr;
        for (rom_source_entry& e : src.entries) {
            if (same_name_ignoring_case(e.name, file.name)) {
                named = &e;
                break;
            }
        }
        if (named) {
            // A name match in the first source is final; in a parent it must also be right.
            if (s == 0 || (named->size == file.size && rom_source_entry_crc(&src, named) == file.crc32)) {
                if (source) *source = &src;
                return named;
            }
            continue;
        }
        for (rom_source_entry& e : src.entries) {
            if (e.size == file.size && rom_source_entry_crc(&src, &e) == file.crc32) {
                if (source) *source = &src;
                return &e;
            }
        }
    }
    return nullptr;
}

bool romset_verify(int version, const char* path, std::string* message, const rom_set_info** guess) {
    if (guess) *guess = nullptr;
    const rom_set_info* info = romset_by_index(version);
    if (!info) {
        if (message) *message = "unknown ROM set version " + std::to_string(version);
        return false;
    }
    bool opened = false;
    std::string problem;
    std::vector<std::string> missing, wrong, not_files;
    if (check_files(version, path, &opened, &problem, &missing, &wrong, &not_files)) return true;
    if (!opened) {
        if (message)
            *message = std::string("cannot open ") + (path && *path ? path : "(none)") +
                       (problem.empty() ? "" : ": " + problem);
        return false;
    }
    const rom_set_info* other = nullptr;
    if (guess) {
        for (int v = 0; v < ROMSET_COUNT && !other; v++) {
            if (v == version) continue;
            bool other_opened = false;
            std::vector<std::string> m, w, n;
            if (check_files(v, path, &other_opened, nullptr, &m, &w, &n)) other = romset_by_index(v);
        }
        *guess = other;
    }
    if (message) {
        std::vector<std::string> parts;
        if (!missing.empty()) parts.push_back("missing " + join(missing));
        if (!wrong.empty()) parts.push_back("wrong size or CRC: " + join(wrong));
        parts.insert(parts.end(), not_files.begin(), not_files.end());
        std::string text = std::string(info->short_title) + " (ROM set '" + info->id + "'): ";
        for (size_t i = 0; i < parts.size(); i++) text += (i ? "; " : "") + parts[i];
        if (other) text += std::string(" - this looks like the set for ") + other->short_title;
        *message = text;
    }
    return false;
}

const rom_set_info* romset_detect(const char* path) {
    for (int v = 0; v < ROMSET_COUNT; v++)
        if (romset_verify(v, path, nullptr, nullptr)) return romset_by_index(v);
    return nullptr;
}

bool romset_load(int version, const char* path, loaded_rom* rom, std::string* message) {
    rom->program = std::vector<uint64_t>();
    rom->nand_image = std::vector<uint8_t>();
    rom->sound_rom = std::vector<uint8_t>();
    rom->version = version;
    rom->fingerprint = 0;
    if (!romset_verify(version, path, message, nullptr)) return false;

    // Each file is read straight into its place in the final images: the
    // program ROM into the words' own storage, the NAND image and the sound
    // ROM into theirs. Only bytes no file covers are set to 0xFF (erased).
    const rom_file_info* files = romset_by_index(version)->files;
    std::vector<uint64_t> program;
    std::vector<uint8_t> nand, sound;
    make_image(&program, ROM_PROGRAM_WORDS);
    make_image(&nand, ROM_NAND_SIZE);
    make_image(&sound, ROM_SOUND_SIZE);
    uint8_t* const region_bytes[3] = {reinterpret_cast<uint8_t*>(program.data()), nand.data(), sound.data()};
    for (uint32_t r = 0; r < 3; r++) fill_uncovered(files, r, region_bytes[r]);

    std::vector<rom_source> sources = romset_open_sources(version, path);
    uint32_t fingerprint = 0;
    for (const rom_file_info* f = files; f->name; f++) {
        rom_source* src = nullptr;
        rom_source_entry* e = romset_find_file(&sources, *f, &src);
        // The bytes read are checked against the table once more: the set
        // may have changed since it was verified, and only what was checked
        // may be loaded under the version's fingerprint. A file that was
        // read but no longer matches is reported as changed, not as
        // unreadable: the user's set moved under the load. A zip entry's
        // bytes were checked against its directory's CRC-32 as they were
        // inflated; a folder file's are hashed here, once.
        const bool fits = f->region < 3 && f->offset <= region_size[f->region] &&
                          f->size <= region_size[f->region] - f->offset;
        uint8_t* dst = fits ? region_bytes[f->region] + f->offset : nullptr;
        size_t length = 0;
        // Checking the size first keeps a lying directory or listing from
        // steering the read.
        const bool read = e && fits && (e->size != f->size || rom_source_read_to(src, *e, dst, f->size, &length));
        const bool same = read && e->size == f->size && length == f->size &&
                          (src->kind == 1 ? e->crc32 : orb_crc32(0, dst, f->size)) == f->crc32;
        if (!same) {
            close_sources(&sources);
            if (message)
                *message = read ? std::string(f->name) + " changed after the set was checked: its size or CRC-32 "
                                                         "no longer matches"
                                : std::string("cannot read ") + f->name;
            return false;
        }
        if (f->region == ROM_REGION_PROGRAM) fingerprint = f->crc32;  // the CRC-32 of the bytes just checked
        if (f->swap16) {  // every swapped file has an even size
            for (size_t i = 0; i + 1 < f->size; i += 2) std::swap(dst[i], dst[i + 1]);
        }
    }
    close_sources(&sources);

    // The program ROM's bytes become emulated words in place: word k holds
    // bytes 8k to 8k + 7, the lowest address in bits 56 to 63.
    for (uint64_t& word : program) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&word);
        uint64_t w = 0;
        for (int b = 0; b < 8; b++) w = (w << 8) | p[b];
        word = w;
    }
    rom->program = std::move(program);
    rom->nand_image = std::move(nand);
    rom->sound_rom = std::move(sound);
    rom->fingerprint = fingerprint;
    return true;
}
