// Helpers shared by the privileged-register and FPU handlers.
#pragma once

#include <cstdint>

struct S_;

// The FPSCR write of LDS Rm,FPSCR and LDS.L @Rm+,FPSCR: keeps bits 0-21,
// exchanges the register banks when FR changes, then the words of each
// pair when PR changes, and refreshes m_fpu_sz and m_fpu_pr.
void sh3_write_fpscr(S_* regs, uint32_t value);
