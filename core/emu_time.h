// Emulated time: a signed count of seconds plus attoseconds (10^-18 s).
// Everything is integer arithmetic except the conversion from a frequency.
// A time whose seconds reach EMU_NEVER_SECONDS is "never": a point that is
// never reached; every operation that produces never writes exactly
// {EMU_NEVER_SECONDS, 0}.
#pragma once

#include <cstdint>

struct emu_time {
    int32_t seconds = 0;
    int64_t attoseconds = 0;  // 0 .. ATTOS_PER_SECOND - 1 when normalised
};

constexpr int32_t EMU_NEVER_SECONDS = 1000000000;
constexpr int64_t ATTOS_PER_SECOND = 1000000000000000000LL;  // 0x0de0b6b3a7640000

constexpr emu_time EMU_TIME_ZERO{0, 0};
constexpr emu_time EMU_TIME_NEVER{EMU_NEVER_SECONDS, 0};

// ---- comparison (seconds first, then attoseconds, both signed) ----
inline bool emu_time_is_never(emu_time t) { return t.seconds >= EMU_NEVER_SECONDS; }
inline bool emu_time_is_zero(emu_time t) { return t.seconds == 0 && t.attoseconds == 0; }
inline bool emu_time_eq(emu_time a, emu_time b) {
    return a.seconds == b.seconds && a.attoseconds == b.attoseconds;
}
inline bool emu_time_lt(emu_time a, emu_time b) {
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.attoseconds < b.attoseconds);
}
inline bool emu_time_le(emu_time a, emu_time b) { return !emu_time_lt(b, a); }
inline bool emu_time_gt(emu_time a, emu_time b) { return emu_time_lt(b, a); }
inline bool emu_time_ge(emu_time a, emu_time b) { return !emu_time_lt(a, b); }
// -1, 0 or 1 as a is earlier than, equal to or later than b.
inline int emu_time_compare(emu_time a, emu_time b) {
    return emu_time_lt(a, b) ? -1 : (emu_time_lt(b, a) ? 1 : 0);
}

// ---- arithmetic ----
// a + b; never when either is never or the sum reaches EMU_NEVER_SECONDS.
inline emu_time emu_time_add(emu_time a, emu_time b) {
    if (emu_time_is_never(a) || emu_time_is_never(b))
        return EMU_TIME_NEVER;
    int64_t attos = a.attoseconds + b.attoseconds;
    int64_t secs = static_cast<int64_t>(a.seconds) + b.seconds;
    if (attos >= ATTOS_PER_SECOND) {
        attos -= ATTOS_PER_SECOND;
        secs += 1;
    }
    if (secs >= EMU_NEVER_SECONDS)
        return EMU_TIME_NEVER;
    return emu_time{static_cast<int32_t>(secs), attos};
}

// a - b; never when a is never (b is not tested). The seconds go negative
// when b is later than a.
inline emu_time emu_time_sub(emu_time a, emu_time b) {
    if (emu_time_is_never(a))
        return EMU_TIME_NEVER;
    int64_t attos = a.attoseconds - b.attoseconds;
    int64_t secs = static_cast<int64_t>(a.seconds) - b.seconds;
    if (attos < 0) {
        attos += ATTOS_PER_SECOND;
        secs -= 1;
    }
    return emu_time{static_cast<int32_t>(secs), attos};
}

inline void emu_time_add_to(emu_time* t, emu_time b) { *t = emu_time_add(*t, b); }
inline void emu_time_sub_from(emu_time* t, emu_time b) { *t = emu_time_sub(*t, b); }

// *t = *t x factor, exact; never when the product reaches EMU_NEVER_SECONDS.
void emu_time_mul(emu_time* t, uint32_t factor);

// ---- conversions ----
// The period of a frequency; never for 0, a negative frequency or NaN.
emu_time emu_time_from_hz(double hz);
// The duration of `ticks` ticks at `rate` Hz; never for a rate of 0.
emu_time emu_time_from_ticks(uint64_t ticks, uint32_t rate);
