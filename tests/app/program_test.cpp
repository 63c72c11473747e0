// The program binary started as a user would, headless on SDL's dummy
// drivers, on the synthetic game's ROM sets: help text and the adapter's
// option, the game's picture after a number of frames from a zip and a
// folder on translated code and on the interpreter, NVRAM kept across two
// runs (with every changed NAND block, however many) and an NVRAM file that
// cannot be restored kept aside, and bad ROM sets each refused with its
// message and a clean exit.
#include <gtest/gtest.h>

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

// After a run that kept the NVRAM file `nv` aside as `kept`: the NVRAM
// folder holds just the two, and the log has the line saying why (`why`),
// the one saying where it went (`moved`: "not restored", "restored only in
// part") and the player's message (`told`).
void expect_kept_aside(const program& p, const std::string& nv, const std::string& kept, const std::string& why,
                       const std::string& moved, const std::string& told) {
    std::vector<std::string> files = p.data_files("nvram");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{kept, nv}));  // in name order
    const std::string log = p.log();
    EXPECT_TRUE(contains(log, "NVRAM file " + nv + " " + why + "\n")) << log;
    EXPECT_TRUE(contains(log, "NVRAM file " + nv + " " + moved + ": kept as " + kept + "\n")) << log;
    EXPECT_TRUE(contains(log, "] NVRAM file " + told + "; kept as " + kept.substr(kept.rfind('/') + 1) + "\n")) << log;
}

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
        expect_kept_aside(p, nv, kept, "ignored (" + c.reason + ")", "not restored", "could not be restored");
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

// An NVRAM file whose NAND record is taken only in part (12 changed blocks,
// then damaged) is kept aside byte for byte before the game's saves, every
// 120 frames and at exit, could replace it with what was taken; the game
// runs from what was taken. A whole file is restored in place, never moved.
TEST_F(Program, NvramRestoredOnlyInPartIsKeptAside) {
    const synth_variant variant = synth_variant::nand_12_blocks;
    const std::string set = synth_game_set(0, romset_form::zip, variant);
    ASSERT_FALSE(set.empty());
    const std::string args = "--rom " + shell_quote(set) + " --no-menu --frames 130";
    synth_game_model first({}, variant);
    for (int f = 0; f < 60; f++) first.run_frame(0);
    const std::vector<uint8_t> whole = nvram_blob(first);
    const size_t entry = 4 + 135168;
    ASSERT_EQ(whole.size(), 520 + 12 * entry);
    synth_game_model second(first.eeprom(), variant);
    for (int f = 0; f < 130; f++) second.run_frame(0);

    ASSERT_EQ(p.run("--rom " + shell_quote(set) + " --no-menu --frames 1"), 0);
    const std::string fingerprint = logged_fingerprint(p.log());
    const std::string nv = p.data_dir() + "/nvram/kvnorb-" + fingerprint + ".nv";
    const std::string kept = p.data_dir() + "/nvram/kvnorb-" + fingerprint + ".not-restored.nv";
    auto count = [](std::vector<uint8_t> b, uint32_t n) {
        for (int i = 0; i < 4; i++) b[516 + i] = uint8_t(n >> (8 * i));
        return b;
    };
    std::vector<uint8_t> bad_index = whole, repeated = whole, cut = whole, trailing = whole;
    std::copy_n(&whole[520], 4, &repeated[520 + entry]);  // the second entry names the first's block
    bad_index[520 + entry] = 0x88;  // the second block's index: 0x1388 = 5000
    bad_index[520 + entry + 1] = 0x13;
    cut.pop_back();
    trailing.insert(trailing.end(), {1, 2, 3});
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        std::string reason;  // empty: restored whole
    } cases[] = {
        {"whole", whole, ""},
        {"count too small", count(whole, 5), "the NAND record's count is 5, but 946204 bytes are left after its blocks"},
        {"count too large", count(whole, 13), "the NAND record's count is 13, but it holds only 12 blocks"},
        {"count zero", count(whole, 0), "the NAND record's count is 0, but 1622064 bytes are left after its blocks"},
        {"index out of range", bad_index, "NAND block entry 2 names block 5000, past the last of 1024 erase blocks"},
        {"repeated index", repeated, "NAND block entry 2 names block " + std::to_string(whole[520]) +
                                          ", which entry 1 already set"},
        {"last block cut short", cut, "NAND block entry 12 (block 11) is cut short: 135167 of 135168 bytes"},
        {"trailing bytes", trailing, "the NAND record's count is 12, but 3 bytes are left after its blocks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run_command("rm -f " + shell_quote(p.data_dir()) + "/nvram/*");
        write_file(nv, c.file);
        ASSERT_EQ(p.run(args), 0);
        EXPECT_TRUE(read_file(nv) == nvram_blob(second)) << "the usual file holds this run's saves";
        if (c.reason.empty()) {
            EXPECT_TRUE(contains(p.log(), "NVRAM restored from " + nv + "\n")) << p.log();
            EXPECT_EQ(p.data_files("nvram"), std::vector<std::string>{nv});
            continue;
        }
        EXPECT_TRUE(read_file(kept) == c.file) << "the kept file's bytes";
        expect_kept_aside(p, nv, kept, "restored only in part (" + c.reason + ")", "restored only in part",
                          "was restored only in part");
    }
}

// A --frames value (as "--frames N" or "--frames=N") that is not a decimal
// whole number, is negative or is missing ends the program with status 2
// and one line naming the option and the value, before SDL starts (no data
// folder is made), however the rest of the command line would have run; 0
// is no limit, a count stops the game after it. A mistyped option is named
// on standard error and the run goes on.
TEST_F(Program, FramesValueThatCannotBeReadIsRefused) {
    const std::string set = synth_game_set(0, romset_form::zip);
    ASSERT_FALSE(set.empty());
    const std::string rom = "--rom " + shell_quote(set) + " --no-menu ";
    const std::string bad = "\": not a number of frames (a whole number, 0 for no limit)\n";
    const struct {
        const char* what;
        std::string args;
        int status;
        std::string err;  // all of standard error when the run is refused, else a line of it
    } cases[] = {
        {"abc", rom + "--frames abc", 2, "--frames \"abc" + bad},
        {"60x", rom + "--frames 60x", 2, "--frames \"60x" + bad},
        {"-5", rom + "--frames -5", 2, "--frames \"-5" + bad},
        {"empty", rom + "--frames ''", 2, "--frames \"" + bad},
        {"missing", rom + "--frames", 2, "--frames needs a value: the number of frames to run\n"},
        {"10", rom + "--frames 10", 0, ""},
        {"=abc", rom + "--frames=abc", 2, "--frames \"abc" + bad},
        {"=", rom + "--frames=", 2, "--frames \"" + bad},
        {"=10", rom + "--frames=10", 0, ""},
        {"a mistyped option", rom + "--frame 30 --frames=10", 0, "ignoring unknown option --frame\n"},
    };
    p.set_time_limit(120);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p.forget_data();
        EXPECT_EQ(p.run(c.args), c.status);
        struct stat st;
        if (c.status == 2) {
            EXPECT_EQ(p.err(), c.err);
            EXPECT_NE(stat(p.data_dir().c_str(), &st), 0) << "SDL started";
        } else {
            EXPECT_TRUE(contains(p.log(), "exit: 10 frames")) << p.log();
            EXPECT_EQ(contains(p.err(), "ignoring unknown option"), !c.err.empty()) << p.err();
            if (!c.err.empty()) {
                EXPECT_EQ(p.err().rfind(c.err, 0), 0u) << "named before anything else: " << p.err();
            }
        }
    }

    // 0: no limit. The game runs past its first NVRAM check (frame 120)
    // and on until it is told to quit.
    p.forget_data();
    const pid_t pid = p.start(rom + "--frames 0");
    ASSERT_GT(pid, 0);
    bool saved = false;
    for (int i = 0; i < 1200 && !saved; i++) {  // up to 2 minutes
        saved = !p.data_files("nvram").empty();
        if (!saved) usleep(100 * 1000);
    }
    EXPECT_TRUE(saved) << "no NVRAM check: the game did not run 120 frames";
    kill(pid, SIGTERM);
    EXPECT_EQ(p.wait(pid), 0);
    EXPECT_FALSE(contains(p.err(), "--frames")) << p.err();
}

// A save at exit that fails (NVRAM or settings.ini; here a folder at the
// temporary name, which the real create-and-rename code cannot clear away)
// ends the run with status 1 and one line on standard error naming the file
// and the reason, so a script can tell that the run's saves are lost. A
// save left undone on purpose is no failure: a settings.ini that could not
// be read, and NVRAM saving off because a file could not be kept aside.
TEST_F(Program, SaveThatFailsAtExitFailsTheRun) {
    const std::string set = synth_game_set(0, romset_form::zip);
    ASSERT_FALSE(set.empty());
    const std::string args = "--rom " + shell_quote(set) + " --no-menu --frames 130";
    ASSERT_EQ(p.run(args), 0);
    const std::string fp = logged_fingerprint(p.log());
    const std::string data = p.data_dir(), settings = data + "/settings.ini";
    const std::string nv = data + "/nvram/kvnorb-" + fp + ".nv", nv_name = "kvnorb-" + fp + ".nv";
    const std::string kept_names = "for i in '' $(seq 2 999 | sed 's/^/-/'); do : > " + shell_quote(data) +
                                   "/nvram/kvnorb-" + fp + ".not-restored$i.nv; done";
    const struct {
        const char* what;
        std::string setup;   // shell commands
        int status;
        std::string at_exit;  // the line on standard error, empty for none
    } cases[] = {
        {"a folder at the NVRAM file's temporary name", "mkdir -p " + shell_quote(nv + ".tmp/x"), 1,
         "] NVRAM not saved at exit: " + nv + " (" + nv_name + ".tmp is a folder)\n"},
        {"a folder at settings.ini's temporary name", "mkdir -p " + shell_quote(settings + ".tmp/x"), 1,
         "] settings not saved at exit: " + settings + " (settings.ini.tmp is a folder)\n"},
        {"settings.ini that cannot be read", "mkdir -p " + shell_quote(settings), 0, ""},
        {"NVRAM saving off", "printf bad > " + shell_quote(nv) + " && " + kept_names, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run_command("rm -rf " + shell_quote(settings) + "* " + shell_quote(data + "/nvram") + "/*");
        ASSERT_EQ(run_command(c.setup), 0);
        EXPECT_EQ(p.run(args), c.status);
        const std::string err = p.err();
        EXPECT_TRUE(contains(p.log(), "exit: 130 frames")) << p.log();
        EXPECT_FALSE(contains(err, "not saved at exit") && c.at_exit.empty()) << err;
        if (!c.at_exit.empty()) {
            EXPECT_TRUE(contains(err, c.at_exit)) << err;
            EXPECT_EQ(err.find("not saved at exit"), err.rfind("not saved at exit")) << "one line: " << err;
        }
    }
    EXPECT_TRUE(contains(p.log(), "cannot be moved aside (File exists): NVRAM saving is off")) << p.log();
    run_command("rm -rf " + shell_quote(data + "/nvram") + "/*");
}

// The autosave made when the window is closed on a running game (here
// SIGTERM, which SDL turns into that request) counts like the other saves
// at exit: when it cannot be written, one line on standard error names the
// file and the reason, and the run ends with status 1.
TEST_F(Program, AutosaveThatFailsAtQuitFailsTheRun) {
    const std::string set = synth_game_set(0, romset_form::zip);
    ASSERT_FALSE(set.empty());
    const std::string args = "--rom " + shell_quote(set) + " --no-menu --frames ";
    ASSERT_EQ(p.run(args + "10"), 0);
    const std::string fp = logged_fingerprint(p.log());
    const std::string autosave = p.data_dir() + "/states/kvnorb-" + fp + "/autosave.fest";
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "a folder at the autosave's temporary name" : "written");
        run_command("rm -rf " + shell_quote(autosave) + "* " + shell_quote(p.data_dir() + "/nvram") + "/*");
        if (blocked) {
            ASSERT_EQ(run_command("mkdir -p " + shell_quote(autosave + ".tmp/x")), 0);
        }
        const pid_t pid = p.start(args + "0");
        ASSERT_GT(pid, 0);
        bool running = false;  // the game has run its first 120 frames: it wrote its NVRAM
        for (int i = 0; i < 1200 && !running; i++) {
            running = !p.data_files("nvram").empty();
            if (!running) usleep(100 * 1000);
        }
        ASSERT_TRUE(running);
        kill(pid, SIGTERM);
        EXPECT_EQ(p.wait(pid), blocked ? 1 : 0);
        const std::string err = p.err();
        if (blocked) {
            const std::string line = "] autosave not saved at exit: " + autosave + " (autosave.fest.tmp is a folder)\n";
            EXPECT_TRUE(contains(err, line)) << err;
            EXPECT_EQ(err.find("not saved at exit"), err.rfind("not saved at exit")) << "one line: " << err;
        } else {
            EXPECT_TRUE(contains(p.log(), "autosaved to " + autosave)) << p.log();
            EXPECT_FALSE(contains(err, "not saved at exit")) << err;
        }
    }
}

// settings.ini is written only when its text would change. With the data
// folder read-only (and root's override of file permissions dropped), a
// run that changes no setting (the set loaded, the Main Menu shown, the
// window closed: here SIGTERM, which SDL turns into that request) ends with
// status 0 and leaves the file as it was; a setting changed on the command
// line cannot be kept and fails the run with one line. An NVRAM folder
// that is missing there cannot be made, and the failure says so, not that
// some file does not exist.
TEST_F(Program, ReadOnlyDataFolderFailsTheRunOnlyForWhatIsLost) {
    const std::string set = synth_game_set(0, romset_form::zip);
    ASSERT_FALSE(set.empty());
    const std::string args = "--rom " + shell_quote(set);
    auto run_and_quit = [&](const std::string& extra) {
        run_command(": > " + shell_quote(p.data_dir() + "/frontend.log"));  // not the last run's lines
        const pid_t pid = p.start(args + extra);
        if (pid <= 0) return -2;
        bool loaded = false;  // SDL and its signal handlers are up once the set is loaded
        for (int i = 0; i < 1200 && !loaded; i++) {
            loaded = contains(p.log(), "] ROM loaded: ");
            if (!loaded) usleep(100 * 1000);
        }
        EXPECT_TRUE(loaded);
        kill(pid, SIGTERM);
        return p.wait(pid);
    };
    ASSERT_EQ(p.run(args + " --no-menu --frames 30"), 0) << p.err();
    ASSERT_EQ(run_and_quit(""), 0) << p.err();
    const std::string fp = logged_fingerprint(p.log());
    const std::string data = p.data_dir(), settings = data + "/settings.ini";
    const std::vector<uint8_t> before = read_file(settings);
    ASSERT_FALSE(before.empty());
    const struct {
        const char* what;
        std::string setup;  // shell commands, run before the folder is made read-only
        std::string extra;  // arguments
        int status;
        std::string at_exit;  // the line on standard error, empty for none
    } cases[] = {
        {"nothing changed", "", "", 0, ""},
        {"a setting changed", "", " --rotate 1", 1,
         "] settings not saved at exit: " + settings + " (Permission denied)\n"},
        {"no NVRAM folder", "rm -rf " + shell_quote(data + "/nvram"), "", 1,
         "] NVRAM not saved at exit: " + data + "/nvram/kvnorb-" + fp +
             ".nv (cannot make the folder nvram: Permission denied)\n"},
    };
    p.set_permissions_apply(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.setup.empty()) {
            ASSERT_EQ(run_command(c.setup), 0);
        }
        ASSERT_EQ(chmod(data.c_str(), 0555), 0);
        EXPECT_EQ(run_and_quit(c.extra), c.status);
        chmod(data.c_str(), 0755);
        const std::string err = p.err();
        EXPECT_EQ(read_file(settings), before);
        if (c.at_exit.empty()) {
            EXPECT_FALSE(contains(err, "could not be saved")) << err;
            EXPECT_FALSE(contains(err, "not saved at exit")) << err;
        } else {
            EXPECT_TRUE(contains(err, c.at_exit)) << err;
            EXPECT_EQ(err.find("not saved at exit"), err.rfind("not saved at exit")) << "one line: " << err;
        }
    }
}

// A ROM path given on the command line that does not load (a typo such as
// --frame 10, which makes "10" the ROM path, or a --rom path that does not
// exist) is tried and named for that run only: the path the player had set
// stays in settings.ini. A path that loads replaces it, as before.
TEST_F(Program, RomPathThatDoesNotLoadIsNotRemembered) {
    const std::string zip = synth_game_set(0, romset_form::zip), folder = synth_game_set(0, romset_form::folder);
    ASSERT_FALSE(zip.empty());
    ASSERT_FALSE(folder.empty());
    const std::string settings = p.data_dir() + "/settings.ini";
    auto remembered = [&] {
        const std::string text = read_text(settings);
        const size_t at = text.find("\nrom_kvnorb = ");
        if (at == std::string::npos) return std::string("(none)");
        return text.substr(at + 14, text.find('\n', at + 1) - at - 14);
    };
    ASSERT_EQ(p.run("--rom " + shell_quote(zip) + " --no-menu --frames 10"), 0);
    ASSERT_EQ(remembered(), canonical(zip));
    const struct {
        const char* what;
        std::string args;
        std::string rejected;  // the log line naming the path tried
    } typos[] = {
        {"--frame 10", "--no-menu --frames 30 --frame 10", "ROM 10 rejected: "},
        {"--rom to nothing", "--rom " + shell_quote(p.file("gone/kvnorb.zip")) + " --no-menu --frames 30",
         "ROM " + p.file("gone/kvnorb.zip") + " rejected: "},
    };
    for (const auto& t : typos) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(p.run(t.args), 1);
        EXPECT_TRUE(contains(p.log(), t.rejected)) << p.log();
        EXPECT_EQ(remembered(), canonical(zip));
    }
    EXPECT_EQ(p.run("--rom " + shell_quote(folder) + " --no-menu --frames 10"), 0);
    EXPECT_EQ(remembered(), canonical(folder));
}

// A FIFO (which would block an open or a read for ever) or a folder at any
// file the program reads is refused with its reason in the log, and the
// run goes on and ends by itself: settings.ini, a save slot, --state, the
// NVRAM file, a profile, frontend.log, the ROM set as a zip or as a file of
// a folder set, and a temporary file of the atomic write.
TEST_F(Program, FilesThatAreNotRegularAreRefusedNeverWaitedOn) {
    const std::string set = synth_game_set(0, romset_form::zip);
    const std::string folder_set = synth_game_set(0, romset_form::folder);
    ASSERT_FALSE(set.empty());
    ASSERT_FALSE(folder_set.empty());
    const std::string rom = "--rom " + shell_quote(set) + " --no-menu --frames 30";
    ASSERT_EQ(p.run(rom), 0);
    const std::string fp = logged_fingerprint(p.log());
    const std::string data = p.data_dir(), nv = data + "/nvram/kvnorb-" + fp + ".nv";
    const std::string slot = data + "/states/kvnorb-" + fp + "/slot05.fest";
    const std::string d = canonical(p.dir());
    ASSERT_EQ(run_command("mkdir " + shell_quote(d + "/folder_set") + " && ln -s " + shell_quote(folder_set) +
                          "/* " + shell_quote(d + "/folder_set") + " && rm " + shell_quote(d + "/folder_set/u23")),
              0);
    const std::string fifo = "it is a FIFO (named pipe), not a regular file", dir = "it is a folder, not a file";
    const struct {
        const char* what;
        std::string path;  // made a FIFO or a folder
        bool folder_too;   // also tried as a folder
        std::string args;
        int status;
        std::string line;  // logged, "%s" standing for the reason
        bool log_on_stderr;  // frontend.log itself is the path
    } cases[] = {
        {"settings.ini", data + "/settings.ini", true, rom, 0,
         "settings: " + data + "/settings.ini cannot be read (%s); the defaults are used, and it is not "
         "overwritten, in this run\n", false},
        {"a slot", slot, true, rom, 0, "state " + slot + " not usable: cannot read file: %s\n", false},
        {"--state", d + "/state.fest", true, rom + " --state state.fest", 1,
         "--state state.fest rejected: cannot read file: %s\n", false},
        {"the NVRAM file", nv, true, rom, 0, "NVRAM file " + nv + " ignored (cannot be read: %s)\n", false},
        {"--profile", d + "/profile.json", false, rom + " --profile profile.json", 0,
         "profile profile.json passed over: it is a FIFO (named pipe), not a regular file\n", false},
        {"the data folder's profile", data + "/profiles/kvnorb.json", false, rom, 0,
         "profile " + data + "/profiles/kvnorb.json passed over: it is a FIFO (named pipe), not a regular file\n",
         false},
        {"frontend.log", data + "/frontend.log", false, rom, 0, "exit: 30 frames", true},
        {"settings.ini.tmp", data + "/settings.ini.tmp", false, rom, 0, "exit: 30 frames", false},
        {"the ROM zip", d + "/fifo.zip", false, "--rom fifo.zip --no-menu --frames 30", 1,
         "ROM " + d + "/fifo.zip rejected: cannot open " + d + "/fifo.zip: %s\n", false},
        {"a file of a folder set", d + "/folder_set/u23", false, "--rom folder_set --no-menu --frames 30", 1,
         "ROM " + d + "/folder_set rejected: Orbrenn Ver 1.5 (ROM set 'kvnorb'): u23 is a FIFO (named pipe), not a "
         "regular file\n", false},
    };
    p.set_time_limit(120);
    for (const auto& c : cases) {
        for (bool folder : {false, true}) {
            if (folder && !c.folder_too) continue;
            SCOPED_TRACE(std::string(c.what) + (folder ? " (a folder)" : " (a FIFO)"));
            run_command("rm -rf " + shell_quote(c.path) + " " + shell_quote(data + "/nvram") + "/*.not-restored*");
            run_command("mkdir -p \"$(dirname " + shell_quote(c.path) + ")\"");
            ASSERT_EQ(run_command((folder ? "mkdir " : "mkfifo ") + shell_quote(c.path)), 0);
            EXPECT_EQ(p.run(c.args), c.status);
            std::string line = c.line;
            const size_t at = line.find("%s");
            if (at != std::string::npos) line.replace(at, 2, folder ? dir : fifo);
            const std::string log = c.log_on_stderr ? p.err() : p.log();
            EXPECT_TRUE(contains(log, line)) << log;
            struct stat st;
            if (c.path == nv) {  // kept aside as what it is; this run's saves go to a new file
                EXPECT_EQ(stat((data + "/nvram/kvnorb-" + fp + ".not-restored.nv").c_str(), &st), 0);
                EXPECT_EQ(folder ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode), true);
                EXPECT_EQ(stat(nv.c_str(), &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode));
            } else if (c.path.size() > 4 && c.path.compare(c.path.size() - 4, 4, ".tmp") == 0) {
                EXPECT_EQ(stat((data + "/settings.ini").c_str(), &st), 0);  // the settings were written
                EXPECT_TRUE(S_ISREG(st.st_mode));
            } else {  // left as it was
                EXPECT_EQ(stat(c.path.c_str(), &st), 0);
                EXPECT_EQ(folder ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode), true);
            }
            run_command("rm -rf " + shell_quote(c.path));
        }
    }
}
