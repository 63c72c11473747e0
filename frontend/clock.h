// The frontend's time source: the performance counter, its frequency and
// the main loop's sleep. SDL's by default; a test installs its own so that
// pacing can be checked without waiting on the wall clock. Kept outside
// the frontend state block, which fe_run zeroes.
#pragma once

#include <cstdint>

struct fe_clock {
    uint64_t (*now)();          // null: SDL_GetPerformanceCounter
    uint64_t freq;              // ticks per second; 0: SDL_GetPerformanceFrequency
    void (*sleep_ms)(uint32_t); // null: SDL_Delay
};

// Installs a clock (null restores SDL's).
void fe_set_clock(const fe_clock* clock);
uint64_t fe_now();
uint64_t fe_clock_freq();
void fe_sleep_ms(uint32_t ms);
// Milliseconds from `then` to `now`, as a float.
double fe_ms_between(uint64_t then, uint64_t now);
