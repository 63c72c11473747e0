// ROM sets: finding the files of a version in zips and folders, the clone
// set's parent, the verification report, loading, and bad input.
//
// The sets are synthetic (tests/support/romset_synth.h), made once per test
// process; variants are built from them with hard links, the zip command
// and zipnote, so most cases cost no more than a small zip.
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "board/romset.h"
#include "core/compress.h"
#include "tests/support/fixture.h"
#include "tests/support/romset_synth.h"

using namespace orb_test;
namespace fs = std::filesystem;

namespace {

using file_list = std::vector<std::pair<std::string, std::string>>;  // {from, stored name}

std::string base_set(const std::string& set, romset_form form) {
    std::string path = shared_rom_set(set, ORB_SH3_PROGRAM("romset_boot"), form);
    EXPECT_FALSE(path.empty());
    return path;
}

// A file of a set as stored.
std::string set_file(const std::string& set, const std::string& name) {
    return base_set(set, romset_form::folder) + "/" + name;
}

void link_file(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to, ec);
    EXPECT_FALSE(ec) << "cannot place " << to << ": " << ec.message();
}

std::string make_folder(const std::string& path, const file_list& files) {
    fs::create_directories(path);
    for (const auto& [from, name] : files) link_file(from, path + "/" + name);
    return path;
}

std::string copy_of(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
}

void zip_delete(const std::string& zip, const std::string& names) {
    ASSERT_EQ(run_command("zip -q -d " + shell_quote(zip) + " " + names), 0);
}

// Renames entries in place with zipnote (their data is not touched).
void zip_rename(const std::string& zip, const std::map<std::string, std::string>& renames) {
    std::string notes = zip + ".notes";
    ASSERT_EQ(run_command("zipnote " + shell_quote(zip) + " > " + shell_quote(notes)), 0);
    std::vector<uint8_t> listing = read_file(notes);
    std::string in(listing.begin(), listing.end()), out;
    size_t pos = 0;
    while (pos < in.size()) {
        size_t end = in.find('\n', pos);
        std::string line = in.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? in.size() : end + 1;
        out += line + "\n";
        auto it = line.size() > 2 ? renames.find(line.substr(2)) : renames.end();
        if (line.compare(0, 2, "@ ") == 0 && it != renames.end()) out += "@=" + it->second + "\n";
    }
    write_file(notes, std::vector<uint8_t>(out.begin(), out.end()));
    ASSERT_EQ(run_command("zipnote -w " + shell_quote(zip) + " < " + shell_quote(notes)), 0);
    fs::remove(notes);
}

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
void put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; k++) (*b)[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// Where an entry's records sit in a zip: its central-directory record, its
// local header and its compressed data.
struct zip_entry_at {
    size_t central = 0, local = 0, data = 0, packed = 0;
};

zip_entry_at find_zip_entry(const std::vector<uint8_t>& zip, const std::string& name) {
    zip_entry_at at;
    size_t eocd = zip.size() - 22;
    while (get32(zip, eocd) != 0x06054b50) eocd--;
    size_t p = get32(zip, eocd + 16);
    for (unsigned i = 0; i < get16(zip, eocd + 10); i++) {
        size_t name_len = get16(zip, p + 28);
        if (std::string(zip.begin() + p + 46, zip.begin() + p + 46 + name_len) == name) {
            at.central = p;
            at.local = get32(zip, p + 42);
            at.data = at.local + 30 + get16(zip, at.local + 26) + get16(zip, at.local + 28);
            at.packed = get32(zip, p + 20);
            return at;
        }
        p += 46 + name_len + get16(zip, p + 30) + get16(zip, p + 32);
    }
    ADD_FAILURE() << "no entry " << name;
    return at;
}

// Makes both headers of an entry claim the given size and CRC-32.
void claim(std::vector<uint8_t>* zip, const std::string& name, uint32_t size, uint32_t crc) {
    zip_entry_at at = find_zip_entry(*zip, name);
    put32(zip, at.central + 16, crc);
    put32(zip, at.central + 24, size);
    put32(zip, at.local + 14, crc);
    put32(zip, at.local + 22, size);
}

bool same_images(const loaded_rom& a, const loaded_rom& b) {
    return a.version == b.version && a.fingerprint == b.fingerprint && a.program == b.program &&
           a.nand_image == b.nand_image && a.sound_rom == b.sound_rom;
}

loaded_rom load(int version, const std::string& path) {
    loaded_rom rom;
    std::string message;
    EXPECT_TRUE(romset_load(version, path.c_str(), &rom, &message)) << message;
    return rom;
}

bool verify(int version, const std::string& path, std::string* message = nullptr) {
    std::string ignored;
    return romset_verify(version, path.c_str(), message ? message : &ignored, nullptr);
}

// The version's files from its base set, each under the name `rename` gives.
file_list files_of(const std::string& set, std::string (*rename)(const std::string&)) {
    file_list out;
    for (const synth_rom_file& f : rom_set_files(set)) out.push_back({set_file(set, f.name), rename(f.name)});
    return out;
}

}  // namespace

// The records the rest of the program reads, and the loader's table against
// the test tool's independently written one.
TEST(RomSetTable, RecordsAndLookups) {
    const char* const names[] = {"kvnorb", "kvnorb10", "orbbl"};
    for (int v = 0; v < ROMSET_COUNT; v++) {
        const rom_set_info* info = romset_by_index(v);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->index, v);
        EXPECT_STREQ(info->set_name, names[v]);
        EXPECT_STREQ(info->id, names[v]);
        EXPECT_EQ(std::string(info->zip_name), std::string(names[v]) + ".zip");
        EXPECT_EQ(info->idle_ram_offset, 0x2310u);
        EXPECT_EQ(info->idle_pc, 0x0C1D1346u);
        EXPECT_EQ(romset_by_name(names[v]), info);
        std::vector<synth_rom_file> expected = rom_set_files(names[v]);
        size_t n = 0;
        for (const rom_file_info* f = info->files; f->name; f++, n++) {
            ASSERT_LT(n, expected.size());
            EXPECT_STREQ(f->name, expected[n].name);
            EXPECT_EQ(f->size, expected[n].size) << f->name;
            EXPECT_EQ(f->crc32, expected[n].crc32) << f->name;
            EXPECT_EQ(f->region, static_cast<uint32_t>(expected[n].region)) << f->name;
            EXPECT_EQ(f->offset, expected[n].offset) << f->name;
            EXPECT_EQ(f->swap16, expected[n].swap16 ? 1 : 0) << f->name;
        }
        EXPECT_EQ(n, expected.size());
    }
    EXPECT_STREQ(romset_by_index(0)->short_title, "Orbrenn Ver 1.5");
    EXPECT_STREQ(romset_by_index(1)->full_title, "Korvane Orbrenn Ver 1.0 (2008/05/16 MASTER VER)");
    EXPECT_STREQ(romset_by_index(2)->full_title, "Korvane Orbrenn Black Label (2010/1/18 BLACK LABEL)");
    EXPECT_EQ(romset_by_index(3), nullptr);
    EXPECT_EQ(romset_by_index(-1), nullptr);
    EXPECT_EQ(romset_by_name("KVNORB"), nullptr);
    EXPECT_EQ(romset_by_name("kvnorb.zip"), nullptr);
    EXPECT_EQ(romset_by_name(nullptr), nullptr);
}

// Only the 1.0 set searches beside itself, for "kvnorb.zip" then the
// folder "kvnorb", in the folder of the path ('/' or '\', trailing ones
// aside) or else in ".", leaving out the path itself.
TEST(RomSetSources, ParentsOfTheCloneSet) {
    struct row {
        int version;
        const char* path;
        std::vector<std::string> sources;
    };
    const row rows[] = {
        {1, "/no/such/kvnorb10.zip", {"/no/such/kvnorb10.zip", "/no/such/kvnorb.zip", "/no/such/kvnorb"}},
        {1, "no\\such\\kvnorb10.zip", {"no\\such\\kvnorb10.zip", "no\\such/kvnorb.zip", "no\\such/kvnorb"}},
        {1, "kvnorb10.zip", {"kvnorb10.zip", "./kvnorb.zip", "./kvnorb"}},
        {1, "/no/such/kvnorb.zip", {"/no/such/kvnorb.zip", "/no/such/kvnorb"}},
        {1, "/no/such/kvnorb", {"/no/such/kvnorb", "/no/such/kvnorb.zip"}},
        {1, nullptr, {"", "./kvnorb.zip", "./kvnorb"}},
        // A folder named with trailing separators lies in the folder above them.
        {1, "/no/such/kvnorb10/", {"/no/such/kvnorb10/", "/no/such/kvnorb.zip", "/no/such/kvnorb"}},
        {1, "no\\such\\kvnorb10\\/", {"no\\such\\kvnorb10\\/", "no\\such/kvnorb.zip", "no\\such/kvnorb"}},
        {1, "/no/such/kvnorb//", {"/no/such/kvnorb//", "/no/such/kvnorb.zip"}},
        {1, "kvnorb10/", {"kvnorb10/", "./kvnorb.zip", "./kvnorb"}},
        {1, "/", {"/", "/kvnorb.zip", "/kvnorb"}},
        {0, "/no/such/kvnorb10.zip", {"/no/such/kvnorb10.zip"}},
        {2, "orbbl.zip", {"orbbl.zip"}},
    };
    for (const row& r : rows) {
        std::vector<rom_source> sources = romset_open_sources(r.version, r.path);
        std::vector<std::string> paths;
        for (rom_source& s : sources) {
            paths.push_back(s.path);
            rom_source_close(&s);
        }
        EXPECT_EQ(paths, r.sources) << (r.path ? r.path : "(null)");
    }
}

// A path that is not a usable zip or folder gives "cannot open" and the
// path, and nothing worse: not a zip, empty, truncated, a damaged
// directory, a directory that disagrees with an entry's own header, a FIFO
// (which must not block, and is named as what it is), a missing path, no
// path.
TEST(RomSetVerify, PathsThatCannotBeOpened) {
    temp_dir dir;
    std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p', '\n'};
    write_file(dir.file("text.zip"), text);
    write_file(dir.file("empty.zip"), {});
    std::vector<uint8_t> small(3000);
    for (size_t i = 0; i < small.size(); i++) small[i] = static_cast<uint8_t>(i * 7);
    write_file(dir.file("u4"), small);
    ASSERT_EQ(run_command("cd " + shell_quote(dir.path()) + " && zip -q -X good.zip u4"), 0);
    std::vector<uint8_t> zip = read_file(dir.file("good.zip"));
    ASSERT_GT(zip.size(), 100u);
    write_file(dir.file("truncated.zip"), std::vector<uint8_t>(zip.begin(), zip.begin() + zip.size() / 2));
    std::vector<uint8_t> damaged = zip;
    zip_entry_at at = find_zip_entry(zip, "u4");
    for (size_t i = at.central; i < at.central + 30; i++) damaged[i] ^= 0x5A;
    write_file(dir.file("damaged.zip"), damaged);
    ASSERT_EQ(mkfifo(dir.file("fifo.zip").c_str(), 0644), 0);
    // The directory and the entry's own header disagree on its CRC-32.
    std::vector<uint8_t> inconsistent = zip;
    put32(&inconsistent, at.central + 16, 0x9976d699);
    write_file(dir.file("inconsistent.zip"), inconsistent);

    for (const char* name :
         {"text.zip", "empty.zip", "truncated.zip", "damaged.zip", "inconsistent.zip", "fifo.zip", "missing.zip"}) {
        std::string path = dir.file(name);
        const std::string expected =
            "cannot open " + path +
            (std::string(name) == "fifo.zip" ? ": it is a FIFO (named pipe), not a regular file" : "");
        for (int v = 0; v < ROMSET_COUNT; v++) {
            std::string message;
            const rom_set_info* guess = romset_by_index(0);
            EXPECT_FALSE(romset_verify(v, path.c_str(), &message, &guess));
            EXPECT_EQ(message, expected);
            EXPECT_EQ(guess, nullptr);
            loaded_rom rom;
            rom.fingerprint = 1;
            EXPECT_FALSE(romset_load(v, path.c_str(), &rom, &message));
            EXPECT_EQ(message, expected);
            EXPECT_EQ(rom.version, v);
            EXPECT_TRUE(rom.program.empty() && rom.nand_image.empty() && rom.sound_rom.empty());
            EXPECT_EQ(rom.fingerprint, 0u);
        }
        EXPECT_EQ(romset_detect(path.c_str()), nullptr);
    }
    std::string message;
    EXPECT_FALSE(romset_verify(0, nullptr, &message, nullptr));
    EXPECT_EQ(message, "cannot open (none)");
    EXPECT_FALSE(romset_verify(1, "", &message, nullptr));
    EXPECT_EQ(message, "cannot open (none)");
}

// The report names what is missing and what is wrong, and the guess the
// probe asks for.
TEST(RomSetVerify, ReportsMissingWrongAndGuess) {
    std::string orbbl = base_set("orbbl", romset_form::zip);
    std::string message;
    const rom_set_info* guess = nullptr;
    EXPECT_FALSE(romset_verify(0, orbbl.c_str(), &message, &guess));
    EXPECT_EQ(message,
              "Orbrenn Ver 1.5 (ROM set 'kvnorb'): missing kvnorb_u4, kvnorb_u2; wrong size or CRC: u23, u24"
              " - this looks like the set for Orbrenn Black Label");
    EXPECT_EQ(guess, romset_by_index(2));
    // Without a guess asked for, none is named.
    EXPECT_FALSE(romset_verify(0, orbbl.c_str(), &message, nullptr));
    EXPECT_EQ(message, "Orbrenn Ver 1.5 (ROM set 'kvnorb'): missing kvnorb_u4, kvnorb_u2; wrong size or CRC: u23, u24");
    // The 1.5 set is the first that fits a 1.5 path asked for as Black Label.
    std::string kvnorb = base_set("kvnorb", romset_form::folder);
    EXPECT_FALSE(romset_verify(2, kvnorb.c_str(), &message, &guess));
    EXPECT_EQ(message,
              "Orbrenn Black Label (ROM set 'orbbl'): missing u4, u2; wrong size or CRC: u23, u24"
              " - this looks like the set for Orbrenn Ver 1.5");
    EXPECT_EQ(guess, romset_by_index(0));

    // An empty zip, and a folder of unrelated files: everything missing, no guess.
    temp_dir dir;
    write_file(dir.file("empty.zip"), {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    fs::create_directories(dir.file("other"));
    write_file(dir.file("other/readme.txt"), {'h', 'i'});
    for (const char* name : {"empty.zip", "other"}) {
        EXPECT_FALSE(romset_verify(1, dir.file(name).c_str(), &message, &guess));
        EXPECT_EQ(message, "Orbrenn Ver 1.0 (ROM set 'kvnorb10'): missing kvnorb10_u4, kvnorb10_u2, u23, u24");
        EXPECT_EQ(guess, nullptr);
    }
}

// Names are compared ignoring case, and a file under another name is found
// by its size and CRC-32 (the two sound files have one size and are told
// apart by CRC). Both hold for zips and folders, and load the same images.
TEST(RomSetFind, UpperCaseAndOtherNames) {
    temp_dir dir;
    loaded_rom reference = load(0, base_set("kvnorb", romset_form::zip));
    ASSERT_EQ(reference.fingerprint, 0x9976d699u);

    auto upper = [](const std::string& n) {
        std::string u = n;
        for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    };
    const std::map<std::string, std::string> other = {
        {"kvnorb_u4", "program.bin"}, {"kvnorb_u2", "flash/nand.bin"}, {"u23", "b.snd"}, {"u24", "a.snd"}};
    auto flat_other_name = [&other](const std::string& n) { return fs::path(other.at(n)).filename().string(); };

    std::string upper_zip = copy_of(base_set("kvnorb", romset_form::zip), dir.file("upper.zip"));
    zip_rename(upper_zip, {{"kvnorb_u4", "KVNORB_U4"}, {"kvnorb_u2", "Kvnorb_U2"}, {"u23", "U23"}, {"u24", "U24"}});
    std::string other_zip = copy_of(base_set("kvnorb", romset_form::zip), dir.file("other.zip"));
    zip_rename(other_zip, other);
    file_list upper_files, other_files;
    for (const synth_rom_file& f : rom_set_files("kvnorb")) {
        upper_files.push_back({set_file("kvnorb", f.name), upper(f.name)});
        other_files.push_back({set_file("kvnorb", f.name), flat_other_name(f.name)});
    }
    std::string upper_folder = make_folder(dir.file("upper"), upper_files);
    std::string other_folder = make_folder(dir.file("other"), other_files);

    for (const std::string& path : {upper_zip, other_zip, upper_folder, other_folder}) {
        std::string message;
        EXPECT_TRUE(verify(0, path, &message)) << path << ": " << message;
        EXPECT_EQ(romset_detect(path.c_str()), romset_by_index(0)) << path;
    }
    for (const std::string& path : {other_zip, other_folder})
        EXPECT_TRUE(same_images(load(0, path), reference)) << path;

    // An upper-case name is the file's name: holding other data, it is
    // reported as wrong, not as missing.
    std::string wrong_zip = copy_of(upper_zip, dir.file("wrong.zip"));
    zip_delete(wrong_zip, "U23");
    link_file(set_file("orbbl", "u23"), dir.file("U23"));
    ASSERT_EQ(run_command("cd " + shell_quote(dir.path()) + " && zip -q -X wrong.zip U23"), 0);
    std::string message;
    EXPECT_FALSE(verify(0, wrong_zip, &message));
    EXPECT_EQ(message, "Orbrenn Ver 1.5 (ROM set 'kvnorb'): wrong size or CRC: u23");
}

// The 1.0 set takes the sound files it lacks from its parent beside it,
// as "kvnorb.zip" or a folder "kvnorb"; loading gives the images of a full
// 1.0 set. Without a parent they are missing.
TEST(RomSetClone, TakesSoundFilesFromTheParent) {
    loaded_rom full = load(1, base_set("kvnorb10", romset_form::zip));
    for (romset_form parent : {romset_form::zip, romset_form::folder}) {
        temp_dir dir;
        std::string child = copy_of(base_set("kvnorb10", romset_form::zip), dir.file("kvnorb10.zip"));
        zip_delete(child, "u23 u24");
        std::string message;
        EXPECT_FALSE(verify(1, child, &message));
        EXPECT_EQ(message, "Orbrenn Ver 1.0 (ROM set 'kvnorb10'): missing u23, u24");
        if (parent == romset_form::zip)
            link_file(base_set("kvnorb", romset_form::zip), dir.file("kvnorb.zip"));
        else
            make_folder(dir.file("kvnorb"), files_of("kvnorb", [](const std::string& n) { return n; }));
        EXPECT_TRUE(verify(1, child, &message)) << message;
        EXPECT_TRUE(same_images(load(1, child), full));
        // The parent alone is not a 1.0 set.
        EXPECT_FALSE(verify(1, parent == romset_form::zip ? dir.file("kvnorb.zip") : dir.file("kvnorb"), &message));
        EXPECT_EQ(message, "Orbrenn Ver 1.0 (ROM set 'kvnorb10'): missing kvnorb10_u4, kvnorb10_u2");
    }
}

// A 1.0 folder named with a trailing separator finds its parent beside
// it, not inside itself.
TEST(RomSetClone, FolderPathWithTrailingSeparator) {
    temp_dir dir;
    file_list own;
    for (const char* name : {"kvnorb10_u4", "kvnorb10_u2"}) own.push_back({set_file("kvnorb10", name), name});
    std::string child = make_folder(dir.file("kvnorb10"), own);
    link_file(base_set("kvnorb", romset_form::zip), dir.file("kvnorb.zip"));
    loaded_rom full = load(1, base_set("kvnorb10", romset_form::zip));
    for (const std::string& path : {child, child + "/", child + "//"}) {
        std::string message;
        EXPECT_TRUE(verify(1, path, &message)) << path << ": " << message;
        EXPECT_TRUE(same_images(load(1, path), full)) << path;
    }
}

// A name match in the path's own set is final, even when wrong and the
// parent holds the right file; in a parent a wrong name match is passed
// over for the next source.
TEST(RomSetClone, OwnFilesComeFirst) {
    temp_dir dir;
    link_file(base_set("kvnorb", romset_form::zip), dir.file("kvnorb.zip"));
    // The child's own u23 is Black Label's.
    std::string child = copy_of(base_set("kvnorb10", romset_form::zip), dir.file("kvnorb10.zip"));
    zip_delete(child, "u23");
    ASSERT_EQ(run_command("cd " + shell_quote(base_set("orbbl", romset_form::folder)) + " && zip -q -X " +
                          shell_quote(child) + " u23"),
              0);
    std::string message;
    const rom_set_info* guess = nullptr;
    EXPECT_FALSE(romset_verify(1, child.c_str(), &message, &guess));
    EXPECT_EQ(message, "Orbrenn Ver 1.0 (ROM set 'kvnorb10'): wrong size or CRC: u23");
    EXPECT_EQ(guess, nullptr);

    // Parent zip with a wrong u23, parent folder with the right one.
    temp_dir dir2;
    std::string child2 = copy_of(base_set("kvnorb10", romset_form::zip), dir2.file("kvnorb10.zip"));
    zip_delete(child2, "u23");
    std::string parent_zip = copy_of(base_set("kvnorb", romset_form::zip), dir2.file("kvnorb.zip"));
    zip_delete(parent_zip, "u23");
    ASSERT_EQ(run_command("cd " + shell_quote(base_set("orbbl", romset_form::folder)) + " && zip -q -X " +
                          shell_quote(parent_zip) + " u23"),
              0);
    make_folder(dir2.file("kvnorb"), {{set_file("kvnorb", "u23"), "u23"}});
    EXPECT_TRUE(verify(1, child2, &message)) << message;
    EXPECT_TRUE(same_images(load(1, child2), load(1, base_set("kvnorb10", romset_form::zip))));
}

// A 1.0 path without a folder part looks for the parent in ".".
TEST(RomSetClone, BarePathLooksInTheCurrentFolder) {
    temp_dir dir;
    std::string child = copy_of(base_set("kvnorb10", romset_form::zip), dir.file("kvnorb10.zip"));
    zip_delete(child, "u23 u24");
    link_file(base_set("kvnorb", romset_form::zip), dir.file("kvnorb.zip"));
    char* saved = getcwd(nullptr, 0);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    std::string message;
    bool here = romset_verify(1, "kvnorb10.zip", &message, nullptr);
    ASSERT_EQ(chdir(saved), 0);
    std::free(saved);
    EXPECT_TRUE(here) << message;
}

// A zip and its unzipped folder load identical images and fingerprints;
// the fingerprint is the CRC-32 of the program file as stored (16-bit
// swapped), not of the image the CPU sees.
TEST(RomSetLoad, ZipAndFolderAgree) {
    const char* set = "kvnorb";
    const rom_set_info* info = romset_by_name(set);
    loaded_rom from_zip = load(info->index, base_set(set, romset_form::zip));
    temp_dir dir;
    ASSERT_EQ(run_command("unzip -q " + shell_quote(base_set(set, romset_form::zip)) + " -d " +
                          shell_quote(dir.file("unzipped"))),
              0);
    loaded_rom from_folder = load(info->index, dir.file("unzipped"));
    EXPECT_TRUE(same_images(from_zip, from_folder));
    EXPECT_EQ(from_zip.fingerprint, info->files[0].crc32);
    std::vector<uint8_t> stored = read_file(dir.file(std::string("unzipped/") + info->files[0].name));
    EXPECT_EQ(orb_crc32(0, stored.data(), stored.size()), from_zip.fingerprint);
    std::vector<uint8_t> image(ROM_PROGRAM_SIZE);
    for (uint32_t a = 0; a < ROM_PROGRAM_SIZE; a++)
        image[a] = static_cast<uint8_t>(from_zip.program[a / 8] >> ((7 - (a & 7)) * 8));
    EXPECT_NE(orb_crc32(0, image.data(), image.size()), from_zip.fingerprint);
    for (uint32_t a = 0; a < ROM_PROGRAM_SIZE; a += 2) {
        ASSERT_EQ(image[a], stored[a + 1]);
        ASSERT_EQ(image[a + 1], stored[a]);
    }
}

// Verification reads only a zip's directory, so a directory that lies
// passes; the load then finds the data false and says which file it cannot
// read, leaving the images empty.
TEST(RomSetLoad, LyingZipDirectoryFailsTheLoad) {
    enum lie { other_crc, other_size, damaged_data };
    struct row {
        lie what;
        const char* file;
    };
    const row rows[] = {{other_crc, "kvnorb_u4"}, {other_size, "u24"}, {damaged_data, "u23"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        temp_dir dir;
        std::string path = copy_of(base_set("kvnorb", romset_form::zip), dir.file("kvnorb.zip"));
        const rom_file_info* f = romset_by_index(0)->files;
        while (std::strcmp(f->name, r.file) != 0) f++;
        if (r.what != damaged_data) {
            // The entry is replaced by other data: Black Label's program
            // (same size, another CRC-32) or a short file.
            zip_delete(path, r.file);
            std::vector<uint8_t> bytes =
                r.what == other_crc ? read_file(set_file("orbbl", "u4")) : std::vector<uint8_t>(5000, 0x42);
            write_file(dir.file(r.file), bytes);
            ASSERT_EQ(run_command("cd " + shell_quote(dir.path()) + " && zip -q -X kvnorb.zip " + r.file), 0);
        }
        std::vector<uint8_t> zip = read_file(path);
        if (r.what == damaged_data) {
            zip_entry_at at = find_zip_entry(zip, r.file);
            for (size_t i = at.data + at.packed / 2; i < at.data + at.packed / 2 + 8; i++) zip[i] ^= 0xA5;
        } else {
            claim(&zip, r.file, f->size, f->crc32);
        }
        write_file(path, zip);

        std::string message;
        EXPECT_TRUE(verify(0, path, &message)) << message;
        loaded_rom rom;
        EXPECT_FALSE(romset_load(0, path.c_str(), &rom, &message));
        EXPECT_EQ(message, std::string("cannot read ") + r.file);
        EXPECT_EQ(rom.version, 0);
        EXPECT_TRUE(rom.program.empty() && rom.nand_image.empty() && rom.sound_rom.empty());
        EXPECT_EQ(rom.fingerprint, 0u);
    }
}

// Directory entries of a zip are not files, and stored folders do not hide
// the files inside them.
TEST(RomSetFind, ZipWithFolders) {
    temp_dir dir;
    std::string staging = dir.file("staging");
    make_folder(staging + "/kvnorb", {{set_file("kvnorb", "kvnorb_u4"), "kvnorb_u4"},
                                      {set_file("kvnorb", "kvnorb_u2"), "kvnorb_u2"},
                                      {set_file("kvnorb", "u24"), "u24"}});
    fs::create_directories(staging + "/kvnorb/u23");
    ASSERT_EQ(run_command("cd " + shell_quote(staging) + " && zip -q -r -1 -X ../set.zip kvnorb"), 0);
    std::string message;
    EXPECT_FALSE(verify(0, dir.file("set.zip"), &message));
    EXPECT_EQ(message, "Orbrenn Ver 1.5 (ROM set 'kvnorb'): missing u23");
    fs::remove(staging + "/kvnorb/u23");
    link_file(set_file("kvnorb", "u23"), staging + "/kvnorb/u23");
    ASSERT_EQ(run_command("cd " + shell_quote(staging) + " && zip -q -r -1 -X ../set.zip kvnorb"), 0);
    EXPECT_TRUE(verify(0, dir.file("set.zip"), &message)) << message;
}

// In a folder only regular files count: a folder or a FIFO (never opened,
// so nothing blocks) in a file's place is reported as what it is, a
// dangling link leaves the file missing; a link to a good file counts.
TEST(RomSetFind, FolderEntriesThatAreNotFiles) {
    temp_dir dir;
    std::string set = dir.file("kvnorb");
    fs::create_directories(set + "/kvnorb_u4");
    fs::create_symlink(set_file("kvnorb", "kvnorb_u2"), set + "/kvnorb_u2");
    ASSERT_EQ(mkfifo((set + "/u23").c_str(), 0644), 0);
    fs::create_symlink(dir.file("nowhere"), set + "/u24");
    std::string message;
    EXPECT_FALSE(verify(0, set, &message));
    EXPECT_EQ(message,
              "Orbrenn Ver 1.5 (ROM set 'kvnorb'): missing u24; kvnorb_u4 is a folder, not a regular file; u23 is a "
              "FIFO (named pipe), not a regular file");
}

namespace {

// Runs `body` with file access checked as an unprivileged user, so that
// mode bits deny what they say even when the tests run as root. False when
// that cannot be arranged.
template <class F>
bool as_unprivileged(F body) {
    if (geteuid() != 0) {
        body();
        return true;
    }
    const uid_t nobody = 65534;
    setfsuid(nobody);
    if (static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != nobody) return false;
    body();
    setfsuid(0);
    return true;
}

}  // namespace

// A file that cannot be read is missing; a folder that cannot be listed
// holds nothing, so every file is missing.
TEST(RomSetFind, UnreadableFileAndUnlistableFolder) {
    temp_dir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::string set = make_folder(dir.file("kvnorb"), files_of("kvnorb", [](const std::string& n) { return n; }));
    fs::remove(set + "/u23");
    fs::copy_file(set_file("kvnorb", "u23"), set + "/u23");
    ASSERT_EQ(chmod((set + "/u23").c_str(), 0), 0);
    std::string unreadable, unlistable;
    bool checked = as_unprivileged([&] { verify(0, set, &unreadable); });
    ASSERT_EQ(chmod(set.c_str(), 0311), 0);  // files could be opened by name, but not listed
    checked = checked && as_unprivileged([&] { verify(0, set, &unlistable); });
    chmod(set.c_str(), 0755);
    if (!checked) GTEST_SKIP() << "cannot drop file access rights here";
    EXPECT_EQ(unreadable, "Orbrenn Ver 1.5 (ROM set 'kvnorb'): missing u23");
    EXPECT_EQ(unlistable, "Orbrenn Ver 1.5 (ROM set 'kvnorb'): missing kvnorb_u4, kvnorb_u2, u23, u24");
}
