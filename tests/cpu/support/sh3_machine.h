// A small SH-3 machine for device-level tests: the test RAM (1 MiB mirrored
// over the address range), the on-chip register blocks routed to the
// CPU's peripheral entry points with byte-lane masks as a board does, an
// I/O space with recorded port accesses, and the real scheduler and
// execution unit at the board's clock. The constructor does what the
// board's reset does for the CPU: init, start, pre-reset, reset, post-reset.
#pragma once

#include "core/emu_time.h"
#include "core/exec_unit.h"
#include "core/scheduler.h"
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_test_support.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sh3_test {

constexpr uint32_t BOARD_CLOCK = 102400000;

struct io_access {
    char kind;  // 'r' or 'w'
    int size;   // 32 or 64
    uint32_t address;
    uint64_t data;
};

struct machine {
    test_memory mem;
    emu_scheduler sched;
    exec_unit unit;
    std::unique_ptr<sh3_cpu> cpu;
    uint8_t ports[256] = {};          // I/O read64 answers, by port code
    std::vector<io_access> io_log;
    // Called after every program-space write (address, size, data).
    std::function<void(uint32_t, int, uint64_t)> on_write;

    // md0-md7 = 0,0,0,0,0,1,0,1 and the board's input clock unless given.
    explicit machine(int32_t input_clock = (int32_t)BOARD_CLOCK);
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;

    S_& regs() { return cpu->regs; }
    emu_time now() const { return emu_sched_now(&sched); }
    // Program-space accesses as the CPU makes them (folded address).
    uint64_t read(uint32_t address, int size);
    void write(uint32_t address, int size, uint64_t data);
    // Runs scheduler slices until emulated time `t` (a stop timer is armed
    // there); returns false when `limit` slices did not get there.
    bool run_until(emu_time t, int limit = 100000);
    // Runs scheduler slices while `more` says so (at most `limit`).
    bool run_while(const std::function<bool()>& more, int limit = 100000);
};

// Microseconds and CPU cycles as emulated time.
emu_time us(int64_t microseconds);
emu_time cycles(uint64_t n);

}  // namespace sh3_test
