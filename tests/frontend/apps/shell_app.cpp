// The frontend as a program over the test game, for the shell's tests.
//
// Environment:
//   SHELL_APP_VARIANT=minimal   the test game without its optional callbacks
//   SHELL_APP_VERSIONS=2        two versions, "test" and "test2"
//   SHELL_APP_VIRTUAL_CLOCK=1   a clock that advances only by the loop's own
//                               sleeps (plus a quarter millisecond per
//                               reading), so runs take no wall-clock time
#include <cstdlib>
#include <cstring>

#include "frontend/clock.h"
#include "frontend/descriptor.h"
#include "tests/frontend/support/test_game.h"

namespace {

uint64_t virtual_ticks = 1;  // microseconds

uint64_t virtual_now() { return virtual_ticks += 250; }
void virtual_sleep(uint32_t ms) { virtual_ticks += static_cast<uint64_t>(ms) * 1000; }

}  // namespace

int main(int argc, char** argv) {
    const char* variant = std::getenv("SHELL_APP_VARIANT");
    int v = variant && std::strcmp(variant, "minimal") == 0 ? fe_test::TEST_GAME_MINIMAL : fe_test::TEST_GAME_FULL;
    const char* clock = std::getenv("SHELL_APP_VIRTUAL_CLOCK");
    if (clock && clock[0] == '1') {
        fe_clock c{virtual_now, 1000000, virtual_sleep};
        fe_set_clock(&c);
    }
    const char* versions = std::getenv("SHELL_APP_VERSIONS");
    if (versions && versions[0] == '2') return fe_run(fe_test::test_game_app_two_versions(), argc, argv);
    return fe_run(fe_test::test_game_app(v), argc, argv);
}
