// The frontend as a program over the test game, run headless on SDL's
// dummy drivers with a clock that advances only by the loop's own sleeps:
// --help, exit statuses, --no-menu --frames --screenshot, --state, runs
// without a ROM set, the data folder rules and the game without its
// optional callbacks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

#include "frontend/files.h"
#include "tests/frontend/support/fake_game.h"
#include "tests/frontend/support/test_game.h"
#include "tests/support/fixture.h"

using namespace fe_test;

namespace {

const std::string kDataName = "Shell Test - Game_Part";

struct png_image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgb[((size_t)y * w + x) * 3];
        return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
    }
};

// Decodes the frontend's own PNGs (8-bit RGB, filter 0 rows).
bool read_png(const std::string& path, png_image* out) {
    std::string d = read_text(path);
    if (d.size() < 33 || d.compare(1, 3, "PNG") != 0) return false;
    auto be32 = [&](size_t i) {
        return (uint32_t)(uint8_t)d[i] << 24 | (uint32_t)(uint8_t)d[i + 1] << 16 | (uint32_t)(uint8_t)d[i + 2] << 8 |
               (uint8_t)d[i + 3];
    };
    out->w = (int)be32(16);
    out->h = (int)be32(20);
    std::string idat;
    for (size_t i = 8; i + 12 <= d.size();) {
        uint32_t n = be32(i);
        if (d.compare(i + 4, 4, "IDAT") == 0) idat += d.substr(i + 8, n);
        i += 12 + n;
    }
    uLongf size = (uLongf)((size_t)out->h * (1 + 3 * (size_t)out->w));
    std::vector<uint8_t> raw(size);
    if (uncompress(raw.data(), &size, (const Bytef*)idat.data(), idat.size()) != Z_OK) return false;
    out->rgb.clear();
    for (int y = 0; y < out->h; y++) {
        const uint8_t* row = &raw[(size_t)y * (1 + 3 * (size_t)out->w)];
        if (row[0] != 0) return false;
        out->rgb.insert(out->rgb.end(), row + 1, row + 1 + 3 * out->w);
    }
    return true;
}

class ShellRun : public ::testing::Test {
protected:
    void SetUp() override {
        write_text(dir.file("game.zip"), "TESTROM");
        write_text(dir.file("bad.zip"), "NOTAROM");
    }
    std::string data_dir() const { return dir.path() + "/xdg/Quillmoor/" + kDataName; }
    std::string log() const { return read_text(data_dir() + "/frontend.log"); }
    std::string err() const { return read_text(dir.file("err.txt")); }
    // Runs the program; its exit status. Output goes to out.txt / err.txt.
    int run(const std::string& args, const std::string& env = "", const std::string& app = SHELL_APP) {
        std::string cmd = "cd '" + dir.path() + "' && env XDG_DATA_HOME='" + dir.path() +
                          "/xdg' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy SHELL_APP_VIRTUAL_CLOCK=1 " + env +
                          " '" + app + "' " + args + " > out.txt 2> err.txt";
        return orb_test::run_command(cmd);
    }
    orb_test::temp_dir dir;
};

TEST_F(ShellRun, HelpPrintsTheUsageBeforeSdlStarts) {
    EXPECT_EQ(run("--rom game.zip --help --frames 5"), 0);
    std::string out = read_text(dir.file("out.txt"));
    EXPECT_EQ(out.rfind(std::string(SHELL_APP) + "\n", 0), 0u);
    EXPECT_NE(out.find("  --frames N        quit after N frames (automated checks)\n"), std::string::npos);
    EXPECT_NE(out.find("start with this version: test\n"), std::string::npos);
    struct stat st;
    EXPECT_NE(stat((dir.path() + "/xdg").c_str(), &st), 0);  // no data folder: SDL never started
}

TEST_F(ShellRun, NoMenuRunsExactlyTheFramesAndWritesTheScreenshot) {
    EXPECT_EQ(run("game.zip --no-menu --frames 30 --screenshot shot.png --window 320x240"), 0);
    png_image png;
    ASSERT_TRUE(read_png(dir.file("shot.png"), &png));
    ASSERT_EQ(png.w, 320);  // as the game delivered it: not turned
    ASSERT_EQ(png.h, 240);
    EXPECT_EQ(png.at(20, 10), test_game_pixel(20, 10, 30, 0));
    EXPECT_EQ(png.at(300, 200), test_game_pixel(300, 200, 30, 0));
    EXPECT_EQ(png.at(0, 0), 0xFFFFFFu);
    std::string l = log();
    EXPECT_NE(l.find("ROM loaded: " + dir.path() + "/game.zip (fingerprint 1234ABCD)"), std::string::npos);
    EXPECT_NE(l.find("exit: 30 frames, "), std::string::npos);
    EXPECT_EQ(err().find("--frames"), std::string::npos) << err();  // nothing failed
    // The window was shrunk to fit the 1024 x 768 desktop, and that stays.
    std::string ini = read_text(data_dir() + "/settings.ini");
    EXPECT_NE(ini.find("window_scale = 2\n"), std::string::npos);
    EXPECT_NE(ini.find("rom_test = " + dir.path() + "/game.zip\n"), std::string::npos);
    // The NVRAM was written when the game stopped.
    EXPECT_EQ(read_text(data_dir() + "/nvram/test-1234ABCD.nv").size(), 4u);
}

// --frames ends a run that never ran the game too, after that many
// pictures; the run then failed, and standard error says why.
TEST_F(ShellRun, FramesRunWithoutTheGameFailsAndSaysWhy) {
    const std::string rejected = "ROM " + dir.path() + "/bad.zip rejected: not a test ROM";
    const struct {
        const char* args;
        std::string why;
        std::string logged;
    } cases[] = {
        {"--frames 5", "the ROM set was not loaded: No ROM set for Test Game. Open ROM Configuration and pick test.zip.",
         "No ROM set"},
        {"bad.zip --no-menu --frames 5", "the ROM set was not loaded: not a test ROM", rejected},
        {"game.zip --frames 5", "the game was not started (--no-menu starts it)", "ROM loaded: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(run(c.args), 1);
        EXPECT_NE(log().find("exit: 0 frames"), std::string::npos);
        EXPECT_NE(err().find("--frames 5 failed, the game ran 0 of 5 frames: " + c.why + "\n"), std::string::npos)
            << err();
        EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    }
}

TEST_F(ShellRun, StateFileStartsTheGameWithoutAReset) {
    std::vector<uint8_t> state = test_game_state_file(100, 0);
    orb_test::write_file(dir.file("good.fest"), state);
    EXPECT_EQ(run("game.zip --state good.fest --frames 3 --screenshot shot.png --window 320x240"), 0);
    png_image png;
    ASSERT_TRUE(read_png(dir.file("shot.png"), &png));
    EXPECT_EQ(png.at(20, 10), test_game_pixel(20, 10, 103, 0));  // 100 loaded + 3 run
    EXPECT_NE(log().find("exit: 3 frames"), std::string::npos);

    // A refused file fails a --frames run, also when --no-menu then
    // started the game from a reset and it ran its frames.
    state[state.size() - 1] ^= 1;
    orb_test::write_file(dir.file("damaged.fest"), state);
    const std::string damaged = "--state damaged.fest rejected: file is damaged (checksum mismatch)";
    EXPECT_EQ(run("game.zip --state damaged.fest --frames 3 --window 320x240"), 1);
    std::string l = log();
    EXPECT_NE(l.find(damaged), std::string::npos);
    EXPECT_NE(l.find("exit: 0 frames"), std::string::npos);  // the Main Menu opened instead
    EXPECT_NE(err().find("--frames 3 failed, the game ran 0 of 3 frames: " + damaged + "\n"), std::string::npos)
        << err();
    EXPECT_EQ(run("game.zip --state damaged.fest --no-menu --frames 3 --window 320x240"), 1);
    EXPECT_NE(log().find("exit: 3 frames"), std::string::npos);
    EXPECT_NE(err().find("--frames 3 failed, the game ran 3 of 3 frames: " + damaged + "\n"), std::string::npos)
        << err();

    EXPECT_EQ(run("game.zip --state missing.fest --frames 3 --window 320x240"), 1);
    EXPECT_NE(log().find("--state missing.fest rejected: cannot read file"), std::string::npos);
    EXPECT_NE(err().find("failed, the game ran 0 of 3 frames: --state missing.fest rejected: cannot read file\n"),
              std::string::npos)
        << err();
}

TEST_F(ShellRun, VersionFromTheCommandLineOrSettings) {
    const std::string two = "SHELL_APP_VERSIONS=2";
    ASSERT_EQ(orb_test::run_command("mkdir -p '" + data_dir() + "'"), 0);
    write_text(data_dir() + "/settings.ini", "[ui]\nversion = test2\n");
    // (No ROM set: each --frames run fails, with status 1.)
    EXPECT_EQ(run("--frames 1", two), 1);
    EXPECT_NE(log().find("version: Test Game 2 (test2)"), std::string::npos);
    EXPECT_EQ(run("--version test --frames 1", two), 1);  // --version wins over the file
    EXPECT_NE(log().find("version: Test Game (test)"), std::string::npos);
    EXPECT_NE(read_text(data_dir() + "/settings.ini").find("version = test\n"), std::string::npos);
    EXPECT_EQ(run("--version nothing --frames 1", two), 1);  // names no version: the first
    EXPECT_NE(log().find("version: Test Game (test)"), std::string::npos);
}

TEST_F(ShellRun, ExitStatusOneWhenSdlCannotStart) {
    EXPECT_EQ(run("--frames 1", "SDL_VIDEODRIVER=no-such-driver"), 1);
    EXPECT_EQ(read_text(dir.file("err.txt")).rfind("SDL_Init failed: ", 0), 0u);
}

TEST_F(ShellRun, DataFolderPortableOrPreference) {
    // A copy of the program in a folder of its own.
    std::string bin = dir.path() + "/bin";
    ASSERT_EQ(orb_test::run_command("mkdir -p '" + bin + "' && cp '" SHELL_APP "' '" + bin + "/app'"), 0);
    std::string app = bin + "/app";
    // (No ROM set: each --frames run fails, with status 1.)
    EXPECT_EQ(run("--portable --frames 1", "", app), 1);
    EXPECT_TRUE(fe_is_file((bin + "/settings.ini").c_str()));
    EXPECT_TRUE(fe_is_file((bin + "/frontend.log").c_str()));
    EXPECT_FALSE(fe_is_file((data_dir() + "/settings.ini").c_str()));
    // APPIMAGE set, even empty: the preference folder.
    EXPECT_EQ(run("--portable --frames 1", "APPIMAGE=", app), 1);
    EXPECT_TRUE(fe_is_file((data_dir() + "/settings.ini").c_str()));
    // portable.txt beside the program asks for portable mode too.
    std::remove((bin + "/frontend.log").c_str());
    write_text(bin + "/portable.txt", "");
    EXPECT_EQ(run("--frames 1", "", app), 1);
    EXPECT_TRUE(fe_is_file((bin + "/frontend.log").c_str()));
}

TEST_F(ShellRun, GameWithoutOptionalCallbacks) {
    EXPECT_EQ(run("game.zip --no-menu --frames 10 --screenshot shot.png --window 320x240 --scale 2147483647",
                  "SHELL_APP_VARIANT=minimal"),
              0);
    png_image png;
    ASSERT_TRUE(read_png(dir.file("shot.png"), &png));
    uint32_t want = test_game_pixel(40, 64, 10, 0);
    auto widen = [](uint32_t v) { return (v >> 3) << 3 | (v >> 5); };
    uint32_t r = widen(want >> 16 & 0xFF), g = widen(want >> 8 & 0xFF), b = widen(want & 0xFF);
    EXPECT_EQ(png.at(40, 64), r << 16 | g << 8 | b);
    EXPECT_FALSE(fe_is_dir((data_dir() + "/nvram").c_str()));  // no NVRAM callbacks: no folder
    EXPECT_NE(log().find("exit: 10 frames"), std::string::npos);
    // The bounded --scale was fitted to the desktop like any other.
    EXPECT_NE(read_text(data_dir() + "/settings.ini").find("window_scale = 2\n"), std::string::npos);
}

}  // namespace
