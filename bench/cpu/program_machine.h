// A machine for the SH-3 benchmark programs (bench/cpu/programs): program
// ROM, main RAM and cache RAM in the board's emulated-word layout, reached
// through program-space handlers that decode addresses as the board's
// memory map does (ROM, cache RAM, main RAM with the idle-loop word check,
// then devices), and a system-call port that answers the programs' write
// and exit calls. The program image is loaded at 0x0C010000 and started
// with the stack that a Linux process gets (argc, argv), so the same
// binary runs here and under qemu-sh4eb.
#pragma once

#include "cpu/sh3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sh3_bench {

// The programs, in the order the benchmark reports them.
extern const char* const program_names[];
extern const int program_count;

// Paths of a program's raw image and of its ELF file for qemu-sh4eb.
std::string program_bin(const std::string& name);
std::string program_elf(const std::string& name);

struct machine {
    std::vector<uint64_t> rom, ram, cache;
    std::unique_ptr<sh3_cpu> cpu;
    std::string output;    // what the program wrote to standard output
    bool exited = false;

    // Loads the image and prepares the CPU to run it with argv[1] = reps.
    machine(const std::vector<uint8_t>& image, uint32_t reps);

    // Gives the CPU direct access to the RAM and ROM images, as the board
    // does.
    void attach_fast_memory();

    // Runs time slices of `slice` cycles until the program exits or
    // `max_slices` have run; true when it exited.
    bool run(int32_t slice = 100000, uint64_t max_slices = ~0ull);
    // Runs one instruction per time slice until the program exits and
    // returns the number of instructions executed.
    uint64_t count_instructions();

    // Big-endian item of 1, 2 or 4 bytes at a folded main-RAM or ROM address.
    uint32_t peek(uint32_t address, int size) const;
    void poke(uint32_t address, int size, uint32_t value);
};

// The instructions a program executes for `reps` repetitions, from two
// counted runs (the programs repeat identical work): fixed + reps x per_rep.
struct instruction_count {
    uint64_t fixed = 0, per_rep = 0;
    uint64_t at(uint32_t reps) const { return fixed + per_rep * reps; }
};
instruction_count count_program(const std::vector<uint8_t>& image);

// The raw image of a program (empty when it can't be read).
std::vector<uint8_t> read_image(const std::string& name);

}  // namespace sh3_bench
