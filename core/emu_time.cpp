// Multiplication and conversions of emulated time values.
#include "core/emu_time.h"

#include <cmath>

namespace {
constexpr uint64_t BILLION = 1000000000ULL;
}

void emu_time_mul(emu_time* t, uint32_t factor) {
    if (emu_time_is_never(*t))
        return;
    if (factor == 0) {
        *t = EMU_TIME_ZERO;
        return;
    }
    // The exact product, formed in halves of 10^9 attoseconds so that no
    // intermediate value overflows 64 bits.
    const uint64_t n = factor;
    const uint64_t attos = static_cast<uint64_t>(t->attoseconds);
    const uint64_t low = n * (attos % BILLION);
    const uint64_t high = low / BILLION + n * (attos / BILLION);
    const uint64_t secs = high / BILLION + n * static_cast<uint64_t>(static_cast<int64_t>(t->seconds));
    if (secs >= static_cast<uint64_t>(EMU_NEVER_SECONDS)) {
        *t = EMU_TIME_NEVER;
        return;
    }
    t->seconds = static_cast<int32_t>(secs);
    t->attoseconds = static_cast<int64_t>((low % BILLION) + (high % BILLION) * BILLION);
}

emu_time emu_time_from_hz(double hz) {
    if (hz > 1.0)
        return emu_time{0, static_cast<int64_t>(1e18 / hz)};
    if (hz > 0.0) {
        const double period = 1.0 / hz;
        // Frequencies so low that the period reaches "never" are never
        // (and would not fit the seconds field).
        if (!(period < static_cast<double>(EMU_NEVER_SECONDS)))
            return EMU_TIME_NEVER;
        double whole = 0.0;
        const double frac = std::modf(period, &whole);
        return emu_time{static_cast<int32_t>(whole), static_cast<int64_t>(frac * 1e18)};
    }
    return EMU_TIME_NEVER;  // zero, negative or NaN
}

emu_time emu_time_from_ticks(uint64_t ticks, uint32_t rate) {
    if (rate == 0)
        return EMU_TIME_NEVER;
    const int64_t attos_per_tick = ATTOS_PER_SECOND / rate;
    if (ticks < rate)
        return emu_time{0, static_cast<int64_t>(ticks) * attos_per_tick};
    const uint64_t secs = ticks / rate;
    if (secs >= static_cast<uint64_t>(EMU_NEVER_SECONDS))
        return EMU_TIME_NEVER;
    return emu_time{static_cast<int32_t>(secs), attos_per_tick * static_cast<int64_t>(ticks % rate)};
}
