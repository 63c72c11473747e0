// The frontend's time source (see clock.h).
#include "frontend/clock.h"

#include <SDL.h>

namespace {
// Zero-initialised: null now and sleep_ms and zero freq, so every function falls back to SDL until
// fe_set_clock installs a clock.
fe_clock g_clock;
}

void fe_set_clock(const fe_clock* clock) {
    if (clock)
        g_clock = *clock;
    else
        g_clock = fe_clock{};
}

uint64_t fe_now() { return g_clock.now ? g_clock.now() : SDL_GetPerformanceCounter(); }

uint64_t fe_clock_freq() {
    // A clock's freq counts only together with its own now, since SDL's counter ticks must be
    // divided by SDL's frequency.
    if (g_clock.now && g_clock.freq) return g_clock.freq;
    uint64_t f = SDL_GetPerformanceFrequency();
    return f ? f : 1;
}

void fe_sleep_ms(uint32_t ms) {
    if (g_clock.sleep_ms)
        g_clock.sleep_ms(ms);
    else
        SDL_Delay(ms);
}

double fe_ms_between(uint64_t then, uint64_t now) {
    // The unsigned difference, taken as signed, is negative when now precedes then: then 10, now 5
    // gives -5 ticks.
    return static_cast<double>(static_cast<int64_t>(now - then)) * 1000.0 / static_cast<double>(fe_clock_freq());
}
