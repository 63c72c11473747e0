// Status, control and banked-register moves, the FPUL/FPSCR moves and the
// cache instructions PREF and MOVCA.L.
//
// None of these checks SR.MD: the game runs privileged code throughout and
// the CPU raises no privilege exception. Rk_BANK is the bank that is not
// selected by SR.RB, held in m_rbnk[1 - RB] while R0-R7 hold the current one.
#include "cpu/sh3.h"
#include "cpu/sh3_priv.h"

namespace {

inline uint32_t field_n(uint16_t opcode) { return (opcode >> 8) & 15; }
// The banked register number of STC/LDC Rk_BANK (bits 4-6).
inline uint32_t field_bank(uint16_t opcode) { return (opcode >> 4) & 7; }

inline uint32_t* other_bank(S_& regs) {
    return regs.m_rbnk[1 - ((regs.sr >> 29) & 1)];
}

// STC.L / STS.L of a control register: pre-decrement Rn and store there.
inline void push32(sh3_cpu* cpu, uint16_t opcode, uint32_t value) {
    S_& regs = cpu->regs;
    uint32_t n = field_n(opcode);
    regs.r[n] -= 4;
    regs.ea = regs.r[n];
    sh3_write32(cpu, regs.ea, value);
}

// LDC.L / LDS.L of a control register: load from Rm and post-increment.
inline uint32_t pop32(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    uint32_t m = field_n(opcode);
    regs.ea = regs.r[m];
    uint32_t value = static_cast<uint32_t>(sh3_read32(cpu, regs.ea));
    regs.r[m] += 4;
    return value;
}

}  // namespace

void sh3_write_fpscr(S_* regs, uint32_t value) {
    uint32_t old = regs->m_fpscr;
    regs->m_fpscr = value & SH3_FPSCR_MASK;
    if ((old ^ value) & SH3_FPSCR_FR)
        sh3_swap_fp_banks(regs);
    if ((old ^ value) & SH3_FPSCR_PR)
        sh3_swap_fp_pairs(regs);
    regs->m_fpu_sz = (value >> 20) & 1;
    regs->m_fpu_pr = (value >> 19) & 1;
}

// ---- SR.S ----

void CLRS(sh3_cpu* cpu, uint16_t) { cpu->regs.sr &= ~SH3_SR_S; }
void SETS(sh3_cpu* cpu, uint16_t) { cpu->regs.sr |= SH3_SR_S; }

// ---- register forms ----

void STCSSR(sh3_cpu* cpu, uint16_t opcode) { cpu->regs.r[field_n(opcode)] = cpu->regs.m_ssr; }
void STCSPC(sh3_cpu* cpu, uint16_t opcode) { cpu->regs.r[field_n(opcode)] = cpu->regs.m_spc; }
void STCSGR(sh3_cpu* cpu, uint16_t opcode) { cpu->regs.r[field_n(opcode)] = cpu->regs.m_sgr; }
void STCDBR(sh3_cpu* cpu, uint16_t opcode) { cpu->regs.r[field_n(opcode)] = cpu->regs.m_dbr; }
void STCRBANK(sh3_cpu* cpu, uint16_t opcode) {
    cpu->regs.r[field_n(opcode)] = other_bank(cpu->regs)[field_bank(opcode)];
}
void STSFPUL(sh3_cpu* cpu, uint16_t opcode) { cpu->regs.r[field_n(opcode)] = cpu->regs.m_fpul; }
void STSFPSCR(sh3_cpu* cpu, uint16_t opcode) {
    cpu->regs.r[field_n(opcode)] = cpu->regs.m_fpscr & SH3_FPSCR_MASK;
}

// The source register of the LDC/LDS forms sits in bits 8-11.
void LDCSSR(sh3_cpu* cpu, uint16_t opcode) { cpu->regs.m_ssr = cpu->regs.r[field_n(opcode)]; }
void LDCSPC(sh3_cpu* cpu, uint16_t opcode) { cpu->regs.m_spc = cpu->regs.r[field_n(opcode)]; }
void LDCDBR(sh3_cpu* cpu, uint16_t opcode) { cpu->regs.m_dbr = cpu->regs.r[field_n(opcode)]; }
void LDCRBANK(sh3_cpu* cpu, uint16_t opcode) {
    other_bank(cpu->regs)[field_bank(opcode)] = cpu->regs.r[field_n(opcode)];
}
void LDSFPUL(sh3_cpu* cpu, uint16_t opcode) { cpu->regs.m_fpul = cpu->regs.r[field_n(opcode)]; }
void LDSFPSCR(sh3_cpu* cpu, uint16_t opcode) {
    sh3_write_fpscr(&cpu->regs, cpu->regs.r[field_n(opcode)]);
}

// ---- memory forms ----

void STCMSGR(sh3_cpu* cpu, uint16_t opcode) { push32(cpu, opcode, cpu->regs.m_sgr); }
void STCMSSR(sh3_cpu* cpu, uint16_t opcode) { push32(cpu, opcode, cpu->regs.m_ssr); }
void STCMSPC(sh3_cpu* cpu, uint16_t opcode) { push32(cpu, opcode, cpu->regs.m_spc); }
void STCMDBR(sh3_cpu* cpu, uint16_t opcode) { push32(cpu, opcode, cpu->regs.m_dbr); }
void STCMRBANK(sh3_cpu* cpu, uint16_t opcode) {
    push32(cpu, opcode, other_bank(cpu->regs)[field_bank(opcode)]);
    cpu->regs.icount -= 1;
}
void STSMFPUL(sh3_cpu* cpu, uint16_t opcode) { push32(cpu, opcode, cpu->regs.m_fpul); }
void STSMFPSCR(sh3_cpu* cpu, uint16_t opcode) {
    push32(cpu, opcode, cpu->regs.m_fpscr & SH3_FPSCR_MASK);
}

void LDCMSSR(sh3_cpu* cpu, uint16_t opcode) { cpu->regs.m_ssr = pop32(cpu, opcode); }
void LDCMSPC(sh3_cpu* cpu, uint16_t opcode) { cpu->regs.m_spc = pop32(cpu, opcode); }
void LDCMDBR(sh3_cpu* cpu, uint16_t opcode) { cpu->regs.m_dbr = pop32(cpu, opcode); }
void LDCMRBANK(sh3_cpu* cpu, uint16_t opcode) {
    uint32_t value = pop32(cpu, opcode);
    other_bank(cpu->regs)[field_bank(opcode)] = value;
}
void LDSMFPUL(sh3_cpu* cpu, uint16_t opcode) { cpu->regs.m_fpul = pop32(cpu, opcode); }
void LDSMFPSCR(sh3_cpu* cpu, uint16_t opcode) {
    uint32_t value = pop32(cpu, opcode);
    sh3_write_fpscr(&cpu->regs, value);
}

// ---- cache and store queue ----

void MOVCAL(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    regs.ea = regs.r[field_n(opcode)];
    sh3_write32(cpu, regs.ea, regs.r[0]);
}

// PREF only matters for the SH-4 store queues at 0xE0000000-0xE3FFFFFF,
// which this SH-3 does not have; a restored state with mmu_flag set flushes
// the 32-byte queue line through the 64-bit slots.
void PREFM(sh3_cpu* cpu, uint16_t opcode) {
    uint32_t address = cpu->regs.r[field_n(opcode)];
    if (address < 0xE0000000u || address > 0xE3FFFFFFu)
        return;
    if (cpu->mmu_flag != 1)
        sh3_fatal("m_cpu_type != CPU_TYPE_SH4 but access internal regs\n");
    uint32_t line = address & 0xE3FFFFE0u;
    for (uint32_t offset = 0; offset < 32; offset += 8) {
        uint64_t data = cpu->program.read64(cpu->program.user, line + offset);
        cpu->program.write64(cpu->program.user, line + offset, data);
    }
}
