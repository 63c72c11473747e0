// The settings record, its defaults and limits, and its way to and from
// settings.ini. The store is loaded once at start-up and kept, so keys the
// frontend does not know survive every save and a version switch can read
// its per-version keys again.
#include "frontend/settings.h"

#include "frontend/files.h"
#include "frontend/log.h"
#include "frontend/state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keys of the built-in gadgets; info gadgets take their keys from the game descriptor through
// fe_gadget_key.
const char* const builtin_gadget_keys[FE_GADGET_INFO_FIRST] = {"fps", "frame_time", "input_display"};
const int32_t builtin_gadget_anchor[FE_GADGET_INFO_FIRST] = {1, 0, 3};
// Default anchors of the info gadgets, indexed by gadget index minus FE_GADGET_INFO_FIRST.
const int32_t info_gadget_anchor[FE_MAX_INFO_GADGETS] = {2, 0, 4, 5, 2, 0, 4, 5};

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// snprintf cuts the text to size - 1 bytes and terminates it; passing it through "%s" keeps any
// '%' in a path from being read as a format.
void copy_cut(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text);
}

// Counts as the frontend uses them: negative counts are none, and never
// more than the frontend keeps room for.
int input_count() { return clamp(g_fe.desc.input_count, 0, FE_MAX_INPUTS); }
int info_gadget_count() { return clamp(g_fe.desc.info_gadget_count, 0, FE_MAX_INFO_GADGETS); }
// A count of zero or less makes the dsw loops below run no times.
int dip_word_count() { return g_fe.desc.dip_word_count < FE_MAX_DIP_WORDS ? static_cast<int>(g_fe.desc.dip_word_count) : FE_MAX_DIP_WORDS; }

// With an app, each version gets its own "gameplay.<id>" section, so switching versions never
// mixes their DIP words.
void dip_section(char* out, size_t size) {
    if (fe_has_app())
        std::snprintf(out, size, "%s.%s", "gameplay", g_fe.desc.id);
    else
        copy_cut(out, size, "gameplay");
}

// All words 0xFFFF, then each row's default bits in place.
void default_dip_words(uint16_t words[FE_MAX_DIP_WORDS]) {
    for (int i = 0; i < FE_MAX_DIP_WORDS; i++) words[i] = 0xFFFF;
    // Without a DIP table every word stays 0xFFFF.
    if (!g_fe.desc.dips) return;
    for (int32_t r = 0; r < g_fe.desc.dip_count; r++) {
        const dip_def& row = g_fe.desc.dips[r];
        if (row.word < 0 || row.word >= FE_MAX_DIP_WORDS) continue;  // no such word to hold it
        uint16_t& w = words[row.word];
        // Only the row's mask bits change: w = 0xFFFF, mask 0x0003, default 0x0001 gives 0x0001 |
        // 0xFFFC = 0xFFFD; where rows overlap, the later row's bits win.
        w = static_cast<uint16_t>((row.default_value & row.mask) | (w & ~row.mask));
    }
}

gadget_settings default_gadget(int index) {
    gadget_settings g{};
    g.enabled = 0;
    g.size = 1;
    g.anchor = index < FE_GADGET_INFO_FIRST ? builtin_gadget_anchor[index]
                                            : info_gadget_anchor[index - FE_GADGET_INFO_FIRST];
    return g;
}

// The anchor and size pick labels from fixed tables: keep them inside.
void clamp_gadget(gadget_settings* g) {
    g->anchor = clamp(g->anchor, 0, FE_ANCHOR_COUNT - 1);
    g->size = clamp(g->size, 0, FE_GADGET_SIZE_COUNT - 1);
}

// [gadgets] <key> = "enabled,anchor,size,offset_x,offset_y": the numbers
// before the first that does not parse are taken.
void read_gadget(int index) {
    // An index past the descriptor's info gadgets has no key, and its record is left as it is.
    const char* key = fe_gadget_key(index);
    if (!key) return;
    const char* value = fe_ini_get(&g_fe.ini, "gadgets", key);
    if (!value) return;
    int32_t v[5];
    // n counts the leading numbers that parsed: "1,2,x,4" gives n = 2, so only enabled and anchor
    // change and size and the offsets keep their values.
    int n = fe_parse_ints(value, ',', v, 5);
    gadget_settings& g = g_fe.settings.gadgets[index];
    int32_t* fields[5] = {&g.enabled, &g.anchor, &g.size, &g.offset_x, &g.offset_y};
    for (int i = 0; i < n; i++) *fields[i] = v[i];
    // File values are unchecked, so the anchor and size are brought back into their tables'
    // ranges.
    clamp_gadget(&g);
}

void read_input_bindings() {
    for (int j = 0; j < input_count(); j++) {
        const char* key = g_fe.desc.inputs[j].key;
        const char* value = key ? fe_ini_get(&g_fe.ini, "input", key) : nullptr;
        // A missing entry leaves the binding as it was, default or previous.
        if (value) fe_binding_parse(value, &g_fe.input_bindings[j]);
    }
}

// The field's current value is the fallback, so a missing or unreadable key keeps what was there.
void read_int(const char* section, const char* key, int32_t* field) {
    *field = fe_ini_get_int(&g_fe.ini, section, key, *field);
}

void set_int(const char* section, const char* key, int32_t value) { fe_ini_set_int(&g_fe.ini, section, key, value); }

void set_binding(const char* section, const char* key, const binding* b) {
    char text[48];
    fe_binding_format(b, text, sizeof text);
    fe_ini_set(&g_fe.ini, section, key, text);
}

// Paths come from outside (the command line, dropped files, folder names)
// and may hold line breaks; those are refused by the store, and the entry
// keeps its previous value.
void set_path(const char* key, const char* path) {
    if (!fe_ini_set(&g_fe.ini, "paths", key, path))
        fe_log("settings: [paths] %s not stored (the path holds a line break)", key);
}

// Pairs a key with a member pointer so one table drives both reading and writing, keeping the key
// names in one place.
struct int_field {
    const char* key;
    int32_t frontend_settings::*field;
};

const int_field display_fields[] = {
    {"fullscreen", &frontend_settings::fullscreen},   {"window_scale", &frontend_settings::window_scale},
    {"scale_mode", &frontend_settings::scale_mode},   {"aspect_mode", &frontend_settings::aspect_mode},
    {"filter", &frontend_settings::filter},           {"vsync", &frontend_settings::vsync},
    {"pacing", &frontend_settings::pacing},           {"scanlines", &frontend_settings::scanlines},
    {"mask", &frontend_settings::mask},               {"mask_strength", &frontend_settings::mask_strength},
    {"brightness", &frontend_settings::brightness},   {"gamma", &frontend_settings::gamma},
    {"border", &frontend_settings::border},           {"rotation", &frontend_settings::rotation},
};
const int_field audio_fields[] = {
    {"volume", &frontend_settings::volume},
    {"mute", &frontend_settings::mute},
    {"latency_ms", &frontend_settings::latency_ms},
};
const int_field ui_fields[] = {
    {"accent", &frontend_settings::accent},
    {"autosave_exit", &frontend_settings::autosave_exit},
    {"autosave_menu", &frontend_settings::autosave_menu},
    {"pause_on_focus_loss", &frontend_settings::pause_on_focus_loss},
    {"rewind", &frontend_settings::rewind},
    {"rewind_mb", &frontend_settings::rewind_mb},
};
const int_field input_fields[] = {
    {"deadzone", &frontend_settings::deadzone},
    {"menu_combo", &frontend_settings::menu_combo},
};

// Values from the file outside a range are moved to the nearest bound, e.g. window_scale 12
// becomes 8 and latency_ms 5 becomes 16.
void apply_clamps(frontend_settings* s) {
    s->window_scale = clamp(s->window_scale, 1, 8);
    s->scale_mode = clamp(s->scale_mode, 0, 1);
    s->aspect_mode = clamp(s->aspect_mode, 0, 1);
    s->filter = clamp(s->filter, 0, 1);
    s->pacing = clamp(s->pacing, 0, 1);  // picks one of two labels
    s->scanlines = clamp(s->scanlines, 0, 100);
    s->mask = clamp(s->mask, 0, 3);
    s->mask_strength = clamp(s->mask_strength, 0, 100);
    s->brightness = clamp(s->brightness, 50, 150);
    s->gamma = clamp(s->gamma, 50, 200);
    s->border = clamp(s->border, 0, 2);
    s->rotation = clamp(s->rotation, 0, 3);
    s->volume = clamp(s->volume, 0, 100);
    s->latency_ms = clamp(s->latency_ms, 16, 250);
    s->accent = clamp(s->accent, 0, 6);
    s->rewind_mb = clamp(s->rewind_mb, 16, 512);
    s->deadzone = clamp(s->deadzone, 5, 90);
    s->menu_combo = clamp(s->menu_combo, 0, 3);
    for (gadget_settings& g : s->gadgets) clamp_gadget(&g);
}

}  // namespace

// ---- Defaults ----

const char* fe_gadget_key(int index) {
    if (index >= 0 && index < FE_GADGET_INFO_FIRST) return builtin_gadget_keys[index];
    int info = index - FE_GADGET_INFO_FIRST;
    // Indices from FE_GADGET_INFO_FIRST on map to the descriptor's info gadgets:
    // FE_GADGET_INFO_FIRST + 1 reads info_gadgets[1]; beyond the descriptor's count there is no
    // key.
    if (info >= 0 && info < info_gadget_count()) return g_fe.desc.info_gadgets[info].key;
    return nullptr;
}

void fe_default_settings(frontend_settings* s) {
    // Zeroing first leaves every field not set below, such as the device name and the gadget
    // offsets, at zero.
    std::memset(s, 0, sizeof *s);
    // Either environment variable being set, whatever its value, starts in fullscreen.
    s->fullscreen = (std::getenv("SteamDeck") || std::getenv("STEAM_DECK")) ? 1 : 0;
    s->window_scale = 3;
    s->scale_mode = 0;
    s->aspect_mode = 0;
    s->filter = 0;
    s->vsync = 1;
    s->pacing = 0;
    s->scanlines = 0;
    s->mask = 0;
    s->mask_strength = 30;
    s->brightness = 100;
    s->gamma = 100;
    s->border = 1;
    // The descriptor's rotation is taken modulo four.
    s->rotation = static_cast<int32_t>(g_fe.desc.rotation & 3);
    s->volume = 80;
    s->mute = 0;
    s->latency_ms = 64;
    s->accent = fe_has_app() ? 6 : 0;
    s->autosave_exit = 1;
    s->autosave_menu = 1;
    s->pause_on_focus_loss = 1;
    s->rewind = 0;
    s->rewind_mb = 64;
    s->deadzone = 30;
    s->menu_combo = 0;
    // By default player p uses controller p.
    for (int p = 0; p < 4; p++) s->controller_of_player[p] = p;
    default_dip_words(s->dip_words);
    for (int i = 0; i < FE_GADGET_COUNT; i++) s->gadgets[i] = default_gadget(i);
}

void fe_reset_settings() { fe_default_settings(&g_fe.settings); }

void fe_load_dip_settings() {
    uint16_t* words = g_fe.settings.dip_words;
    // Defaults go in first, so words missing from the file, or past the descriptor's count, keep
    // the descriptor's bits.
    default_dip_words(words);
    char section[FE_INI_SECTION_MAX + 16];
    dip_section(section, sizeof section);
    for (int n = 1; n <= dip_word_count(); n++) {
        char key[16];
        // Keys are numbered from 1 ("dsw1") while the words are indexed from 0.
        std::snprintf(key, sizeof key, "dsw%d", n);
        int32_t v = fe_ini_get_int(&g_fe.ini, section, key, words[n - 1]);
        // Only the low 16 bits are kept: a stored -1 becomes 0xFFFF and 0x12345 becomes 0x2345.
        words[n - 1] = static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF);
    }
}

void fe_default_info_gadgets() {
    // Only the info gadgets are reset; the built-in ones keep their settings.
    for (int i = FE_GADGET_INFO_FIRST; i < FE_GADGET_COUNT; i++) g_fe.settings.gadgets[i] = default_gadget(i);
}

// ---- Reading ----

void fe_settings_from_store() {
    frontend_settings& s = g_fe.settings;
    const ini_store* ini = &g_fe.ini;
    char key[FE_INI_KEY_MAX + 16];

    // 1. ROM paths and last-played times.
    if (fe_has_app()) {
        for (int v = 0; v < fe_version_count(); v++) {
            const char* id = fe_version_descriptor(v)->id;
            std::snprintf(key, sizeof key, "rom_%s", id);
            if (const char* path = fe_ini_get(ini, "paths", key)) copy_cut(g_fe.rom_paths[v], FE_PATH_MAX, path);
        }
        // The active version's path becomes the current one, so version_index must already be set.
        copy_cut(g_fe.current_rom_path, FE_PATH_MAX, g_fe.rom_paths[g_fe.version_index]);
        for (int v = 0; v < fe_version_count(); v++) {
            std::snprintf(key, sizeof key, "last_played_%s", fe_version_descriptor(v)->id);
            const char* text = fe_ini_get(ini, "ui", key);
            // A missing entry, or one without leading digits, reads as 0.
            g_fe.last_played[v] = text ? std::strtoll(text, nullptr, 10) : 0;
        }
    } else if (const char* path = fe_ini_get(ini, "paths", "rom")) {
        copy_cut(g_fe.current_rom_path, FE_PATH_MAX, path);
    }
    // 2. The ROM browser's folder.
    if (const char* dir = fe_ini_get(ini, "paths", "browse_dir")) copy_cut(g_fe.browse_dir, FE_PATH_MAX, dir);
    // 3. The numbers.
    for (const int_field& f : display_fields) read_int("display", f.key, &(s.*f.field));
    for (const int_field& f : audio_fields) read_int("audio", f.key, &(s.*f.field));
    for (const int_field& f : ui_fields) read_int("ui", f.key, &(s.*f.field));
    for (const int_field& f : input_fields) read_int("input", f.key, &(s.*f.field));
    for (int p = 0; p < 4; p++) {
        std::snprintf(key, sizeof key, "p%d_controller", p + 1);
        read_int("input", key, &s.controller_of_player[p]);
    }
    // 4. The quick slot.
    int32_t slot = fe_ini_get_int(ini, "ui", "slot", g_fe.quick_slot);
    // A slot outside 1..FE_QUICK_SLOTS falls back to 1.
    g_fe.quick_slot = (slot < 1 || slot > FE_QUICK_SLOTS) ? 1 : slot;
    // 5. The audio device.
    if (const char* device = fe_ini_get(ini, "audio", "device")) copy_cut(s.device, sizeof s.device, device);
    // 6, 7. Bindings: a value of three numbers replaces the binding.
    read_input_bindings();
    for (int h = 0; h < FE_HOTKEY_COUNT; h++)
        if (const char* value = fe_ini_get(ini, "hotkeys", fe_hotkey_name(h))) fe_binding_parse(value, &g_fe.hotkeys[h]);
    // 8. The DIP words.
    fe_load_dip_settings();
    // 9. The gadgets.
    for (int i = 0; i < FE_GADGET_INFO_FIRST + info_gadget_count(); i++) read_gadget(i);
    // 10. The limits.
    apply_clamps(&s);
}

bool fe_read_settings() {
    int32_t ignored = 0;
    int result = FE_READ_OK, error = 0;
    mode_t type = 0;
    bool loaded = fe_ini_load(&g_fe.ini, g_fe.settings_path, &ignored, &result, &error, &type);
    // A file that is there but not read: whatever it holds, it is not ours
    // to replace with the defaults. Every change of this run is then lost
    // at exit, so the player is told, once the picture is up.
    if (result != FE_READ_OK && !fe_read_found_nothing(result, error)) {
        // With this set, fe_save_settings returns false without touching the file for the rest of
        // the run.
        g_fe.settings_refused = 1;
        char why[160];
        fe_read_failure_text(result, error, type, why, sizeof why);
        if (result == FE_READ_TOO_LARGE)
            fe_log("settings: %s is larger than a settings file may be (more than %llu bytes); it is not read, "
                   "and not overwritten, in this run",
                   g_fe.settings_path, static_cast<unsigned long long>(FE_INI_FILE_MAX_BYTES));
        else
            fe_log("settings: %s cannot be read (%s); the defaults are used, and it is not overwritten, in this run",
                   g_fe.settings_path, why);
        fe_queue_toast(FE_TOAST_FAILED_SAVE, "Settings will not be saved in this run: %s cannot be read (%s)",
                       fe_path_basename(g_fe.settings_path), why);
    }
    if (ignored > 0)
        fe_log("settings: %s holds more than %d entries; the other %d were ignored", g_fe.settings_path,
               static_cast<int>(FE_INI_FILE_MAX_ENTRIES), static_cast<int>(ignored));
    // When nothing was loaded, the record keeps whatever it held before this call.
    if (loaded) fe_settings_from_store();
    // Rewind is forced off when the feature is not on, whatever the file says.
    if (!g_fe.feature_on[FE_FEATURE_REWIND]) g_fe.settings.rewind = 0;
    // Checked again because the store may not have been read at all.
    if (g_fe.quick_slot < 1 || g_fe.quick_slot > FE_QUICK_SLOTS) g_fe.quick_slot = 1;
    return loaded;
}

int fe_settings_version_from_file(const char* path) {
    if (!g_fe.app) return -1;
    ini_store temp{};
    int found = -1;
    // A separate store keeps g_fe.ini untouched; it is freed whether or not the load succeeded.
    if (fe_ini_load(&temp, path)) {
        if (const char* id = fe_ini_get(&temp, "ui", "version")) {
            for (int v = 0; v < g_fe.app->descriptor_count; v++)
                if (g_fe.app->descriptors[v].id && std::strcmp(id, g_fe.app->descriptors[v].id) == 0) found = v;
        }
    }
    fe_ini_free(&temp);
    return found;
}

void fe_settings_load_version() {
    // After a version switch the per-version parts are read again from the kept store; defaults go
    // in before each read so keys absent for the new version do not carry the old version's
    // values.
    fe_load_dip_settings();
    fe_default_input_bindings(&g_fe.desc, g_fe.input_bindings);
    read_input_bindings();
    fe_default_info_gadgets();
    for (int i = FE_GADGET_INFO_FIRST; i < FE_GADGET_INFO_FIRST + info_gadget_count(); i++) read_gadget(i);
}

// ---- Writing ----

void fe_settings_to_store() {
    const frontend_settings& s = g_fe.settings;
    char key[FE_INI_KEY_MAX + 16];
    char text[64];

    // 1. ROM paths, the version, last-played times.
    if (fe_has_app()) {
        // The current path is copied into the active version's slot before all versions are
        // written.
        copy_cut(g_fe.rom_paths[g_fe.version_index], FE_PATH_MAX, g_fe.current_rom_path);
        for (int v = 0; v < fe_version_count(); v++) {
            std::snprintf(key, sizeof key, "rom_%s", fe_version_descriptor(v)->id);
            set_path(key, g_fe.rom_paths[v]);
        }
        // This is the entry fe_settings_version_from_file reads back.
        fe_ini_set(&g_fe.ini, "ui", "version", fe_version_descriptor(g_fe.version_index)->id);
        for (int v = 0; v < fe_version_count(); v++) {
            std::snprintf(key, sizeof key, "last_played_%s", fe_version_descriptor(v)->id);
            // Cast to long long so "%lld" matches on every platform.
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(g_fe.last_played[v]));
            fe_ini_set(&g_fe.ini, "ui", key, text);
        }
    } else {
        set_path("rom", g_fe.current_rom_path);
    }
    // 2. The ROM browser's folder.
    set_path("browse_dir", g_fe.browse_dir);
    // 3. Display and audio.
    for (const int_field& f : display_fields) set_int("display", f.key, s.*f.field);
    for (const int_field& f : audio_fields) set_int("audio", f.key, s.*f.field);
    fe_ini_set(&g_fe.ini, "audio", "device", s.device);
    // 4. Menus and saving.
    for (const int_field& f : ui_fields) set_int("ui", f.key, s.*f.field);
    set_int("ui", "slot", g_fe.quick_slot);
    // 5. Input.
    for (const int_field& f : input_fields) set_int("input", f.key, s.*f.field);
    for (int p = 0; p < 4; p++) {
        std::snprintf(key, sizeof key, "p%d_controller", p + 1);
        set_int("input", key, s.controller_of_player[p]);
    }
    for (int j = 0; j < input_count(); j++)
        if (g_fe.desc.inputs[j].key) set_binding("input", g_fe.desc.inputs[j].key, &g_fe.input_bindings[j]);
    // 6. Hotkeys.
    for (int h = 0; h < FE_HOTKEY_COUNT; h++) set_binding("hotkeys", fe_hotkey_name(h), &g_fe.hotkeys[h]);
    // 7. The DIP words.
    char section[FE_INI_SECTION_MAX + 16];
    dip_section(section, sizeof section);
    for (int n = 1; n <= dip_word_count(); n++) {
        std::snprintf(key, sizeof key, "dsw%d", n);
        // DIP words are written as four hex digits, e.g. 0xFFFD.
        std::snprintf(text, sizeof text, "0x%04X", s.dip_words[n - 1]);
        fe_ini_set(&g_fe.ini, section, key, text);
    }
    // 8. The gadgets.
    for (int i = 0; i < FE_GADGET_INFO_FIRST + info_gadget_count(); i++) {
        const char* gadget = fe_gadget_key(i);
        if (!gadget) continue;
        const gadget_settings& g = s.gadgets[i];
        // Same five-field order that read_gadget takes apart.
        std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", g.enabled, g.anchor, g.size, g.offset_x, g.offset_y);
        fe_ini_set(&g_fe.ini, "gadgets", gadget, text);
    }
}

bool fe_save_settings(int moment) {
    // A refused file is never overwritten, and no save is noted.
    if (g_fe.settings_refused) return false;
    // The kept store is updated in place, so keys this frontend does not know are written back
    // unchanged.
    fe_settings_to_store();
    char reason[FE_SAVE_REASON_MAX] = "";
    const bool saved = fe_ini_save(&g_fe.ini, g_fe.settings_path, reason, sizeof reason);
    // The reason is passed only on failure; null records a success.
    fe_note_save(&g_fe.settings_saves, FE_SETTINGS_SAVE_TEXTS, g_fe.settings_path, saved ? nullptr : reason, moment);
    return saved;
}

// ---- Restores ----

void fe_restore_all_settings() {
    // Only the in-memory records change; the file follows at the next save.
    fe_reset_settings();
    fe_default_input_bindings(&g_fe.desc, g_fe.input_bindings);
    fe_hotkey_defaults(g_fe.hotkeys);
}

void fe_restore_default_controls() {
    fe_default_input_bindings(&g_fe.desc, g_fe.input_bindings);
    fe_hotkey_defaults(g_fe.hotkeys);
    // The same deadzone and combo as fe_default_settings; every other setting is kept.
    g_fe.settings.deadzone = 30;
    g_fe.settings.menu_combo = 0;
}
