// settings.ini as outside input: any text is read into the store and the
// settings, every value ends up inside its limits, and the text written
// back reads in again to the same text (no line can be smuggled in).
#include "frontend/bindings.h"
#include "frontend/hotkeys.h"
#include "frontend/ini.h"
#include "frontend/settings.h"
#include "frontend/state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool text_ok(char*, size_t) { return true; }

const input_def inputs[2][2] = {
    {{"fire", "Fire", 1, 0x1, 29, -1, 0, 0}, {"coin", "Coin", 0, 0x2, 34, -1, 4, 5}},
    {{"b_fire", "Fire", 2, 0x1, 4, -1, 1, 0}, {"coin", "Coin", 0, 0x2, 34, -1, 4, 5}},
};
const info_gadget_def gadgets[3] = {{"score", "Score", text_ok}, {"stage", "Stage", text_ok}, {"lives", "Lives", text_ok}};
dip_def dips[2];
game_descriptor descriptors[2];
app_info app;

void setup() {
    for (int i = 0; i < 2; i++) {
        dips[i].label = "Row";
        dips[i].word = i * 3;
        dips[i].mask = static_cast<uint16_t>(0x00F0 << i);
        dips[i].default_value = 0x0010;
        dips[i].option_count = 1;
        game_descriptor& d = descriptors[i];
        d.id = i ? "beta" : "alpha";
        d.name = "Fuzz";
        d.rotation = 3;
        d.dip_word_count = 4;
        d.inputs = inputs[i];
        d.input_count = 2;
        d.dips = dips;
        d.dip_count = 2;
        d.info_gadgets = gadgets;
        d.info_gadget_count = i ? 3 : 2;
    }
    app.app_id = "fuzz";
    app.descriptors = descriptors;
    app.descriptor_count = 2;
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

void check_limits() {
    const frontend_settings& s = g_fe.settings;
    check(s.window_scale >= 1 && s.window_scale <= 8, "window_scale");
    check(s.pacing >= 0 && s.pacing <= 1, "pacing");
    check(s.mask >= 0 && s.mask <= 3, "mask");
    check(s.border >= 0 && s.border <= 2, "border");
    check(s.rotation >= 0 && s.rotation <= 3, "rotation");
    check(s.accent >= 0 && s.accent <= 6, "accent");
    check(s.menu_combo >= 0 && s.menu_combo <= 3, "menu_combo");
    check(s.latency_ms >= 16 && s.latency_ms <= 250, "latency_ms");
    check(s.rewind_mb >= 16 && s.rewind_mb <= 512, "rewind_mb");
    check(std::strlen(s.device) < sizeof s.device, "device");
    for (const gadget_settings& g : s.gadgets) {
        check(g.anchor >= 0 && g.anchor < FE_ANCHOR_COUNT, "gadget anchor");
        check(g.size >= 0 && g.size < FE_GADGET_SIZE_COUNT, "gadget size");
    }
    check(g_fe.quick_slot >= 1 && g_fe.quick_slot <= 10, "slot");
}

std::string rstrip(const char* text) {
    std::string s = text;
    while (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r'))) s.pop_back();
    return s;
}

// The written text read back holds exactly the stored entries, each
// section's entries together in the order of the section's first entry.
// (A value cut at its field width may lose trailing blanks on the way.)
void check_round_trip(const ini_store* store) {
    std::vector<const ini_entry*> expected;
    for (int32_t i = 0; i < store->count; i++) {
        bool seen = false;
        for (int32_t j = 0; j < i && !seen; j++) seen = std::strcmp(store->entries[j].section, store->entries[i].section) == 0;
        if (seen) continue;
        for (int32_t j = i; j < store->count; j++)
            if (std::strcmp(store->entries[j].section, store->entries[i].section) == 0) expected.push_back(&store->entries[j]);
    }
    std::string text = fe_ini_format(store);
    static ini_store again{};  // kept from run to run, like the main store
    again.count = 0;
    fe_ini_parse(&again, text.data(), text.size());
    check(again.count == store->count, "written text holds other entries");
    for (int32_t i = 0; i < again.count; i++) {
        const ini_entry& a = *expected[static_cast<size_t>(i)];
        const ini_entry& b = again.entries[i];
        check(std::strcmp(a.section, b.section) == 0 && std::strcmp(a.key, b.key) == 0, "entry order");
        check(rstrip(a.value) == rstrip(b.value), "entry value");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        setup();
        ready = true;
    }
    // The store's array is kept from run to run (emptied, not released):
    // mapping and unmapping it every time would cost more than the run.
    ini_store kept = g_fe.ini;
    std::memset(&g_fe, 0, sizeof g_fe);
    g_fe.ini = kept;
    g_fe.ini.count = 0;
    g_fe.app = &app;
    g_fe.desc = descriptors[0];
    g_fe.feature_on[FE_FEATURE_REWIND] = size & 1;
    fe_reset_settings();
    fe_default_input_bindings(&g_fe.desc, g_fe.input_bindings);
    fe_hotkey_defaults(g_fe.hotkeys);

    fe_ini_parse(&g_fe.ini, reinterpret_cast<const char*>(data), size);
    fe_settings_from_store();
    if (g_fe.quick_slot < 1 || g_fe.quick_slot > 10) g_fe.quick_slot = 1;
    check_limits();
    // The version switch reads the per-version keys again.
    g_fe.version_index = 1;
    g_fe.desc = descriptors[1];
    fe_settings_load_version();
    check_limits();

    fe_settings_to_store();
    check_round_trip(&g_fe.ini);
    return 0;
}
