// Start-up of the real program, from process start to its first frame:
// the CPU time (user + system, from wait4) of `korvane-orbrenn --rom SET
// --no-menu --frames 1`, headless (SDL's dummy video and audio drivers,
// a temporary data folder through XDG_DATA_HOME), on the synthetic game's
// 1.5 set (tests/board/support/synth_game.h), against a reference that
// only reads the same set once:
//   zip:    `unzip -t` of kvnorb.zip (inflates and checks every entry);
//   folder: `cat` of every file of the folder kvnorb to /dev/null.
// The program and its reference run in turn, ROUNDS times after one
// warm-up round (which fills the file cache and leaves the NVRAM file a
// user's data folder holds), so the machine's changing load reaches both
// alike. The counters are the median CPU times in milliseconds and their
// ratio, program / reference; the reported time is the program's median.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/board/support/synth_game.h"
#include "tests/support/fixture.h"

namespace {

constexpr int ROUNDS = 7;

// CPU seconds of one run of `argv` (stdout and stderr to /dev/null); a
// negative value when it could not run or failed.
double cpu_seconds(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> folder_files(const std::string& folder) {
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* d = readdir(dir))
            if (d->d_name[0] != '.') files.push_back(folder + "/" + d->d_name);
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

void BM_Startup(benchmark::State& state, orb_test::romset_form form) {
    const std::string set = orb_test::synth_game_set(0, form);
    if (set.empty()) {
        state.SkipWithError("the synthetic set could not be made");
        return;
    }
    static orb_test::temp_dir data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::vector<std::string> program = {ORB_PROGRAM_PATH, "--rom", set, "--no-menu", "--frames", "1"};
    std::vector<std::string> reference;
    if (form == orb_test::romset_form::zip) {
        reference = {"unzip", "-tqq", set};
    } else {
        reference = {"cat"};
        for (const std::string& f : folder_files(set)) reference.push_back(f);
    }

    for (auto _ : state) {
        std::vector<double> prog, ref;
        for (int round = -1; round < ROUNDS; round++) {
            const double p = cpu_seconds(program), r = cpu_seconds(reference);
            if (p < 0 || r < 0) {
                state.SkipWithError(p < 0 ? "the program failed" : "the reference failed");
                return;
            }
            if (round < 0) continue;  // warm-up
            prog.push_back(p);
            ref.push_back(r);
        }
        const double p = median(prog), r = median(ref);
        state.SetIterationTime(p);
        state.counters["program_ms"] = p * 1e3;
        state.counters["reference_ms"] = r * 1e3;
        state.counters["ratio"] = r > 0 ? p / r : 0;
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Startup, zip_vs_unzip_t, orb_test::romset_form::zip)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Startup, folder_vs_cat, orb_test::romset_form::folder)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
