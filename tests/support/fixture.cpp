/*
 * Implements the helpers declared in fixture.h: whole-file reads and writes, a thread count taken
 * from /proc/self/task, a shell runner, and a four-step SH-3 cross build. Failures are reported
 * with ADD_FAILURE rather than exceptions, so the caller keeps running with an empty or partial
 * result.
 */
#include "tests/support/fixture.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace orb_test {

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        ADD_FAILURE() << "cannot open " << path;
        return out;
    }
    // Reads in 64 KiB chunks until fread returns 0; a read error partway through also ends the
    // loop, and what was read so far is returned without a failure.
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

void write_file(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        ADD_FAILURE() << "cannot create " << path;
        return;
    }
    // Empty data skips fwrite, so an empty file is still created without a failure.
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size())
        ADD_FAILURE() << "cannot write " << path;
    if (std::fclose(f) != 0) ADD_FAILURE() << "cannot close " << path;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int thread_count() {
    int n = 0;
    // Each entry not starting with '.' is one thread; an unreadable directory gives 0.
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') n++;
        closedir(d);
    }
    return n;
}

int thread_count_after_joins(int expected) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int n = thread_count();
    // Polls with yield, and returns the last count, which can still exceed expected after 10 s.
    while (n > expected && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
        n = thread_count();
    }
    return n;
}

int run_command(const std::string& command) {
    int rc = std::system(command.c_str());
    if (rc == -1) return -1;
    // A command ended by a signal also maps to -1, so only a normal exit gives its status.
    if (WIFEXITED(rc)) return WEXITSTATUS(rc);
    return -1;
}

bool have_program(const char* name) {
    return run_command(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

std::string sh3_program_path(const char* sh3_dir, const std::string& name) {
    return std::string(sh3_dir) + "/" + name;
}

std::string build_sh3_c(const std::string& source, const temp_dir& dir) {
    const std::string s = dir.file("k.s"), o = dir.file("k.o"), elf = dir.file("k.elf"), bin = dir.file("k.bin");
    // Every step appends its stderr to the same log.
    const std::string log = " 2>>" + dir.file("build.log");
    const std::string steps[] = {
        "sh4-linux-gnu-gcc -m4-nofpu -mb -O2 -ffreestanding -nostdlib -fno-builtin -fno-toplevel-reorder "
        "-fno-pic -S -o " + s + " " + source + log,
        "sh4-linux-gnu-as --big --isa=sh3 -o " + o + " " + s + log,
        "sh4-linux-gnu-ld -EB -Ttext=0x8C010000 -e _start -o " + elf + " " + o + log,
        "sh4-linux-gnu-objcopy -O binary " + elf + " " + bin + log,
    };
    // Steps stop at the first nonzero exit, since each one reads the previous step's output.
    for (const std::string& step : steps)
        if (run_command(step) != 0) return step;
    return "";
}

}  // namespace orb_test
