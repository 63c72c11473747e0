// The scheduler: advances emulated time in slices. It runs every execution
// unit up to a target time, moves its base time there, and fires every
// timer that has come due, in expiry order. It owns all of its timers:
// persistent ones (emu_sched_alloc_timer) live as long as the scheduler,
// one-shot ones (emu_sched_one_shot) go back to a pool after firing and are
// reused. emu_sched_init, emu_sched_destroy and the destructor free them.
// Emulation thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/emu_time.h"

struct emu_scheduler;
struct exec_unit;

typedef void (*sched_timer_fn)(void* user, int32_t param);

struct sched_timer {
    emu_scheduler* scheduler = nullptr;
    sched_timer* next = nullptr;  // link in the active or the inactive list
    sched_timer* prev = nullptr;
    sched_timer_fn callback = nullptr;
    void* user = nullptr;
    int32_t param = 0;
    uint8_t enabled = 0;
    uint8_t one_shot = 0;  // taken from the pool by emu_sched_one_shot
    uint8_t in_active_list = 0;
    emu_time period = EMU_TIME_NEVER;  // never or zero: fires once
    emu_time start;                    // when last armed (or last periodic expiry)
    emu_time expire = EMU_TIME_NEVER;
    int32_t id = 0;
};

struct sched_quantum {
    int64_t requested = 0;  // attoseconds
    int64_t actual = 0;     // max(requested, min_quantum) when added
    emu_time expire;        // applies until then
};

struct emu_scheduler {
    emu_time base_time;                   // everything has run up to here
    sched_timer* active_head = nullptr;   // armed timers, ascending expiry, FIFO on ties
    sched_timer* inactive_head = nullptr; // disabled or never-expiring, newest first
    sched_timer* firing_timer = nullptr;  // set only inside the fire loop
    uint8_t firing_modified = 0;          // the firing timer was re-armed while firing
    emu_time firing_expire;
    uint8_t suspend_changes_pending = 1;
    exec_unit* exec_list = nullptr;       // run order of a slice, linked by exec_unit::next
    exec_unit* executing = nullptr;       // the unit inside its run_fn
    std::vector<exec_unit*> units;        // in registration order
    std::vector<sched_quantum> quanta;    // ascending `requested`
    int64_t min_quantum = 1000000;        // attoseconds
    std::vector<sched_timer*> pool;       // fired one-shot timers awaiting reuse
    // Every timer record this scheduler allocated (persistent and one-shot);
    // released by emu_sched_init, emu_sched_destroy and destruction.
    std::vector<std::unique_ptr<sched_timer>> owned_timers;
};

// ---- lifecycle ----
// Puts the scheduler in its initial state, first releasing every timer it
// owned (pointers to them become invalid). Safe on a fresh or used scheduler.
void emu_sched_init(emu_scheduler* sched);
// Releases every timer and empties the vectors (pointers to the timers, such
// as a unit's spin_timer, become invalid); the scheduler may be initialised
// again afterwards. Destroying the scheduler does the same.
void emu_sched_destroy(emu_scheduler* sched);

// ---- time ----
emu_time emu_sched_now(const emu_scheduler* sched);

// ---- timers ----
// A new persistent timer: disabled, period and expiry never, start now,
// at the head of the inactive list.
sched_timer* emu_sched_alloc_timer(emu_scheduler* sched, sched_timer_fn callback, void* user, int32_t id);
// Arms a one-shot timer due now; it fires after every timer already due now.
void emu_sched_one_shot(emu_scheduler* sched, sched_timer_fn callback, void* user, int32_t param, int32_t id);
// Arms the timer to expire after `delay`, then every `period` (never or zero:
// once). A delay of never stops it; a negative delay counts as zero.
void sched_timer_adjust(sched_timer* timer, emu_time delay, int32_t param, emu_time period);
// Time until expiry: zero when due or past, never when the expiry is never.
emu_time sched_timer_remaining(const sched_timer* timer);
// Now minus the timer's start; never when now is never.
emu_time sched_timer_elapsed(const sched_timer* timer);

// For restoring a saved state: a cleared one-shot timer record (one_shot = 1,
// period never, not linked into any list), and the return of one to the pool
// (it is unlinked first). The scheduler keeps owning both.
sched_timer* emu_sched_take_one_shot(emu_scheduler* sched);
void emu_sched_release_one_shot(emu_scheduler* sched, sched_timer* timer);

// ---- slices ----
// Makes slices of at most `requested` attoseconds apply for `duration`.
void emu_sched_add_quantum(emu_scheduler* sched, int64_t requested, emu_time duration);
// Rebuilds exec_list from units: running units first, then suspended ones.
void emu_sched_rebuild_exec_list(emu_scheduler* sched);
// Ends the executing unit's slice now; its remaining cycles become stolen.
void emu_sched_abort_slice(emu_scheduler* sched);
// Runs the units up to the earliest timer expiry (capped by the quantum),
// then fires every due timer.
void emu_sched_run_slice(emu_scheduler* sched);
// Fires every timer whose expiry is not later than base_time.
void emu_sched_fire_timers(emu_scheduler* sched);
