// The interrupt controller's request flags and priority words, interrupt
// selection and the exception entry.
//
// A priority word is class (bits 24-31), sub-priority (16-23), interrupt
// level (8-15, compared with SR.I) and 255 - source (0-7), so no two
// sources share a word. m_pending_irq counts the set request flags; the
// pending test (sh3_recompute_irq) runs after every change of a flag.
//
// Input lines 0-16 request sources 39-55. The run loop (and translated
// code) selects the requested source with the greatest word at an
// instruction boundary where no delayed branch is pending, and
// sh3_take_interrupt accepts it when SR allows: it acknowledges the line
// (releasing a held one), writes the event codes and enters the handler
// at VBR + 0x600.
#include "cpu/sh3.h"

#include "core/exec_unit.h"

namespace {

constexpr uint32_t default_words_0_23[24] = {
    0x030E00FF, 0x030D00FE, 0x030E00FD, 0x030C00FC, 0x030B00FB, 0x020F00FA,
    0x020E00F9, 0x020D00F8, 0x020C00F7, 0x020B00F6, 0x020B00F5, 0x020B00F4,
    0x020B00F3, 0x020A00F2, 0x020A00F1, 0x020900F0, 0x020900EF, 0x020800EE,
    0x020800ED, 0x020700EC, 0x020600EB, 0x020B00EA, 0x020500E9, 0x010F10E8,
};

// Default level of sources 24 to 73: the IRL levels 15 down to 1, then
// IRQ0-IRQ3 at 13, 10, 7 and 4; everything else (the other input lines,
// the DMA ends and the timer unit) at 0 until IPRA/IPRC raise it.
uint32_t default_level(int source) {
    if (source <= 38) return (uint32_t)(39 - source);
    switch (source) {
    case 39: return 13;
    case 40: return 10;
    case 41: return 7;
    case 42: return 4;
    default: return 0;
    }
}

// Event codes of the sources that can be accepted; -1: no code.
struct event_codes {
    int32_t expevt[SH3_EXCEPTION_COUNT];
    int32_t intevt2[SH3_EXCEPTION_COUNT];
    constexpr event_codes() : expevt(), intevt2() {
        for (int i = 0; i < SH3_EXCEPTION_COUNT; i++) expevt[i] = intevt2[i] = -1;
        for (int k = 0; k < 15; k++) expevt[24 + k] = intevt2[24 + k] = 0x200 + 0x20 * k;  // IRL 15..1
        constexpr int32_t irq_expevt[4] = {0x240, 0x2A0, 0x300, 0x360};
        constexpr int32_t dma_expevt[4] = {0x640, 0x660, 0x680, 0x6A0};
        for (int k = 0; k < 4; k++) {
            expevt[39 + k] = irq_expevt[k];  // IRQ0-IRQ3
            intevt2[39 + k] = 0x600 + 0x20 * k;
            expevt[45 + k] = dma_expevt[k];  // DMA ends
            intevt2[45 + k] = 0x800 + 0x20 * k;
            expevt[56 + k] = intevt2[56 + k] = 0x400 + 0x20 * k;  // TMU 0-2, input capture
        }
    }
};
constexpr event_codes codes{};

// Event registers written on acceptance.
constexpr int LOWER_INTEVT2 = 0;                             // 0x04000000
constexpr int UPPER_EXPEVT = (0xFFFFFFD4u - 0xFFFFD000u) / 4;  // 3061
constexpr int UPPER_INTEVT = (0xFFFFFFD8u - 0xFFFFD000u) / 4;  // 3062

// Number of input lines with a level of their own (0 to 16).
constexpr int LINE_LEVELS = 17;

}  // namespace

int32_t sh3_intevt2_code(int source) {
    return source >= 0 && source < SH3_EXCEPTION_COUNT ? codes.intevt2[source] : -1;
}

void sh3_default_priorities(sh3_cpu* cpu) {
    for (int i = 0; i < 24; i++) cpu->priority_table[i] = default_words_0_23[i];
    for (int i = 24; i < SH3_EXCEPTION_COUNT; i++)
        cpu->priority_table[i] = 0x000D0000u + default_level(i) * 0x100u + (uint32_t)(255 - i);
}

void sh3_request_exception(sh3_cpu* cpu, int source) {
    if (cpu->request_flags[source]) return;
    cpu->request_flags[source] = 1;
    cpu->regs.m_pending_irq += 1;
    sh3_recompute_irq(cpu);
}

void sh3_withdraw_exception(sh3_cpu* cpu, int source) {
    if (!cpu->request_flags[source]) return;
    cpu->request_flags[source] = 0;
    cpu->regs.m_pending_irq -= 1;
    sh3_recompute_irq(cpu);
}

// The greatest priority word among the requested sources, compared as
// signed: on equal words the lower source wins, a negative word never does.
int sh3_select_interrupt(sh3_cpu* cpu) {
    int32_t best = -1;
    int chosen = -1;
    for (int i = 0; i < SH3_EXCEPTION_COUNT; i++) {
        if (cpu->request_flags[i] && (int32_t)cpu->priority_table[i] > best) {
            best = (int32_t)cpu->priority_table[i];
            chosen = i;
        }
    }
    return chosen;
}

// Only the NMI and the DMA-end sources are consumed by their acceptance;
// every other request stays set until its device withdraws it.
void sh3_withdraw_on_accept(sh3_cpu* cpu, int source) {
    if (source == 23 || (source >= 45 && source <= 48)) sh3_withdraw_exception(cpu, source);
}

void sh3_enter_exception(sh3_cpu* cpu, int source, uint32_t vector_offset) {
    S_& s = cpu->regs;
    sh3_withdraw_on_accept(cpu, source);
    s.m_spc = s.pc;
    s.m_ssr = s.sr;
    s.m_sgr = s.r[15];
    if (!(s.sr & SH3_SR_RB)) sh3_switch_bank(&s, 1);
    s.sr |= SH3_SR_MD | SH3_SR_RB | SH3_SR_BL;
    sh3_recompute_irq(cpu);
    s.pc = s.vbr + vector_offset;
    cpu->exception_taken = 1;
    if (s.sleep_mode == 1) s.sleep_mode = 2;
}

// Lines 17 to 31 (and anything else outside 0-16 but the NMI) have no
// source on this CPU and are ignored, so no line number reaches past
// irq_line_levels.
void sh3_set_input(sh3_cpu* cpu, int32_t line, int32_t level) {
    if (line == 32) sh3_fatal("SH3 NMI Unimplemented\n");
    if (line < 0 || line >= LINE_LEVELS) return;
    const int8_t stored = (int8_t)level;
    if (cpu->irq_line_levels[line] == stored) return;
    cpu->irq_line_levels[line] = stored;
    if (level)
        sh3_request_exception(cpu, 39 + line);
    else
        sh3_withdraw_exception(cpu, 39 + line);
}

void sh3_take_interrupt(sh3_cpu* cpu, const char*, int source) {
    S_& s = cpu->regs;
    if (source < 24 || source >= SH3_EXCEPTION_COUNT) return;
    if (s.sr & SH3_SR_BL) return;
    const uint32_t level = (cpu->priority_table[source] >> 8) & 0xFF;
    if (level <= ((s.sr & SH3_SR_I) >> 4)) return;

    // A held line is released by the acknowledgement and withdraws its
    // request through sh3_set_input. Sources other than IRQ0-IRQ3
    // acknowledge line 4.
    if (cpu->unit) exec_unit_irq_ack(cpu->unit, source >= 39 && source <= 42 ? source - 39 : 4);

    const int32_t c = codes.intevt2[source];
    if (c < 0) sh3_fatal("sh3_intevt2_exception_codes unpopulated for exception %02x\n", (uint32_t)source);
    cpu->lower_regs[LOWER_INTEVT2] = (uint32_t)c;
    cpu->upper_regs[UPPER_EXPEVT] = (uint32_t)codes.expevt[source];
    // INTEVT carries the level for the codes from 0x600 up (IRQ0-IRQ3 and
    // the DMA ends), so it follows IPRC.
    cpu->upper_regs[UPPER_INTEVT] = c < 0x600 ? (uint32_t)c : 0x3E0u - level * 0x20u;
    sh3_enter_exception(cpu, source, 0x600);
}
