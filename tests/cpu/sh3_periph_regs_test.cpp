// Interrupt registers (IRR0, IPRA, IPRC), port data and serial registers,
// and the plain storage of the two register blocks.
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_machine.h"

#include <gtest/gtest.h>

namespace {

using sh3_test::machine;

uint32_t level(const sh3_cpu* cpu, int source) { return (cpu->priority_table[source] >> 8) & 0xFF; }

TEST(Sh3PeriphRegs, Irr0WritesReleaseTheLinesWrittenAsZero) {
    struct irr_case {
        uint8_t value;
        int released[4];
    };
    const irr_case cases[] = {
        {0x00, {1, 1, 1, 1}},
        {0xFF, {0, 0, 0, 0}},
        {0x0B, {0, 0, 1, 0}},
        {0xF0, {1, 1, 1, 1}},
    };
    for (const irr_case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "IRR0 " << (int)k.value);
        machine m;
        for (int n = 0; n < 4; n++) sh3_set_input(m.cpu.get(), n, 1);
        m.write(0x04000004, 1, k.value);
        for (int n = 0; n < 4; n++) {
            EXPECT_EQ(m.cpu->request_flags[39 + n], k.released[n] ? 0 : 1) << n;
            EXPECT_EQ(m.cpu->irq_line_levels[n], k.released[n] ? 0 : 1) << n;
        }
        // The byte reads back from bits 24-31 of the word.
        EXPECT_EQ(m.read(0x04000004, 1), k.value);
        EXPECT_EQ(m.read(0x04000006, 1), 0u);  // IRR1 (byte 1)
    }
}

TEST(Sh3PeriphRegs, IpraSetsTheTimerLevels) {
    machine m;
    m.write(0xFFFFFEE2, 2, 0x1234);
    EXPECT_EQ(m.read(0xFFFFFEE2, 2), 0x1234u);
    EXPECT_EQ(level(m.cpu.get(), 56), 1u);
    EXPECT_EQ(level(m.cpu.get(), 57), 2u);
    EXPECT_EQ(level(m.cpu.get(), 58), 3u);
    EXPECT_EQ(level(m.cpu.get(), 59), 3u);
    for (int s = 60; s <= 62; s++) EXPECT_EQ(level(m.cpu.get(), s), 4u) << s;
    EXPECT_EQ(level(m.cpu.get(), 63), 0u);
    // Only the level byte changes.
    EXPECT_EQ(m.cpu->priority_table[56], 0x000D01C7u);
    // ICR0 in the upper half stores; a byte write to IPRA's low byte merges.
    m.write(0xFFFFFEE0, 2, 0x8000);
    m.write(0xFFFFFEE3, 1, 0x99);
    EXPECT_EQ(m.read(0xFFFFFEE0, 4), 0x80001299u);
    EXPECT_EQ(level(m.cpu.get(), 58), 9u);
}

TEST(Sh3PeriphRegs, IprcSetsTheIrqLevelsAndReadsZero) {
    machine m;
    m.regs().sr = 0x40000060;  // mask 6
    sh3_set_input(m.cpu.get(), 2, 1);
    EXPECT_EQ(m.regs().m_test_irq, 1u);  // default IRQ2 level 7
    m.write(0x04000016, 2, 0x4321);
    EXPECT_EQ(level(m.cpu.get(), 39), 1u);
    EXPECT_EQ(level(m.cpu.get(), 40), 2u);
    EXPECT_EQ(level(m.cpu.get(), 41), 3u);
    EXPECT_EQ(level(m.cpu.get(), 42), 4u);
    EXPECT_EQ(m.regs().m_test_irq, 0u);  // the pending test ran with the new level
    EXPECT_EQ(m.read(0x04000016, 2), 0u);
    EXPECT_EQ(m.cpu->iprc, 0x4321u);
    m.write(0x04000016, 2, 0x0700);
    EXPECT_EQ(m.cpu->priority_table[41], 0x000D07D6u);
    EXPECT_EQ(m.regs().m_test_irq, 1u);
}

TEST(Sh3PeriphRegs, PortDataGoesThroughTheIoSpace) {
    machine m;
    m.ports[0x80] = 0x12;
    m.ports[0x88] = 0x5A;
    m.ports[0xB0] = 0x77;
    m.ports[0xD0] = 0xC3;
    EXPECT_EQ(m.read(0x04000120, 1), 0x12u);    // upper half: port 0x80
    EXPECT_EQ(m.read(0x04000122, 2), 0x5A00u);  // lower half: port 0x88 in bits 8-15
    EXPECT_EQ(m.read(0x04000123, 1), 0u);
    EXPECT_EQ(m.read(0x0400012C, 1), 0x77u);    // k = 3: port 0xB0
    EXPECT_EQ(m.read(0x04000134, 1), 0xC3u);
    EXPECT_EQ(m.read(0x04000136, 2), 0u);       // port 0xD0 only in the upper half

    m.io_log.clear();
    m.write(0x04000124, 1, 0xAB);     // port 0x90
    m.write(0x04000126, 2, 0x3400);   // port 0x98 gets bits 8-15
    m.write(0x04000134, 1, 0xEE);     // no effect
    ASSERT_EQ(m.io_log.size(), 2u);
    EXPECT_EQ(m.io_log[0].address, 0x90u);
    EXPECT_EQ(m.io_log[0].data, 0xABu);
    EXPECT_EQ(m.io_log[1].address, 0x98u);
    EXPECT_EQ(m.io_log[1].data, 0x34u);
}

TEST(Sh3PeriphRegs, SerialRegistersStoreAndAnswerByLane) {
    machine m;
    EXPECT_EQ(m.read(0xFFFFFE88, 1), 0x84u);  // serial status
    m.write(0xFFFFFE88, 1, 0);
    EXPECT_EQ(m.read(0xFFFFFE88, 1), 0x84u);

    for (uint32_t a : {0x04000150u, 0x04000154u, 0x04000158u, 0x0400015Cu}) m.write(a, 4, 0xA1B2C3D4);
    struct lane_case {
        uint32_t address;
        int size;
        uint32_t value;
    };
    const lane_case cases[] = {
        {0x04000150, 1, 0xA1}, {0x04000151, 1, 0}, {0x04000152, 1, 0xC3}, {0x04000153, 1, 0},
        {0x04000158, 1, 0xA1}, {0x0400015A, 1, 0xC3}, {0x0400015B, 1, 0},
        {0x0400015C, 1, 0xA1}, {0x0400015D, 1, 0}, {0x0400015F, 1, 0xD4},
    };
    for (const lane_case& k : cases)
        EXPECT_EQ(m.read(k.address, k.size), k.value) << std::hex << k.address;
}

TEST(Sh3PeriphRegs, PlainWordsOfTheTwoBlocks) {
    machine m;
    // Upper block: any other word stores and reads back.
    m.write(0xFFFFF000, 4, 0x11223344);
    m.write(0xFFFFF001, 1, 0xAA);
    EXPECT_EQ(m.read(0xFFFFF000, 4), 0x11AA3344u);
    m.write(0xFFFFFEB8, 4, 0x55);  // TCPR2
    EXPECT_EQ(m.cpu->tcpr2, 0x55u);
    EXPECT_EQ(m.read(0xFFFFFEB8, 4), 0x55u);
    // Lower block: unknown words read 0 although the write merged.
    m.write(0x04000200, 4, 0x12345678);
    EXPECT_EQ(m.cpu->lower_regs[0x80], 0x12345678u);
    EXPECT_EQ(m.read(0x04000200, 4), 0u);
    // Beyond the block: ignored.
    sh3_lower_write(m.cpu.get(), 4096, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(sh3_lower_read(m.cpu.get(), 5000, 0xFFFFFFFF), 0u);
    EXPECT_EQ(m.read(0x05000000, 4), 0u);
}

}  // namespace
