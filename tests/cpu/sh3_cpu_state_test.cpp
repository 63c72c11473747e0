// The CPU state image: round trip, layout, short images and images whose
// values the CPU would use out of range.
#include "core/state.h"
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_machine.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using sh3_test::machine;

// Serialises the CPU into a fresh state_buffer and returns its bytes. Every test compares images
// built this way, so two saves of equal state must give equal vectors.
std::vector<uint8_t> save(const machine& m) {
    state_buffer buf;
    sh3_save_state(m.cpu.get(), &buf);
    return buf.data;
}

// Reads a 32-bit word at a byte offset in host byte order through memcpy, because image offsets
// need not be aligned. The caller keeps offset + 4 within the image.
uint32_t word_at(const std::vector<uint8_t>& image, size_t offset) {
    uint32_t v;
    std::memcpy(&v, &image[offset], 4);
    return v;
}

// Overwrites one 32-bit word in place, in host order, to forge a single field of an otherwise
// valid image.
void put_word(std::vector<uint8_t>& image, size_t offset, uint32_t v) { std::memcpy(&image[offset], &v, 4); }

// Byte offsets of pieces in the image, and the gaps give their sizes. The request flags take 512
// bytes (1412 - 900), read as words by REQUEST_FLAGS + 4 * source. The line levels take 17 bytes
// (1429 - 1412). M_M spans 65536 bytes up to BLOCK_A, and BLOCK_A and BLOCK_B are 128 bytes apart.
constexpr size_t REQUEST_FLAGS = 900, LINE_LEVELS = 1412, M_M = 1429, BLOCK_A = 66965, BLOCK_B = 67093;
// DMA_ARRAYS sits 56 bytes after BLOCK_B and is read as 16-byte arrays of four words. LOWER is the
// last piece: LOWER + 4 * 4096 = 95949, the full image size.
constexpr size_t DMA_ARRAYS = 67149, UPPER = 67277, LOWER = 79565;

// A machine that has run the TMU interrupt program for a while, with the
// fields that no program reaches filled by hand.
void make_busy(machine& m) {
    // The program and the 2500 us run leave timer and interrupt state that a fresh machine does
    // not have.
    m.mem.load(0, ORB_SH3_PROGRAM("tmu_irq_count"));
    ASSERT_TRUE(m.run_until(sh3_test::us(2500)));
    sh3_cpu* cpu = m.cpu.get();
    // Each hand-set value below is distinctive so that the layout checks can find it at its
    // offset. nmi_level is negative so that the sign extension of its saved word shows.
    cpu->m_m[7] = 0xCAFEF00D;
    cpu->nmi_level = -3;
    cpu->mmu_flag = 1;
    cpu->dma_resource[3] = 5;
    cpu->dma_count[1] = 0x1000000;
    cpu->sar[2] = 0x8C001234;
    cpu->reserved_c[1] = 9;
    cpu->lower_regs[4095] = 0x01020304;
    sh3_set_input(cpu, 3, 1);
}

TEST(Sh3CpuState, SaveLoadSaveGivesTheSameImage) {
    machine a;
    make_busy(a);
    const std::vector<uint8_t> first = save(a);
    // The image size is fixed, and it is pinned here so that any change to the layout fails.
    ASSERT_EQ(first.size(), SH3_STATE_SIZE);
    EXPECT_EQ(first.size(), 95949u);

    machine b;
    state_reader rd = state_reader_make(first.data(), first.size());
    // Loading into a second, fresh machine must consume the whole image without failing. Saving
    // that machine again must reproduce every byte.
    sh3_load_state(b.cpu.get(), &rd);
    EXPECT_EQ(rd.failed, 0);
    EXPECT_EQ(rd.pos, rd.size);
    EXPECT_EQ(save(b), first);
    EXPECT_EQ(b.regs().r[8], a.regs().r[8]);
    // A non-zero R8 shows the program actually ran, so the round trip carries state that differs
    // from a fresh machine.
    EXPECT_GT(b.regs().r[8], 0u);

    // Pieces land where the layout puts them.
    EXPECT_EQ(word_at(first, 0), a.regs().pc);
    EXPECT_EQ(word_at(first, REQUEST_FLAGS + 4 * 42), 1u);
    EXPECT_EQ(first[LINE_LEVELS + 3], 1u);
    EXPECT_EQ(word_at(first, M_M + 4 * 7), 0xCAFEF00Du);
    EXPECT_EQ(word_at(first, BLOCK_A), 1u);                  // tstr
    EXPECT_EQ(word_at(first, BLOCK_A + 28), 6399u);          // tcor[0]
    EXPECT_EQ(word_at(first, BLOCK_A + 48), 0xA000u);        // ipra
    EXPECT_EQ(word_at(first, BLOCK_A + 64), 0x8C001234u);    // sar[2]
    // nmi_level of -3 is saved as a full 32-bit word, so its bytes read back as 0xFFFFFFFD.
    EXPECT_EQ(word_at(first, BLOCK_B), 0xFFFFFFFDu);         // nmi_level, sign-extended
    EXPECT_EQ(word_at(first, BLOCK_B + 28), 25600000u);      // periph_clock
    EXPECT_EQ(word_at(first, BLOCK_B + 36), 9u);             // reserved_c[1]
    EXPECT_EQ(word_at(first, BLOCK_B + 52), 1u);             // mmu_flag
    // dma_count[1] is the second word of the fourth 16-byte array. dma_resource[3] below is the
    // fourth word of the eighth array.
    EXPECT_EQ(word_at(first, DMA_ARRAYS + 16 * 3 + 4), 0x1000000u);  // dma_count[1]
    EXPECT_EQ(word_at(first, DMA_ARRAYS + 16 * 7 + 12), 5u);         // dma_resource[3]
    EXPECT_EQ(word_at(first, UPPER + 4 * 3062), 0x400u);     // INTEVT of TMU0
    EXPECT_EQ(word_at(first, LOWER + 4 * 4095), 0x01020304u);
}

// Loading keeps only the low byte of the saved nmi_level word, so 0x12345605 gives 5. It turns any
// non-zero mmu_flag word, here 0x100, into 1.
TEST(Sh3CpuState, LoadKeepsTheLowByteOfNmiAndFlattensMmuFlag) {
    machine a;
    std::vector<uint8_t> image = save(a);
    put_word(image, BLOCK_B, 0x12345605);
    put_word(image, BLOCK_B + 52, 0x100);
    machine b;
    state_reader rd = state_reader_make(image.data(), image.size());
    sh3_load_state(b.cpu.get(), &rd);
    EXPECT_EQ(rd.failed, 0);
    EXPECT_EQ(b.cpu->nmi_level, 5);
    EXPECT_EQ(b.cpu->mmu_flag, 1);
}

TEST(Sh3CpuState, ImageCutAfterTheRegistersZeroFillsTheRest) {
    machine a;
    make_busy(a);
    const std::vector<uint8_t> full = save(a);

    machine b;
    // The reader gets only the first 388 bytes, which is enough for the register block. The
    // registers load whole, and the reader stops at 388 with failed set. Every later piece is zero
    // rather than left over from the fresh machine.
    state_reader rd = state_reader_make(full.data(), 388);
    sh3_load_state(b.cpu.get(), &rd);
    EXPECT_EQ(rd.failed, 1);
    EXPECT_EQ(rd.pos, 388u);
    EXPECT_EQ(std::memcmp(&b.cpu->regs, &a.cpu->regs, sizeof(S_)), 0);
    const std::vector<uint8_t> after = save(b);
    for (size_t i = 388; i < after.size(); i++) ASSERT_EQ(after[i], 0) << "offset " << i;
}

TEST(Sh3CpuState, PiecesAfterAShortOneAreZeroNotShifted) {
    machine a;
    make_busy(a);
    const std::vector<uint8_t> full = save(a);
    // Registers and priority table whole, 600 bytes of the request flags'
    // 512 missing: the 17 line levels would fit in what is left, but they
    // must not be taken from the flags' bytes.
    const size_t cut = REQUEST_FLAGS + 100;
    machine b;
    // The cut falls 100 bytes into the request flags, so that piece fails and nothing after it is
    // read, even pieces that would fit in the bytes left. Only the first 900 bytes survive.
    state_reader rd = state_reader_make(full.data(), cut);
    sh3_load_state(b.cpu.get(), &rd);
    EXPECT_EQ(rd.failed, 1);
    const std::vector<uint8_t> after = save(b);
    EXPECT_EQ(std::memcmp(after.data(), full.data(), REQUEST_FLAGS), 0);
    for (size_t i = REQUEST_FLAGS; i < after.size(); i++) ASSERT_EQ(after[i], 0) << "offset " << i;
}

// Each case forges one word of a valid image into a value the CPU could not use. The load must
// report failure and leave the CPU, byte for byte, as it was.
TEST(Sh3CpuState, OutOfRangeValuesAreRefusedAndChangeNothing) {
    struct bad_image {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // Offsets of FPSCR and the two FP mode fields inside the register block. The mode fields must
    // be 0 or 1 and agree with FPSCR.
    const size_t FPSCR = 364, FPU_SZ = 380, FPU_PR = 384;
    const bad_image cases[] = {
        {"m_fpu_pr not 0 or 1", FPU_PR, 2},
        {"m_fpu_pr negative", FPU_PR, 0xFFFFFFFF},
        {"m_fpu_pr without FPSCR.PR", FPU_PR, 1},
        {"m_fpu_sz beyond 1", FPU_SZ, 7},
        {"FPSCR.SZ without m_fpu_sz", FPSCR, 0x00140001},
        {"source 43 (line 4) requested: no INTEVT2 code", REQUEST_FLAGS + 4 * 43, 1},
        {"source 55 (line 16) requested: no INTEVT2 code", REQUEST_FLAGS + 4 * 55, 1},
        {"source 5 requested: never accepted", REQUEST_FLAGS + 4 * 5, 1},
        {"source 23 (NMI) requested", REQUEST_FLAGS + 4 * 23, 2},
    };
    machine a;
    const std::vector<uint8_t> good = save(a);
    for (const bad_image& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> image = good;
        put_word(image, k.offset, k.value);
        machine b;
        // Non-default values in the target make any partial or full load from the forged image
        // show up as a changed save.
        b.regs().r[3] = 0xDEAD;
        b.cpu->tcor[1] = 77;
        const std::vector<uint8_t> before = save(b);
        state_reader rd = state_reader_make(image.data(), image.size());
        sh3_load_state(b.cpu.get(), &rd);
        EXPECT_EQ(rd.failed, 1);
        EXPECT_EQ(save(b), before);
    }
    // A consistent FP mode and a requested source that has a code load.
    std::vector<uint8_t> image = good;
    // The accepted image sets FPSCR and both mode fields consistently, with both modes at 1.
    put_word(image, FPSCR, 0x00180001);
    put_word(image, FPU_PR, 1);
    put_word(image, FPU_SZ, 1);
    put_word(image, REQUEST_FLAGS + 4 * 41, 1);
    machine b;
    state_reader rd = state_reader_make(image.data(), image.size());
    sh3_load_state(b.cpu.get(), &rd);
    EXPECT_EQ(rd.failed, 0);
    EXPECT_EQ(b.regs().m_fpu_pr, 1);
    EXPECT_EQ(b.cpu->request_flags[41], 1);
}

TEST(Sh3CpuState, TimerParamsOutsideTheChannelsDoNothing) {
    machine m;
    // bra with displacement 0xFFE (-2) targets PC + 4 - 4, that is, itself, with a nop in the
    // slot. The CPU therefore spins without touching the timer or DMA units.
    m.mem.code(0, {0xAFFE, 0x0009});
    sh3_cpu* cpu = m.cpu.get();
    // A restored machine state could hand the timers any param.
    sched_timer_adjust(cpu->tmu_timers[0], sh3_test::us(1), 3, EMU_TIME_NEVER);
    sched_timer_adjust(cpu->tmu_timers[1], sh3_test::us(1), -1, EMU_TIME_NEVER);
    sched_timer_adjust(cpu->dma_timers[0], sh3_test::us(1), 4, EMU_TIME_NEVER);
    sched_timer_adjust(cpu->dma_timers[3], sh3_test::us(1), 1000000, EMU_TIME_NEVER);
    ASSERT_TRUE(m.run_until(sh3_test::us(5)));
    for (int n = 0; n < 3; n++) EXPECT_EQ(cpu->tcr[n], 0u);
    for (int n = 0; n < 4; n++) EXPECT_EQ(cpu->chcr[n], 0u);
    EXPECT_EQ(m.regs().m_pending_irq, 0u);
}

}  // namespace
