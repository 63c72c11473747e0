// Keeping the banked general registers and the floating-point register
// arrangement consistent when SR.RB, FPSCR.FR or FPSCR.PR change.
//
// r[0..7] always hold the current bank; m_rbnk[1 - RB] holds the other
// one (m_rbnk[RB] is stale). FRk of the current bank lives in
// m_fr[k ^ PR], so a change of PR exchanges the words of every pair.
#include "cpu/sh3.h"

#include <utility>

void sh3_switch_bank(S_* regs, int new_rb) {
    const int old_rb = 1 - new_rb;
    for (int k = 0; k < 8; k++) {
        regs->m_rbnk[old_rb][k] = regs->r[k];
        regs->r[k] = regs->m_rbnk[new_rb][k];
    }
}

void sh3_swap_fp_banks(S_* regs) {
    for (int k = 0; k < 16; k++) std::swap(regs->m_fr[k], regs->m_xf[k]);
}

void sh3_swap_fp_pairs(S_* regs) {
    for (int j = 0; j < 8; j++) {
        std::swap(regs->m_fr[2 * j], regs->m_fr[2 * j + 1]);
        std::swap(regs->m_xf[2 * j], regs->m_xf[2 * j + 1]);
    }
}
