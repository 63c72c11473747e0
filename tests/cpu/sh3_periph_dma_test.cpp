// The DMA controller: auto-request transfers, their end after 2 x count + 1
// cycles, cancellation, refusals and external requests.
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_machine.h"

#include <gtest/gtest.h>

namespace {

using sh3_test::cycles;
using sh3_test::machine;

constexpr uint32_t SAR0 = 0x04000020, DAR0 = 0x04000024, DMATCR0 = 0x04000028, CHCR0 = 0x0400002C;
constexpr uint32_t DMAOR = 0x04000060;
// CHCR low bits: DE enables the channel, TE reports the end, and IE lets the end raise request 45.
constexpr uint32_t DE = 1, TE = 2, IE = 4;
constexpr uint32_t AUTO = 4 << 8;

// Packs CHCR fields: destination mode at bit 14, source mode at bit 12, resource at bit 8, unit
// size at bit 3, and flags in the low bits. For example, chcr(1, 1, 2, 4, DE | IE) = 0x5415.
uint32_t chcr(uint32_t dm, uint32_t sm, uint32_t ts, uint32_t rs, uint32_t flags) {
    return dm << 14 | sm << 12 | rs << 8 | ts << 3 | flags;
}

// A BRA to itself with a NOP in the delay slot keeps the CPU running while scheduled time passes.
void busy_loop(machine& m) { m.mem.code(0, {0xAFFE, 0x0009}); }

void fill(machine& m, uint32_t address, int bytes) {
    // Byte i holds 0x11 + 7i truncated to 8 bits (0x11, 0x18, 0x1F, ...), so neighbouring bytes
    // differ and a misplaced copy shows.
    for (int i = 0; i < bytes; i++) m.mem.put(address + i, 1, (uint8_t)(0x11 + 7 * i));
}

// Writes the channel registers first and DMAOR last, so the DME bit starts a channel that is
// already set up.
void start(machine& m, uint32_t sar, uint32_t dar, uint32_t count, uint32_t control) {
    m.write(SAR0, 4, sar);
    m.write(DAR0, 4, dar);
    m.write(DMATCR0, 4, count);
    m.write(CHCR0, 4, control);
    m.write(DMAOR, 2, 1);  // DME starts it
}

// Unit size 2 moves four-byte units, so 16 of them copy 64 bytes at once during the DMAOR write.
// Only the end, with TE and request 45, waits for the timer at 2 x 16 + 1 = 33 cycles.
TEST(Sh3PeriphDma, SixteenLongwordsMoveAtOnceAndEndAfter33Cycles) {
    machine m;
    busy_loop(m);
    fill(m, 0x1000, 64);
    start(m, 0x0C001000, 0x0C002000, 16, chcr(1, 1, 2, 4, DE | IE));
    for (int i = 0; i < 64; i++) ASSERT_EQ(m.mem.get(0x2000 + i, 1), m.mem.get(0x1000 + i, 1)) << i;
    // The byte just past the block stays zero.
    EXPECT_EQ(m.mem.get(0x2040, 1), 0u);
    EXPECT_EQ(m.read(SAR0, 4), 0x0C001040u);
    EXPECT_EQ(m.read(DAR0, 4), 0x0C002040u);
    EXPECT_EQ(m.read(DMATCR0, 4), 0u);
    // Right after the copy, TE is still clear and the channel still counts as active.
    EXPECT_EQ(m.read(CHCR0, 4) & TE, 0u);
    EXPECT_EQ(m.cpu->dma_active[0], 1u);

    ASSERT_TRUE(m.run_while([&] { return !(m.read(CHCR0, 4) & TE); }));
    EXPECT_TRUE(emu_time_eq(m.now(), cycles(33)));
    EXPECT_EQ(m.cpu->dma_active[0], 0u);
    EXPECT_EQ(m.cpu->request_flags[45], 1);

    // A set TE refuses a restart until the game clears it.
    fill(m, 0x1000, 4);
    // TE is written as set, so DE alone does not restart the channel.
    m.write(CHCR0, 4, chcr(1, 1, 2, 4, DE | IE | TE));
    EXPECT_EQ(m.cpu->dma_active[0], 0u);
}

// Modes 0, 1 and 2 keep, increment and decrement an address. Row two reads the fixed source word
// at 0x1002 (0x1F 0x26) three times into rising destinations. The longword row rounds 0x1003 and
// 0x2002 down, so the fixed destination ends holding the second source longword, bytes 4-7.
// Addresses with 0x0C or 0x8C in front reach the same memory as the plain offsets read here.
TEST(Sh3PeriphDma, ModesAndUnitSizes) {
    struct dma_case {
        uint32_t dm, sm, ts, count, sar, dar;
        uint32_t end_sar, end_dar;
        // Most rows end with a zero byte to show nothing was written past the block.
        std::vector<uint8_t> dest;  // bytes at 0x2000 afterwards
    };
    // Source bytes at 0x1000: 11 18 1F 26 2D 34 3B 42 ...
    const dma_case cases[] = {
        {1, 1, 0, 3, 0x0C001000, 0x0C002000, 0x0C001003, 0x0C002003, {0x11, 0x18, 0x1F, 0}},
        {1, 0, 1, 3, 0x0C001002, 0x0C002000, 0x0C001002, 0x0C002006, {0x1F, 0x26, 0x1F, 0x26, 0x1F, 0x26, 0}},
        // Decrement: step first, then move; both addresses start past the block.
        {2, 2, 2, 2, 0x0C001008, 0x0C002008, 0x0C001000, 0x0C002000,
         {0x11, 0x18, 0x1F, 0x26, 0x2D, 0x34, 0x3B, 0x42}},
        // Longwords round both addresses down; the fixed destination keeps the last.
        {0, 1, 2, 2, 0x0C001003, 0x8C002002, 0x0C001008, 0x8C002000, {0x2D, 0x34, 0x3B, 0x42, 0}},
        // 16-byte units move as four longwords each.
        {1, 1, 3, 1, 0x0C001000, 0x0C002000, 0x0C001010, 0x0C002010,
         {0x11, 0x18, 0x1F, 0x26, 0x2D, 0x34, 0x3B, 0x42, 0x49, 0x50, 0x57, 0x5E, 0x65, 0x6C, 0x73, 0x7A, 0}},
    };
    for (const dma_case& k : cases) {
        SCOPED_TRACE(testing::Message() << "dm " << k.dm << " sm " << k.sm << " ts " << k.ts);
        machine m;
        fill(m, 0x1000, 64);
        start(m, k.sar, k.dar, k.count, chcr(k.dm, k.sm, k.ts, 4, DE));
        for (size_t i = 0; i < k.dest.size(); i++) EXPECT_EQ(m.mem.get(0x2000 + i, 1), k.dest[i]) << i;
        EXPECT_EQ(m.read(SAR0, 4), k.end_sar);
        EXPECT_EQ(m.read(DAR0, 4), k.end_dar);
        EXPECT_EQ(m.read(DMATCR0, 4), 0u);
        // The end timer is due at 2 x count + 1 cycles, e.g. 7 for three units, whatever the unit
        // size.
        EXPECT_TRUE(emu_time_eq(m.cpu->dma_timers[0]->expire, cycles(2 * k.count + 1)));
    }
}

// Clearing DE in CHCR or DME in DMAOR before the end deactivates the channel and disarms its
// timer, so neither TE nor request 45 appears later.
TEST(Sh3PeriphDma, ClearingEnableCancelsTheEnd) {
    for (bool via_dmaor : {false, true}) {
        SCOPED_TRACE(via_dmaor ? "DME cleared" : "DE cleared");
        machine m;
        busy_loop(m);
        start(m, 0x0C001000, 0x0C002000, 16, chcr(1, 1, 2, 4, DE | IE));
        if (via_dmaor)
            m.write(DMAOR, 2, 0);
        else
            m.write(CHCR0, 4, chcr(1, 1, 2, 4, IE));
        EXPECT_EQ(m.cpu->dma_active[0], 0u);
        EXPECT_TRUE(emu_time_is_never(m.cpu->dma_timers[0]->expire));
        ASSERT_TRUE(m.run_until(cycles(100)));
        EXPECT_EQ(m.read(CHCR0, 4) & TE, 0u);
        EXPECT_EQ(m.cpu->request_flags[45], 0);
    }
}

// Resources 0 and 7, and address mode 3 on either side, are refused: nothing is active, no data
// moves, and the count stays at 2.
TEST(Sh3PeriphDma, RefusedSetups) {
    struct refusal {
        const char* why;
        uint32_t control;
    };
    const refusal cases[] = {
        {"resource 0", chcr(1, 1, 2, 0, DE)},
        {"resource 7", chcr(1, 1, 2, 7, DE)},
        {"source mode 3", chcr(1, 3, 2, 4, DE)},
        {"destination mode 3", chcr(3, 1, 2, 4, DE)},
    };
    for (const refusal& k : cases) {
        SCOPED_TRACE(k.why);
        machine m;
        fill(m, 0x1000, 8);
        start(m, 0x0C001000, 0x0C002000, 2, k.control);
        EXPECT_EQ(m.cpu->dma_active[0], 0u);
        EXPECT_EQ(m.mem.get(0x2000, 4), 0u);
        EXPECT_EQ(m.read(DMATCR0, 4), 2u);
    }
}

TEST(Sh3PeriphDma, NmifAndAeCanOnlyBeCleared) {
    machine m;
    // Writing 1 to the NMIF and AE bits does not set them; only DME reads back.
    m.write(DMAOR, 2, 0x0007);
    EXPECT_EQ(m.read(DMAOR, 2), 1u);
    // Set directly because a write cannot set these bits. Writing 0 to a bit clears it and writing
    // 1 keeps it, so 0x0003 drops AE (bit 2) and keeps NMIF.
    m.cpu->dmaor = 0x0007;
    m.write(DMAOR, 2, 0x0003);  // clears AE, keeps NMIF
    EXPECT_EQ(m.read(DMAOR, 2), 3u);
    // With NMIF set no channel starts.
    fill(m, 0x1000, 4);
    m.write(SAR0, 4, 0x0C001000);
    m.write(DAR0, 4, 0x0C002000);
    m.write(DMATCR0, 4, 1);
    m.write(CHCR0, 4, chcr(1, 1, 2, 4, DE));
    EXPECT_EQ(m.mem.get(0x2000, 4), 0u);
}

// Resource 3 sets the channel up and reports it with one 32-bit I/O write, but moves no data.
TEST(Sh3PeriphDma, ExternalRequestIsSetUpAndAnnounced) {
    machine m;
    fill(m, 0x1000, 8);
    start(m, 0xAC001000, 0x0C002000, 0, chcr(1, 2, 1, 3, DE));
    EXPECT_EQ(m.cpu->dma_active[0], 1u);
    // The upper bits of the source are dropped: 0xAC001000 is kept as 0x0C001000.
    EXPECT_EQ(m.cpu->dma_src[0], 0x0C001000u);
    EXPECT_EQ(m.cpu->dma_dst[0], 0x0C002000u);
    // A count of 0 is kept as 0x1000000 units, that is 2^24.
    EXPECT_EQ(m.cpu->dma_count[0], 0x1000000u);
    EXPECT_EQ(m.cpu->dma_unit[0], 2u);
    EXPECT_EQ(m.cpu->dma_src_mode[0], 2u);
    EXPECT_EQ(m.cpu->dma_dst_mode[0], 1u);
    EXPECT_EQ(m.cpu->dma_resource[0], 3u);
    ASSERT_EQ(m.io_log.size(), 1u);
    EXPECT_EQ(m.io_log[0].kind, 'w');
    EXPECT_EQ(m.io_log[0].size, 32);
    EXPECT_EQ(m.io_log[0].address, 0x10u);
    EXPECT_EQ(m.io_log[0].data, 0x30000u);
    EXPECT_EQ(m.mem.get(0x2000, 4), 0u);  // nothing moves

    // DMAOR bit 15 refuses external requests.
    machine r;
    // DE is clear here, so the DMAOR write below enables the controller without starting the
    // channel. The later CHCR write with DE is then refused because DMAOR bit 15 is set.
    start(r, 0x0C001000, 0x0C002000, 4, chcr(1, 1, 2, 2, 0));
    r.write(DMAOR, 2, 0x8001);
    r.write(CHCR0, 4, chcr(1, 1, 2, 2, DE));
    EXPECT_EQ(r.cpu->dma_active[0], 0u);
    EXPECT_TRUE(r.io_log.empty());
}

}  // namespace
