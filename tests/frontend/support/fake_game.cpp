/*
 * Builds a fake app whose descriptors share one set of inputs, one DIP row and two info gadgets,
 * and whose callbacks do nothing or report success. It also sets the global frontend state up for
 * one version the way start-up does. The descriptors and the app record point into the fake_app's
 * own vectors, so the fake_app must outlive every use of them.
 */
#include "tests/frontend/support/fake_game.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace fe_test {

namespace {

bool probe(const char*, char*, size_t) { return true; }
void nothing() {}
void dips(const uint16_t*) {}
void inputs(uint32_t) {}
// Reports zero audio frames, so running a frame yields no samples.
int32_t frame(int16_t*, int32_t* n, char*, size_t) {
    *n = 0;
    return 0;
}
void picture(uint32_t*) {}
// There is no state to save, so this returns a zero size and a null blob.
void* save(size_t* size) {
    *size = 0;
    return nullptr;
}
bool check(const void*, size_t, char*, size_t) { return true; }
size_t nv_save(uint8_t*, size_t) { return 0; }
bool nv_load(const uint8_t*, size_t, char*, size_t) { return true; }
bool gadget_text(char* text, size_t size) {
    std::snprintf(text, size, "text");
    return true;
}

// Ids cycle by v % 8, so a ninth version gets "alpha" again.
const char* const ids[8] = {"alpha", "beta", "gamma", "delta", "eps", "zeta", "eta", "theta"};

}  // namespace

void make_fake_app(fake_app* out, int versions) {
    out->inputs = {
        {"fire", "Fire", 1, 0x1, 29, -1, 0, 0},
        {"coin", "Coin", 0, 0x2, 34, 35, 4, 5},
    };
    dip_def row{};
    row.label = "Lives";
    row.word = 0;
    row.mask = 0x0003;
    row.default_value = 0x0002;
    row.option_count = 2;
    row.options[0] = {"2", 0x0002};
    row.options[1] = {"3", 0x0003};
    out->dips = {row};
    out->gadgets = {{"score", "Score", gadget_text}, {"stage", "Stage", gadget_text}};
    // Each descriptor starts value-initialised, so any field the loop below does not set stays
    // zero or null.
    out->descriptors.assign(static_cast<size_t>(versions), game_descriptor{});
    for (int v = 0; v < versions; v++) {
        game_descriptor& d = out->descriptors[static_cast<size_t>(v)];
        d.id = ids[v % 8];
        d.name = "Fake Game";
        d.subtitle = "sub";
        d.full_title = "Fake Game (full)";
        d.rom_hint = "fake.zip";
        d.native_width = 320;
        d.native_height = 240;
        d.aspect = 4.0 / 3.0;
        d.rotation = 3;
        d.frame_rate = 60;
        d.sample_rate = 16000;
        d.max_audio_frames = 1024;
        d.dip_word_count = 1;
        d.players = 2;
        // These pointers point into out's vectors. They stay valid only while out lives and its
        // vectors keep their size.
        d.inputs = out->inputs.data();
        d.input_count = static_cast<int32_t>(out->inputs.size());
        d.dips = out->dips.data();
        d.dip_count = 1;
        d.info_gadgets = out->gadgets.data();
        d.info_gadget_count = 2;
        d.probe_rom = probe;
        d.load_rom = probe;
        d.unload = nothing;
        d.reset = nothing;
        d.apply_dips = dips;
        d.set_inputs = inputs;
        d.run_frame = frame;
        d.get_frame_xrgb = picture;
        d.save_state = save;
        d.check_state = check;
        d.load_state = check;
        d.nvram_save = nv_save;
        d.nvram_load = nv_load;
    }
    out->app = app_info{};
    out->app.app_id = "fake";
    out->app.product_title = "Fake Recomp";
    out->app.descriptors = out->descriptors.data();
    out->app.descriptor_count = versions;
}

void prepare_state(const app_info* app, const game_descriptor* desc, int index, const std::string& settings_path) {
    fe_state_clear();
    g_fe.app = app;
    g_fe.version_index = index;
    // With an app, the descriptor is copied from entry index, which must be below its
    // descriptor_count, and desc is ignored. With a null app, desc must not be null.
    g_fe.desc = app ? app->descriptors[index] : *desc;
    std::snprintf(g_fe.settings_path, sizeof g_fe.settings_path, "%s", settings_path.c_str());
    // Features follow the descriptor just copied: each one is on exactly when the descriptor
    // supports it.
    for (int f = 0; f < FE_FEATURE_COUNT; f++) g_fe.feature_on[f] = fe_feature_supported(&g_fe.desc, f);
    fe_reset_settings();
    fe_default_input_bindings(&g_fe.desc, g_fe.input_bindings);
    fe_hotkey_defaults(g_fe.hotkeys);
}

void write_text(const std::string& path, const std::string& text) {
    // Binary mode writes the text byte for byte. If the file cannot be opened, nothing is written
    // and no error is reported.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace fe_test
