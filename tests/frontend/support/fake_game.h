// A small game for frontend tests: descriptors with inputs, DIP rows and
// info gadgets, an app record over them, and helpers that prepare the
// frontend state the way start-up does.
#pragma once

#include "frontend/state.h"
#include "tests/support/fixture.h"

#include <string>
#include <vector>

namespace fe_test {

struct fake_app {
    std::vector<input_def> inputs;
    std::vector<dip_def> dips;
    std::vector<info_gadget_def> gadgets;
    std::vector<game_descriptor> descriptors;
    app_info app{};
};

// Versions "alpha", "beta", ... with two inputs, two info gadgets, one DIP
// word with one row, and every callback present.
void make_fake_app(fake_app* out, int versions);

// Clears the state and sets it up for `app` (or, with null, for a single
// descriptor run of `desc`) with the current version `index`, settings.ini
// at `settings_path`, then the defaults, bindings and hotkeys as start-up
// sets them.
void prepare_state(const app_info* app, const game_descriptor* desc, int index, const std::string& settings_path);

// Reads a text file whole ("" when missing).
using orb_test::read_text;
void write_text(const std::string& path, const std::string& text);

}  // namespace fe_test
