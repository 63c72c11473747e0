// The fatal-error path of the CPU core: an emulation invariant broken by
// the game (an SH-4-only path, an NMI, an unsupported register access)
// ends the process with a message on standard error.
#include "cpu/sh3.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void sh3_fatal(const char* format, ...) {
    std::fputs("core: fatal error: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
    std::abort();
}
