// Save-state containers as outside input: any bytes are read without a
// crash or a read outside them; a container that passes has its thumbnail
// and payload inside the data, and their lengths add up to its size.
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

volatile uint32_t sink;
game_descriptor versions[2];
app_info app;

void setup() {
    versions[0].id = "replay";
    versions[0].name = "Replay Game";
    versions[0].rom_fingerprint = fingerprint;
    versions[1] = versions[0];
    versions[1].id = "replay2";
    versions[1].name = "Replay Game 2";
    app.descriptors = versions;
    app.descriptor_count = 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setup(), true);
    (void)ready;
    // A copy of exactly the input's size, so a read past it is caught.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(copy, data, size);
    state_header h;
    size_t n = 0;
    char reason[200];
    std::memset(reason, 'x', sizeof reason);
    const uint8_t* payload = fe_read_state_container(copy, size, &versions[0], &app, &h, &n, reason, sizeof reason);
    if (!payload) {
        check(std::memchr(reason, 0, sizeof reason) != nullptr && reason[0] != '\0', "a refusal without a reason");
    } else {
        check(h.filled == 1 && (h.version == 1 || h.version == 2), "header");
        const size_t T = 2u * h.thumb_width * h.thumb_height;
        check(h.thumb_width >= 1 && h.thumb_width <= 1024 && h.thumb_height >= 1 && h.thumb_height <= 1024,
              "thumbnail size");
        check(h.thumbnail >= copy && h.thumbnail + T + 4 == payload, "thumbnail place");
        check(payload + n + 4 == copy + size, "payload place");
        uint32_t sum = 0;  // every byte handed on is readable
        for (size_t i = 0; i < T; i++) sum += h.thumbnail[i];
        for (size_t i = 0; i < n; i++) sum += payload[i];
        sink = sum;
    }
    std::free(copy);
    return 0;
}
