// Execution unit: suspension, cycle conversion and the input-line queues.
// A change of suspension is recorded in next_suspend/next_eat and takes
// force at the scheduler's next application step; the running slice ends at
// once so that the change is not outrun. Input-line changes are queued and
// applied by a one-shot timer due "now", which fires after every timer
// already due, so a change raised from a timer callback takes force in the
// same firing pass, before the next slice.
#include "core/exec_unit.h"

#include "core/scheduler.h"

namespace {

// Numbers the spins modulo 256, process-wide; saved with the machine.
int32_t spin_trigger_counter = 0;

// Requests an application of the suspension changes and ends the slice
// when this unit is the one running.
void suspension_changed(exec_unit* unit) {
    emu_scheduler* s = unit->scheduler;
    s->suspend_changes_pending = 1;
    if (s->executing == unit)
        emu_sched_abort_slice(s);
}

bool line_valid(int32_t line) {
    return line >= 0 && line < EXEC_LINE_COUNT;
}

void clear_vectors(exec_unit* unit) {
    for (exec_input_line& l : unit->lines) {
        l.stored_vector = 0;
        l.current_vector = 0;
    }
}

void apply_entry(exec_unit* unit, int32_t n, int32_t entry) {
    exec_input_line& line = unit->lines[n];
    const uint8_t state = static_cast<uint8_t>(entry & 0xFF);
    line.state = state;
    line.current_vector = entry >> 8;

    if (n == EXEC_LINE_HALT) {
        if (state == LINE_ASSERT) {
            unit->next_suspend |= SUSPEND_HALT;
            unit->next_eat = 1;
        } else if (state == LINE_CLEAR) {
            unit->next_suspend &= ~SUSPEND_HALT;
        } else {
            return;
        }
        suspension_changed(unit);
    } else if (n == EXEC_LINE_RESET) {
        if (state == LINE_ASSERT) {
            unit->next_suspend |= SUSPEND_RESET;
            unit->next_eat = 1;
            suspension_changed(unit);
        } else if (unit->next_suspend & SUSPEND_RESET) {
            // Release of the reset line: the processor restarts.
            exec_unit_pre_reset(unit);
            if (unit->reset_fn)
                unit->reset_fn(unit->callback_context);
            clear_vectors(unit);
            unit->next_suspend &= ~SUSPEND_RESET;
            suspension_changed(unit);
        }
    } else if (unit->set_line_fn) {
        if (state == LINE_ASSERT || state == LINE_HOLD)
            unit->set_line_fn(unit->callback_context, n, 1);
        else if (state == LINE_CLEAR)
            unit->set_line_fn(unit->callback_context, n, 0);
    }
}

}  // namespace

// ---- setup and reset ----

void exec_unit_init(exec_unit* unit, emu_scheduler* sched, const char* tag, uint32_t clock) {
    *unit = exec_unit{};
    unit->scheduler = sched;
    unit->tag = tag;
    unit->clock = clock;
    unit->cycle_rate = clock;
    unit->attos_per_cycle = clock ? ATTOS_PER_SECOND / clock : 0;
    // A time difference d is worth (d >> cycle_shift) / cycle_divisor
    // cycles, with a divisor below 2^31 so the division stays narrow.
    const uint64_t apc = static_cast<uint64_t>(unit->attos_per_cycle);
    uint8_t shift = 0;
    while ((apc >> shift) >= (1ULL << 31))
        ++shift;
    unit->cycle_shift = shift;
    unit->cycle_divisor = static_cast<uint32_t>(apc >> shift);
    unit->suspend = SUSPEND_RESET;
    for (int i = 0; i < EXEC_LINE_COUNT; ++i)
        unit->lines[i].number = i;
    sched->units.push_back(unit);
}

void exec_unit_pre_reset(exec_unit* unit) {
    unit->total_cycles = 0;
    if (unit->disabled) {
        unit->next_suspend |= SUSPEND_DISABLE;
        unit->next_eat = 1;
    } else if (unit->clock != 0) {
        unit->next_suspend = 0;
    } else {
        return;
    }
    suspension_changed(unit);
}

void exec_unit_post_reset(exec_unit* unit) {
    clear_vectors(unit);
}

// ---- suspension ----

void exec_unit_suspend(exec_unit* unit, uint32_t reason, int eat) {
    unit->next_suspend |= reason;
    unit->next_eat = eat ? 1 : 0;
    suspension_changed(unit);
}

void exec_unit_resume(exec_unit* unit, uint32_t reason) {
    unit->next_suspend &= ~reason;
    suspension_changed(unit);
}

void exec_unit_spin(exec_unit* unit, emu_time duration) {
    const int32_t trigger = SPIN_TRIGGER_BASE + spin_trigger_counter;
    unit->next_suspend |= SUSPEND_TRIGGER;
    unit->next_eat = 1;
    suspension_changed(unit);
    unit->wait_trigger = trigger;
    if (unit->spin_timer)
        sched_timer_adjust(unit->spin_timer, duration, trigger, EMU_TIME_NEVER);
    spin_trigger_counter = (spin_trigger_counter + 1) & 0xFF;
}

void exec_unit_trigger(exec_unit* unit, int32_t trigger) {
    emu_scheduler* s = unit->scheduler;
    if (s->executing == unit)
        emu_sched_abort_slice(s);
    if ((unit->next_suspend & SUSPEND_TRIGGER) && unit->wait_trigger == trigger) {
        unit->next_suspend &= ~SUSPEND_TRIGGER;
        suspension_changed(unit);
        unit->wait_trigger = 0;
    }
}

int32_t exec_trigger_counter_get() {
    return spin_trigger_counter;
}

void exec_trigger_counter_set(int32_t value) {
    spin_trigger_counter = value;
}

// ---- input lines ----

void exec_unit_set_line(exec_unit* unit, int32_t line, int32_t state) {
    if (!line_valid(line))
        return;
    exec_input_line& l = unit->lines[line];
    // A full queue applies its older changes at once to make room.
    if (l.queue_length < 0 || l.queue_length >= EXEC_QUEUE_SIZE)
        exec_unit_drain_line(unit, line);
    const uint32_t entry = (static_cast<uint32_t>(l.stored_vector) << 8) | (static_cast<uint32_t>(state) & 0xFF);
    l.queue[l.queue_length++] = static_cast<int32_t>(entry);
    if (l.queue_length == 1)
        emu_sched_one_shot(unit->scheduler, exec_unit_line_timer_cb, unit, line, EXEC_LINE_TIMER_ID);
}

void exec_unit_drain_line(exec_unit* unit, int32_t line) {
    // The line number may come from a restored timer's parameter.
    if (!line_valid(line))
        return;
    exec_input_line& l = unit->lines[line];
    int32_t count = l.queue_length;
    if (count < 0)
        count = 0;
    if (count > EXEC_QUEUE_SIZE)
        count = EXEC_QUEUE_SIZE;
    for (int32_t i = 0; i < count; ++i)
        apply_entry(unit, line, l.queue[i]);
    l.queue_length = 0;
}

void exec_unit_line_timer_cb(void* user, int32_t param) {
    exec_unit_drain_line(static_cast<exec_unit*>(user), param);
}

int32_t exec_unit_irq_ack(exec_unit* unit, int32_t line) {
    if (!line_valid(line))
        return 0;
    exec_input_line& l = unit->lines[line];
    const int32_t vector = l.current_vector;
    if (l.state == LINE_HOLD) {
        if (unit->set_line_fn)
            unit->set_line_fn(unit->callback_context, line, 0);
        l.state = LINE_CLEAR;
    }
    return vector;
}
