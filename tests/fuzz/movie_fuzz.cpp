// Input movies as outside input: any bytes are read as playback reads them
// (the head, the container inside, then every input word) without a crash
// or a read outside them.
#include "frontend/state_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

uint32_t fingerprint() { return 0xC0FFEE01u; }

game_descriptor version;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    version.id = "replay";
    version.name = "Replay Game";
    version.rom_fingerprint = fingerprint;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(copy, data, size);
    size_t n = 0;
    int head = fe_read_movie_head(copy, size, &n);
    if (head == FE_MOVIE_OK) {
        check(n <= size - 12, "container inside the file");
        state_header h;
        size_t payload = 0;
        char reason[200];
        fe_read_state_container(copy + 12, n, &version, nullptr, &h, &payload, reason, sizeof reason);
        size_t offset = 12 + n, words = 0;
        uint32_t word = 0;
        while (fe_movie_take_word(copy, size, &offset, &word)) words++;
        check(words == (size - 12 - n) / 4 && offset <= size, "every word once");
    } else {
        check(head == FE_MOVIE_NOT_VALID || head == FE_MOVIE_TRUNCATED, "result");
    }
    std::free(copy);
    return 0;
}
