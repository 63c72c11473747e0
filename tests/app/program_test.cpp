// The program binary started as a user would, headless on SDL's dummy
// drivers, on the synthetic game's ROM sets: help text and the adapter's
// option, the game's picture after a number of frames from a zip and a
// folder on translated code and on the interpreter, NVRAM kept across two
// runs (with every changed NAND block, however many) and an NVRAM file that
// cannot be restored kept aside, and bad ROM sets each refused with its
// message and a clean exit.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/rom_loading.h"
#include "tests/app/support/program_run.h"
#include "tests/board/support/synth_game.h"

using namespace app_test;
using namespace orb_test;

namespace {

std::string canonical(const std::string& path) {
    char out[PATH_MAX];
    return realpath(path.c_str(), out) ? std::string(out) : path;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The fingerprint the log reports for a loaded set, as the NVRAM file names it.
std::string logged_fingerprint(const std::string& log) {
    const std::string key = "(fingerprint ";
    const size_t at = log.find(key);
    return at == std::string::npos ? "" : log.substr(at + key.size(), 8);
}

std::vector<uint8_t> nvram_blob(const std::vector<uint8_t>& eeprom, const std::vector<uint8_t>& nand) {
    std::vector<uint8_t> blob;
    blob.reserve(4 + eeprom.size() + nand.size());
    for (char c : {'O', 'R', 'B', 'N'}) blob.push_back(static_cast<uint8_t>(c));
    blob.insert(blob.end(), eeprom.begin(), eeprom.end());
    blob.insert(blob.end(), nand.begin(), nand.end());
    return blob;
}

std::vector<uint8_t> nvram_blob(const synth_game_model& model) { return nvram_blob(model.eeprom(), model.nand_changes()); }

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = synth_game_tools_missing();
        if (!missing.empty()) GTEST_SKIP() << "missing tools: " << missing;
    }
    program p;
};

}  // namespace

TEST(ProgramHelp, AdapterLinesThenTheFrontendsUsageWithoutStarting) {
    program p;
    EXPECT_EQ(p.run("--interpreter --help --interpreter -hx -h"), 0);
    const std::string out = p.out();
    // Our lines once per help argument, then the frontend's usage, which
    // starts with the program's own name and lists the three versions.
    EXPECT_EQ(out.rfind(std::string(HELP_TEXT) + HELP_TEXT + ORB_PROGRAM + "\n", 0), 0u) << out;
    EXPECT_TRUE(contains(out, "  --rom PATH        ROM archive (kvnorb.zip)\n")) << out;
    EXPECT_TRUE(contains(out, "  --version ID      start with this version: kvnorb kvnorb10 orbbl\n")) << out;
    EXPECT_FALSE(contains(out.substr(2 * std::strlen(HELP_TEXT)), "interpreter")) << "the frontend saw the option";
    struct stat st;
    EXPECT_NE(stat(p.data_dir().c_str(), &st), 0);  // SDL never started: no data folder
}

TEST_F(Program, PlaysTheSyntheticGameFromZipAndFolderOnBothCores) {
    struct mode {
        const char* name;
        const char* args;
        const char* env;
        const char* line;
    };
    const mode modes[] = {
        {"recompiler", "", "", "SH-3 recompiler ready: code is translated as the game reaches it"},
        {"--interpreter twice", "--interpreter --windowed --interpreter", "ORB_INTERPRETER=0",
         "SH-3 on the interpreter (--interpreter)"},
        {"ORB_INTERPRETER", "", "ORB_INTERPRETER=yes", "SH-3 on the interpreter (--interpreter)"},
    };
    const int frames = 90;
    const std::vector<uint32_t> expected = idle_picture(frames);
    for (romset_form form : {romset_form::zip, romset_form::folder}) {
        const std::string set = synth_game_set(0, form);
        ASSERT_FALSE(set.empty());
        for (const mode& m : modes) {
            SCOPED_TRACE(std::string(form == romset_form::zip ? "zip, " : "folder, ") + m.name);
            p.forget_data();
            ASSERT_EQ(p.run("--rom " + shell_quote(set) + " --no-menu --frames " + std::to_string(frames) +
                                " --screenshot shot.png " + m.args,
                            m.env),
                      0);
            const std::string log = p.log();
            EXPECT_TRUE(contains(log, "ROM loaded: " + canonical(set) + " (fingerprint ")) << log;
            EXPECT_TRUE(contains(log, m.line)) << log;
            EXPECT_TRUE(contains(log, "exit: " + std::to_string(frames) + " frames")) << log;
            png_image png;
            ASSERT_TRUE(read_png(p.file("shot.png"), &png));
            // The picture as the game delivers it, not turned like the screen.
            ASSERT_EQ(png.w, 320);
            ASSERT_EQ(png.h, 240);
            EXPECT_EQ(shown_count(png.pixels), uint32_t(frames - 1));
            EXPECT_TRUE(png.pixels == expected) << "the picture differs from the game's";
        }
    }
}

TEST_F(Program, NvramIsWrittenAndRestoredAcrossRuns) {
    const std::string set = synth_game_set(0, romset_form::zip);
    ASSERT_FALSE(set.empty());
    const int frames = 70;  // the game writes its EEPROM at count 40 and NAND at 50
    const std::string args = "--rom " + shell_quote(set) + " --no-menu --screenshot shot.png --frames " +
                             std::to_string(frames);
    ASSERT_EQ(p.run(args), 0);
    const std::string nv = p.data_dir() + "/nvram/kvnorb-" + logged_fingerprint(p.log()) + ".nv";
    EXPECT_EQ(p.data_files("nvram"), std::vector<std::string>{nv});
    synth_game_model first;
    for (int f = 0; f < frames; f++) first.run_frame(0);
    EXPECT_TRUE(read_file(nv) == nvram_blob(first)) << "NVRAM file after the first run";

    // The second run (on the interpreter, for once) starts from it: the
    // game reads its boot count from the EEPROM and shows it.
    ASSERT_EQ(p.run(args + " --interpreter"), 0);
    const std::string log = p.log();
    EXPECT_TRUE(contains(log, "NVRAM restored from " + nv)) << log;
    png_image png;
    ASSERT_TRUE(read_png(p.file("shot.png"), &png));
    EXPECT_TRUE(png.pixels == idle_picture(frames, first.eeprom())) << "picture of the second run";
    EXPECT_FALSE(png.pixels == idle_picture(frames)) << "the boot count did not change the picture";
    synth_game_model second(first.eeprom());
    for (int f = 0; f < frames; f++) second.run_frame(0);
    EXPECT_TRUE(read_file(nv) == nvram_blob(second)) << "NVRAM file after the second run";
}

// More changed NAND blocks than the usual 1 MiB buffer holds (12 blocks:
// 1.6 MB; every block: 138 MB) all reach the NVRAM file and come back at
// the next start.
TEST_F(Program, EveryChangedNandBlockIsKeptAcrossRuns) {
    const struct {
        synth_variant variant;
        uint32_t blocks;
    } cases[] = {{synth_variant::nand_12_blocks, 12}, {synth_variant::nand_every_block, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocks);
        const std::string set = synth_game_set(0, romset_form::zip, c.variant);
        ASSERT_FALSE(set.empty());
        p.forget_data();
        const std::string args = "--rom " + shell_quote(set) + " --no-menu --frames ";
        ASSERT_EQ(p.run(args + "60"), 0);  // NAND changes at count 50
        const std::string nv = p.data_dir() + "/nvram/kvnorb-" + logged_fingerprint(p.log()) + ".nv";
        synth_game_model first({}, c.variant);
        for (int f = 0; f < 60; f++) first.run_frame(0);
        const std::vector<uint8_t> nand = first.nand_changes();
        ASSERT_EQ(nand.size(), 4 + c.blocks * (4 + 135168u));
        std::vector<uint8_t> file = read_file(nv);
        EXPECT_EQ(file.size(), 516 + nand.size());
        EXPECT_TRUE(file == nvram_blob(first)) << "NVRAM file after the first run";

        // The second run stops before the game touches NAND again, after its
        // EEPROM write (count 40) changed the blob: the file it writes at
        // exit holds the blocks only if they were restored at the start.
        ASSERT_EQ(p.run(args + "45"), 0);
        const std::string log = p.log();
        EXPECT_TRUE(contains(log, "NVRAM restored from " + nv)) << log;
        synth_game_model second(first.eeprom(), c.variant);
        for (int f = 0; f < 45; f++) second.run_frame(0);
        file = read_file(nv);
        EXPECT_EQ(file.size(), 516 + nand.size());
        EXPECT_TRUE(file == nvram_blob(second.eeprom(), nand)) << "NVRAM file after the second run";
    }
}

// An NVRAM file the program cannot restore (nobody may read it, it is
// larger than any blob can be, or it is cut short) is kept aside whole
// under a name of its own; the run's saves, from a blank EEPROM and NAND,
// go to the usual file, and the log and a toast say where the old one is.
TEST_F(Program, NvramFileNotRestoredIsKeptAside) {
    const std::string set = synth_game_set(0, romset_form::zip);
    ASSERT_FALSE(set.empty());
    const int frames = 70;  // the game writes its EEPROM at count 40 and NAND at 50
    const std::string args = "--rom " + shell_quote(set) + " --no-menu --frames " + std::to_string(frames);
    synth_game_model blank;
    for (int f = 0; f < frames; f++) blank.run_frame(0);
    const struct {
        const char* what;
        std::string damage;  // a shell command on the file
        std::string reason;
    } cases[] = {
        {"nobody may read it", "chmod 000", "cannot be read: Permission denied"},
        {"too large", "truncate -s " + std::to_string(FE_NVRAM_LIMIT + 1),
         "too large: " + std::to_string(FE_NVRAM_LIMIT + 1) + " bytes, at most " + std::to_string(FE_NVRAM_LIMIT)},
        {"cut short", "truncate -s 300", "unexpected size 300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p.forget_data();
        ASSERT_EQ(p.run(args), 0);
        const std::string fingerprint = logged_fingerprint(p.log());
        const std::string nv = p.data_dir() + "/nvram/kvnorb-" + fingerprint + ".nv";
        const std::string kept = p.data_dir() + "/nvram/kvnorb-" + fingerprint + ".not-restored.nv";
        ASSERT_EQ(run_command(c.damage + " " + shell_quote(nv)), 0);
        struct stat before;
        ASSERT_EQ(stat(nv.c_str(), &before), 0);
        const std::vector<uint8_t> bytes = before.st_size <= 1 << 20 ? read_file(nv) : std::vector<uint8_t>();

        p.set_permissions_apply(true);
        ASSERT_EQ(p.run(args), 0);
        p.set_permissions_apply(false);
        struct stat after {};
        EXPECT_EQ(stat(kept.c_str(), &after), 0) << "no kept file";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        if (!bytes.empty()) {
            EXPECT_TRUE(read_file(kept) == bytes) << "the kept file's bytes";
        }
        EXPECT_TRUE(read_file(nv) == nvram_blob(blank)) << "the usual file holds this run's saves";
        std::vector<std::string> files = p.data_files("nvram");
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{kept, nv}));  // in name order
        const std::string log = p.log();
        EXPECT_TRUE(contains(log, "NVRAM file " + nv + " ignored (" + c.reason + ")\n")) << log;
        EXPECT_TRUE(contains(log, "NVRAM file " + nv + " not restored: kept as " + kept + "\n")) << log;
        EXPECT_TRUE(contains(log, "] NVRAM file could not be restored; kept as kvnorb-" + fingerprint +
                                      ".not-restored.nv\n"))
            << log;
    }
}

// A run with --frames N exits with status 0 only when the game ran its N
// frames; else with 1 and a line on standard error saying why: no ROM set,
// or a --state file refused (though --no-menu then ran the game from a
// reset). A damaged set: see BadRomSetsAreRefusedWithTheirMessage.
TEST_F(Program, FramesRunExitsWithOneUnlessTheGameRanItsFrames) {
    const std::string set = synth_game_set(0, romset_form::zip);
    ASSERT_FALSE(set.empty());
    ASSERT_EQ(run_command("echo not a state > " + shell_quote(p.file("junk.fest"))), 0);
    const std::string rejected = "--state junk.fest rejected: file is truncated";
    const struct {
        const char* what;
        std::string args;
        int status;
        std::string why;  // the line on standard error, empty: none
    } cases[] = {
        {"the game ran its frames", "--rom " + shell_quote(set) + " --no-menu --frames 20", 0, ""},
        {"no ROM set", "--no-menu --frames 20", 1,
         "--frames 20 failed, the game ran 0 of 20 frames: the ROM set was not loaded: No ROM set for Orbrenn Ver "
         "1.5. Open ROM Configuration and pick kvnorb.zip.\n"},
        {"refused --state", "--rom " + shell_quote(set) + " --state junk.fest --frames 20", 1,
         "--frames 20 failed, the game ran 0 of 20 frames: " + rejected + "\n"},
        {"refused --state, then a reset", "--rom " + shell_quote(set) + " --state junk.fest --no-menu --frames 20", 1,
         "--frames 20 failed, the game ran 20 of 20 frames: " + rejected + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p.forget_data();
        EXPECT_EQ(p.run(c.args), c.status);
        const std::string err = p.err();
        if (c.why.empty()) {
            EXPECT_FALSE(contains(err, "--frames")) << err;
        } else {
            EXPECT_TRUE(contains(err, c.why)) << err;
        }
    }
}

TEST_F(Program, BadRomSetsAreRefusedWithTheirMessage) {
    const std::string zip = synth_game_set(0, romset_form::zip);
    const std::string folder = synth_game_set(0, romset_form::folder);
    ASSERT_FALSE(zip.empty());
    ASSERT_FALSE(folder.empty());
    const std::string d = canonical(p.dir());
    // A zip cut short, a file that is no zip, a folder with one damaged
    // file, a folder nobody may read, and files that are all there but
    // belong to the other version.
    const std::string q = shell_quote(folder);
    ASSERT_EQ(run_command("head -c $(( $(stat -c %s " + shell_quote(zip) + ") / 2 )) " + shell_quote(zip) + " > " +
                          shell_quote(d + "/cut.zip")),
              0);
    ASSERT_EQ(run_command("echo not a zip > " + shell_quote(d + "/text.zip")), 0);
    ASSERT_EQ(run_command("mkdir " + shell_quote(d + "/damaged") + " && cd " + shell_quote(d + "/damaged") +
                          " && ln -s " + q + "/kvnorb_u4 " + q + "/kvnorb_u2 " + q + "/u24 . && cp " + q +
                          "/u23 . && printf 'X' | dd of=u23 bs=1 seek=4096 conv=notrunc 2>/dev/null"),
              0);
    ASSERT_EQ(run_command("mkdir " + shell_quote(d + "/locked") + " && ln -s " + q + "/kvnorb_u4 " + q +
                          "/kvnorb_u2 " + q + "/u23 " + q + "/u24 " + shell_quote(d + "/locked") + " && chmod 000 " +
                          shell_quote(d + "/locked")),
              0);
    struct row {
        const char* what;
        std::string path;
        std::string args;
        bool as_nobody;
        std::string message;
    };
    const std::string missing = d + "/nowhere/kvnorb.zip";
    const row rows[] = {
        {"missing path", missing, "", false, "cannot open " + missing},
        {"zip cut short", d + "/cut.zip", "", false, "cannot open " + d + "/cut.zip"},
        {"not a zip", d + "/text.zip", "", false, "cannot open " + d + "/text.zip"},
        {"damaged file", d + "/damaged", "", false, "Orbrenn Ver 1.5 (ROM set 'kvnorb'): wrong size or CRC: u23"},
        {"folder without permissions", d + "/locked", "", true,
         "Orbrenn Ver 1.5 (ROM set 'kvnorb'): missing kvnorb_u4, kvnorb_u2, u23, u24"},
        {"another version's set", zip, "--version orbbl", false,
         "Orbrenn Black Label (ROM set 'orbbl'): missing u4, u2; wrong size or CRC: u23, u24"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        p.forget_data();
        // The game never ran its frames: the run failed, and says why.
        EXPECT_EQ(p.run("--rom " + shell_quote(r.path) + " --no-menu --frames 20 " + r.args, "", r.as_nobody), 1);
        const std::string log = p.log();
        const std::string path = r.path == zip ? canonical(zip) : r.path;
        EXPECT_TRUE(contains(log, "ROM " + path + " rejected: " + r.message + "\n")) << log;
        EXPECT_TRUE(contains(log, "exit: 0 frames")) << log;
        EXPECT_TRUE(contains(p.err(), "--frames 20 failed, the game ran 0 of 20 frames: the ROM set was not loaded: " +
                                          r.message + "\n"))
            << p.err();
        EXPECT_TRUE(p.data_files("nvram").empty());
    }
    run_command("chmod 755 " + shell_quote(d + "/locked"));
}
