// The set-up steps a newcomer runs: the package installer waits for a
// package lock that another program holds instead of failing at once, the
// test command's --jobs reaches every build and test run, and the README's
// benchmark build works right after either set-up command.
//
// The installer runs against stand-ins for dpkg-query, apt-get, sudo and
// sleep put first on PATH, so nothing is installed and no time passes: the
// apt-get stand-in reports a held lock a given number of times, then
// succeeds (or fails in another way), and logs every call.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

using namespace orb_test;

namespace {

const std::string source_dir = ORB_SOURCE_DIR;

void write_script(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ASSERT_EQ(run_command("chmod +x '" + path + "'"), 0);
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

struct lock_case {
    const char* name;
    const char* replies;  // apt-get's answer to each call: lock, ok or fail (the last repeats)
    const char* timeout;  // ORB_APT_LOCK_TIMEOUT
    bool succeeds;
    int update_calls, install_calls, sleeps;
    const char* says;  // part of the installer's own output
};

void PrintTo(const lock_case& c, std::ostream* os) { *os << c.name; }

class InstallDeps : public ::testing::TestWithParam<lock_case> {};

TEST_P(InstallDeps, WaitsForAHeldPackageLockAndGivesUpOnlyAfterItsTimeout) {
    const lock_case& c = GetParam();
    temp_dir dir;
    const std::string bin = dir.file("bin"), calls = dir.file("calls"), count = dir.file("count");
    ASSERT_EQ(run_command("mkdir '" + bin + "'"), 0);
    write_script(bin + "/dpkg-query", "exit 1\n");  // nothing is installed
    write_script(bin + "/sudo", "exec \"$@\"\n");
    write_script(bin + "/sleep", "echo sleep >>'" + calls + "'\n");
    write_script(bin + "/apt-get",
                 "echo \"apt-get $*\" >>'" + calls + "'\n"
                 "n=$(cat '" + count + "' 2>/dev/null || echo 0)\n"
                 "echo $((n + 1)) >'" + count + "'\n"
                 "set -- " + c.replies + "\n"
                 "while [ \"$n\" -gt 0 ] && [ $# -gt 1 ]; do shift; n=$((n - 1)); done\n"
                 "case $1 in\n"
                 "lock)\n"
                 "  echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt)'\n"
                 "  echo 'E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another "
                 "process using it?'\n"
                 "  exit 100;;\n"
                 "fail) echo 'E: Unable to locate package libsdl2-dev'; exit 100;;\n"
                 "esac\n");
    const std::string out = dir.file("out");
    const int status = run_command("PATH='" + bin + "':\"$PATH\" ORB_APT_LOCK_TIMEOUT=" + c.timeout + " bash '" +
                                   source_dir + "/scripts/install-deps.sh' >'" + out + "' 2>&1");
    const std::string said = read_text(out), log = read_text(calls);
    EXPECT_EQ(status == 0, c.succeeds) << said;
    EXPECT_EQ(count_of(log, "apt-get update"), c.update_calls) << log;
    EXPECT_EQ(count_of(log, "apt-get install"), c.install_calls) << log;
    EXPECT_EQ(count_of(log, "sleep"), c.sleeps) << log;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallDeps,
    ::testing::Values(
        lock_case{"LockHeldTwiceThenFree", "lock lock ok", "600", true, 3, 1, 2,
                  "Another package manager holds the package lock; waiting for it (up to 600 s)"},
        lock_case{"LockTakenBetweenUpdateAndInstall", "ok lock lock ok", "600", true, 1, 3, 2, "waiting for it"},
        lock_case{"LockStillHeldWhenTheTimeIsUp", "lock", "0", false, 1, 0, 0,
                  "still holds the package lock after 0 s; gave up"},
        lock_case{"AnotherFailureEndsAtOnce", "fail", "600", false, 1, 0, 0, "apt-get update failed"},
        lock_case{"TimeoutThatIsNoNumber", "ok", "soon", false, 0, 0, 0,
                  "ORB_APT_LOCK_TIMEOUT must be a number of seconds"}),
    [](const ::testing::TestParamInfo<lock_case>& info) { return std::string(info.param.name); });

// The test command's --jobs N caps every stage's parallel jobs; without it
// each stage takes one job per core; a count that is not one is refused.
// The command runs from a copy of the scripts, against stand-ins for the
// installer, cmake, ctest and nproc that log their arguments, so nothing
// is installed or built. (The fuzz stage's builds take the same "-j".)
TEST(SetUpCommands, TestCommandCapsTheJobsOfEveryStage) {
    temp_dir dir;
    const std::string bin = dir.file("bin"), calls = dir.file("calls");
    ASSERT_EQ(run_command("mkdir -p '" + bin + "' '" + dir.file("scripts") + "' && cp '" + source_dir +
                          "/scripts/test.sh' '" + dir.file("scripts") + "/'"),
              0);
    write_script(dir.file("scripts/install-deps.sh"), "exit 0\n");
    write_script(bin + "/nproc", "echo 8\n");
    write_script(bin + "/cmake",
                 "echo \"cmake $*\" >>'" + calls + "'\n"
                 "while [ $# -gt 0 ]; do [ \"$1\" = -B ] && mkdir -p \"$2\"; shift; done\n");
    write_script(bin + "/ctest", "echo \"ctest $*\" >>'" + calls + "'\necho '  Test  #1: a'\n");
    const struct {
        const char* args;
        int status;
        const char* jobs;  // what every build and test run gets
    } cases[] = {
        {"--jobs 3 tsan make asan", 0, "-j 3"},
        {"tsan make asan --jobs=2", 0, "-j 2"},
        {"tsan make asan", 0, "-j 8"},
        {"--jobs 0 asan", 2, nullptr},
        {"--jobs many asan", 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        run_command("rm -f '" + calls + "'");
        const std::string out = dir.file("out");
        EXPECT_EQ(run_command("PATH='" + bin + "':\"$PATH\" bash '" + dir.file("scripts/test.sh") + "' " + c.args +
                              " >'" + out + "' 2>&1"),
                  c.status)
            << read_text(out);
        const std::string log = read_text(calls);
        if (!c.jobs) {
            EXPECT_EQ(log, "");
            EXPECT_NE(read_text(out).find("--jobs needs a whole number of parallel jobs"), std::string::npos);
            continue;
        }
        std::istringstream lines(log);
        int builds = 0, runs = 0;
        for (std::string line; std::getline(lines, line);) {
            const bool build = line.find(" --build ") != std::string::npos;
            const bool run = line.rfind("ctest ", 0) == 0 && line.find(" -N") == std::string::npos;
            if (!build && !run) continue;
            (build ? builds : runs)++;
            EXPECT_NE((line + " ").find(std::string(" ") + c.jobs + " "), std::string::npos) << line;
        }
        EXPECT_EQ(builds, 3) << log;
        EXPECT_EQ(runs, 2) << log;
    }
}

// The first line of `text` that starts with `start` (after spaces), whole.
std::string line_starting(const std::string& text, const std::string& start) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line.compare(first, start.size(), start) == 0) return line.substr(first);
    }
    return "";
}

// The configure step of a "cmake -S . -B build ... && ..." line, on another build folder.
std::string configure_step(std::string line, const std::string& build) {
    line = line.substr(0, line.find("&&"));
    const std::string folder = "-B build ";
    const size_t at = line.find(folder);
    if (at == std::string::npos) return "";
    return line.replace(at, folder.size(), "-B '" + build + "' ");
}

// The README's benchmark build configures a tree that has the benchmarks,
// whether the run command (which builds only the program) configured
// build/ before or the test command (which leaves build/ alone) ran.
TEST(SetUpCommands, TheReadmesBenchmarkBuildHasTheBenchmarksAfterEitherSetUpCommand) {
    if (!have_program("cmake")) GTEST_SKIP() << "cmake is not installed";
    const std::string run_configure = line_starting(read_text(source_dir + "/scripts/run.sh"), "cmake -S . -B build");
    const std::string bench_line = line_starting(read_text(source_dir + "/README.md"), "cmake -S . -B build");
    ASSERT_FALSE(run_configure.empty());
    ASSERT_FALSE(bench_line.empty()) << "README.md gives no benchmark build command";
    for (bool after_run : {true, false}) {
        SCOPED_TRACE(after_run ? "after the run command" : "in a fresh tree");
        temp_dir dir;
        const std::string build = dir.file("build");
        if (after_run) {
            const std::string step = configure_step(run_configure, build);
            ASSERT_FALSE(step.empty());
            ASSERT_EQ(run_command("cd '" + source_dir + "' && " + step + " >/dev/null 2>&1"), 0) << step;
        }
        const std::string step = configure_step(bench_line, build);
        ASSERT_FALSE(step.empty()) << bench_line;
        ASSERT_EQ(run_command("cd '" + source_dir + "' && " + step + " >/dev/null 2>&1"), 0) << step;
        const std::string targets = dir.file("targets");
        ASSERT_EQ(run_command("cmake --build '" + build + "' --target help >'" + targets + "' 2>&1"), 0);
        const std::string listed = read_text(targets);
        for (const char* bench : {"app_program_bench", "cpu_sh3_programs_bench", "board_bench"})
            EXPECT_NE(listed.find(bench), std::string::npos) << bench << " is not built";
    }
}

}  // namespace
