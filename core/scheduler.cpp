// The scheduler. A slice (emu_sched_run_slice) picks a target time: the
// base time plus the quantum in force, or the earliest timer expiry when
// that comes first. Each execution unit is granted the whole cycles
// between its local time and the target and runs them; a unit whose slice
// is cut short (a timer armed earlier than the target, a change of
// suspension) pulls the target back to how far it got, so no unit runs
// ahead of an event that could affect it. Once base time reaches the head
// of the active timer list, every due timer fires in expiry order, timers
// with equal expiry first in, first out.
//
// Callbacks and run functions may re-enter the scheduler (arm timers, read
// the time, abort the slice), so every loop rereads the list heads after
// each call out.
#include "core/scheduler.h"

#include <cstddef>

#include "core/exec_unit.h"

namespace {

emu_time attos_to_time(int64_t attos) {
    return emu_time{static_cast<int32_t>(attos / ATTOS_PER_SECOND), attos % ATTOS_PER_SECOND};
}

// Takes the timer out of whichever list holds it and clears its links.
void timer_unlink(sched_timer* t) {
    emu_scheduler* s = t->scheduler;
    if (t->prev)
        t->prev->next = t->next;
    else if (s->active_head == t)
        s->active_head = t->next;
    else if (s->inactive_head == t)
        s->inactive_head = t->next;
    if (t->next)
        t->next->prev = t->prev;
    t->next = nullptr;
    t->prev = nullptr;
}

// Links an armed timer into the active list behind every timer expiring
// no later than it, anything else at the head of the inactive list.
void timer_link(sched_timer* t) {
    emu_scheduler* s = t->scheduler;
    timer_unlink(t);
    if (t->enabled && !emu_time_is_never(t->expire)) {
        t->in_active_list = 1;
        sched_timer* head = s->active_head;
        if (!head || emu_time_lt(t->expire, head->expire)) {
            t->next = head;
            if (head)
                head->prev = t;
            s->active_head = t;
            return;
        }
        sched_timer* p = head;
        while (p->next && emu_time_le(p->next->expire, t->expire))
            p = p->next;
        t->next = p->next;
        t->prev = p;
        if (p->next)
            p->next->prev = t;
        p->next = t;
    } else {
        t->in_active_list = 0;
        t->next = s->inactive_head;
        if (s->inactive_head)
            s->inactive_head->prev = t;
        s->inactive_head = t;
    }
}

sched_timer* new_timer(emu_scheduler* s) {
    s->owned_timers.push_back(std::make_unique<sched_timer>());
    return s->owned_timers.back().get();
}

// A cleared one-shot timer record, from the pool when it has one.
sched_timer* one_shot_record(emu_scheduler* s) {
    sched_timer* t;
    if (!s->pool.empty()) {
        t = s->pool.back();
        s->pool.pop_back();
    } else {
        t = new_timer(s);
    }
    *t = sched_timer{};
    t->scheduler = s;
    t->one_shot = 1;
    return t;
}

void apply_suspend_changes(emu_scheduler* s) {
    uint32_t changed = 0;
    for (exec_unit* u = s->exec_list; u; u = u->next) {
        const uint32_t old = u->suspend;
        u->suspend = u->next_suspend;
        u->next_suspend &= ~SUSPEND_SLICE;
        u->eat = u->next_eat;
        changed |= old ^ u->suspend;
    }
    // After a change the list is rebuilt and the flag stays set: the next
    // application then finds nothing to change and clears it.
    if (changed)
        emu_sched_rebuild_exec_list(s);
    else
        s->suspend_changes_pending = 0;
}

// Adds `ran` cycles of the unit's clock to its local time.
void advance_local_time(exec_unit* u, int32_t ran) {
    const uint32_t cycles = static_cast<uint32_t>(ran);
    emu_time step;
    if (cycles < u->cycle_rate) {
        step = emu_time{0, static_cast<int64_t>(cycles) * u->attos_per_cycle};
    } else {
        step = emu_time{static_cast<int32_t>(cycles / u->cycle_rate),
                        static_cast<int64_t>(cycles % u->cycle_rate) * u->attos_per_cycle};
    }
    u->local_time = emu_time_add(u->local_time, step);
}

}  // namespace

// ---- lifecycle ----

void emu_sched_init(emu_scheduler* sched) {
    // Assigning a fresh record releases every timer the old one owned.
    *sched = emu_scheduler{};
}

void emu_sched_destroy(emu_scheduler* sched) {
    *sched = emu_scheduler{};
}

// ---- time ----

emu_time emu_sched_now(const emu_scheduler* sched) {
    if (sched->firing_timer)
        return sched->firing_expire;
    const exec_unit* u = sched->executing;
    if (!u)
        return sched->base_time;
    if (u->clock == 0)
        return EMU_TIME_NEVER;
    int32_t ran = u->slice_cycles - (u->icount_ptr ? *u->icount_ptr : u->slice_cycles);
    if (ran < 0)
        ran = 0;
    return emu_time_add(u->local_time, emu_time_from_ticks(static_cast<uint64_t>(ran), u->clock));
}

// ---- timers ----

sched_timer* emu_sched_alloc_timer(emu_scheduler* sched, sched_timer_fn callback, void* user, int32_t id) {
    sched_timer* t = new_timer(sched);
    t->scheduler = sched;
    t->callback = callback;
    t->user = user;
    t->id = id;
    t->period = EMU_TIME_NEVER;
    t->start = emu_sched_now(sched);
    t->expire = EMU_TIME_NEVER;
    timer_link(t);
    return t;
}

void emu_sched_one_shot(emu_scheduler* sched, sched_timer_fn callback, void* user, int32_t param, int32_t id) {
    sched_timer* t = one_shot_record(sched);
    t->callback = callback;
    t->user = user;
    t->param = param;
    t->id = id;
    t->period = EMU_TIME_NEVER;
    t->start = emu_sched_now(sched);
    t->expire = t->start;
    t->enabled = emu_time_is_never(t->start) ? 0 : 1;
    timer_link(t);
    if (sched->active_head == t)
        emu_sched_abort_slice(sched);
}

void sched_timer_adjust(sched_timer* timer, emu_time delay, int32_t param, emu_time period) {
    emu_scheduler* s = timer->scheduler;
    if (s->firing_timer == timer)
        s->firing_modified = 1;
    timer->param = param;
    timer->enabled = 1;
    timer->start = emu_sched_now(s);
    if (delay.seconds < 0)
        delay = EMU_TIME_ZERO;
    timer->expire = emu_time_add(timer->start, delay);
    timer->period = period;
    timer_link(timer);
    if (s->active_head == timer)
        emu_sched_abort_slice(s);
}

emu_time sched_timer_remaining(const sched_timer* timer) {
    if (emu_time_is_never(timer->expire))
        return EMU_TIME_NEVER;
    const emu_time now = emu_sched_now(timer->scheduler);
    if (emu_time_le(timer->expire, now))
        return EMU_TIME_ZERO;
    return emu_time_sub(timer->expire, now);
}

emu_time sched_timer_elapsed(const sched_timer* timer) {
    const emu_time now = emu_sched_now(timer->scheduler);
    if (emu_time_is_never(now))
        return EMU_TIME_NEVER;
    return emu_time_sub(now, timer->start);
}

sched_timer* emu_sched_take_one_shot(emu_scheduler* sched) {
    sched_timer* t = one_shot_record(sched);
    t->period = EMU_TIME_NEVER;
    t->expire = EMU_TIME_NEVER;
    return t;
}

void emu_sched_release_one_shot(emu_scheduler* sched, sched_timer* timer) {
    timer_unlink(timer);
    timer->callback = nullptr;
    timer->in_active_list = 0;
    timer->enabled = 0;
    sched->pool.push_back(timer);
}

// ---- slices ----

void emu_sched_add_quantum(emu_scheduler* sched, int64_t requested, emu_time duration) {
    const emu_time now = emu_sched_now(sched);
    const emu_time expire = emu_time_add(now, duration);
    std::vector<sched_quantum>& q = sched->quanta;
    // Drop the expired entries, remembering the last kept one whose
    // requested length is not above the new one.
    size_t kept = 0;
    ptrdiff_t at = -1;
    for (size_t i = 0; i < q.size(); ++i) {
        if (emu_time_le(q[i].expire, now))
            continue;
        q[kept] = q[i];
        if (q[kept].requested <= requested)
            at = static_cast<ptrdiff_t>(kept);
        ++kept;
    }
    q.resize(kept);
    if (at >= 0 && q[at].requested == requested) {
        if (emu_time_gt(expire, q[at].expire))
            q[at].expire = expire;
        return;
    }
    sched_quantum entry;
    entry.requested = requested;
    entry.actual = requested > sched->min_quantum ? requested : sched->min_quantum;
    entry.expire = expire;
    q.insert(q.begin() + (at + 1), entry);
}

void emu_sched_rebuild_exec_list(emu_scheduler* sched) {
    exec_unit** tail = &sched->exec_list;
    for (exec_unit* u : sched->units) {
        if (u->suspend == 0) {
            *tail = u;
            tail = &u->next;
        }
    }
    for (exec_unit* u : sched->units) {
        if (u->suspend != 0) {
            *tail = u;
            tail = &u->next;
        }
    }
    *tail = nullptr;
}

void emu_sched_abort_slice(emu_scheduler* sched) {
    exec_unit* u = sched->executing;
    if (!u || !u->icount_ptr)
        return;
    const int32_t remaining = *u->icount_ptr;
    u->stolen_cycles += remaining;
    u->slice_cycles -= remaining;
    *u->icount_ptr -= remaining;
}

void emu_sched_run_slice(emu_scheduler* sched) {
    if (!sched->exec_list)
        emu_sched_rebuild_exec_list(sched);
    while (sched->quanta.size() > 1 && emu_time_le(sched->quanta.front().expire, sched->base_time))
        sched->quanta.erase(sched->quanta.begin());

    // With no armed timer, one quantum is run so that the caller's loop
    // still advances time; with neither, there is nothing to run up to.
    bool single = !sched->active_head;
    while (single || (sched->active_head && emu_time_lt(sched->base_time, sched->active_head->expire))) {
        emu_time target = EMU_TIME_NEVER;
        if (!sched->quanta.empty())
            target = emu_time_add(sched->base_time, attos_to_time(sched->quanta.front().actual));
        if (sched->active_head && emu_time_lt(sched->active_head->expire, target))
            target = sched->active_head->expire;
        if (emu_time_is_never(target))
            break;

        if (sched->suspend_changes_pending)
            apply_suspend_changes(sched);

        for (exec_unit* u = sched->exec_list; u; u = u->next) {
            if (u->suspend != 0 && !u->eat)
                continue;
            if (target.seconds < u->local_time.seconds)
                continue;
            int64_t delta = target.attoseconds - u->local_time.attoseconds;
            if (delta < 0 && target.seconds > u->local_time.seconds)
                delta += ATTOS_PER_SECOND;
            if (u->attos_per_cycle == 0) {
                u->local_time = target;
                continue;
            }
            if (delta < u->attos_per_cycle)
                continue;
            const uint32_t cycles = exec_unit_attos_to_cycles(u, static_cast<uint64_t>(delta));
            u->slice_cycles = static_cast<int32_t>(cycles);

            int32_t ran;
            if (u->suspend == 0) {
                u->stolen_cycles = 0;
                sched->executing = u;
                if (u->icount_ptr)
                    *u->icount_ptr = static_cast<int32_t>(cycles);
                if (u->run_fn)
                    u->run_fn(u->callback_context);
                const int32_t left = u->icount_ptr ? *u->icount_ptr : 0;
                ran = static_cast<int32_t>(cycles) - (left + u->stolen_cycles);
            } else {
                ran = static_cast<int32_t>(cycles);
            }
            u->total_cycles += static_cast<uint64_t>(static_cast<int64_t>(ran));
            advance_local_time(u, ran);

            // Cut short: the remaining units and the base time stop where
            // this one got to.
            if (emu_time_lt(u->local_time, target))
                target = emu_time_gt(u->local_time, sched->base_time) ? u->local_time : sched->base_time;
        }
        sched->executing = nullptr;
        sched->base_time = target;
        if (single)
            break;
    }
    emu_sched_fire_timers(sched);
}

void emu_sched_fire_timers(emu_scheduler* sched) {
    while (sched->active_head && emu_time_le(sched->active_head->expire, sched->base_time)) {
        sched_timer* t = sched->active_head;
        const uint8_t was_enabled = t->enabled;
        if (emu_time_is_never(t->period) || emu_time_is_zero(t->period))
            t->enabled = 0;
        sched->firing_modified = 0;
        sched->firing_timer = t;
        sched->firing_expire = t->expire;
        if (was_enabled && t->callback) {
            t->callback(t->user, t->param);
            if (sched->firing_modified)
                continue;
        }
        if (t->one_shot) {
            emu_sched_release_one_shot(sched, t);
        } else {
            t->start = t->expire;
            t->expire = emu_time_add(t->expire, t->period);
            timer_link(t);
        }
    }
    sched->firing_timer = nullptr;
}
