// The execution unit: the scheduler's view of a processor. It turns emulated
// time into a cycle budget for the processor's run function, keeps the
// processor's local time, suspends and resumes it for independent reasons,
// and delivers input-line changes (interrupts, reset, halt) in emulated time
// through a queue per line. Emulation thread only.
#pragma once

#include <cstdint>

#include "core/emu_time.h"

struct emu_scheduler;
struct sched_timer;

// ---- input lines ----
constexpr int EXEC_LINE_COUNT = 35;  // 0-31 ordinary, 32 NMI, 33 reset, 34 halt
constexpr int EXEC_QUEUE_SIZE = 32;
constexpr int EXEC_LINE_NMI = 32;
constexpr int EXEC_LINE_RESET = 33;
constexpr int EXEC_LINE_HALT = 34;

// Line states.
constexpr int LINE_CLEAR = 0;
constexpr int LINE_ASSERT = 1;
constexpr int LINE_HOLD = 2;  // asserted until the processor acknowledges it

// Id of the one-shot timer that applies a line's queued changes.
constexpr int32_t EXEC_LINE_TIMER_ID = 1;

// ---- suspend reasons ----
constexpr uint32_t SUSPEND_HALT = 0x01;
constexpr uint32_t SUSPEND_RESET = 0x02;
constexpr uint32_t SUSPEND_TRIGGER = 0x08;
constexpr uint32_t SUSPEND_DISABLE = 0x10;
constexpr uint32_t SUSPEND_SLICE = 0x20;
constexpr uint32_t SUSPEND_CLOCK = 0x40;

constexpr int32_t SPIN_TRIGGER_BASE = -4000;

typedef void (*exec_run_fn)(void* context);
typedef void (*exec_set_line_fn)(void* context, int32_t line, int32_t level);
typedef void (*exec_reset_fn)(void* context);

struct exec_input_line {
    int32_t number = 0;  // the line's own index
    int32_t stored_vector = 0;
    int32_t current_vector = 0;
    uint8_t state = 0;  // last applied state
    int32_t queue_length = 0;  // 0 .. EXEC_QUEUE_SIZE
    int32_t queue[EXEC_QUEUE_SIZE] = {};  // (stored_vector << 8) | state
};

struct exec_unit {
    emu_scheduler* scheduler = nullptr;
    exec_unit* next = nullptr;  // link in the scheduler's exec_list
    const char* tag = nullptr;
    uint32_t clock = 0;         // Hz
    uint32_t suspend = 0;       // reasons in force
    uint32_t next_suspend = 0;  // reasons taking force at the next application
    uint8_t eat = 0;            // suspended but still consuming its cycles
    uint8_t next_eat = 0;
    int32_t* icount_ptr = nullptr;  // the processor's cycle counter
    int32_t slice_cycles = 0;
    int32_t stolen_cycles = 0;
    uint64_t total_cycles = 0;
    emu_time local_time;
    uint32_t cycle_divisor = 0;
    uint8_t cycle_shift = 0;
    uint32_t cycle_rate = 0;
    int64_t attos_per_cycle = 0;
    uint8_t disabled = 0;
    exec_input_line lines[EXEC_LINE_COUNT];
    int32_t wait_trigger = 0;
    sched_timer* spin_timer = nullptr;  // allocated by the owner; ends a spin
    exec_run_fn run_fn = nullptr;
    exec_set_line_fn set_line_fn = nullptr;
    exec_reset_fn reset_fn = nullptr;
    void* callback_context = nullptr;
};

// ---- setup and reset ----
// Clears the unit, sets its clock and cycle conversion, holds it in reset
// and appends it to the scheduler's units.
void exec_unit_init(exec_unit* unit, emu_scheduler* sched, const char* tag, uint32_t clock);
void exec_unit_pre_reset(exec_unit* unit);
void exec_unit_post_reset(exec_unit* unit);

// ---- suspension ----
void exec_unit_suspend(exec_unit* unit, uint32_t reason, int eat);
void exec_unit_resume(exec_unit* unit, uint32_t reason);
// Suspends the unit (eating cycles) until its spin timer fires after `duration`.
void exec_unit_spin(exec_unit* unit, emu_time duration);
void exec_unit_trigger(exec_unit* unit, int32_t trigger);
int32_t exec_trigger_counter_get();
void exec_trigger_counter_set(int32_t value);

// ---- input lines ----
// Line numbers outside 0 .. EXEC_LINE_COUNT - 1 are ignored.
void exec_unit_set_line(exec_unit* unit, int32_t line, int32_t state);
void exec_unit_drain_line(exec_unit* unit, int32_t line);
// Timer callback: user = the unit, param = the line.
void exec_unit_line_timer_cb(void* user, int32_t param);
// The processor accepts an interrupt of `line`: a held line is released.
// Returns the line's current vector.
int32_t exec_unit_irq_ack(exec_unit* unit, int32_t line);

// ---- cycle conversion ----
// Cycles in a time difference of `attos` attoseconds, rounded down.
inline uint32_t exec_unit_attos_to_cycles(const exec_unit* unit, uint64_t attos) {
    return static_cast<uint32_t>((attos >> unit->cycle_shift) / unit->cycle_divisor);
}
