// Integer, branch and system instruction handlers of the interpreter.
//
// Each handler receives the whole opcode, as a number or with its fields
// taken out (decoded_op); n is bits 8-11, m bits 4-7.
// `pc` already holds the instruction's address + 2 (or the branch target
// when the instruction is a delay slot). The caller pays the base cycle;
// a handler subtracts only its extra cycles from `icount`.
//
// The bodies are inline so that the interpreter's instruction loop
// (sh3_decode.cpp) can inline them; sh3_ops.cpp defines the public
// handlers of sh3.h from them.
#pragma once

#include "cpu/sh3.h"
#include "cpu/sh3_priv.h"

namespace sh3_impl {
namespace ops {

// Sign-extends a 12-bit displacement. For example, 0xFFF becomes 0xFFFFFFFF (-1), and 0x7FF stays
// 0x7FF.
inline uint32_t sext12(uint32_t v) { return (v & 0x800) ? (v | 0xFFFFF000u) : (v & 0xFFFu); }

// Returns the T bit masked in place, without shifting it. ADDC, SUBC, NEGC, ROTCL, ROTCR and MOVT
// use this value directly.
inline uint32_t get_t(const S_& s) { return s.sr & SH3_SR_T; }
// Takes a bool, so callers can pass a shifted-out bit such as r >> 31 or r & 1; any nonzero value
// sets T.
inline void set_t(S_& s, bool t) { s.sr = (s.sr & ~SH3_SR_T) | (t ? SH3_SR_T : 0); }
// Works like set_t but for any SR mask. The division steps use it for Q and M.
inline void set_bit(S_& s, uint32_t bit, bool on) { s.sr = (s.sr & ~bit) | (on ? bit : 0); }

// ---- arithmetic ----

template <class Op>
inline void ADD(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] += cpu->regs.r[rm_of(op)]; }

// The immediate comes from sext8 of the opcode. CMPIM uses the same form, while ANDI, ORI, XORI
// and TSTI mask the immediate to 8 unsigned bits.
template <class Op>
inline void ADDI(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] += sext8(op); }

// Carry is detected in two stages. t < a catches a wrap in Rn + Rm, and res < t catches a wrap
// from adding T. Example: a = 0xFFFFFFFF, b = 1, T = 0 gives t = 0 < a, so T is set and Rn = 0.
template <class Op>
inline void ADDC(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    const uint32_t a = s.r[rn_of(op)], b = s.r[rm_of(op)];
    const uint32_t t = a + b;
    const uint32_t res = t + get_t(s);
    s.r[rn_of(op)] = res;
    set_t(s, t < a || res < t);
}

// Signed overflow occurs when both operands share a sign and the result's sign differs. Example:
// 0x7FFFFFFF + 1 = 0x80000000, where ~(a^b) and a^res both have bit 31 set, so T = 1.
template <class Op>
inline void ADDV(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    const uint32_t a = s.r[rn_of(op)], b = s.r[rm_of(op)];
    const uint32_t res = a + b;
    s.r[rn_of(op)] = res;
    set_t(s, ((~(a ^ b)) & (a ^ res)) >> 31);
}

template <class Op>
inline void SUB(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] -= cpu->regs.r[rm_of(op)]; }

// Borrow comes either from a < b or from subtracting T making t wrap. Example: a = b = 0 with T =
// 1 gives t = 0 < carry, so Rn = 0xFFFFFFFF and T = 1.
template <class Op>
inline void SUBC(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    const uint32_t a = s.r[rn_of(op)], b = s.r[rm_of(op)];
    const uint32_t t = a - b;
    const uint32_t carry = get_t(s);
    s.r[rn_of(op)] = t - carry;
    set_t(s, a < b || t < carry);
}

// Overflow occurs when the operand signs differ and the result's sign differs from a. Example:
// 0x80000000 - 1 = 0x7FFFFFFF sets T.
template <class Op>
inline void SUBV(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    const uint32_t a = s.r[rn_of(op)], b = s.r[rm_of(op)];
    const uint32_t res = a - b;
    s.r[rn_of(op)] = res;
    set_t(s, ((a ^ b) & (a ^ res)) >> 31);
}

template <class Op>
inline void NEG(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] = 0u - cpu->regs.r[rm_of(op)]; }

// Computes 0 - Rm - T and sets T whenever a borrow is needed, which is whenever Rm or the old T is
// nonzero. Only 0 with T clear leaves T clear.
template <class Op>
inline void NEGC(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    const uint32_t v = s.r[rm_of(op)];
    const uint32_t t = get_t(s);
    s.r[rn_of(op)] = 0u - v - t;
    set_t(s, v != 0 || t != 0);
}

// Rn is decremented before the test, so T is set only when it reaches 0. Starting from 0, Rn wraps
// to 0xFFFFFFFF with T clear.
template <class Op>
inline void DT(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    s.r[rn_of(op)] -= 1;
    set_t(s, s.r[rn_of(op)] == 0);
}

// The EXTS forms sign-extend from bit 7 or bit 15, while the EXTU forms below zero the bits above
// the byte or word.
template <class Op>
inline void EXTSB(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] = sext8(cpu->regs.r[rm_of(op)]); }
template <class Op>
inline void EXTSW(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] = sext16(cpu->regs.r[rm_of(op)]); }
template <class Op>
inline void EXTUB(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] = cpu->regs.r[rm_of(op)] & 0xFF; }
template <class Op>
inline void EXTUW(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] = cpu->regs.r[rm_of(op)] & 0xFFFF; }

// ---- compares ----

template <class Op>
inline void CMPEQ(sh3_cpu* cpu, Op op) {
    set_t(cpu->regs, cpu->regs.r[rn_of(op)] == cpu->regs.r[rm_of(op)]);
}
// HS and HI compare unsigned; GE and GT cast to signed. Example: Rn = 0xFFFFFFFF and Rm = 1 gives
// T = 1 for CMPHS but T = 0 for CMPGE.
template <class Op>
inline void CMPHS(sh3_cpu* cpu, Op op) {
    set_t(cpu->regs, cpu->regs.r[rn_of(op)] >= cpu->regs.r[rm_of(op)]);
}
template <class Op>
inline void CMPGE(sh3_cpu* cpu, Op op) {
    set_t(cpu->regs, (int32_t)cpu->regs.r[rn_of(op)] >= (int32_t)cpu->regs.r[rm_of(op)]);
}
template <class Op>
inline void CMPHI(sh3_cpu* cpu, Op op) {
    set_t(cpu->regs, cpu->regs.r[rn_of(op)] > cpu->regs.r[rm_of(op)]);
}
template <class Op>
inline void CMPGT(sh3_cpu* cpu, Op op) {
    set_t(cpu->regs, (int32_t)cpu->regs.r[rn_of(op)] > (int32_t)cpu->regs.r[rm_of(op)]);
}
template <class Op>
inline void CMPPZ(sh3_cpu* cpu, Op op) { set_t(cpu->regs, (int32_t)cpu->regs.r[rn_of(op)] >= 0); }
template <class Op>
inline void CMPPL(sh3_cpu* cpu, Op op) { set_t(cpu->regs, (int32_t)cpu->regs.r[rn_of(op)] > 0); }
// Always compares R0, whatever the opcode's n field holds.
template <class Op>
inline void CMPIM(sh3_cpu* cpu, Op op) { set_t(cpu->regs, cpu->regs.r[0] == sext8(op)); }

// The XOR has a zero byte exactly where Rn and Rm hold equal bytes at the same position. Example:
// 0x12345678 against 0xAA34BBCC leaves 0x00 in bits 16-23, so T = 1.
template <class Op>
inline void CMPSTR(sh3_cpu* cpu, Op op) {
    const uint32_t x = cpu->regs.r[rn_of(op)] ^ cpu->regs.r[rm_of(op)];
    set_t(cpu->regs, (x & 0xFF000000u) == 0 || (x & 0x00FF0000u) == 0 || (x & 0x0000FF00u) == 0 ||
                         (x & 0x000000FFu) == 0);
}

// ---- logic ----

template <class Op>
inline void AND(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] &= cpu->regs.r[rm_of(op)]; }
// The 8-bit immediate is zero-extended, so ANDI always clears bits 8-31 of R0.
template <class Op>
inline void ANDI(sh3_cpu* cpu, Op op) { cpu->regs.r[0] &= (op & 0xFFu); }
template <class Op>
inline void OR(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] |= cpu->regs.r[rm_of(op)]; }
// ORI charges two extra cycles, while ANDI and XORI charge none.
template <class Op>
inline void ORI(sh3_cpu* cpu, Op op) {
    cpu->regs.r[0] |= (op & 0xFFu);
    cpu->regs.icount -= 2;
}
template <class Op>
inline void XOR(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] ^= cpu->regs.r[rm_of(op)]; }
template <class Op>
inline void XORI(sh3_cpu* cpu, Op op) { cpu->regs.r[0] ^= (op & 0xFFu); }
template <class Op>
inline void NOT(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] = ~cpu->regs.r[rm_of(op)]; }
template <class Op>
inline void TST(sh3_cpu* cpu, Op op) {
    set_t(cpu->regs, (cpu->regs.r[rn_of(op)] & cpu->regs.r[rm_of(op)]) == 0);
}
// Like CMPIM, this tests R0 against the zero-extended immediate and changes only T.
template <class Op>
inline void TSTI(sh3_cpu* cpu, Op op) { set_t(cpu->regs, (cpu->regs.r[0] & (op & 0xFFu)) == 0); }

// ---- shifts, rotates and rearrangements ----

// Shifts by a register: a non-negative count shifts left by its low five
// bits; a negative one shifts right by 32 minus them, arithmetically (SHAD)
// or logically (SHLD), where a count of exactly 32 (low bits 0) leaves
// only the sign or nothing.
template <bool Arithmetic, class Op>
inline void shift_by_register(sh3_cpu* cpu, Op op) {
    // Example: Rm = 0xFFFFFFFE (-2) gives count 30, so Rn shifts right by 2. Rm = 0xFFFFFFE0 (-32)
    // gives count 0 and takes its own branch, because shifting a 32-bit value by 32 is undefined
    // in C++.
    const uint32_t s = cpu->regs.r[rm_of(op)];
    uint32_t& rn = cpu->regs.r[rn_of(op)];
    const uint32_t count = s & 31;
    // Evaluated before any shift, from the original Rn. For SHLD it is always 0, so a right shift
    // by 32 clears Rn.
    const uint32_t sign = Arithmetic && (rn & 0x80000000u) ? 0xFFFFFFFFu : 0;
    if (!(s & 0x80000000u))
        rn <<= count;
    else if (count == 0)
        rn = sign;
    else
        rn = Arithmetic ? static_cast<uint32_t>(static_cast<int32_t>(rn) >> (32 - count)) : rn >> (32 - count);
}
template <class Op>
inline void SHAD(sh3_cpu* cpu, Op op) { shift_by_register<true>(cpu, op); }
template <class Op>
inline void SHLD(sh3_cpu* cpu, Op op) { shift_by_register<false>(cpu, op); }

// T receives bit 31, the bit shifted out. SHAL below uses this same body.
template <class Op>
inline void SHLL(sh3_cpu* cpu, Op op) {
    uint32_t& r = cpu->regs.r[rn_of(op)];
    set_t(cpu->regs, r >> 31);
    r <<= 1;
}
template <class Op>
inline void SHAL(sh3_cpu* cpu, Op op) { ops::SHLL(cpu, op); }
template <class Op>
inline void SHLR(sh3_cpu* cpu, Op op) {
    uint32_t& r = cpu->regs.r[rn_of(op)];
    set_t(cpu->regs, r & 1);
    r >>= 1;
}
// Bit 31 is ORed back in, so the sign repeats. Example: 0x80000001 becomes 0xC0000000 with T = 1.
template <class Op>
inline void SHAR(sh3_cpu* cpu, Op op) {
    uint32_t& r = cpu->regs.r[rn_of(op)];
    set_t(cpu->regs, r & 1);
    r = (r >> 1) | (r & 0x80000000u);
}
// T receives the bit that wraps around, so it always equals the new bit 0 here and the new bit 31
// in ROTR.
template <class Op>
inline void ROTL(sh3_cpu* cpu, Op op) {
    uint32_t& r = cpu->regs.r[rn_of(op)];
    set_t(cpu->regs, r >> 31);
    r = (r << 1) | (r >> 31);
}
template <class Op>
inline void ROTR(sh3_cpu* cpu, Op op) {
    uint32_t& r = cpu->regs.r[rn_of(op)];
    set_t(cpu->regs, r & 1);
    r = (r >> 1) | (r << 31);
}
// The old T is read before set_t overwrites it, since it becomes the new bit 0. Swapping the two
// steps would rotate the new T back in.
template <class Op>
inline void ROTCL(sh3_cpu* cpu, Op op) {
    uint32_t& r = cpu->regs.r[rn_of(op)];
    const uint32_t t = get_t(cpu->regs);
    set_t(cpu->regs, r >> 31);
    r = (r << 1) | t;
}
// As in ROTCL, the old T is saved first. It then goes into bit 31 while bit 0 goes into T.
template <class Op>
inline void ROTCR(sh3_cpu* cpu, Op op) {
    uint32_t& r = cpu->regs.r[rn_of(op)];
    const uint32_t t = get_t(cpu->regs);
    set_t(cpu->regs, r & 1);
    r = (r >> 1) | (t << 31);
}
// These fixed-count shifts leave T unchanged, unlike SHLL and SHLR.
template <class Op>
inline void SHLL2(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] <<= 2; }
template <class Op>
inline void SHLL8(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] <<= 8; }
template <class Op>
inline void SHLL16(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] <<= 16; }
template <class Op>
inline void SHLR2(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] >>= 2; }
template <class Op>
inline void SHLR8(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] >>= 8; }
template <class Op>
inline void SHLR16(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] >>= 16; }

// Swaps only the low two bytes and keeps the upper half. Example: 0x11223344 becomes 0x11224433.
template <class Op>
inline void SWAPB(sh3_cpu* cpu, Op op) {
    const uint32_t v = cpu->regs.r[rm_of(op)];
    cpu->regs.r[rn_of(op)] = (v & 0xFFFF0000u) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
}
// Example: 0x11223344 becomes 0x33441122.
template <class Op>
inline void SWAPW(sh3_cpu* cpu, Op op) {
    const uint32_t v = cpu->regs.r[rm_of(op)];
    cpu->regs.r[rn_of(op)] = (v << 16) | (v >> 16);
}
// Takes the middle 32 bits of the pair Rm:Rn. Example: Rm = 0x11223344 and Rn = 0x55667788 give
// 0x33445566.
template <class Op>
inline void XTRCT(sh3_cpu* cpu, Op op) {
    uint32_t& rn = cpu->regs.r[rn_of(op)];
    rn = (cpu->regs.r[rm_of(op)] << 16) | (rn >> 16);
}

// ---- multiplication ----

template <class Op>
inline void MULL(sh3_cpu* cpu, Op op) {
    // Keeps only the low 32 bits of the product in MACL and leaves MACH unchanged. Signed and
    // unsigned operands therefore give the same result.
    cpu->regs.macl = cpu->regs.r[rn_of(op)] * cpu->regs.r[rm_of(op)];
    cpu->regs.icount -= 1;
}
// Multiplies the low 16-bit halves as signed numbers. Example: 0xFFFF times 2 gives MACL =
// 0xFFFFFFFE (-2).
template <class Op>
inline void MULS(sh3_cpu* cpu, Op op) {
    cpu->regs.macl = (uint32_t)((int32_t)(int16_t)cpu->regs.r[rn_of(op)] *
                                (int32_t)(int16_t)cpu->regs.r[rm_of(op)]);
}
// The unsigned counterpart of MULS. Example: 0xFFFF times 2 gives 0x0001FFFE.
template <class Op>
inline void MULU(sh3_cpu* cpu, Op op) {
    cpu->regs.macl = (cpu->regs.r[rn_of(op)] & 0xFFFF) * (cpu->regs.r[rm_of(op)] & 0xFFFF);
}
// Forms the full 64-bit signed product and splits it. Example: -1 times 1 gives MACH = MACL =
// 0xFFFFFFFF.
template <class Op>
inline void DMULS(sh3_cpu* cpu, Op op) {
    const int64_t p = (int64_t)(int32_t)cpu->regs.r[rn_of(op)] * (int32_t)cpu->regs.r[rm_of(op)];
    cpu->regs.mach = (uint32_t)((uint64_t)p >> 32);
    cpu->regs.macl = (uint32_t)p;
    cpu->regs.icount -= 1;
}
template <class Op>
inline void DMULU(sh3_cpu* cpu, Op op) {
    const uint64_t p = (uint64_t)cpu->regs.r[rn_of(op)] * cpu->regs.r[rm_of(op)];
    cpu->regs.mach = (uint32_t)(p >> 32);
    cpu->regs.macl = (uint32_t)p;
    cpu->regs.icount -= 1;
}

// MAC.L @Rm+,@Rn+. With S set the sum saturates to 48 bits; the negative
// limit leaves 0x00008000 in MACH (not sign-extended), as the hardware
// this models does.
template <class Op>
inline void MAC_L(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    // Rn is read and incremented before Rm is read. When n == m, the second operand therefore
    // comes from the next word.
    const unsigned n = rn_of(op), m = rm_of(op);
    const uint32_t a = (uint32_t)sh3_read32(cpu, s.r[n]);
    s.r[n] += 4;
    const uint32_t b = (uint32_t)sh3_read32(cpu, s.r[m]);
    s.r[m] += 4;
    const int64_t p = (int64_t)(int32_t)a * (int32_t)b;
    if (!(s.sr & SH3_SR_S)) {
        // Without S, the product is added to the whole 64-bit MACH:MACL and wraps silently.
        const uint64_t mac = (((uint64_t)s.mach << 32) | s.macl) + (uint64_t)p;
        s.mach = (uint32_t)(mac >> 32);
        s.macl = (uint32_t)mac;
    } else {
        const uint32_t pl = (uint32_t)p, ph = (uint32_t)((uint64_t)p >> 32);
        const uint32_t lo = s.macl + pl;
        // Only the low 16 bits of MACH take part, zero-extended, plus the carry out of the MACL
        // addition.
        const uint32_t hi = ph + (s.mach & 0xFFFF) + (lo < s.macl ? 1 : 0);
        // A hi value that is negative but below 0xFFFF8000 lies beyond the 48-bit signed range, so
        // the result clamps to the negative limit.
        if ((int32_t)hi < 0 && hi < 0xFFFF8000u) {
            s.mach = 0x00008000;
            s.macl = 0;
        } else if ((int32_t)hi > 0x00007FFF) {
            s.mach = 0x00007FFF;
            s.macl = 0xFFFFFFFF;
        } else {
            s.mach = hi;
            s.macl = lo;
        }
    }
    s.icount -= 2;
}

// MAC.W @Rm+,@Rn+. With S set only MACL accumulates, saturating to 32 bits.
template <class Op>
inline void MAC_W(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    const unsigned n = rn_of(op), m = rm_of(op);
    // Both words are read as signed 16-bit values, with Rn read and incremented first. The product
    // is at most 0x40000000, so it fits an int32_t.
    const int32_t a = (int16_t)(uint16_t)sh3_read16(cpu, s.r[n]);
    s.r[n] += 2;
    const int32_t b = (int16_t)(uint16_t)sh3_read16(cpu, s.r[m]);
    s.r[m] += 2;
    const int32_t p = a * b;
    const uint32_t old = s.macl;
    s.macl = old + (uint32_t)p;
    if (!(s.sr & SH3_SR_S)) {
        // Adds the sign extension of p plus the carry out of MACL. Example: old MACL = 0xFFFFFFFF
        // and p = 1 give MACL = 0 with a carry, so MACH rises by 1.
        s.mach += (p < 0 ? 0xFFFFFFFFu : 0u) + (s.macl < old ? 1u : 0u);
    } else if ((old ^ s.macl) & 0x80000000u) {
        if (p >= 0 && (int32_t)old >= 0)
            s.macl = 0x7FFFFFFF;
        else if (p < 0 && (int32_t)old < 0)
            s.macl = 0x80000000u;
    }
    s.icount -= 2;
}

// ---- division steps ----

template <class Op>
inline void DIV0S(sh3_cpu* cpu, Op op) {
    // Q takes the sign of Rn (the dividend) and M the sign of Rm (the divisor). T is set when they
    // differ, which starts a signed DIV1 sequence.
    S_& s = cpu->regs;
    const bool q = s.r[rn_of(op)] >> 31, m = s.r[rm_of(op)] >> 31;
    set_bit(s, SH3_SR_Q, q);
    set_bit(s, SH3_SR_M, m);
    set_t(s, q != m);
}

// Clearing M, Q and T starts an unsigned DIV1 sequence.
template <class Op>
inline void DIV0U(sh3_cpu* cpu, Op) { cpu->regs.sr &= ~(SH3_SR_M | SH3_SR_Q | SH3_SR_T); }

// One non-restoring division step. Rn shifts left with T entering bit 0, then Rm is subtracted
// when the old Q equals M and added otherwise.
template <class Op>
inline void DIV1(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    const unsigned n = rn_of(op), m = rm_of(op);
    const bool old_q = s.sr & SH3_SR_Q;
    const bool mbit = s.sr & SH3_SR_M;
    // Holds the bit shifted out of Rn, which is combined below with the carry or borrow and M to
    // form the new Q.
    bool q = s.r[n] >> 31;
    const uint32_t shifted = (s.r[n] << 1) | get_t(s);
    s.r[n] = shifted;
    bool c;
    if (old_q == mbit) {
        s.r[n] = shifted - s.r[m];  // with n == m this subtracts the shifted value
        // A result above the shifted value means the subtraction borrowed.
        c = s.r[n] > shifted;
    } else {
        s.r[n] = shifted + s.r[m];
        // A result below the shifted value means the addition carried.
        c = s.r[n] < shifted;
    }
    q = q ^ c ^ mbit;
    set_bit(s, SH3_SR_Q, q);
    // T is set when the new Q equals M, and the next DIV1 shifts it into Rn as a quotient bit.
    set_t(s, q == mbit);
}

// ---- branches ----

inline uint32_t disp8_target(const S_& s, uint16_t op) { return s.pc + 2 + 2 * sext8(op); }
// pc already holds the instruction's address + 2, so the target is address + 4 + 2 × displacement.
// Example: BRA with displacement 0xFFE (-2) at address A targets A itself.
inline uint32_t disp12_target(const S_& s, uint16_t op) { return s.pc + 2 + 2 * sext12(op); }

// BT and BF are not delayed: they write pc directly and charge two extra cycles, and only when
// taken.
template <class Op>
inline void BT(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    if (s.sr & SH3_SR_T) {
        s.pc = s.ea = disp8_target(s, op);
        s.icount -= 2;
    }
}
template <class Op>
inline void BF(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    if (!(s.sr & SH3_SR_T)) {
        s.pc = s.ea = disp8_target(s, op);
        s.icount -= 2;
    }
}
// The delayed forms store the target in m_delay rather than pc, so the slot instruction at pc runs
// first. Each charges one extra cycle when taken.
template <class Op>
inline void BTS(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    if (s.sr & SH3_SR_T) {
        s.m_delay = s.ea = disp8_target(s, op);
        s.icount -= 1;
    }
}
template <class Op>
inline void BFS(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    if (!(s.sr & SH3_SR_T)) {
        s.m_delay = s.ea = disp8_target(s, op);
        s.icount -= 1;
    }
}
template <class Op>
inline void BRA(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    s.m_delay = s.ea = disp12_target(s, op);
    s.icount -= 1;
}
// PR is set to pc + 2, the instruction's address + 4, which is past the delay slot.
template <class Op>
inline void BSR(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    s.pr = s.pc + 2;
    s.m_delay = s.ea = disp12_target(s, op);
    s.icount -= 1;
}
// The target is the instruction's address + 4 plus Rn. Unlike BRA, ea is not written here.
template <class Op>
inline void BRAF(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    s.m_delay = s.pc + 2 + s.r[rn_of(op)];
    s.icount -= 1;
}
template <class Op>
inline void BSRF(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    s.pr = s.pc + 2;
    s.m_delay = s.pc + 2 + s.r[rn_of(op)];
    s.icount -= 1;
}
// JMP charges no extra cycle, while JSR and RTS each charge one.
template <class Op>
inline void JMP(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    s.m_delay = s.ea = s.r[rn_of(op)];
}
template <class Op>
inline void JSR(sh3_cpu* cpu, Op op) {
    S_& s = cpu->regs;
    s.pr = s.pc + 2;
    s.m_delay = s.ea = s.r[rn_of(op)];
    s.icount -= 1;
}
template <class Op>
inline void RTS(sh3_cpu* cpu, Op) {
    S_& s = cpu->regs;
    s.m_delay = s.ea = s.pr;
    s.icount -= 1;
}

// ---- system and register moves ----

template <class Op>
inline void CLRT(sh3_cpu* cpu, Op) { cpu->regs.sr &= ~SH3_SR_T; }
template <class Op>
inline void SETT(sh3_cpu* cpu, Op) { cpu->regs.sr |= SH3_SR_T; }
template <class Op>
inline void CLRMAC(sh3_cpu* cpu, Op) { cpu->regs.mach = cpu->regs.macl = 0; }
template <class Op>
inline void MOVT(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] = get_t(cpu->regs); }
template <class Op>
inline void STCSR(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] = cpu->regs.sr; }
template <class Op>
inline void STCGBR(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] = cpu->regs.gbr; }
template <class Op>
inline void STCVBR(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] = cpu->regs.vbr; }
template <class Op>
inline void STSMACH(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] = cpu->regs.mach; }
template <class Op>
inline void STSMACL(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] = cpu->regs.macl; }
template <class Op>
inline void STSPR(sh3_cpu* cpu, Op op) { cpu->regs.r[rn_of(op)] = cpu->regs.pr; }
template <class Op>
inline void LDCGBR(sh3_cpu* cpu, Op op) { cpu->regs.gbr = cpu->regs.r[rn_of(op)]; }
// sh3_take_interrupt enters its handler at this VBR + 0x600.
template <class Op>
inline void LDCVBR(sh3_cpu* cpu, Op op) { cpu->regs.vbr = cpu->regs.r[rn_of(op)]; }
template <class Op>
inline void LDSMACH(sh3_cpu* cpu, Op op) { cpu->regs.mach = cpu->regs.r[rn_of(op)]; }
template <class Op>
inline void LDSMACL(sh3_cpu* cpu, Op op) { cpu->regs.macl = cpu->regs.r[rn_of(op)]; }
template <class Op>
inline void LDSPR(sh3_cpu* cpu, Op op) { cpu->regs.pr = cpu->regs.r[rn_of(op)]; }

// SLEEP repeats itself (pc steps back onto it) until an interrupt has been
// accepted while sleeping; the exception entry turns sleep_mode 1 into 2,
// and when the handler returns here the SLEEP completes.
template <class Op>
inline void SLEEP(sh3_cpu* cpu, Op) {
    // While waiting, mode 1 keeps pc on SLEEP. When an interrupt is entered in mode 1, SPC holds
    // the SLEEP address, so returning re-runs SLEEP in mode 2, which clears the mode and leaves pc
    // past it. Every repeat charges two extra cycles.
    S_& s = cpu->regs;
    if (s.sleep_mode == 2) {
        s.sleep_mode = 0;
    } else {
        s.pc -= 2;
        if (s.sleep_mode == 0) s.sleep_mode = 1;
    }
    s.icount -= 2;
}

// Encodings without an instruction, and the SH-4 cache/TLB/debug ones,
// cost the base cycle and change nothing.
template <class Op>
inline void NOP(sh3_cpu*, Op) {}
template <class Op>
inline void ILLEGAL(sh3_cpu*, Op) {}
template <class Op>
inline void LDTLB(sh3_cpu*, Op) {}
template <class Op>
inline void TODO(sh3_cpu*, Op) {}
template <class Op>
inline void dbreak(sh3_cpu*, Op) {}

}  // namespace ops
}  // namespace sh3_impl
