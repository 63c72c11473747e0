// Runs one benchmark program on the interpreter, for profilers and for
// counting host instructions under valgrind (bench/cpu/host_insns.sh).
//   cpu_sh3_program_run NAME REPS          runs it, prints its output
//   cpu_sh3_program_run NAME REPS --count  also prints the number of
//                                          emulated instructions (slow)
#include "bench/cpu/program_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s NAME REPS [--count]\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> image = sh3_bench::read_image(argv[1]);
    if (image.empty()) {
        std::fprintf(stderr, "cannot read %s\n", sh3_bench::program_bin(argv[1]).c_str());
        return 1;
    }
    sh3_bench::machine m(image, (uint32_t)std::strtoul(argv[2], nullptr, 10));
    if (argc > 3 && std::strcmp(argv[3], "--count") == 0) {
        const uint64_t n = m.count_instructions();
        std::printf("%s%llu\n", m.output.c_str(), (unsigned long long)n);
    } else {
        m.run();
        std::printf("%s", m.output.c_str());
    }
    return m.exited ? 0 : 1;
}
