/*
 * Builds a board-like harness around one SH-3 core: a scheduler and execution unit wired to the
 * CPU's run, line and reset hooks, a program space that sends the two on-chip register windows to
 * the CPU's peripheral entry points and everything else to mirrored test RAM, and an I/O space
 * that logs 32- and 64-bit writes and 64-bit reads. Sub-word accesses to the register windows
 * become 32-bit word accesses with a byte-lane mask. The run helpers drive emulated time by
 * scheduler slices.
 */
#include "tests/cpu/support/sh3_machine.h"

namespace sh3_test {

namespace {

// Byte-lane mask and shift of an access of `size` bytes at `address`
// within its 32-bit word.
uint32_t lane_shift(uint32_t address, int size) { return (uint32_t)(4 - size - (int)(address & 3)) * 8; }
uint32_t lane_mask(int size) { return size == 4 ? 0xFFFFFFFFu : (size == 2 ? 0xFFFFu : 0xFFu); }

// From 0xFFFFD000 to the top of the address space.
bool in_upper(uint32_t a) { return a >= 0xFFFFD000u; }
// 0x04000000 through 0x07FFFFFF.
bool in_lower(uint32_t a) { return (a & 0xFC000000u) == 0x04000000u; }

template <int Size>
uint64_t space_read(void* user, uint32_t address) {
    return static_cast<machine*>(user)->read(address, Size);
}

template <int Size>
void space_write(void* user, uint32_t address, uint64_t data) {
    static_cast<machine*>(user)->write(address, Size, data);
}

uint64_t io_read64(void* user, uint32_t address) {
    auto* m = static_cast<machine*>(user);
    m->io_log.push_back({'r', 64, address, 0});
    // Read answers come from `ports`, chosen by the low byte of the address.
    return m->ports[address & 0xFF];
}
void io_write64(void* user, uint32_t address, uint64_t data) {
    static_cast<machine*>(user)->io_log.push_back({'w', 64, address, data});
}
void io_write32(void* user, uint32_t address, uint64_t data) {
    static_cast<machine*>(user)->io_log.push_back({'w', 32, address, data});
}
// I/O sizes with no handler read 0 and ignore writes.
uint64_t io_none_read(void*, uint32_t) { return 0; }
void io_none_write(void*, uint32_t, uint64_t) {}

void run_cpu(void* context) { sh3_run_slice(static_cast<sh3_cpu*>(context)); }
void set_line(void* context, int32_t line, int32_t level) {
    sh3_set_input(static_cast<sh3_cpu*>(context), line, level);
}
void reset_cpu(void* context) { sh3_reset(static_cast<sh3_cpu*>(context)); }
// Stop-timer callback: marks the target time as reached.
void set_flag(void* user, int32_t) { *static_cast<bool*>(user) = true; }

}  // namespace

machine::machine(int32_t input_clock) : cpu(new sh3_cpu()) {
    emu_sched_init(&sched);
    exec_unit_init(&unit, &sched, "maincpu", BOARD_CLOCK);
    // The unit reads and charges the CPU's own cycle count through this pointer.
    unit.icount_ptr = &cpu->regs.icount;
    unit.run_fn = run_cpu;
    unit.set_line_fn = set_line;
    unit.reset_fn = reset_cpu;
    unit.callback_context = cpu.get();

    sh3_init(cpu.get());
    cpu->unit = &unit;
    cpu->program = {this, space_read<1>, space_read<2>, space_read<4>, space_read<8>,
                    space_write<1>, space_write<2>, space_write<4>, space_write<8>};
    cpu->io = {this, io_none_read, io_none_read, io_none_read, io_read64,
               io_none_write, io_none_write, io_write32, io_write64};
    const int32_t md[8] = {0, 0, 0, 0, 0, 1, 0, 1};
    for (int i = 0; i < 8; i++) cpu->md[i] = md[i];
    cpu->input_clock = input_clock;
    // Reset order matters: pre-reset, CPU reset, post-reset, then rebuild the exec list so the
    // scheduler sees the unit.
    sh3_start(cpu.get());

    exec_unit_pre_reset(&unit);
    sh3_reset(cpu.get());
    exec_unit_post_reset(&unit);
    emu_sched_rebuild_exec_list(&sched);
    emu_sched_add_quantum(&sched, 16666666666666666LL, EMU_TIME_NEVER);
}

uint64_t machine::read(uint32_t a, int size) {
    if (in_upper(a) || in_lower(a)) {
        // The lanes are big-endian within the word: a byte at offset 1 has shift (4 - 1 - 1)*8 =
        // 16 and mask 0xFF << 16, and a word at offset 2 has shift 0.
        const uint32_t shift = lane_shift(a, size), mask = lane_mask(size) << shift;
        // The word index is the offset from the window base divided by 4. The result is shifted
        // back down and trimmed to the access size.
        const uint32_t v = in_upper(a) ? sh3_upper_read(cpu.get(), (a - 0xFFFFD000u) / 4, mask)
                                       : sh3_lower_read(cpu.get(), (a - 0x04000000u) / 4, mask);
        return (v >> shift) & lane_mask(size);
    }
    return mem.get(a, size);
}

void machine::write(uint32_t a, int size, uint64_t data) {
    if (in_upper(a) || in_lower(a)) {
        const uint32_t shift = lane_shift(a, size), mask = lane_mask(size) << shift;
        const uint32_t d = (uint32_t)(data & lane_mask(size)) << shift;
        if (in_upper(a))
            sh3_upper_write(cpu.get(), (a - 0xFFFFD000u) / 4, d, mask);
        else
            sh3_lower_write(cpu.get(), (a - 0x04000000u) / 4, d, mask);
    } else {
        mem.put(a, size, data);
    }
    // on_write runs after either path and gets the unshifted data.
    if (on_write) on_write(a, size, data);
}

bool machine::run_until(emu_time t, int limit) {
    bool reached = false;
    sched_timer* stop = emu_sched_alloc_timer(&sched, set_flag, &reached, 9999);
    // The timer fires at `t - now()`. Disarming it after the loop keeps it from firing later into
    // `reached`, which no longer exists once this returns.
    sched_timer_adjust(stop, emu_time_sub(t, now()), 0, EMU_TIME_NEVER);
    for (int i = 0; i < limit && !reached; i++) emu_sched_run_slice(&sched);
    sched_timer_adjust(stop, EMU_TIME_NEVER, 0, EMU_TIME_NEVER);
    return reached;
}

bool machine::run_while(const std::function<bool()>& more, int limit) {
    for (int i = 0; i < limit; i++) {
        // `more` is checked before each slice and once more after the limit. The result is true
        // once it has gone false.
        if (!more()) return true;
        emu_sched_run_slice(&sched);
    }
    return !more();
}

emu_time us(int64_t microseconds) {
    // The fraction counts 10^12 units per microsecond: 1500000 us gives 1 second plus 500000 *
    // 10^12.
    return emu_time{(int32_t)(microseconds / 1000000), (microseconds % 1000000) * 1000000000000LL};
}

emu_time cycles(uint64_t n) { return emu_time_from_ticks(n, BOARD_CLOCK); }

}  // namespace sh3_test
