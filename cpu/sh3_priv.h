// Helpers shared inside the CPU core: the instruction fields, the FPSCR
// write of the privileged and FPU handlers, and the interpreter's
// instruction loop.
#pragma once

#include "cpu/sh3.h"

#include <cstdint>

namespace sh3_impl {

// Fields of an opcode, and sign extension of immediates and loaded items.
inline unsigned rn_of(uint16_t op) { return (op >> 8) & 15; }
inline unsigned rm_of(uint16_t op) { return (op >> 4) & 15; }
inline uint32_t sext8(uint64_t v) { return (uint32_t)(int32_t)(int8_t)(uint8_t)v; }
inline uint32_t sext16(uint64_t v) { return (uint32_t)(int32_t)(int16_t)(uint16_t)v; }

// An opcode with its register fields taken out ahead of time, as the
// interpreter's decoded instructions hold it. The handlers are written for
// either form: they read the fields through rn_of and rm_of, and the rest
// of the opcode as a number.
struct decoded_op {
    uint16_t opcode;
    uint8_t n, m;
    operator uint16_t() const { return opcode; }
};
inline unsigned rn_of(decoded_op op) { return op.n; }
inline unsigned rm_of(decoded_op op) { return op.m; }

}  // namespace sh3_impl

// After a write that went through the `program` handlers (which may have
// stored into main RAM): makes the decoded instructions there undecoded.
inline void sh3_note_handler_write(sh3_cpu* cpu, uint32_t address) {
    const uint32_t o = sh3_fold(address) - cpu->fast.ram_base;
    if (o < cpu->fast.ram_size && sh3_decoded_at(cpu, o)) sh3_code_written(cpu, o);
}
// Frees the decoded instructions (sh3_init, the destructor, a state load).
void sh3_decoded_free(sh3_cpu* cpu);

// The FPSCR write of LDS Rm,FPSCR and LDS.L @Rm+,FPSCR: keeps bits 0-21,
// exchanges the register banks when FR changes, then the words of each
// pair when PR changes, and refreshes m_fpu_sz and m_fpu_pr.
void sh3_write_fpscr(S_* regs, uint32_t value);

// Interprets instructions, each as one step of the run loop (fetch, pc
// step, handler, interrupt check, base cycle), until icount is 0 or less,
// and gives null then. While the native-code hook is installed it asks the
// hook at every boundary after an instruction where icount is above 0 and
// no delayed branch is pending; when the hook gives a block, it stops
// there with `regs` written back and gives the block, its entry index in
// *entry. Runs at least one instruction; the caller has asked the hook at
// the first boundary.
sh3_block_fn sh3_interpret(sh3_cpu* cpu, int32_t* entry);
