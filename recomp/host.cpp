// Host functions: the only way compiled modules reach the host. They lead
// into the CPU core's memory wrappers (which fold the address), its
// single-instruction execution and interrupt acceptance, and into code
// invalidation. All run on the emulation thread, inside the CPU's run loop.
#include "recomp/tcc_driver.h"

namespace {

sh3_cpu* cpu_of(void* D) { return static_cast<sh3_cpu*>(D); }

}  // namespace

extern "C" {

uint32_t rc_rb(void* D, uint32_t a) { return (uint32_t)sh3_read8(cpu_of(D), a) & 0xFFu; }
uint32_t rc_rw(void* D, uint32_t a) { return (uint32_t)sh3_read16(cpu_of(D), a) & 0xFFFFu; }
uint32_t rc_rl(void* D, uint32_t a) { return (uint32_t)sh3_read32(cpu_of(D), a); }
void rc_wb(void* D, uint32_t a, uint32_t v) { sh3_write8(cpu_of(D), a, v & 0xFFu); }
void rc_ww(void* D, uint32_t a, uint32_t v) { sh3_write16(cpu_of(D), a, v & 0xFFFFu); }
void rc_wl(void* D, uint32_t a, uint32_t v) { sh3_write32(cpu_of(D), a, v); }

// One instruction whose fetch and PC step the generated code has done; the
// generated code charges the base cycle, the handler its extra cycles.
void rc_exec(void* D, uint32_t opcode) { sh3_exec_opcode(cpu_of(D), (uint16_t)(opcode & 0xFFFFu)); }

// Interrupt acceptance at an instruction boundary, as the run loop does it.
void rc_irq(void* D) {
    sh3_cpu* cpu = cpu_of(D);
    cpu->exception_taken = 0;
    const int source = sh3_select_interrupt(cpu);
    if (source >= 0) sh3_take_interrupt(cpu, "sh4_execute", source);
}

void rc_codew(void*, uint32_t a, uint32_t n) {
    if (current_recompiler) recomp_invalidate(current_recompiler, a, n);
}

}  // extern "C"
