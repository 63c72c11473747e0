// Stand-ins for parts of the frontend that are not built yet (see
// pending_pages.h). What each does:
// - ROM loading and game control: load, start, stop and the NVRAM file
//   as the game-control rules say; the ROM search finds nothing, ROM
//   statuses are not kept, version switching does nothing, a dropped or
//   picked ROM file for the current version is probed and loaded.
// - Save states: the container is checked (magic, checksum, version 2,
//   game id, payload length) without slot records or check_state; slots
//   are never scanned, saving reports that it is not available, loading
//   finds every slot empty.
// - Movies and rewind: none is ever recorded or played; no rewind ring.
// - Screenshots: the picture is turned like the screen and written.
// - Menu pages: a Main Menu ("Start Game", "Quit") and a Paused page
//   ("Resume", "Main Menu", "Quit"); every other screen draws nothing.
#include "frontend/pending_pages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/compress.h"
#include "frontend/audio.h"
#include "frontend/files.h"
#include "frontend/input.h"
#include "frontend/log.h"
#include "frontend/png.h"
#include "frontend/state.h"

namespace {

char status_text[512];
char pending_rom[FE_PATH_MAX];
uint8_t nvram_buffer[FE_NVRAM_MAX];

void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

uint32_t fingerprint() { return g_fe.desc.rom_fingerprint ? g_fe.desc.rom_fingerprint() : 0; }

void nvram_path(char* out, size_t size) {
    char name[160];
    std::snprintf(name, sizeof name, "%s-%08X.nv", g_fe.desc.id ? g_fe.desc.id : "", fingerprint());
    fe_path_join(out, size, g_fe.nvram_dir, name);
}

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

void main_page() {
    fe_menu_begin("Main Menu", g_fe.desc.subtitle);
    if (fe_menu_row("Start Game", nullptr, g_fe.rom_loaded, nullptr, status_text[0] ? status_text : nullptr)) {
        fe_start_game();
        if (g_fe.running) fe_close_menu();
    }
    if (fe_menu_row("Quit", nullptr, 1, nullptr, nullptr)) g_fe.quit_requested = 1;
    fe_menu_end();
}

void paused_page() {
    fe_menu_begin("Paused", nullptr);
    if (fe_menu_row("Resume", nullptr, 1, nullptr, nullptr)) fe_close_menu();
    if (fe_menu_row("Main Menu", nullptr, 1, nullptr, nullptr)) {
        fe_stop_game(g_fe.settings.autosave_menu != 0);
        fe_open_menu(MENU_MAIN);
    }
    if (fe_menu_row("Quit", nullptr, 1, nullptr, nullptr)) {
        fe_stop_game(g_fe.settings.autosave_exit != 0);
        g_fe.quit_requested = 1;
    }
    fe_menu_end();
    if (g_ui.nav.back && fe_menu_top() == MENU_PAUSED) fe_close_menu();
}

menu_page_fn pages[MENU_SCREEN_COUNT] = {main_page, paused_page};

}  // namespace

// ---- ROM loading and game control ----

const char* fe_status_text() { return status_text; }
void fe_set_status_text(const char* text) { copy_text(status_text, sizeof status_text, text); }
const char* fe_pending_rom_path() { return pending_rom; }

bool fe_load_rom(const char* path) {
    char p[FE_PATH_MAX];
    copy_text(p, sizeof p, path);
    if (g_fe.running) g_fe.running = 0;
    fe_save_nvram();
    if (g_fe.desc.unload) g_fe.desc.unload();
    g_fe.rom_loaded = 0;
    if (!p[0]) {
        fe_set_status_text("No ROM selected.");
        return false;
    }
    char reason[512] = "";
    if (!g_fe.desc.load_rom(p, reason, sizeof reason)) {
        fe_set_status_text(reason);
        fe_log("ROM %s rejected: %s", p, reason);
        return false;
    }
    copy_text(g_fe.current_rom_path, sizeof g_fe.current_rom_path, p);
    g_fe.rom_loaded = 1;
    status_text[0] = '\0';
    if (g_fe.desc.nvram_save && g_fe.desc.nvram_load) {
        char nv[FE_PATH_MAX];
        nvram_path(nv, sizeof nv);
        size_t size = 0;
        uint8_t* data = fe_read_file(nv, &size);
        if (data) {
            if (g_fe.desc.nvram_load(data, size))
                fe_log("NVRAM restored from %s", nv);
            else
                fe_log("NVRAM file %s ignored (unexpected size %zu)", nv, size);
            std::free(data);
        }
    }
    fe_mark_slots_for_rescan();
    fe_log("ROM loaded: %s (fingerprint %08X)", p, fingerprint());
    return true;
}

void fe_start_game() {
    if (!g_fe.rom_loaded) return;
    fe_end_movies();
    g_fe.desc.apply_dips(g_fe.settings.dip_words);
    g_fe.desc.reset();
    g_fe.running = 1;
    if (g_fe.app) {
        g_fe.last_played[g_fe.version_index] = static_cast<int64_t>(std::time(nullptr));
        fe_save_settings();
    }
    g_fe.paused = 0;
    g_fe.frame_counter = 0;
    fe_release_and_hold_inputs();
    fe_flush_audio();
    fe_reset_rewind();
    g_fe.pacing_acc = 0;
}

void fe_stop_game(bool autosave) {
    fe_save_nvram();
    if (autosave && g_fe.running && g_fe.feature_on[FE_FEATURE_SAVE_STATES]) fe_save_slot(0);
    fe_end_movies();
    g_fe.running = 0;
    fe_release_inputs();
    fe_flush_audio();
}

void fe_accept_rom_file(const char* path) {
    char reason[512] = "";
    if (!g_fe.desc.probe_rom(path, reason, sizeof reason)) {
        fe_show_message("ROM not usable", "%s\n\n%s\n\nExpected: %s (ROM set, unmodified).", fe_path_basename(path),
                        reason, g_fe.desc.rom_hint ? g_fe.desc.rom_hint : "");
        return;
    }
    if (g_fe.running) {
        copy_text(pending_rom, sizeof pending_rom, path);
        fe_show_confirm(CONFIRM_SWITCH_ROM, 0, "Switch to %s? The current game will end.", fe_path_basename(path));
        return;
    }
    if (!fe_load_rom(path)) {
        fe_show_message("ROM not usable", "%s", status_text);
        return;
    }
    fe_save_settings();
    fe_show_toast("ROM ready: %s", fe_path_basename(path));
    if (fe_menu_top() == MENU_ROM_SELECTION) fe_pop_menu();
}

void fe_save_nvram() {
    const game_descriptor& d = g_fe.desc;
    if (!d.nvram_save || !g_fe.rom_loaded) return;
    char path[FE_PATH_MAX];
    nvram_path(path, sizeof path);
    if (fe_is_file(path) && !(d.nvram_changed && d.nvram_changed())) return;
    size_t n = d.nvram_save(nvram_buffer, sizeof nvram_buffer);
    if (n == 0) return;
    if (n > sizeof nvram_buffer) n = sizeof nvram_buffer;
    if (!fe_write_file_atomic(path, nvram_buffer, n)) fe_log("NVRAM save failed: %s", path);
}

void fe_find_rom_file(const char*, char*, size_t) {}
void fe_refresh_rom_status() {}
void fe_switch_version(int) {}

// ---- Save states ----

const uint8_t* fe_parse_state_container(const uint8_t* data, size_t size, slot_info*, size_t* payload_size,
                                        char* reason, size_t reason_size) {
    if (size < 104) {
        copy_text(reason, reason_size, "file is truncated");
        return nullptr;
    }
    if (std::memcmp(data, "FESTATE1", 8) != 0) {
        copy_text(reason, reason_size, "not a save state");
        return nullptr;
    }
    if (get32(data + size - 4) != orb_crc32(0, data, size - 4)) {
        copy_text(reason, reason_size, "file is damaged (checksum mismatch)");
        return nullptr;
    }
    if (get32(data + 8) != 2) {
        std::snprintf(reason, reason_size, "unsupported container version %u", get32(data + 8));
        return nullptr;
    }
    char id[33];
    std::memcpy(id, data + 12, 32);
    id[32] = '\0';
    if (std::strcmp(id, g_fe.desc.id ? g_fe.desc.id : "") != 0) {
        std::snprintf(reason, reason_size, "state belongs to another game or version (%s)", id);
        return nullptr;
    }
    size_t thumb = 2u * (data[92] | data[93] << 8) * (data[94] | data[95] << 8);
    if (96 + thumb + 8 > size) {
        copy_text(reason, reason_size, "file is damaged (thumbnail)");
        return nullptr;
    }
    size_t n = get32(data + 96 + thumb);
    if (96 + thumb + 4 + n + 4 != size) {
        copy_text(reason, reason_size, "file is damaged (size mismatch)");
        return nullptr;
    }
    *payload_size = n;
    return data + 100 + thumb;
}

void fe_scan_slots() {}
void fe_save_slot(int) { fe_show_toast("Save failed: could not serialize the game state"); }
bool fe_load_slot(int slot) {
    if (slot == 0)
        fe_show_toast("No autosave yet");
    else
        fe_show_toast("Slot %d is empty", slot);
    return false;
}
bool fe_slot_path(int, char*, size_t) { return false; }
void fe_mark_slots_for_rescan() {}
void fe_free_slot_thumbnails() {}

// ---- Movies, rewind and screenshots ----

void fe_reset_rewind() {
    if (g_fe.desc.rewind_reset) g_fe.desc.rewind_reset();
}
bool fe_rewind_exists() { return false; }
void fe_rewind_capture() {}
void fe_rewind_step() {}
void fe_set_rewinding(bool) {}
bool fe_rewinding() { return false; }
void fe_free_rewind() {}
bool fe_movie_next_input(uint32_t*) { return false; }
void fe_movie_record_input(uint32_t) {}
void fe_end_movies() {}
const char* fe_movie_status() { return ""; }
bool fe_play_latest_movie() {
    fe_show_toast("No recorded movies yet");
    return false;
}

void fe_take_screenshot() {
    const uint32_t w = g_fe.desc.native_width, h = g_fe.desc.native_height;
    if (!g_fe.xrgb_frame || w == 0 || h == 0) return;
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "shot-%Y%m%d-%H%M%S", &local);
    char name[256], path[FE_PATH_MAX];
    std::snprintf(name, sizeof name, "%s-%s-%03u.png", g_fe.desc.id ? g_fe.desc.id : "", stamp,
                  static_cast<unsigned>(g_fe.frame_counter % 1000));
    fe_path_join(path, sizeof path, g_fe.screenshots_dir, name);
    int r = g_fe.settings.rotation & 3;
    uint32_t W = (r & 1) ? h : w, H = (r & 1) ? w : h;
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(W) * H * 3));
    if (!rgb) return;
    for (uint32_t i = 0; i < H; i++) {
        for (uint32_t j = 0; j < W; j++) {
            uint32_t x = j, y = i;
            if (r == 1) x = i, y = h - 1 - j;
            if (r == 2) x = w - 1 - j, y = h - 1 - i;
            if (r == 3) x = w - 1 - i, y = j;
            uint32_t p = g_fe.xrgb_frame[static_cast<size_t>(y) * w + x];
            uint8_t* o = rgb + (static_cast<size_t>(i) * W + j) * 3;
            o[0] = static_cast<uint8_t>(p >> 16);
            o[1] = static_cast<uint8_t>(p >> 8);
            o[2] = static_cast<uint8_t>(p);
        }
    }
    if (fe_write_png(path, rgb, static_cast<int>(W), static_cast<int>(H)))
        fe_show_toast("Screenshot saved: %s", name);
    else
        fe_show_toast("Screenshot failed: %s", path);
    std::free(rgb);
}

// ---- Menu pages ----

const menu_page_fn* fe_menu_pages() { return pages; }
void fe_free_rom_listing() {}
