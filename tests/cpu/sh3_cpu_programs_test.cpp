// Whole SH-3 programs from reset, on the test address space with the real
// scheduler and execution unit: a TMU interrupt counter, a DMA transfer
// and a TRAPA round trip.
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_machine.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

namespace {

using sh3_test::machine;
using sh3_test::us;

TEST(Sh3CpuPrograms, TmuInterruptEveryMillisecond) {
    machine m;
    m.mem.load(0, ORB_SH3_PROGRAM("tmu_irq_count"));
    ASSERT_TRUE(m.run_until(us(5500)));
    EXPECT_EQ(m.regs().r[8], 5u);
    ASSERT_TRUE(m.run_until(us(10500)));
    EXPECT_EQ(m.regs().r[8], 10u);
    EXPECT_GT(m.regs().r[9], 100000u);  // the main loop kept running
    EXPECT_EQ(m.cpu->request_flags[56], 0);  // the handler withdrew the last one
    EXPECT_EQ(m.read(0xFFFFFFD4, 4), 0x400u);
    // All of it interpreted, and every cycle of the unit accounted for.
    EXPECT_EQ(m.cpu->interp_cycles, m.unit.total_cycles);
}

TEST(Sh3CpuPrograms, DmaTransferThenPollForTheEnd) {
    machine m;
    m.mem.load(0, ORB_SH3_PROGRAM("dma_copy"));
    for (uint32_t i = 0; i < 16; i++) m.mem.put(0x1000 + 4 * i, 4, 0x01010101u * (i + 1));
    emu_time started_at = EMU_TIME_NEVER, done_at = EMU_TIME_NEVER;
    m.on_write = [&](uint32_t a, int, uint64_t) {
        if (a == 0x04000060) started_at = m.now();
        if (a == 0x0C003000) done_at = m.now();
    };
    ASSERT_TRUE(m.run_until(us(50)));
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(m.mem.get(0x2000 + 4 * i, 4), 0x01010101u * (i + 1)) << i;
    EXPECT_EQ(m.mem.get(0x3000, 4), 1u);
    // The end came 33 cycles after DMAOR started the channel (a fired
    // timer keeps its expiry in `start`), and the program saw it after.
    const emu_time ended_at = m.cpu->dma_timers[0]->start;
    EXPECT_TRUE(emu_time_eq(ended_at, emu_time_add(started_at, sh3_test::cycles(33))));
    EXPECT_TRUE(emu_time_ge(done_at, ended_at));
    EXPECT_TRUE(emu_time_lt(done_at, emu_time_add(ended_at, sh3_test::cycles(20))));
    EXPECT_EQ(m.read(0x0400002C, 4) & 2, 2u);
    EXPECT_EQ(m.cpu->request_flags[45], 1);  // IE: requested, at level 0
}

TEST(Sh3CpuPrograms, TrapaRoundTrip) {
    machine m;
    m.mem.load(0, ORB_SH3_PROGRAM("trapa_roundtrip"));
    ASSERT_TRUE(m.run_until(us(10)));
    EXPECT_EQ(m.mem.get(0x3000, 4), 0x2Au << 2);  // TRA
    EXPECT_EQ(m.mem.get(0x3004, 4), 0x160u);      // EXPEVT
    EXPECT_EQ(m.mem.get(0x3008, 4), 0xA000000Eu); // SPC: after the TRAPA
    EXPECT_EQ(m.mem.get(0x3010, 4), 7u);          // bank 0 R4 untouched by the handler
    EXPECT_EQ(m.regs().r[5], 1u);
    EXPECT_EQ(m.regs().sr & 0x70000000u, 0x40000000u);
}

}  // namespace
