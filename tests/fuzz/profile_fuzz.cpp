// Game profiles as outside input: any text is parsed without a crash, and a
// profile that passes holds only values inside their limits.
#include "frontend/profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Prints which property broke and aborts, so the fuzzer records the input as a crash rather than a
// normal return.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// True when a NUL lies within the array's N bytes, so strlen, strcmp and strpbrk on it stay
// inside; a char[8] holding eight non-zero bytes fails.
template <size_t N>
bool terminated(const char (&text)[N]) {
    return std::memchr(text, 0, N) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    game_profile p;
    // The bytes go in with their length, not as a C string, so the input needs no closing NUL.
    bool ok = fe_profile_parse(&p, reinterpret_cast<const char*>(data), size);
    // The error text must be terminated whether the parse passed or failed.
    check(terminated(p.error), "error text");
    if (!ok) {
        check(p.valid == 0 && p.error[0] != '\0', "a failure without a reason");
        return 0;
    }
    check(p.valid == 1, "valid flag");
    check(terminated(p.id) && terminated(p.title) && terminated(p.subtitle) && terminated(p.manufacturer) &&
              terminated(p.year) && terminated(p.rom_hint) && terminated(p.accent),
          "texts");
    check(p.players >= 0 && p.players <= 8, "players");
    check(p.aspect >= 0 && p.aspect <= 4, "aspect");
    // A hint containing '/' or '\\', or equal to exactly "..", breaks the check.
    check(std::strpbrk(p.rom_hint, "/\\") == nullptr && std::strcmp(p.rom_hint, "..") != 0, "rom_hint");
    for (int32_t f : p.features) check(f >= -1 && f <= 1, "feature value");
    check(p.integer_scale >= -1 && p.integer_scale <= 1, "integer_scale");
    return 0;
}
