// The timer unit with the real scheduler: underflow time, reload and
// interrupt request, the live count, stop and restart, prescaler changes,
// and the TOCR/TSTR word's byte lanes.
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_machine.h"

#include <gtest/gtest.h>

namespace {

using sh3_test::machine;
using sh3_test::us;

constexpr uint32_t TSTR = 0xFFFFFE92, TOCR = 0xFFFFFE90;
constexpr uint32_t TCOR0 = 0xFFFFFE94, TCNT0 = 0xFFFFFE98, TCR0 = 0xFFFFFE9C;
constexpr uint32_t TCOR2 = 0xFFFFFEAC, TCNT2 = 0xFFFFFEB0, TCR2 = 0xFFFFFEB4;
constexpr uint32_t UNF = 0x100, UNIE = 0x20;

// One tick of the peripheral clock (25.6 MHz) divided by 4: 156.25 ns.
emu_time ticks_div4(uint32_t n) {
    emu_time t{0, 156250000000LL};
    emu_time_mul(&t, n);
    return t;
}

// A CPU busy in a loop, so that time passes the way it does on the board.
void busy_loop(machine& m) { m.mem.code(0, {0xAFFE, 0x0009}); }

bool unf(machine& m, uint32_t tcr = TCR0) { return m.read(tcr, 2) & UNF; }

TEST(Sh3PeriphTmu, UnderflowsAtExactlyOneMillisecondThenReloads) {
    machine m;
    busy_loop(m);
    m.write(TCOR0, 4, 6399);
    m.write(TCNT0, 4, 6399);
    m.write(TCR0, 2, UNIE);  // clock / 4
    m.write(TSTR, 1, 1);
    EXPECT_TRUE(emu_time_eq(m.cpu->tmu_timers[0]->expire, us(1000)));

    ASSERT_TRUE(m.run_while([&] { return !unf(m); }));
    EXPECT_TRUE(emu_time_eq(m.now(), us(1000)));
    EXPECT_EQ(m.read(TCNT0, 4), 6399u);  // TCOR, counting down again
    EXPECT_EQ(m.read(TCR0, 2), UNF | UNIE);
    EXPECT_EQ(m.cpu->request_flags[56], 1);
    EXPECT_TRUE(emu_time_eq(m.cpu->tmu_timers[0]->expire, us(2000)));

    // Writing TCR with UNF still set and UNIE kept leaves the request;
    // clearing UNF withdraws it.
    m.write(TCR0, 2, UNF | UNIE);
    EXPECT_EQ(m.cpu->request_flags[56], 1);
    m.write(TCR0, 2, UNIE);
    EXPECT_EQ(m.cpu->request_flags[56], 0);

    ASSERT_TRUE(m.run_while([&] { return !unf(m); }));
    EXPECT_TRUE(emu_time_eq(m.now(), us(2000)));
    EXPECT_EQ(m.cpu->request_flags[56], 1);
}

TEST(Sh3PeriphTmu, WithoutUnieNoRequest) {
    machine m;
    busy_loop(m);
    m.write(TCNT2, 4, 99);
    m.write(TCOR2, 4, 1000);
    m.write(TCR2, 2, 0);
    m.write(TSTR, 1, 4);
    ASSERT_TRUE(m.run_while([&] { return !unf(m, TCR2); }));
    EXPECT_TRUE(emu_time_eq(m.now(), ticks_div4(100)));
    EXPECT_EQ(m.cpu->request_flags[58], 0);
    EXPECT_EQ(m.cpu->tcnt[2], 1000u);
}

TEST(Sh3PeriphTmu, LiveCountStopAndRestart) {
    machine m;
    busy_loop(m);
    m.write(TCNT0, 4, 6399);
    m.write(TSTR, 1, 1);
    ASSERT_TRUE(m.run_until(us(500)));
    const uint32_t half = (uint32_t)m.read(TCNT0, 4);
    EXPECT_NEAR((double)half, 3199.0, 1.0);

    m.write(TSTR, 1, 0);  // stop: the count freezes
    EXPECT_EQ(m.cpu->tcnt[0], half);
    EXPECT_TRUE(emu_time_is_never(m.cpu->tmu_timers[0]->expire));
    ASSERT_TRUE(m.run_until(us(700)));
    EXPECT_EQ(m.read(TCNT0, 4), half);

    m.write(TSTR, 1, 1);  // restart: counts down from there
    ASSERT_TRUE(m.run_while([&] { return !unf(m); }));
    EXPECT_TRUE(emu_time_eq(m.now(), emu_time_add(us(700), ticks_div4(half + 1))));
}

TEST(Sh3PeriphTmu, PrescalerChangeKeepsTheCount) {
    machine m;
    busy_loop(m);
    m.write(TCNT0, 4, 6399);
    m.write(TSTR, 1, 1);
    ASSERT_TRUE(m.run_until(us(500)));
    m.write(TCR0, 2, 1);  // clock / 16
    const uint32_t kept = m.cpu->tcnt[0];
    EXPECT_NEAR((double)kept, 3199.0, 1.0);
    EXPECT_NEAR((double)m.read(TCNT0, 4), (double)kept, 1.0);
    ASSERT_TRUE(m.run_while([&] { return !unf(m); }));
    EXPECT_TRUE(emu_time_eq(m.now(), emu_time_add(us(500), ticks_div4(4 * (kept + 1)))));
}

TEST(Sh3PeriphTmu, CountWriteWhileCountingRearms) {
    machine m;
    busy_loop(m);
    m.write(TCNT0, 4, 6399);
    m.write(TSTR, 1, 1);
    ASSERT_TRUE(m.run_until(us(100)));
    m.write(TCNT0, 4, 9);
    EXPECT_TRUE(emu_time_eq(m.cpu->tmu_timers[0]->expire, emu_time_add(us(100), ticks_div4(10))));
    // TCOR changes only the next reload.
    m.write(TCOR0, 4, 19);
    EXPECT_TRUE(emu_time_eq(m.cpu->tmu_timers[0]->expire, emu_time_add(us(100), ticks_div4(10))));
}

TEST(Sh3PeriphTmu, UnderflowRequestSurvivesItsAcceptance) {
    machine m;
    busy_loop(m);
    m.write(0xFFFFFEE2, 2, 0xA000);  // IPRA: TMU0 level 10
    EXPECT_EQ((m.cpu->priority_table[56] >> 8) & 0xFF, 10u);
    m.regs().sr = 0x40000000;
    m.regs().vbr = 0x8C000000;
    m.mem.code(0x600, {0xAFFE, 0x0009});  // the handler spins without clearing UNF
    m.write(TCNT0, 4, 9);
    m.write(TCR0, 2, UNIE);
    m.write(TSTR, 1, 1);
    ASSERT_TRUE(m.run_until(us(10)));
    EXPECT_EQ(m.read(0x04000000, 4), 0x400u);  // INTEVT2 of TMU0
    EXPECT_EQ(m.read(0xFFFFFFD8, 4), 0x400u);  // INTEVT
    EXPECT_EQ(m.cpu->request_flags[56], 1);
}

TEST(Sh3PeriphTmu, TocrAndTstrByteLanes) {
    machine m;
    m.write(TOCR, 1, 0x01);
    EXPECT_EQ(m.cpu->tocr, 1u);
    m.write(TSTR, 1, 0x05);
    EXPECT_EQ(m.cpu->tstr, 5u);
    EXPECT_EQ(m.read(TSTR, 1), 5u);
    EXPECT_EQ(m.read(TOCR, 1), 1u);
    EXPECT_FALSE(emu_time_is_never(m.cpu->tmu_timers[0]->expire));
    EXPECT_TRUE(emu_time_is_never(m.cpu->tmu_timers[1]->expire));
    EXPECT_FALSE(emu_time_is_never(m.cpu->tmu_timers[2]->expire));
}

}  // namespace
