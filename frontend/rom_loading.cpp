// ROM loading and game control (see rom_loading.h).
//
// rom_loaded is set only by a successful fe_load_rom and cleared by every
// load attempt and by a version switch; running is set by a game start, a
// slot load, a movie playback and a --state load, and cleared by a stop, a
// load, a switch and a failing frame. The NVRAM file follows the loaded
// ROM set: it is restored right after a load and written before the next
// one, when the game stops, at a switch, every 120 frames and at exit, but
// only when none exists yet, the game reports a change or the last save
// failed. A file that exists but is not restored whole (it cannot be read,
// is no regular file, is too large, or the game refuses it or takes only
// part of it) is moved aside under a name of its own before any save could
// replace it; when that fails, NVRAM saving stays off until the next load.
// NVRAM that cannot be saved before its set is unloaded (a full disk, a
// folder in the way) is not dropped: its bytes are kept, one image per
// file, and written at every check and at exit until a save works; a set
// loaded again meanwhile goes on from them, never from the older file.
#include "frontend/rom_loading.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/audio.h"
#include "frontend/files.h"
#include "frontend/input.h"
#include "frontend/log.h"
#include "frontend/movies.h"
#include "frontend/pages.h"
#include "frontend/rewind.h"
#include "frontend/savestates.h"
#include "frontend/state.h"
#include "frontend/ui/menu.h"
#include "frontend/video.h"

namespace {

// The buffer handed to nvram_save lives outside the state block. It is
// made at the first save with the usual FE_NVRAM_MAX bytes and grows, up to
// FE_NVRAM_LIMIT, to what a game reports it needs.
uint8_t* nvram_buffer;
size_t nvram_buffer_size;
// The length of the loaded set's NVRAM image that the last save took into
// the buffer, 0 when none: what its unload keeps when that save failed.
size_t nvram_image;

// Room for `size` bytes; false when it cannot be had. The old bytes are
// not kept: every call of nvram_save writes the whole blob.
bool nvram_room(size_t size) {
    if (size <= nvram_buffer_size && !fe_test_nvram_no_memory) return true;
    std::free(nvram_buffer);
    nvram_buffer = fe_test_nvram_no_memory ? nullptr : static_cast<uint8_t*>(std::malloc(size));
    nvram_buffer_size = nvram_buffer ? size : 0;
    return nvram_buffer != nullptr;
}

void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

const char* text_or_empty(const char* s) { return s ? s : ""; }

uint32_t fingerprint() { return g_fe.desc.rom_fingerprint ? g_fe.desc.rom_fingerprint() : 0; }

// The candidate `folder`/`name` when it is a regular file.
bool try_candidate(const char* folder, const char* name, char* found, size_t size) {
    if (!folder) return false;
    char path[FE_PATH_MAX];
    if (!fe_path_join(path, sizeof path, folder, name)) return false;
    if (!fe_is_file(path)) return false;
    copy_text(found, size, path);
    return true;
}

// The NVRAM blob of the running game in nvram_buffer: its length; 0 when
// there is nothing to write, it is larger than any file may be (the player
// is told once), or there is no memory for it (*no_memory).
size_t take_nvram(bool* no_memory) {
    const game_descriptor& d = g_fe.desc;
    *no_memory = !nvram_room(FE_NVRAM_MAX);
    if (*no_memory) return 0;
    size_t n = d.nvram_save(nvram_buffer, nvram_buffer_size);
    // The game needs more than the buffer holds: it wrote nothing (or a cut
    // copy, which must not replace the file). Ask again with room for all.
    if (n > nvram_buffer_size && n <= FE_NVRAM_LIMIT) {
        *no_memory = !nvram_room(n);
        if (*no_memory) return 0;
        n = d.nvram_save(nvram_buffer, nvram_buffer_size);
    }
    if (n <= nvram_buffer_size) return n;
    if (!g_fe.nvram_oversize_told) {
        g_fe.nvram_oversize_told = 1;
        fe_show_failed_save("NVRAM not saved: it needs %zu bytes", n);
    }
    return 0;
}

// "<id>-<fingerprint><ending>" in the NVRAM folder; false when it was cut.
bool nvram_file_path(const char* ending, char* out, size_t size) {
    char name[200];
    std::snprintf(name, sizeof name, "%s-%08X%s", text_or_empty(g_fe.desc.id), fingerprint(), ending);
    return fe_path_join(out, size, g_fe.nvram_dir, name);
}

// The n-th name an NVRAM file that was not restored may be kept under:
// "<id>-<fingerprint>.not-restored.nv", then ".not-restored-2.nv" and so
// on. No save ever writes such a name.
bool kept_nvram_path(int n, char* out, size_t size) {
    char ending[40] = ".not-restored.nv";
    if (n > 1) std::snprintf(ending, sizeof ending, ".not-restored-%d.nv", n);
    return nvram_file_path(ending, out, size);
}

// Moves the NVRAM file `nv`, which was not restored (or only in `part`),
// aside to the first free kept name, so the game's next save cannot
// replace it; nothing is ever overwritten. When it cannot be moved, NVRAM
// saving stays off.
void keep_nvram_aside(const char* nv, bool part) {
    char kept[FE_PATH_MAX];
    int err = EEXIST;
    for (int n = 1; err == EEXIST && n <= 999; n++)
        err = kept_nvram_path(n, kept, sizeof kept) ? fe_rename_new(nv, kept) : ENAMETOOLONG;
    const char* outcome = part ? "restored only in part" : "not restored";
    if (err == 0) {
        fe_log("NVRAM file %s %s: kept as %s", nv, outcome, kept);
        fe_queue_toast(FE_TOAST_NOTE, "NVRAM file %s; kept as %s",
                       part ? "was restored only in part" : "could not be restored", fe_path_basename(kept));
        return;
    }
    g_fe.nvram_saving_off = 1;
    fe_log("NVRAM file %s %s and cannot be moved aside (%s): NVRAM saving is off until the set is loaded again", nv,
           outcome, std::strerror(err));
    fe_queue_toast(FE_TOAST_FAILED_SAVE, "NVRAM file %s or moved aside; NVRAM saving is off",
                   part ? "could not be restored whole" : "could not be restored");
}

// ---- The unsaved NVRAM of unloaded sets ----

pending_nvram_image* find_pending(const char* path) {
    for (int32_t i = 0; i < g_fe.pending_nvram_count; i++)
        if (std::strcmp(g_fe.pending_nvram[i].saves.path, path) == 0) return &g_fe.pending_nvram[i];
    return nullptr;
}

void drop_pending(pending_nvram_image* p) {
    std::free(p->data);
    const size_t after = static_cast<size_t>(g_fe.pending_nvram + g_fe.pending_nvram_count - (p + 1));
    std::memmove(p, p + 1, after * sizeof *p);
    g_fe.pending_nvram_count--;
}

// At the unload of a set whose last NVRAM save failed: its image (or,
// when none could be made, its failure alone, so that the exit still
// names it) is kept in place of any older one of the same file.
void keep_unsaved_nvram() {
    save_record& saves = g_fe.nvram_saves;
    if (!saves.failing) return;
    pending_nvram_image* p = find_pending(saves.path);
    if (!p) {
        void* grown = std::realloc(g_fe.pending_nvram, (g_fe.pending_nvram_count + 1) * sizeof *p);
        if (!grown) {
            fe_log("NVRAM for %s is lost: no memory to keep it", saves.path);
            return;
        }
        g_fe.pending_nvram = static_cast<pending_nvram_image*>(grown);
        p = &g_fe.pending_nvram[g_fe.pending_nvram_count++];
        p->data = nullptr;
    }
    std::free(p->data);
    // The buffer goes with the image; the next save makes a new one.
    p->data = nvram_image ? nvram_buffer : nullptr;
    p->size = nvram_image;
    p->saves = saves;
    if (nvram_image) {
        nvram_buffer = nullptr;
        nvram_buffer_size = nvram_image = 0;
        fe_log("NVRAM for %s kept: it is written at the next check that can, or at exit", saves.path);
    }
}

// Tries again to write the kept NVRAM of unloaded sets; one written is
// forgotten, its recovery logged.
void save_pending_nvram(int moment) {
    for (int32_t i = 0; i < g_fe.pending_nvram_count;) {
        pending_nvram_image& p = g_fe.pending_nvram[i];
        if (!p.data) {
            i++;
            continue;
        }
        char path[FE_PATH_MAX], reason[FE_SAVE_REASON_MAX] = "";
        std::snprintf(path, sizeof path, "%s", p.saves.path);
        const bool saved = fe_save_file(path, p.data, p.size, reason, sizeof reason);
        fe_note_save(&p.saves, FE_NVRAM_SAVE_TEXTS, path, saved ? nullptr : reason, moment);
        if (saved)
            drop_pending(&p);
        else
            i++;
    }
}

// A set loaded again while its NVRAM waits to be written goes on from
// that NVRAM, not from the older file, and writes it at its next check.
// When the game does not take it whole, it stays waiting, and this run of
// the set saves nothing over it. False when nothing waits for `nv`.
bool restore_pending_nvram(const char* nv) {
    pending_nvram_image* p = find_pending(nv);
    if (!p || !p->data) return false;
    char note[300] = "";
    if (g_fe.desc.nvram_load(p->data, p->size, note, sizeof note) && !note[0]) {
        fe_log("NVRAM restored from the unsaved copy of %s", nv);
        g_fe.nvram_saves = p->saves;
        drop_pending(p);
        return true;
    }
    g_fe.nvram_saving_off = 1;
    fe_log("unsaved copy of %s not restored%s%s%s: it is still to be written, and NVRAM saving is off until the set "
           "is loaded again",
           nv, note[0] ? " (" : "", note, note[0] ? ")" : "");
    return true;
}

// Restores the NVRAM file of the set just loaded (or the NVRAM of it that
// still waits to be written). A missing file is no fault (the first save
// writes it); any other that is not restored, or restored only in part,
// is logged with the reason and kept aside: the game's saves would replace
// it with what was taken. A file restored whole stays where it is.
void restore_nvram() {
    char nv[FE_PATH_MAX];
    fe_nvram_path(nv, sizeof nv);
    if (!nv[0] || restore_pending_nvram(nv)) return;
    size_t size = 0;
    int result = FE_READ_OK, error = 0;
    mode_t type = 0;
    uint8_t* data = fe_read_file(nv, static_cast<uint64_t>(FE_NVRAM_LIMIT), &size, &result, &error, &type);
    if (data) {
        char note[300] = "";
        const bool restored = g_fe.desc.nvram_load(data, size, note, sizeof note);
        std::free(data);
        if (restored && !note[0]) {
            fe_log("NVRAM restored from %s", nv);
            return;
        }
        if (restored) {
            fe_log("NVRAM file %s restored only in part (%s)", nv, note);
            keep_nvram_aside(nv, true);
            return;
        }
        fe_log("NVRAM file %s ignored (unexpected size %zu)", nv, size);
    } else if (result == FE_READ_TOO_LARGE) {
        fe_log("NVRAM file %s ignored (too large: %zu bytes, at most %llu)", nv, size,
               static_cast<unsigned long long>(FE_NVRAM_LIMIT));
    } else if (fe_read_found_nothing(result, error)) {
        return;
    } else {
        char why[200];
        fe_read_failure_text(result, error, type, why, sizeof why);
        fe_log("NVRAM file %s ignored (cannot be read: %s)", nv, why);
    }
    keep_nvram_aside(nv, false);
}

// Unloads the loaded set after one more try to save its NVRAM (a failure
// is logged even when its reason is unchanged); NVRAM that could not be
// saved is kept to be written later.
void unload_set() {
    fe_save_nvram(FE_SAVE_UNLOAD);
    keep_unsaved_nvram();
    if (g_fe.desc.unload) g_fe.desc.unload();
    g_fe.rom_loaded = 0;
    g_fe.nvram_oversize_told = 0;
    g_fe.nvram_saving_off = 0;
    g_fe.nvram_saves = save_record{};
}

void show_rom_not_usable(const char* text) { fe_show_message("ROM not usable", "%s", text); }

// Version v's ROM status from its ROM path; a path of another version is
// probed, the current version's loaded set is ready as it stands.
void refresh_status(int v) {
    // The current version as its profile shows it (its ROM-file hint may differ).
    const game_descriptor& d = v == g_fe.version_index ? g_fe.desc : g_fe.app->descriptors[v];
    char* text = g_fe.rom_status_text[v];
    text[0] = '\0';
    const char* path = g_fe.rom_paths[v];
    if (d.unavailable_message) {
        g_fe.rom_status[v] = ROM_STATUS_UNAVAILABLE;
        copy_text(text, FE_ROM_STATUS_TEXT_MAX, d.unavailable_message);
    } else if (!path[0]) {
        g_fe.rom_status[v] = ROM_STATUS_NOT_SET;
        std::snprintf(text, FE_ROM_STATUS_TEXT_MAX, "No ROM set configured (expected %s).", text_or_empty(d.rom_hint));
    } else if (v == g_fe.version_index && g_fe.rom_loaded) {
        g_fe.rom_status[v] = ROM_STATUS_READY;
    } else {
        bool ok = d.probe_rom(path, text, FE_ROM_STATUS_TEXT_MAX);
        g_fe.rom_status[v] = ok ? ROM_STATUS_READY : ROM_STATUS_UNUSABLE;
        if (ok) text[0] = '\0';
    }
}

}  // namespace

bool fe_test_nvram_no_memory;

// ---- Status texts ----

const char* fe_status_text() { return g_fe.status_text; }
void fe_set_status_text(const char* text) { copy_text(g_fe.status_text, sizeof g_fe.status_text, text); }
const char* fe_pending_rom_path() { return g_fe.pending_rom_path; }

// ---- Loading, starting, stopping ----

bool fe_load_rom(const char* path) {
    char p[FE_PATH_MAX];
    copy_text(p, sizeof p, path);
    g_fe.running = 0;
    unload_set();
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
    g_fe.status_text[0] = '\0';
    // The pages that list the versions show the set just loaded, not what
    // the last refresh found at the old path.
    if (g_fe.app && g_fe.version_index >= 0 && g_fe.version_index < FE_MAX_VERSIONS) {
        copy_text(g_fe.rom_paths[g_fe.version_index], FE_PATH_MAX, p);
        refresh_status(g_fe.version_index);
    }
    if (g_fe.desc.nvram_save && g_fe.desc.nvram_load) restore_nvram();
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

namespace {

void stop_game(bool autosave, save_record* autosave_failure) {
    fe_save_nvram();
    if (autosave && g_fe.running && g_fe.feature_on[FE_FEATURE_SAVE_STATES]) fe_save_slot(0, autosave_failure);
    fe_end_movies();
    g_fe.running = 0;
    fe_release_inputs();
    fe_flush_audio();
}

}  // namespace

void fe_stop_game(bool autosave) { stop_game(autosave, nullptr); }

// The autosave of a quit is the game's state at exit: when it fails, the
// exit says so (fe_save_at_exit) like the other saves at exit.
void fe_request_quit() {
    g_fe.quit_autosave = save_record{};
    if (g_fe.running) stop_game(g_fe.settings.autosave_exit != 0, &g_fe.quit_autosave);
    g_fe.quit_requested = 1;
}

void fe_accept_rom_file(const char* path) {
    const char* file = fe_path_basename(path);
    const bool other = g_fe.app && g_fe.target_version != g_fe.version_index;
    const game_descriptor* d = other ? fe_version_descriptor(g_fe.target_version) : &g_fe.desc;
    if (!d) return;
    char reason[512] = "";
    if (!d->probe_rom(path, reason, sizeof reason)) {
        fe_show_message("ROM not usable", "%s\n\n%s\n\nExpected: %s (ROM set, unmodified).", file, reason,
                        text_or_empty(d->rom_hint));
        return;
    }
    if (!other) {
        if (g_fe.running) {
            copy_text(g_fe.pending_rom_path, sizeof g_fe.pending_rom_path, path);
            fe_show_confirm(CONFIRM_SWITCH_ROM, 0, "Switch to %s? The current game will end.", file);
            return;
        }
        if (!fe_load_rom(path)) {
            show_rom_not_usable(g_fe.status_text);
            return;
        }
        fe_save_settings();
        fe_show_toast("ROM ready: %s", file);
    } else {
        copy_text(g_fe.rom_paths[g_fe.target_version], FE_PATH_MAX, path);
        fe_save_settings();
        fe_refresh_rom_status();
        fe_show_toast("%s: %s ready", text_or_empty(d->name), file);
    }
    fe_free_rom_listing();
    if (fe_menu_top() == MENU_ROM_SELECTION) fe_pop_menu();
}

// ---- NVRAM ----

void fe_nvram_path(char* out, size_t size) {
    if (!nvram_file_path(".nv", out, size) && size) out[0] = '\0';
}

// A save that fails leaves the data unsaved: the game reports it saved
// (it compares with the blob it last handed over), so the frontend keeps
// asking for it at every check and at exit until a save succeeds. What is
// said of failures is save_record's. The NVRAM kept from sets unloaded
// since is tried first.
void fe_save_nvram(int moment) {
    save_pending_nvram(moment == FE_SAVE_AT_EXIT ? FE_SAVE_AT_EXIT : FE_SAVE_CHECK);
    const game_descriptor& d = g_fe.desc;
    if (!d.nvram_save || !g_fe.rom_loaded || g_fe.nvram_saving_off) return;
    char path[FE_PATH_MAX];
    fe_nvram_path(path, sizeof path);
    if (!path[0]) return;
    if (!g_fe.nvram_saves.failing && fe_is_file(path) && !(d.nvram_changed && d.nvram_changed())) return;
    bool no_memory = false;
    nvram_image = 0;
    const size_t n = take_nvram(&no_memory);
    char reason[FE_SAVE_REASON_MAX] = "";
    if (no_memory)
        std::snprintf(reason, sizeof reason, "%s", std::strerror(ENOMEM));
    else if (n == 0)
        return;
    else if (!fe_save_file(path, nvram_buffer, n, reason, sizeof reason))
        nvram_image = n;
    fe_note_save(&g_fe.nvram_saves, FE_NVRAM_SAVE_TEXTS, path, reason, moment);
}

bool fe_report_unsaved_nvram() {
    bool lost = fe_report_unsaved_at_exit(&g_fe.nvram_saves, FE_NVRAM_SAVE_TEXTS.exit_line);
    for (int32_t i = 0; i < g_fe.pending_nvram_count; i++)
        lost |= fe_report_unsaved_at_exit(&g_fe.pending_nvram[i].saves, FE_NVRAM_SAVE_TEXTS.exit_line);
    return lost;
}

// ---- ROM paths and statuses ----

void fe_find_rom_file(const char* name, char* path, size_t size) {
    if (path[0] && (fe_is_file(path) || fe_is_dir(path))) return;
    if (!name) name = "";
    char found[FE_PATH_MAX] = "";
    char folder[FE_PATH_MAX];
    bool hit = g_fe.base_path[0] && try_candidate(g_fe.base_path, name, found, sizeof found);
    if (!hit) hit = try_candidate(g_fe.data_dir, name, found, sizeof found);
    if (!hit && fe_path_join(folder, sizeof folder, g_fe.data_dir, "roms"))
        hit = try_candidate(folder, name, found, sizeof found);
    char home[FE_PATH_MAX];
    if (!hit && fe_home_dir(home, sizeof home)) {
        if (fe_path_join(folder, sizeof folder, home, "Downloads"))
            hit = try_candidate(folder, name, found, sizeof found);
        if (!hit && fe_path_join(folder, sizeof folder, home, "roms"))
            hit = try_candidate(folder, name, found, sizeof found);
    }
    const char* appimage = std::getenv("APPIMAGE");
    if (!hit && appimage && appimage[0]) {
        fe_path_dirname(appimage, folder, sizeof folder);
        hit = try_candidate(folder, name, found, sizeof found);
    }
    if (!hit && name[0] && fe_is_file(name)) {
        copy_text(found, sizeof found, name);
        hit = true;
    }
    if (!hit) return;
    fe_real_path(found, path, size);
    fe_log("found %s at %s", name, path);
}

void fe_refresh_rom_status() {
    if (!g_fe.app) return;
    copy_text(g_fe.rom_paths[g_fe.version_index], FE_PATH_MAX, g_fe.current_rom_path);
    for (int v = 0; v < g_fe.app->descriptor_count && v < FE_MAX_VERSIONS; v++) refresh_status(v);
}

const char* fe_version_rom_path(const char* id) {
    if (!g_fe.app || !id) return "";
    for (int v = 0; v < g_fe.app->descriptor_count && v < FE_MAX_VERSIONS; v++) {
        const char* vid = g_fe.app->descriptors[v].id;
        if (!vid || std::strcmp(vid, id) != 0) continue;
        return v == g_fe.version_index ? g_fe.current_rom_path : g_fe.rom_paths[v];
    }
    return "";
}

// ---- Versions ----

void fe_switch_version(int index) {
    if (!g_fe.app || index < 0 || index >= g_fe.app->descriptor_count) return;
    // 1-3. The old version's settings; its movie; its NVRAM and its game.
    fe_save_settings();
    fe_end_movies();
    unload_set();
    g_fe.running = 0;
    // 4-7. The new descriptor, its profile and its per-version settings.
    const double old_rate = g_fe.desc.sample_rate;
    const uint32_t old_w = g_fe.desc.native_width, old_h = g_fe.desc.native_height;
    g_fe.version_index = index;
    g_fe.desc = g_fe.app->descriptors[index];
    fe_apply_game_profile(nullptr);
    fe_settings_load_version();
    // 8-9. Textures and audio only when the picture size or the rate changed.
    if (g_fe.desc.native_width != old_w || g_fe.desc.native_height != old_h) {
        if (g_fe.renderer && !fe_create_game_texture())
            fe_log("game texture cannot be made for %ux%u: %s", g_fe.desc.native_width, g_fe.desc.native_height,
                   SDL_GetError());
        fe_destroy_crt_textures();
        g_fe.table_dirty = 1;
    }
    if (g_fe.desc.sample_rate != old_rate) fe_open_audio();
    // 10-13. ROM path, rewind ring, inputs, audio, slots.
    copy_text(g_fe.current_rom_path, sizeof g_fe.current_rom_path, g_fe.rom_paths[index]);
    fe_reset_rewind();
    fe_release_and_hold_inputs();
    fe_flush_audio();
    fe_free_slot_thumbnails();
    std::memset(g_fe.slots, 0, sizeof g_fe.slots);
    fe_mark_slots_for_rescan();
    // 14. The new version's game, or why there is none.
    g_fe.status_text[0] = '\0';
    if (g_fe.desc.unavailable_message) {
        fe_set_status_text(g_fe.desc.unavailable_message);
    } else if (g_fe.current_rom_path[0]) {
        fe_load_rom(g_fe.current_rom_path);
    } else {
        char text[FE_STATUS_TEXT_MAX];
        std::snprintf(text, sizeof text, "No ROM set for %s. Open ROM Configuration and pick %s.",
                      text_or_empty(g_fe.desc.name), text_or_empty(g_fe.desc.rom_hint));
        fe_set_status_text(text);
    }
    // 15-16. A black picture of the new size; the window title.
    uint64_t pixels = static_cast<uint64_t>(g_fe.desc.native_width) * g_fe.desc.native_height;
    if (g_fe.xrgb_frame && pixels <= g_fe.frame_pixels_max) {
        std::memset(g_fe.xrgb_frame, 0, static_cast<size_t>(pixels) * 4);
        fe_upload_frame();
    }
    if (g_fe.window) {
        char caption[512];
        std::snprintf(caption, sizeof caption, "%s - %s", text_or_empty(g_fe.app->product_title),
                      text_or_empty(g_fe.desc.name));
        SDL_SetWindowTitle(g_fe.window, caption);
    }
    // 17.
    fe_save_settings();
    fe_log("version: %s (%s)", text_or_empty(g_fe.desc.name), text_or_empty(g_fe.desc.id));
    fe_show_toast("%s: %s", g_fe.app->item_noun ? g_fe.app->item_noun : "Version", text_or_empty(g_fe.desc.name));
}
