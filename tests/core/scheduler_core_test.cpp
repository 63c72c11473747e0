#include "core/scheduler.h"
#include "core/exec_unit.h"
#include "tests/core/core_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace core_test;

namespace {

struct fire_log {
    emu_scheduler* sched = nullptr;
    std::vector<std::string> names;
    std::vector<emu_time> times;
};

struct named {
    fire_log* log;
    std::string name;
    std::function<void()> then;
};

void record(void* user, int32_t) {
    named* n = static_cast<named*>(user);
    n->log->names.push_back(n->name);
    n->log->times.push_back(emu_sched_now(n->log->sched));
    if (n->then)
        n->then();
}

void run_until(emu_scheduler* s, emu_time t) {
    while (emu_time_lt(s->base_time, t))
        emu_sched_run_slice(s);
}

bool time_eq(emu_time a, emu_time b) {
    return emu_time_eq(a, b);
}

}  // namespace

TEST(Scheduler, EqualExpiriesFireInArmingOrderAndOneShotsComeLast) {
    emu_scheduler s;
    emu_sched_init(&s);
    emu_sched_add_quantum(&s, FRAME_ATTOS, EMU_TIME_NEVER);
    fire_log log{&s, {}, {}};
    named late{&log, "late", {}}, b{&log, "b", {}}, a{&log, "a", {}}, early{&log, "early", {}}, shot{&log, "shot", {}};
    // "b" arms a one-shot for now: it fires after "a", which was already due.
    b.then = [&] { emu_sched_one_shot(&s, record, &shot, 0, 1); };
    sched_timer* tl = emu_sched_alloc_timer(&s, record, &late, 10);
    sched_timer* tb = emu_sched_alloc_timer(&s, record, &b, 11);
    sched_timer* ta = emu_sched_alloc_timer(&s, record, &a, 12);
    sched_timer* te = emu_sched_alloc_timer(&s, record, &early, 13);
    sched_timer_adjust(tl, ms(12), 0, EMU_TIME_NEVER);
    sched_timer_adjust(tb, ms(10), 0, EMU_TIME_NEVER);
    sched_timer_adjust(ta, ms(10), 0, EMU_TIME_NEVER);
    sched_timer_adjust(te, ms(5), 0, EMU_TIME_NEVER);
    run_until(&s, ms(12));
    const std::vector<std::string> want = {"early", "b", "a", "shot", "late"};
    EXPECT_EQ(log.names, want);
    // Callbacks see their timer's expiry as the current time.
    ASSERT_EQ(log.times.size(), 5u);
    EXPECT_TRUE(time_eq(log.times[0], ms(5)));
    EXPECT_TRUE(time_eq(log.times[3], ms(10)));
    EXPECT_TRUE(time_eq(log.times[4], ms(12)));
    // The fired one-shot went back to the pool; the others are inactive.
    EXPECT_EQ(s.pool.size(), 1u);
    EXPECT_EQ(s.active_head, nullptr);
    EXPECT_EQ(s.firing_timer, nullptr);
    EXPECT_EQ(ta->enabled, 0);
    EXPECT_EQ(ta->in_active_list, 0);
}

TEST(Scheduler, PeriodicTimersRearmingAndZeroPeriod) {
    emu_scheduler s;
    emu_sched_init(&s);
    emu_sched_add_quantum(&s, FRAME_ATTOS, EMU_TIME_NEVER);
    fire_log log{&s, {}, {}};
    named p{&log, "p", {}}, z{&log, "z", {}};
    sched_timer* tp = emu_sched_alloc_timer(&s, record, &p, 10);
    sched_timer* tz = emu_sched_alloc_timer(&s, record, &z, 11);
    // At its second firing the periodic timer re-arms itself 3 ms ahead:
    // it then fires at 23 ms and every 10 ms from there, not at 30 ms.
    p.then = [&] {
        if (log.names.size() == 3)  // p, z, p
            sched_timer_adjust(tp, ms(3), 7, ms(10));
    };
    sched_timer_adjust(tp, ms(10), 0, ms(10));
    sched_timer_adjust(tz, ms(15), 0, EMU_TIME_ZERO);  // zero period: once
    run_until(&s, ms(43));

    std::vector<int64_t> p_ms, z_ms;
    for (size_t i = 0; i < log.names.size(); ++i) {
        const int64_t t = log.times[i].attoseconds / 1000000000000000LL + log.times[i].seconds * 1000LL;
        (log.names[i] == "p" ? p_ms : z_ms).push_back(t);
    }
    EXPECT_EQ(p_ms, (std::vector<int64_t>{10, 20, 23, 33, 43}));
    EXPECT_EQ(z_ms, (std::vector<int64_t>{15}));
    EXPECT_EQ(tz->enabled, 0);
    EXPECT_EQ(tz->in_active_list, 0);
    EXPECT_EQ(tp->param, 7);
    // The re-armed timer starts from its last expiry after each firing.
    EXPECT_TRUE(time_eq(tp->start, ms(43)));
    EXPECT_TRUE(time_eq(tp->expire, ms(53)));
}

TEST(Scheduler, RemainingElapsedAndStopping) {
    emu_scheduler s;
    emu_sched_init(&s);
    emu_sched_add_quantum(&s, FRAME_ATTOS, EMU_TIME_NEVER);
    sched_timer* keep = emu_sched_alloc_timer(&s, nullptr, nullptr, 10);
    sched_timer* t = emu_sched_alloc_timer(&s, nullptr, nullptr, 11);
    EXPECT_TRUE(time_eq(sched_timer_remaining(t), EMU_TIME_NEVER));
    sched_timer_adjust(keep, ms(10), 0, ms(10));
    sched_timer_adjust(t, ms(30), 0, EMU_TIME_NEVER);
    run_until(&s, ms(10));
    EXPECT_TRUE(time_eq(sched_timer_remaining(t), ms(20)));
    EXPECT_TRUE(time_eq(sched_timer_elapsed(t), ms(10)));
    // A negative delay counts as zero.
    sched_timer_adjust(t, emu_time{-1, 5}, 0, EMU_TIME_NEVER);
    EXPECT_TRUE(time_eq(t->expire, ms(10)));
    EXPECT_TRUE(time_eq(sched_timer_remaining(t), EMU_TIME_ZERO));
    // Stopping: a delay of never moves it to the inactive list.
    sched_timer_adjust(t, EMU_TIME_NEVER, 0, EMU_TIME_NEVER);
    EXPECT_EQ(t->in_active_list, 0);
    EXPECT_EQ(s.inactive_head, t);
    EXPECT_TRUE(time_eq(sched_timer_remaining(t), EMU_TIME_NEVER));
}

TEST(Scheduler, NowInsideRunFunctionAndCallbacks) {
    harness h;
    emu_sched_add_quantum(&h.sched, FRAME_ATTOS, EMU_TIME_NEVER);
    sched_timer* t = emu_sched_alloc_timer(
        &h.sched,
        [](void* user, int32_t) {
            harness* hh = static_cast<harness*>(user);
            // Inside a callback: the timer's expiry, though the unit ran
            // only the whole cycles before it.
            EXPECT_TRUE(emu_time_eq(emu_sched_now(&hh->sched), emu_time{0, 1000 * ATTOS_PER_CYCLE + 5}));
            EXPECT_TRUE(emu_time_eq(hh->unit.local_time, cycles_time(1000)));
        },
        &h, 10);
    sched_timer_adjust(t, emu_time{0, 1000 * ATTOS_PER_CYCLE + 5}, 0, EMU_TIME_NEVER);
    std::vector<emu_time> seen;
    h.hook = [&] {
        if (h.slice_cycles_ran() == 250)
            seen.push_back(emu_sched_now(&h.sched));
    };
    emu_sched_run_slice(&h.sched);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(emu_time_eq(seen[0], cycles_time(250)));
    EXPECT_TRUE(emu_time_eq(emu_sched_now(&h.sched), emu_time{0, 1000 * ATTOS_PER_CYCLE + 5}));
}

TEST(Scheduler, ArmingAnEarlierTimerAbortsTheSliceWithoutAdvancingTime) {
    harness h;
    emu_sched_add_quantum(&h.sched, FRAME_ATTOS, EMU_TIME_NEVER);
    sched_timer* frame = emu_sched_alloc_timer(&h.sched, nullptr, nullptr, 10);
    sched_timer_adjust(frame, emu_time{0, FRAME_ATTOS}, 0, emu_time{0, FRAME_ATTOS});

    struct probe {
        harness* h;
        emu_time local;
        uint64_t total = 0;
        emu_time now;
    } seen{&h, {}, 0, {}};
    sched_timer* soon = emu_sched_alloc_timer(
        &h.sched,
        [](void* user, int32_t) {
            probe* p = static_cast<probe*>(user);
            p->local = p->h->unit.local_time;
            p->total = p->h->unit.total_cycles;
            p->now = emu_sched_now(&p->h->sched);
        },
        &seen, 11);
    int32_t stolen_at_abort = -1, icount_after_arm = -1;
    h.hook = [&] {
        if (h.slice_cycles_ran() == 1000 && stolen_at_abort < 0) {
            // 10 cycles from now: earlier than the frame timer.
            sched_timer_adjust(soon, cycles_time(10), 0, EMU_TIME_NEVER);
            icount_after_arm = h.icount;
            stolen_at_abort = h.unit.stolen_cycles;
        }
    };
    emu_sched_run_slice(&h.sched);

    EXPECT_EQ(icount_after_arm, 0);
    EXPECT_EQ(stolen_at_abort, 1706666 - 1000);
    // The first slice ended after 1000 cycles; the next ran the 10 up to
    // the new timer, which then fired with the unit exactly there.
    ASSERT_EQ(h.slices.size(), 2u);
    EXPECT_EQ(h.slices[0], 1706666);
    EXPECT_EQ(h.slices[1], 10);
    EXPECT_TRUE(emu_time_eq(seen.local, cycles_time(1010)));
    EXPECT_EQ(seen.total, 1010u);
    EXPECT_TRUE(emu_time_eq(seen.now, cycles_time(1010)));
    EXPECT_TRUE(emu_time_eq(h.sched.base_time, cycles_time(1010)));
}

TEST(Scheduler, QuantumCapsSlicesAndTimersEndThem) {
    harness h;
    emu_sched_add_quantum(&h.sched, FRAME_ATTOS, EMU_TIME_NEVER);
    // Timers every 20 ms and every frame: no slice may run past either.
    struct probe {
        harness* h;
        int fired = 0;
        bool unit_in_step = true;
    } seen{&h};
    auto check = [](void* user, int32_t) {
        probe* p = static_cast<probe*>(user);
        p->fired++;
        // The unit stands within one cycle before the firing time.
        const emu_time gap = emu_time_sub(emu_sched_now(&p->h->sched), p->h->unit.local_time);
        if (gap.seconds != 0 || gap.attoseconds < 0 || gap.attoseconds >= ATTOS_PER_CYCLE)
            p->unit_in_step = false;
    };
    sched_timer* sound = emu_sched_alloc_timer(&h.sched, check, &seen, 10);
    sched_timer* vblank = emu_sched_alloc_timer(&h.sched, check, &seen, 12);
    sched_timer_adjust(sound, ms(20), 0, ms(20));
    sched_timer_adjust(vblank, emu_time{0, FRAME_ATTOS}, 0, emu_time{0, FRAME_ATTOS});
    run_until(&h.sched, ms(200));
    EXPECT_EQ(seen.fired, 10 + 12);
    EXPECT_TRUE(seen.unit_in_step);
    EXPECT_EQ(*std::max_element(h.slices.begin(), h.slices.end()), 1706666);

    // Without timers close by, the quantum alone splits the time: a timer
    // one second away takes 60 slices of 1/60 s.
    harness far;
    emu_sched_add_quantum(&far.sched, FRAME_ATTOS, EMU_TIME_NEVER);
    sched_timer* second = emu_sched_alloc_timer(&far.sched, nullptr, nullptr, 10);
    sched_timer_adjust(second, emu_time{1, 0}, 0, EMU_TIME_NEVER);
    emu_sched_run_slice(&far.sched);
    EXPECT_EQ(far.slices.size(), 61u);  // 60 full quanta and the remainder
    EXPECT_EQ(*std::max_element(far.slices.begin(), far.slices.end()), 1706666);
    EXPECT_EQ(far.unit.total_cycles, static_cast<uint64_t>(CPU_CLOCK));
    EXPECT_TRUE(emu_time_eq(far.sched.base_time, emu_time{1, 0}));
}

TEST(Scheduler, ExpiriesBetweenCyclesDoNotHang) {
    harness h;
    emu_sched_add_quantum(&h.sched, FRAME_ATTOS, EMU_TIME_NEVER);
    int fired = 0;
    sched_timer* t = emu_sched_alloc_timer(
        &h.sched, [](void* user, int32_t) { ++*static_cast<int*>(user); }, &fired, 10);
    // A period of one and a half cycles, and a first expiry of 1 attosecond.
    const emu_time period{0, ATTOS_PER_CYCLE + ATTOS_PER_CYCLE / 2};
    sched_timer_adjust(t, emu_time{0, 1}, 0, period);
    for (int i = 0; i < 200; ++i)
        emu_sched_run_slice(&h.sched);
    EXPECT_EQ(fired, 200);
    // 1 atto + 199 periods = 298.5 cycles: the unit is at 298.
    EXPECT_EQ(h.unit.total_cycles, 298u);
}

TEST(Scheduler, SuspendedUnitsEatOrKeepTheirTime) {
    for (int eat = 0; eat <= 1; ++eat) {
        harness h;
        emu_sched_add_quantum(&h.sched, FRAME_ATTOS, EMU_TIME_NEVER);
        sched_timer* t = emu_sched_alloc_timer(&h.sched, nullptr, nullptr, 10);
        sched_timer_adjust(t, ms(1), 0, ms(1));
        emu_sched_run_slice(&h.sched);
        EXPECT_EQ(h.unit.total_cycles, 102400u);
        exec_unit_suspend(&h.unit, SUSPEND_HALT, eat);
        h.slices.clear();
        emu_sched_run_slice(&h.sched);
        EXPECT_TRUE(h.slices.empty()) << "a suspended unit does not run";
        EXPECT_EQ(h.unit.total_cycles, eat ? 204800u : 102400u) << "eat " << eat;
        EXPECT_TRUE(emu_time_eq(h.unit.local_time, eat ? ms(2) : ms(1))) << "eat " << eat;
        // Suspended units go behind running ones in the execution list.
        EXPECT_EQ(h.sched.exec_list, &h.unit);
        exec_unit_resume(&h.unit, SUSPEND_HALT);
        emu_sched_run_slice(&h.sched);
        EXPECT_EQ(h.slices.size(), 1u);
        EXPECT_TRUE(emu_time_eq(h.unit.local_time, ms(3))) << "eat " << eat;
    }
}

TEST(Scheduler, ExecListPutsRunningUnitsFirst) {
    emu_scheduler s;
    emu_sched_init(&s);
    exec_unit a, b, c;
    exec_unit_init(&a, &s, "a", 1000);
    exec_unit_init(&b, &s, "b", 1000);
    exec_unit_init(&c, &s, "c", 1000);
    a.suspend = SUSPEND_HALT;
    b.suspend = 0;
    c.suspend = 0;
    emu_sched_rebuild_exec_list(&s);
    EXPECT_EQ(s.exec_list, &b);
    EXPECT_EQ(b.next, &c);
    EXPECT_EQ(c.next, &a);
    EXPECT_EQ(a.next, nullptr);
    s.units.clear();
    emu_sched_rebuild_exec_list(&s);
    EXPECT_EQ(s.exec_list, nullptr);
}

TEST(Scheduler, QuantaKeepTheSmallestInForce) {
    harness h;
    emu_scheduler& s = h.sched;
    const int64_t one_ms = 1000000000000000LL;
    emu_sched_add_quantum(&s, FRAME_ATTOS, EMU_TIME_NEVER);
    emu_sched_add_quantum(&s, one_ms, ms(5));
    emu_sched_add_quantum(&s, one_ms, ms(8));  // same request: later expiry kept
    emu_sched_add_quantum(&s, one_ms, ms(2));  // earlier expiry ignored
    ASSERT_EQ(s.quanta.size(), 2u);
    EXPECT_EQ(s.quanta[0].requested, one_ms);
    EXPECT_TRUE(emu_time_eq(s.quanta[0].expire, ms(8)));
    EXPECT_EQ(s.quanta[1].requested, FRAME_ATTOS);

    // Slices take the 1 ms quantum; expired quanta are dropped only when a
    // slice call begins, so the frame quantum takes over in the next call.
    sched_timer* t = emu_sched_alloc_timer(&s, nullptr, nullptr, 10);
    sched_timer_adjust(t, ms(10), 0, EMU_TIME_NEVER);
    emu_sched_run_slice(&s);
    EXPECT_TRUE(emu_time_eq(s.base_time, ms(10)));
    EXPECT_EQ(h.slices, std::vector<int32_t>(10, 102400));
    sched_timer_adjust(t, ms(30), 0, EMU_TIME_NEVER);
    h.slices.clear();
    emu_sched_run_slice(&s);
    ASSERT_EQ(s.quanta.size(), 1u);
    EXPECT_EQ(s.quanta[0].requested, FRAME_ATTOS);
    EXPECT_EQ(h.slices, (std::vector<int32_t>{1706666, 1365334}));

    // Expired entries are dropped when a quantum is added.
    emu_sched_add_quantum(&s, one_ms, ms(1));
    emu_sched_add_quantum(&s, 2 * one_ms, EMU_TIME_ZERO);  // expires at once
    EXPECT_EQ(s.quanta.size(), 3u);
    emu_sched_add_quantum(&s, 3 * one_ms, ms(1));
    EXPECT_EQ(s.quanta.size(), 3u);
    EXPECT_EQ(s.quanta[1].requested, 3 * one_ms);

    // A request below min_quantum is granted min_quantum.
    emu_scheduler fresh;
    emu_sched_init(&fresh);
    emu_sched_add_quantum(&fresh, 100, EMU_TIME_NEVER);
    EXPECT_EQ(fresh.quanta[0].actual, 1000000);
}

TEST(Scheduler, EmptyTimerListStillAdvancesOneQuantum) {
    harness h;
    emu_sched_run_slice(&h.sched);  // no quantum, no timer: nothing to do
    EXPECT_TRUE(emu_time_eq(h.sched.base_time, EMU_TIME_ZERO));
    emu_sched_add_quantum(&h.sched, FRAME_ATTOS, EMU_TIME_NEVER);
    emu_sched_run_slice(&h.sched);
    EXPECT_EQ(h.unit.total_cycles, 1706666u);
    // The unit stops on the last whole cycle; base time follows it.
    EXPECT_TRUE(emu_time_eq(h.sched.base_time, cycles_time(1706666)));
}

// The scheduler owns every timer it allocated; re-initialising it (as the
// board does at every reset) releases them. LeakSanitizer checks this test.
TEST(Scheduler, ReinitReleasesAllTimers) {
    harness h;
    emu_sched_add_quantum(&h.sched, FRAME_ATTOS, EMU_TIME_NEVER);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 5; ++i)
            emu_sched_alloc_timer(&h.sched, nullptr, nullptr, 10 + i);
        sched_timer* t = emu_sched_alloc_timer(&h.sched, nullptr, nullptr, 20);
        sched_timer_adjust(t, ms(1), 0, ms(1));
        // One-shots: some fire into the pool, one stays pending.
        exec_unit_set_line(&h.unit, 2, LINE_HOLD);
        exec_unit_set_line(&h.unit, 3, LINE_ASSERT);
        emu_sched_run_slice(&h.sched);
        exec_unit_set_line(&h.unit, 4, LINE_ASSERT);
        EXPECT_EQ(h.sched.pool.size(), 1u);
        EXPECT_EQ(h.sched.owned_timers.size(), 8u);

        emu_sched_init(&h.sched);
        EXPECT_TRUE(h.sched.owned_timers.empty());
        EXPECT_TRUE(h.sched.pool.empty());
        EXPECT_EQ(h.sched.active_head, nullptr);
        EXPECT_EQ(h.sched.inactive_head, nullptr);
        EXPECT_TRUE(h.sched.units.empty());
        EXPECT_EQ(h.sched.suspend_changes_pending, 1);
        EXPECT_EQ(h.sched.min_quantum, 1000000);
        // Set up again, as a board reset does.
        exec_unit_init(&h.unit, &h.sched, "maincpu", CPU_CLOCK);
        h.unit.icount_ptr = &h.icount;
        h.unit.callback_context = &h;
        exec_unit_pre_reset(&h.unit);
        emu_sched_add_quantum(&h.sched, FRAME_ATTOS, EMU_TIME_NEVER);
    }
    emu_sched_one_shot(&h.sched, nullptr, nullptr, 0, 1);
    emu_sched_destroy(&h.sched);
    EXPECT_TRUE(h.sched.owned_timers.empty());
}
