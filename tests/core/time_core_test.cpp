/*
 * Checks the emu_time arithmetic, comparison and conversion helpers against fixed expected values.
 * A time is a whole-second count plus an attosecond count kept below ATTOS_PER_SECOND, and seconds
 * at or past EMU_NEVER_SECONDS mean never. The table test computes every result while its array is
 * built, then checks each one by its name. The ordering test shows that signed seconds decide
 * before attoseconds.
 */
#include "core/emu_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Largest attosecond count a time holds; one more carries into the seconds, which the borrow and
// negative-seconds rows rely on.
constexpr int64_t ATTOS_MAX = ATTOS_PER_SECOND - 1;

std::string text(emu_time t) {
    return "{" + std::to_string(t.seconds) + ", " + std::to_string(t.attoseconds) + "}";
}

// Compares both fields instead of calling emu_time_is_never, so a never result must equal
// EMU_TIME_NEVER field for field.
void expect_time(emu_time got, emu_time want, const char* what) {
    EXPECT_TRUE(got.seconds == want.seconds && got.attoseconds == want.attoseconds)
        << what << ": got " << text(got) << ", want " << text(want);
}

}  // namespace

// Every operation of time arithmetic in one table: carries, borrows, the
// "never" rules, products and conversions.
TEST(EmuTime, ArithmeticTable) {
    const emu_time six_tenths{0, 600000000000000000};
    const emu_time largest{EMU_NEVER_SECONDS - 1, ATTOS_MAX};
    const emu_time never = EMU_TIME_NEVER;
    const emu_time one_atto{0, 1};

    struct row {
        const char* what;
        emu_time got;
        emu_time want;
    };
    // Wraps the in-place emu_time_mul so a product can sit in the table; t is taken by value, so
    // the table's input times stay unchanged.
    auto mul = [](emu_time t, uint32_t n) {
        emu_time_mul(&t, n);
        return t;
    };
    // With 10^18 attoseconds a second: (10^18-1) x 1000 = 999 x 10^18 + (10^18 - 1000). At 60 Hz,
    // 10^18 / 60 truncates to 16666666666666666. One tick of a 102.4 MHz clock is exactly
    // 9765625000 attoseconds.
    const row rows[] = {
        // addition
        {"0.6 + 0.6 carries", emu_time_add(six_tenths, six_tenths), {1, 200000000000000000}},
        {"largest + 1 atto is never", emu_time_add(largest, one_atto), never},
        {"largest + 0 stays", emu_time_add(largest, EMU_TIME_ZERO), largest},
        {"never + x", emu_time_add(never, one_atto), never},
        {"x + never", emu_time_add(one_atto, never), never},
        {"never written exactly", emu_time_add(emu_time{EMU_NEVER_SECONDS + 5, 7}, one_atto), never},
        {"negative seconds + carry", emu_time_add(emu_time{-1, ATTOS_MAX}, one_atto), {0, 0}},
        // subtraction
        {"1 - 2 is negative", emu_time_sub(emu_time{1, 0}, emu_time{2, 0}), {-1, 0}},
        {"borrow", emu_time_sub(emu_time{1, 0}, one_atto), {0, ATTOS_MAX}},
        {"never - x", emu_time_sub(never, emu_time{5, 0}), never},
        {"x - x is zero", emu_time_sub(six_tenths, six_tenths), {0, 0}},
        // multiplication
        {"(1e18-1) x 1000", mul(emu_time{0, ATTOS_MAX}, 1000), {999, ATTOS_PER_SECOND - 1000}},
        {"never x 3", mul(never, 3), never},
        {"never x 0", mul(never, 0), never},
        {"x x 0", mul(emu_time{12, 34}, 0), {0, 0}},
        {"x x 1", mul(emu_time{12, 34}, 1), {12, 34}},
        {"1e9 s is never", mul(emu_time{1, 0}, 1000000000u), never},
        {"just below never", mul(emu_time{1, 0}, 999999999u), {999999999, 0}},
        {"max factor overflows", mul(emu_time{0, ATTOS_MAX}, 0xFFFFFFFFu), never},
        {"1.5 s x 3", mul(emu_time{1, 500000000000000000}, 3), {4, 500000000000000000}},
        // from_hz
        {"60 Hz", emu_time_from_hz(60.0), {0, 16666666666666666}},
        {"0.5 Hz", emu_time_from_hz(0.5), {2, 0}},
        {"1 Hz", emu_time_from_hz(1.0), {1, 0}},
        {"0.4 Hz", emu_time_from_hz(0.4), {2, 500000000000000000}},
        {"0 Hz", emu_time_from_hz(0.0), never},
        {"negative", emu_time_from_hz(-60.0), never},
        {"NaN", emu_time_from_hz(std::nan("")), never},
        {"period beyond never", emu_time_from_hz(1e-10), never},
        // from_ticks
        {"rate 0", emu_time_from_ticks(5, 0), never},
        {"ticks below rate", emu_time_from_ticks(3, 1000), {0, 3000000000000000}},
        {"ticks above rate", emu_time_from_ticks(2500, 1000), {2, 500000000000000000}},
        {"1/60 s of a 102.4 MHz clock",
         emu_time_from_ticks(1706666, 102400000), {0, 1706666LL * 9765625000LL}},
        {"seconds beyond never", emu_time_from_ticks(std::numeric_limits<uint64_t>::max(), 1), never},
    };
    // EXPECT rather than ASSERT, so every differing row is reported, each under its own name.
    for (const row& r : rows)
        expect_time(r.got, r.want, r.what);

    // The stored-into forms agree with the value forms.
    emu_time t = six_tenths;
    // 0.6 + 0.6 = 1.2, then 1.2 - 2 = -0.8, stored as -1 second plus 0.2: the attosecond part
    // stays non-negative.
    emu_time_add_to(&t, six_tenths);
    expect_time(t, {1, 200000000000000000}, "add_to");
    emu_time_sub_from(&t, emu_time{2, 0});
    expect_time(t, {-1, 200000000000000000}, "sub_from");
}

TEST(EmuTime, OrderingIsSignedSecondsThenAttoseconds) {
    // -0.1 s is written as -1 second plus 0.9. It sorts below 1 attosecond because the signed
    // seconds decide first.
    const emu_time a{-1, 900000000000000000};
    const emu_time b{0, 1};
    EXPECT_TRUE(emu_time_lt(a, b));
    EXPECT_TRUE(emu_time_le(a, a));
    EXPECT_FALSE(emu_time_lt(a, a));
    EXPECT_TRUE(emu_time_gt(EMU_TIME_NEVER, emu_time{EMU_NEVER_SECONDS - 1, ATTOS_MAX}));
    EXPECT_EQ(emu_time_compare(a, b), -1);
    EXPECT_EQ(emu_time_compare(b, a), 1);
    EXPECT_EQ(emu_time_compare(b, b), 0);
    // Any seconds count at or past EMU_NEVER_SECONDS is never, whatever the attoseconds hold.
    EXPECT_TRUE(emu_time_is_never(emu_time{EMU_NEVER_SECONDS + 1, 0}));
    EXPECT_FALSE(emu_time_is_never(emu_time{EMU_NEVER_SECONDS - 1, ATTOS_MAX}));
}
