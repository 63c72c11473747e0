// The command line, the usage text, the preference folder's name, portable
// mode and the window size rules.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/cmdline.h"
#include "frontend/datadir.h"
#include "frontend/state.h"
#include "frontend/video.h"
#include "tests/frontend/support/fake_game.h"
#include "tests/frontend/support/test_game.h"
#include "tests/support/fixture.h"

namespace {

struct parsed {
    fe_options o;
    int32_t frames = 0;
    char shot[FE_PATH_MAX] = "";
    fe_cmdline_result result = FE_CMDLINE_RUN;
    bool help = false;
    std::string notices;  // what went to the notices stream
};

parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    parsed p;
    char* text = nullptr;
    size_t size = 0;
    FILE* notices = open_memstream(&text, &size);
    p.result =
        fe_parse_command_line((int)argv.size(), argv.data(), &p.o, &p.frames, p.shot, sizeof p.shot, notices);
    std::fclose(notices);
    p.notices.assign(text, size);
    std::free(text);
    p.help = p.result == FE_CMDLINE_HELP;
    return p;
}

TEST(ShellCmdline, RomPathFromOptionOrBareArgument) {
    struct {
        std::vector<std::string> args;
        const char* rom;
    } cases[] = {
        {{"game.zip", "--rom", "other.zip"}, "other.zip"},
        {{"--rom", "other.zip", "game.zip"}, "other.zip"},
        {{"game.zip", "second.zip"}, "game.zip"},
        {{"--rom", "a.zip", "--rom", "b.zip"}, "b.zip"},
        {{"--unknown", "x.zip"}, "x.zip"},  // unknown options take no value
        {{"--rom"}, ""},                   // an option as the last argument is ignored
        {{"--rom=a=b.zip", "game.zip"}, "a=b.zip"},
        {{"game.zip", "--rom=other.zip"}, "other.zip"},
    };
    for (auto& c : cases) EXPECT_STREQ(parse(c.args).o.rom_path, c.rom) << c.args[0];
}

TEST(ShellCmdline, OptionValues) {
    parsed p = parse({"--fullscreen", "--scale", "3", "--rotate", "6", "--frames", "300", "--screenshot", "s.png",
                      "--no-menu", "--portable", "--state", "x.fest", "--profile", "p.json", "--version", "beta"});
    EXPECT_FALSE(p.help);
    EXPECT_EQ(p.o.fullscreen, 1);
    EXPECT_EQ(p.o.scale, 3);
    EXPECT_EQ(p.o.rotate, 2);  // 6 AND 3
    EXPECT_EQ(p.frames, 300);
    EXPECT_STREQ(p.shot, "s.png");
    EXPECT_EQ(p.o.no_menu, 1);
    EXPECT_EQ(p.o.portable, 1);
    EXPECT_STREQ(p.o.state_path, "x.fest");
    EXPECT_STREQ(p.o.profile_path, "p.json");
    EXPECT_STREQ(p.o.rom_path, "");  // "beta" was --version's value, not a ROM

    EXPECT_EQ(parse({"--fullscreen", "--windowed"}).o.fullscreen, 0);
    EXPECT_EQ(parse({}).o.fullscreen, -1);
    EXPECT_EQ(parse({"--rotate", "-1"}).o.rotate, -1);
    EXPECT_EQ(parse({"--scale"}).o.scale, 0);  // last argument: ignored
    EXPECT_EQ(parse({"--scale", "0"}).o.scale, 0);
}

// A --frames count that cannot be read refuses the whole command line,
// naming the option and the value on one line: a run meant to stop after N
// frames must never run without its limit. 0 is no limit.
TEST(ShellCmdline, FramesCountMustBeAWholeNumber) {
    const struct {
        std::vector<std::string> args;
        fe_cmdline_result result;
        int32_t frames;
        const char* error;
    } cases[] = {
        {{"--frames", "10"}, FE_CMDLINE_RUN, 10, ""},
        {{"--frames", "0"}, FE_CMDLINE_RUN, 0, ""},
        {{"--frames", "99999999999"}, FE_CMDLINE_RUN, INT32_MAX, ""},
        {{"--frames", "abc"}, FE_CMDLINE_BAD, 0,
         "--frames \"abc\": not a number of frames (a whole number, 0 for no limit)"},
        {{"--frames", "60x"}, FE_CMDLINE_BAD, 0,
         "--frames \"60x\": not a number of frames (a whole number, 0 for no limit)"},
        {{"--frames", "-5"}, FE_CMDLINE_BAD, 0,
         "--frames \"-5\": not a number of frames (a whole number, 0 for no limit)"},
        {{"--frames", "+5"}, FE_CMDLINE_BAD, 0,
         "--frames \"+5\": not a number of frames (a whole number, 0 for no limit)"},
        {{"--frames", " 5"}, FE_CMDLINE_BAD, 0,
         "--frames \" 5\": not a number of frames (a whole number, 0 for no limit)"},
        {{"--frames", ""}, FE_CMDLINE_BAD, 0, "--frames \"\": not a number of frames (a whole number, 0 for no limit)"},
        {{"--frames", "1\n2"}, FE_CMDLINE_BAD, 0,
         "--frames \"1?2\": not a number of frames (a whole number, 0 for no limit)"},
        {{"--frames"}, FE_CMDLINE_BAD, 0, "--frames needs a value: the number of frames to run"},
        {{"--frames", "--no-menu"}, FE_CMDLINE_BAD, 0,
         "--frames \"--no-menu\": not a number of frames (a whole number, 0 for no limit)"},
        {{"--help", "--frames", "abc"}, FE_CMDLINE_HELP, 0, ""},  // the scan stops at --help
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        parsed p = parse(c.args);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.frames, c.frames);
        EXPECT_STREQ(p.o.error, c.error);
    }
}

// Every option that takes a value also takes it as "--option=value", with
// the same rules as "--option value".
TEST(ShellCmdline, ValueOptionsTakeTheEqualsForm) {
    parsed p = parse({"--scale=3", "--rotate=6", "--frames=300", "--screenshot=s.png", "--state=x.fest",
                      "--profile=p.json", "--version=beta", "--window=1280x800", "--rom=r.zip"});
    EXPECT_EQ(p.result, FE_CMDLINE_RUN);
    EXPECT_EQ(p.o.scale, 3);
    EXPECT_EQ(p.o.rotate, 2);
    EXPECT_EQ(p.frames, 300);
    EXPECT_STREQ(p.shot, "s.png");
    EXPECT_STREQ(p.o.state_path, "x.fest");
    EXPECT_STREQ(p.o.profile_path, "p.json");
    EXPECT_EQ(p.o.window_w, 1280);
    EXPECT_EQ(p.o.window_h, 800);
    EXPECT_STREQ(p.o.rom_path, "r.zip");
    EXPECT_EQ(p.o.rom_from_option, 1);
    EXPECT_EQ(p.notices, "");

    // The value is the text after the first "=", and is not skipped over
    // as the next argument would be.
    p = parse({"--frames=0", "game.zip"});
    EXPECT_EQ(p.frames, 0);
    EXPECT_STREQ(p.o.rom_path, "game.zip");
    EXPECT_EQ(parse({"--scale=abc"}).o.scale, 0);
    EXPECT_EQ(parse({"--rotate=-1"}).o.rotate, -1);
    p = parse({"--window=big"});
    EXPECT_EQ(p.o.window_w, 0);
    EXPECT_EQ(p.o.window_h, 0);

    // A --frames value that cannot be read is refused in either form.
    const char* bad = "\": not a number of frames (a whole number, 0 for no limit)";
    for (const char* value : {"abc", "", "-5", "10=2"}) {
        p = parse({std::string("--frames=") + value});
        EXPECT_EQ(p.result, FE_CMDLINE_BAD) << value;
        EXPECT_EQ(std::string(p.o.error), std::string("--frames \"") + value + bad);
    }
}

// An unknown option is ignored, as before, but named on the notices stream,
// one line each; the values of known options and bare arguments are not.
TEST(ShellCmdline, UnknownOptionsAreNamed) {
    const struct {
        std::vector<std::string> args;
        std::string notices;
    } cases[] = {
        {{"--frame", "30", "--no-menu"}, "ignoring unknown option --frame\n"},
        {{"--frame=30"}, "ignoring unknown option --frame=30\n"},
        {{"--framesx=30", "-x", "--no-menu=1"},
         "ignoring unknown option --framesx=30\nignoring unknown option -x\nignoring unknown option --no-menu=1\n"},
        {{"--bad\tname"}, "ignoring unknown option --bad?name\n"},
        {{"--rom", "-odd.zip", "--state", "--x", "game.zip", "--fullscreen", "--windowed", "--portable", "--no-menu"},
         ""},
    };
    for (const auto& c : cases) {
        parsed p = parse(c.args);
        EXPECT_EQ(p.result, FE_CMDLINE_RUN) << c.args[0];
        EXPECT_EQ(p.notices, c.notices) << c.args[0];
    }
}

TEST(ShellCmdline, ScaleIsBoundedSoWindowSizesCannotOverflow) {
    EXPECT_EQ(parse({"--scale", "99999999999"}).o.scale, FE_SCALE_MAX);
    EXPECT_EQ(parse({"--scale", "2147483647"}).o.scale, FE_SCALE_MAX);
    EXPECT_EQ(parse({"--scale", "8"}).o.scale, 8);
    EXPECT_EQ(parse({"--scale", "abc"}).o.scale, 0);
}

TEST(ShellCmdline, WindowSize) {
    parsed p = parse({"--window", "1280x800"});
    EXPECT_EQ(p.o.window_w, 1280);
    EXPECT_EQ(p.o.window_h, 800);
    p = parse({"--window", "big"});
    EXPECT_EQ(p.o.window_w, 0);
    EXPECT_EQ(p.o.window_h, 0);
}

TEST(ShellCmdline, HelpStopsTheScan) {
    parsed p = parse({"--rom", "a.zip", "-h", "--rom", "b.zip"});
    EXPECT_TRUE(p.help);
    EXPECT_STREQ(p.o.rom_path, "a.zip");
    EXPECT_TRUE(parse({"--help"}).help);
}

TEST(ShellCmdline, UsageListsOptionsAndVersions) {
    orb_test::temp_dir dir;
    std::string path = dir.file("usage.txt");
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const app_info* app = fe_test::test_game_app(fe_test::TEST_GAME_FULL);
    fe_print_usage(f, "./kvn", &app->descriptors[0], app);
    std::fclose(f);
    std::string text = fe_test::read_text(path);
    EXPECT_EQ(text.rfind("./kvn\n", 0), 0u);
    EXPECT_NE(text.find("  --rom PATH        ROM archive (test.zip)\n"), std::string::npos);
    EXPECT_NE(text.find("  --version ID      start with this version: test\n"
                        "                    (--rom then sets that version's ROM)\n"),
              std::string::npos);

    // Without an app record there is no --version line.
    f = std::fopen(path.c_str(), "w");
    fe_print_usage(f, "./kvn", &app->descriptors[0], nullptr);
    std::fclose(f);
    EXPECT_EQ(fe_test::read_text(path).find("--version"), std::string::npos);
}

TEST(ShellDataDir, PreferenceFolderName) {
    char name[FE_PREF_NAME_MAX];
    struct {
        const char* title;
        const char* name;
    } cases[] = {
        {"Name: Sub/Part", "Name - Sub_Part"},
        {"A:B", "A -B"},
        {"<>\"/\\|?*", "________"},
        {"Korvane Orbrenn Recomp", "Korvane Orbrenn Recomp"},
    };
    for (auto& c : cases) {
        fe_pref_folder_name(c.title, name);
        EXPECT_STREQ(name, c.name) << c.title;
    }
    // Long titles stop growing once the name is past 124 bytes.
    std::string long_title(300, 'x');
    fe_pref_folder_name(long_title.c_str(), name);
    EXPECT_EQ(std::string(name).size(), 125u);
    std::string colons(124, 'y');
    colons += "::::";
    fe_pref_folder_name(colons.c_str(), name);
    EXPECT_EQ(std::string(name).size(), 126u);  // the last ":" at 124 bytes adds two
}

TEST(ShellDataDir, PortableMode) {
    orb_test::temp_dir dir;
    std::string base = dir.path() + "/";
    unsetenv("APPIMAGE");
    EXPECT_TRUE(fe_portable_mode(true, base.c_str()));
    EXPECT_FALSE(fe_portable_mode(true, ""));  // the executable's folder must be known
    EXPECT_FALSE(fe_portable_mode(false, base.c_str()));
    fe_test::write_text(dir.file("portable.txt"), "");
    EXPECT_TRUE(fe_portable_mode(false, base.c_str()));
    setenv("APPIMAGE", "", 1);  // set, even empty: never portable
    EXPECT_FALSE(fe_portable_mode(true, base.c_str()));
    unsetenv("APPIMAGE");
}

TEST(ShellWindow, SizeAndDesktopFit) {
    fe_test::setup_test_state(fe_test::TEST_GAME_FULL);
    g_fe.settings.rotation = 3;
    int w, h;
    fe_window_size(3, &w, &h);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 960);
    // A scale of 8 on a 1280 x 800 desktop shrinks to 2: 480 x 640 fits 1240 x 720.
    EXPECT_EQ(fe_fit_window_scale(8, 1280, 800), 2);
    EXPECT_EQ(fe_fit_window_scale(1, 100, 100), 1);  // never below 1
    g_fe.settings.rotation = 0;
    fe_window_size(2, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    fe_test::teardown_test_state();
}

}  // namespace
