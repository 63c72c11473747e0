// Data transfer handlers: every MOV form, MOVA, the memory forms of the
// system registers, TAS.B and the GBR-relative byte operations.
//
// Every access goes through the program-space wrappers (which fold the
// address). `ea` receives the effective address of each load and store,
// except the @Rm+ loads and @-Rn stores of MOV. Byte and word loads
// sign-extend; the space's bits above the item are ignored.
//
// The bodies are inline so that the interpreter's instruction loop
// (sh3_decode.cpp) can inline them, with its own path for the accesses;
// sh3_transfer.cpp defines the public handlers of sh3.h from them.
#pragma once

#include "cpu/sh3.h"
#include "cpu/sh3_priv.h"

namespace sh3_impl {
namespace transfer {


// The path of every access: sh3_read/sh3_write by default; the
// interpreter's instruction loop gives its own, which writes back its
// state only when the board's handlers are called.
struct direct_bus {
    // Reads Size bytes through sh3_read; the load helpers below narrow the 64-bit result.
    template <int Size>
    uint64_t read(sh3_cpu* cpu, uint32_t a) const { return sh3_read<Size>(cpu, a); }
    // Writes through sh3_write; the store helpers mask the data to the item size first.
    template <int Size>
    void write(sh3_cpu* cpu, uint32_t a, uint64_t data) const { sh3_write<Size>(cpu, a, data); }
};

// Sign-extends the byte read: 0x80 becomes 0xFFFFFF80, and 0x7F stays 0x0000007F.
template <class Bus>
inline uint32_t load_b(const Bus& bus, sh3_cpu* cpu, uint32_t a) { return sext8(bus.template read<1>(cpu, a)); }
// Sign-extends the word read: 0x8001 becomes 0xFFFF8001.
template <class Bus>
inline uint32_t load_w(const Bus& bus, sh3_cpu* cpu, uint32_t a) { return sext16(bus.template read<2>(cpu, a)); }
// Keeps the low 32 bits of the read.
template <class Bus>
inline uint32_t load_l(const Bus& bus, sh3_cpu* cpu, uint32_t a) { return (uint32_t)bus.template read<4>(cpu, a); }
// Only the low byte of v reaches the bus.
template <class Bus>
inline void store_b(const Bus& bus, sh3_cpu* cpu, uint32_t a, uint32_t v) { bus.template write<1>(cpu, a, v & 0xFFu); }
// Only the low 16 bits of v reach the bus.
template <class Bus>
inline void store_w(const Bus& bus, sh3_cpu* cpu, uint32_t a, uint32_t v) { bus.template write<2>(cpu, a, v & 0xFFFFu); }
template <class Bus>
inline void store_l(const Bus& bus, sh3_cpu* cpu, uint32_t a, uint32_t v) { bus.template write<4>(cpu, a, v); }

// PC-relative long address: the word-aligned base of the instruction + 4.
inline uint32_t pc_long_base(const S_& s) { return (s.pc + 2) & ~3u; }

// ---- register and immediate moves ----

template <class Op, class Bus = direct_bus>
inline void MOV(sh3_cpu* cpu, Op op, [[maybe_unused]] const Bus& bus = Bus()) {
    // Copies Rm into Rn; when n equals m, nothing changes.
    cpu->regs.r[rn_of(op)] = cpu->regs.r[rm_of(op)];
}
// MOV #imm,Rn takes the low byte of the opcode, sign-extended, so 0xE1FF puts 0xFFFFFFFF in R1.
template <class Op, class Bus = direct_bus>
inline void MOVI(sh3_cpu* cpu, Op op, [[maybe_unused]] const Bus& bus = Bus()) {
    cpu->regs.r[rn_of(op)] = sext8(op);
}
// MOVA gives R0 and ea the aligned base plus four times the 8-bit displacement. With pc 0x1002 and
// displacement 3, that is (0x1004 & ~3) + 12 = 0x1010.
template <class Op, class Bus = direct_bus>
inline void MOVA(sh3_cpu* cpu, Op op, [[maybe_unused]] const Bus& bus = Bus()) {
    S_& s = cpu->regs;
    s.ea = pc_long_base(s) + 4u * (op & 0xFFu);
    s.r[0] = s.ea;
}

// ---- register indirect ----

#define SH3_STORE_AT_RN(name, store)                                       \
    template <class Op, class Bus = direct_bus>                        \
    inline void name(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {    \
        S_& s = cpu->regs;                                                 \
        s.ea = s.r[rn_of(op)];                                             \
        store(bus, cpu, s.ea, s.r[rm_of(op)]);                             \
    }
// @Rm,Rn loads take ea from Rm before Rn is overwritten, so n equal to m works.
#define SH3_LOAD_FROM_RM(name, load)                                       \
    template <class Op, class Bus = direct_bus>                        \
    inline void name(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {    \
        S_& s = cpu->regs;                                                 \
        s.ea = s.r[rm_of(op)];                                             \
        s.r[rn_of(op)] = load(bus, cpu, s.ea);                             \
    }
// Rm is read before Rn drops, so Rn,@-Rn stores the old value.
#define SH3_STORE_PREDEC(name, store, size)                                \
    template <class Op, class Bus = direct_bus>                        \
    inline void name(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {    \
        S_& s = cpu->regs;                                                 \
        const uint32_t v = s.r[rm_of(op)];                                 \
        uint32_t& rn = s.r[rn_of(op)];                                     \
        rn -= size;                                                        \
        store(bus, cpu, rn, v);                                            \
    }
// @Rm+,Rm loads into Rm and skips the increment.
#define SH3_LOAD_POSTINC(name, load, size)                                 \
    template <class Op, class Bus = direct_bus>                        \
    inline void name(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {    \
        S_& s = cpu->regs;                                                 \
        const unsigned n = rn_of(op), m = rm_of(op);                       \
        s.r[n] = load(bus, cpu, s.r[m]);                                   \
        if (n != m) s.r[m] += size;                                        \
    }
// The address Rn + R0 wraps modulo 2^32, and the value stored is Rm.
#define SH3_STORE_R0_INDEXED(name, store)                                  \
    template <class Op, class Bus = direct_bus>                        \
    inline void name(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {    \
        S_& s = cpu->regs;                                                 \
        s.ea = s.r[rn_of(op)] + s.r[0];                                    \
        store(bus, cpu, s.ea, s.r[rm_of(op)]);                             \
    }
// The address is Rm + R0, and the result goes to Rn.
#define SH3_LOAD_R0_INDEXED(name, load)                                    \
    template <class Op, class Bus = direct_bus>                        \
    inline void name(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {    \
        S_& s = cpu->regs;                                                 \
        s.ea = s.r[rm_of(op)] + s.r[0];                                    \
        s.r[rn_of(op)] = load(bus, cpu, s.ea);                             \
    }

// B, W and L expand to 1-, 2- and 4-byte items. The pre-decrement and post-increment steps use the
// same sizes, so a longword push and pop each move Rn by 4.
SH3_STORE_AT_RN(MOVBS, store_b)
SH3_STORE_AT_RN(MOVWS, store_w)
SH3_STORE_AT_RN(MOVLS, store_l)
SH3_LOAD_FROM_RM(MOVBL, load_b)
SH3_LOAD_FROM_RM(MOVWL, load_w)
SH3_LOAD_FROM_RM(MOVLL, load_l)
SH3_STORE_PREDEC(MOVBM, store_b, 1)
SH3_STORE_PREDEC(MOVWM, store_w, 2)
SH3_STORE_PREDEC(MOVLM, store_l, 4)
SH3_LOAD_POSTINC(MOVBP, load_b, 1)
SH3_LOAD_POSTINC(MOVWP, load_w, 2)
SH3_LOAD_POSTINC(MOVLP, load_l, 4)
SH3_STORE_R0_INDEXED(MOVBS0, store_b)
SH3_STORE_R0_INDEXED(MOVWS0, store_w)
SH3_STORE_R0_INDEXED(MOVLS0, store_l)
SH3_LOAD_R0_INDEXED(MOVBL0, load_b)
SH3_LOAD_R0_INDEXED(MOVWL0, load_w)
SH3_LOAD_R0_INDEXED(MOVLL0, load_l)

// ---- displacement forms ----

// MOV.B/W R0,@(disp,Rn): n in bits 4-7, disp in bits 0-3.
template <class Op, class Bus = direct_bus>
inline void MOVBS4(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    // The byte displacement is not scaled, so disp 15 addresses base + 15.
    S_& s = cpu->regs;
    s.ea = s.r[rm_of(op)] + (op & 15u);
    store_b(bus, cpu, s.ea, s.r[0]);
}
template <class Op, class Bus = direct_bus>
inline void MOVWS4(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    S_& s = cpu->regs;
    // The word displacement is doubled, so disp 15 addresses base + 30.
    s.ea = s.r[rm_of(op)] + 2u * (op & 15u);
    store_w(bus, cpu, s.ea, s.r[0]);
}
template <class Op, class Bus = direct_bus>
inline void MOVLS4(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    // MOV.L Rm,@(disp,Rn) takes the base from bits 8-11 and the value from bits 4-7, and
    // multiplies the displacement by 4, up to 60.
    S_& s = cpu->regs;
    s.ea = s.r[rn_of(op)] + 4u * (op & 15u);
    store_l(bus, cpu, s.ea, s.r[rm_of(op)]);
}
template <class Op, class Bus = direct_bus>
inline void MOVBL4(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    S_& s = cpu->regs;
    s.ea = s.r[rm_of(op)] + (op & 15u);
    // Byte and word displacement loads always land in R0, sign-extended.
    s.r[0] = load_b(bus, cpu, s.ea);
}
template <class Op, class Bus = direct_bus>
inline void MOVWL4(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    S_& s = cpu->regs;
    s.ea = s.r[rm_of(op)] + 2u * (op & 15u);
    s.r[0] = load_w(bus, cpu, s.ea);
}
template <class Op, class Bus = direct_bus>
inline void MOVLL4(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    S_& s = cpu->regs;
    // MOV.L @(disp,Rm),Rn takes the base from bits 4-7 and puts the result in the register of bits
    // 8-11.
    s.ea = s.r[rm_of(op)] + 4u * (op & 15u);
    s.r[rn_of(op)] = load_l(bus, cpu, s.ea);
}

// The GBR forms scale the 8-bit displacement by the item size, reaching GBR + 255, + 510 or +
// 1020, and always move R0.
template <class Op, class Bus = direct_bus>
inline void MOVBSG(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    S_& s = cpu->regs;
    s.ea = s.gbr + (op & 0xFFu);
    store_b(bus, cpu, s.ea, s.r[0]);
}
template <class Op, class Bus = direct_bus>
inline void MOVWSG(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    S_& s = cpu->regs;
    s.ea = s.gbr + 2u * (op & 0xFFu);
    store_w(bus, cpu, s.ea, s.r[0]);
}
template <class Op, class Bus = direct_bus>
inline void MOVLSG(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    S_& s = cpu->regs;
    s.ea = s.gbr + 4u * (op & 0xFFu);
    store_l(bus, cpu, s.ea, s.r[0]);
}
template <class Op, class Bus = direct_bus>
inline void MOVBLG(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    S_& s = cpu->regs;
    s.ea = s.gbr + (op & 0xFFu);
    s.r[0] = load_b(bus, cpu, s.ea);
}
template <class Op, class Bus = direct_bus>
inline void MOVWLG(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    S_& s = cpu->regs;
    s.ea = s.gbr + 2u * (op & 0xFFu);
    s.r[0] = load_w(bus, cpu, s.ea);
}
template <class Op, class Bus = direct_bus>
inline void MOVLLG(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    S_& s = cpu->regs;
    s.ea = s.gbr + 4u * (op & 0xFFu);
    s.r[0] = load_l(bus, cpu, s.ea);
}

// PC-relative loads; in a delay slot pc is the branch target.
template <class Op, class Bus = direct_bus>
inline void MOVWI(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    S_& s = cpu->regs;
    // The word load is not aligned: pc 0x1002 with displacement 4 reads 0x100C, sign-extended.
    s.ea = s.pc + 2 + 2u * (op & 0xFFu);
    s.r[rn_of(op)] = load_w(bus, cpu, s.ea);
}
template <class Op, class Bus = direct_bus>
inline void MOVLI(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    S_& s = cpu->regs;
    // The longword load aligns its base first. pc 0x1000 and 0x1002 give bases 0x1000 and 0x1004,
    // so displacement 1 reads 0x1004 or 0x1008.
    s.ea = pc_long_base(s) + 4u * (op & 0xFFu);
    s.r[rn_of(op)] = load_l(bus, cpu, s.ea);
}

// ---- memory forms of the system registers (n = bits 8-11 both ways) ----

#define SH3_STORE_SYSREG(name, field, extra)                               \
    template <class Op, class Bus = direct_bus>                        \
    inline void name(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {    \
        S_& s = cpu->regs;                                                 \
        uint32_t& rn = s.r[rn_of(op)];                                     \
        rn -= 4;                                                           \
        s.ea = rn;                                                         \
        store_l(bus, cpu, s.ea, s.field);                                  \
        s.icount -= extra;                                                 \
    }
// Loads from Rn and then steps Rn by 4, so ea keeps the address before the step. extra is
// subtracted from icount on top of the base cycle.
#define SH3_LOAD_SYSREG(name, field, extra)                                \
    template <class Op, class Bus = direct_bus>                        \
    inline void name(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {    \
        S_& s = cpu->regs;                                                 \
        uint32_t& rn = s.r[rn_of(op)];                                     \
        s.ea = rn;                                                         \
        s.field = load_l(bus, cpu, s.ea);                                  \
        rn += 4;                                                           \
        s.icount -= extra;                                                 \
    }

SH3_STORE_SYSREG(STSMMACH, mach, 0)
SH3_STORE_SYSREG(STSMMACL, macl, 0)
SH3_STORE_SYSREG(STSMPR, pr, 0)
SH3_STORE_SYSREG(STCMSR, sr, 1)
SH3_STORE_SYSREG(STCMGBR, gbr, 1)
SH3_STORE_SYSREG(STCMVBR, vbr, 1)
SH3_LOAD_SYSREG(LDSMMACH, mach, 0)
SH3_LOAD_SYSREG(LDSMMACL, macl, 0)
SH3_LOAD_SYSREG(LDSMPR, pr, 0)
SH3_LOAD_SYSREG(LDCMGBR, gbr, 2)
SH3_LOAD_SYSREG(LDCMVBR, vbr, 2)

// ---- byte read-modify-write: one read8, then (except TST.B) one write8 ----

template <class Op, class Bus = direct_bus>
inline void TAS(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    S_& s = cpu->regs;
    // Reads the byte once and sets T when it was 0, then always writes it back with bit 7 set.
    // 0x00 gives T=1 and writes 0x80; 0x80 gives T=0 and writes 0x80 again. Three extra cycles are
    // charged.
    s.ea = s.r[rn_of(op)];
    const uint32_t v = (uint8_t)bus.template read<1>(cpu, s.ea);
    s.sr = (s.sr & ~SH3_SR_T) | (v == 0 ? SH3_SR_T : 0);
    store_b(bus, cpu, s.ea, v | 0x80);
    s.icount -= 3;
}
template <class Op, class Bus = direct_bus>
inline void TSTM(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    // TST.B sets T when the byte at GBR + R0, ANDed with the immediate, is 0, and writes nothing.
    // Byte 0x12 with immediate 0x01 gives T=1.
    S_& s = cpu->regs;
    s.ea = s.gbr + s.r[0];
    const uint32_t v = (uint8_t)bus.template read<1>(cpu, s.ea);
    s.sr = (s.sr & ~SH3_SR_T) | ((v & (op & 0xFFu)) == 0 ? SH3_SR_T : 0);
    s.icount -= 2;
}
template <class Op, class Bus = direct_bus>
inline void ANDM(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    // Writes back the byte ANDed with the immediate: 0xF3 with 0x0F writes 0x03.
    S_& s = cpu->regs;
    s.ea = s.gbr + s.r[0];
    const uint32_t v = (uint8_t)bus.template read<1>(cpu, s.ea);
    store_b(bus, cpu, s.ea, v & (op & 0xFFu));
    s.icount -= 2;
}
template <class Op, class Bus = direct_bus>
inline void XORM(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    // Writes back the byte XORed with the immediate: 0xF3 with 0x0F writes 0xFC.
    S_& s = cpu->regs;
    s.ea = s.gbr + s.r[0];
    const uint32_t v = (uint8_t)bus.template read<1>(cpu, s.ea);
    store_b(bus, cpu, s.ea, v ^ (op & 0xFFu));
    s.icount -= 2;
}
template <class Op, class Bus = direct_bus>
inline void ORM(sh3_cpu* cpu, Op op, const Bus& bus = Bus()) {
    // Writes back the byte ORed with the immediate, e.g. 0xF3 with 0x0F writes 0xFF; no extra
    // cycles are subtracted here.
    S_& s = cpu->regs;
    s.ea = s.gbr + s.r[0];
    const uint32_t v = (uint8_t)bus.template read<1>(cpu, s.ea);
    store_b(bus, cpu, s.ea, v | (op & 0xFFu));
}

#undef SH3_STORE_AT_RN
#undef SH3_LOAD_FROM_RM
#undef SH3_STORE_PREDEC
#undef SH3_LOAD_POSTINC
#undef SH3_STORE_R0_INDEXED
#undef SH3_LOAD_R0_INDEXED
#undef SH3_STORE_SYSREG
#undef SH3_LOAD_SYSREG

}  // namespace transfer
}  // namespace sh3_impl
