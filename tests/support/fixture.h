// Test helpers: reading files, SH-3 programs assembled at build time, and
// a temporary folder that removes itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orb_test {

// Whole file as bytes; fails the current test (and returns empty) when it
// can't be read.
std::vector<uint8_t> read_file(const std::string& path);
// Whole file as text; empty when it can't be read (the test decides).
std::string read_text(const std::string& path);

// Writes bytes to a file; fails the current test when that fails.
void write_file(const std::string& path, const std::vector<uint8_t>& data);

// Runs a shell command and returns its exit status (-1 when it could not run).
int run_command(const std::string& command);

// True when a program is on the PATH.
bool have_program(const char* name);

std::string sh3_program_path(const char* sh3_dir, const std::string& name);

// The threads of this process, as the kernel lists them.
int thread_count();
// thread_count() once it is `expected` or less, waiting for that at most
// 10 s: a thread that has been joined is still listed for a moment after
// the join returns, until the kernel has released it. A thread that never
// ends keeps the count above `expected`.
int thread_count_after_joins(int expected);


// A temporary folder under $TMPDIR (or /tmp), removed with its contents
// when the object goes away.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Compiles a freestanding C file for the SH-3 into `dir`: "k.elf" linked
// at 0x8C010000 with entry _start, and "k.bin", its flat image. This gcc
// has no -m3: it compiles for the SH-4 without FPU, and the assembler's
// --isa=sh3 proves that only SH-3 instructions came out. Returns the
// command that failed, or "" (the tools' messages go to "build.log").
std::string build_sh3_c(const std::string& source, const temp_dir& dir);

}  // namespace orb_test

// The raw big-endian image of an SH-3 program from tests/<subsystem>/*.s,
// assembled by orb_sh3_programs() in the test's CMakeLists.txt.
#ifdef ORB_SH3_DIR
#define ORB_SH3_PROGRAM(name) \
    ::orb_test::read_file(::orb_test::sh3_program_path(ORB_SH3_DIR, std::string(name) + ".bin"))
#endif
