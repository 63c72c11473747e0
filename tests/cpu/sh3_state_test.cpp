// Keeping banked and floating-point registers consistent.
#include "cpu/sh3.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// sh3_switch_bank stores the current R0-R7 in the slot of the bank being left and loads the other
// bank's copy, so values written while bank 1 is current survive the trip back.
TEST(Sh3State, BankSwitchRoundTrip) {
    S_ s{};
    for (int k = 0; k < 8; k++) {
        s.r[k] = 0x100 + k;          // bank 0, current
        s.m_rbnk[1][k] = 0x200 + k;  // bank 1
    }
    sh3_switch_bank(&s, 1);
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(s.r[k], 0x200u + k);
        EXPECT_EQ(s.m_rbnk[0][k], 0x100u + k);
        s.r[k] = 0x300 + k;  // written while bank 1 is current
    }
    sh3_switch_bank(&s, 0);
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(s.r[k], 0x100u + k);
        EXPECT_EQ(s.m_rbnk[1][k], 0x300u + k);
    }
}

// One call of swap_fp_banks exchanges fr and xf. swap_fp_pairs swaps each even/odd pair in both
// arrays, so xf[14] goes 0x200E, then 0x100E, then 0x100F. Each is its own inverse, so undoing
// them in reverse order must restore the struct byte for byte.
TEST(Sh3State, FloatingPointExchanges) {
    S_ s{};
    for (int k = 0; k < 16; k++) {
        s.m_fr[k] = 0x1000 + k;
        s.m_xf[k] = 0x2000 + k;
    }
    const S_ before = s;
    sh3_swap_fp_banks(&s);
    EXPECT_EQ(s.m_fr[3], 0x2003u);
    EXPECT_EQ(s.m_xf[3], 0x1003u);
    sh3_swap_fp_pairs(&s);
    EXPECT_EQ(s.m_fr[0], 0x2001u);
    EXPECT_EQ(s.m_fr[1], 0x2000u);
    EXPECT_EQ(s.m_xf[14], 0x100Fu);
    sh3_swap_fp_pairs(&s);
    sh3_swap_fp_banks(&s);
    EXPECT_EQ(0, std::memcmp(&s, &before, sizeof s));
}

}  // namespace
