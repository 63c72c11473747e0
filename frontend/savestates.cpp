// Save states and slots (see savestates.h).
//
// The container's checks live in state_file.cpp, free of SDL; here the
// slot records, their thumbnail textures and the game's own check are added.
#include "frontend/savestates.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/compress.h"
#include "frontend/audio.h"
#include "frontend/files.h"
#include "frontend/input.h"
#include "frontend/log.h"
#include "frontend/movies.h"
#include "frontend/rewind.h"
#include "frontend/state.h"
#include "frontend/state_file.h"
#include "frontend/ui/menu.h"
#include "frontend/video.h"

namespace {

// A null text becomes empty; longer texts are cut to size - 1 characters.
void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

// 0 when the descriptor has no fingerprint function; the value goes into both the slot folder name
// and the container header.
uint32_t fingerprint() { return g_fe.desc.rom_fingerprint ? g_fe.desc.rom_fingerprint() : 0; }

// Fields in the container are little-endian; the put helpers keep only the low bytes of their
// value, so put16 drops bits above 16.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A fixed text field: at most size - 1 characters, zero-filled.
void put_text(uint8_t* p, size_t size, const char* text) {
    // No terminator is written: the zero fill comes from the calloc'd container, so a 32-byte
    // field keeps at least one zero byte after a cut text.
    if (!text) return;
    size_t n = std::strlen(text);
    if (n > size - 1) n = size - 1;
    std::memcpy(p, text, n);
}

// Clearing the pointer lets this run again, or on a slot that never had a thumbnail.
void destroy_thumbnail(slot_info* s) {
    if (s->thumbnail) SDL_DestroyTexture(s->thumbnail);
    s->thumbnail = nullptr;
}

// The old texture goes first, so a failed creation or allocation leaves the slot with no thumbnail
// rather than a stale one.
void make_thumbnail(slot_info* s, const uint8_t* thumb, int w, int h) {
    destroy_thumbnail(s);
    SDL_Texture* t = SDL_CreateTexture(g_fe.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t) return;
    // The file's pixels are little-endian; SDL's RGB565 is in host order.
    uint16_t* px = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(w) * h * 2));
    if (!px) {
        SDL_DestroyTexture(t);
        return;
    }
    for (size_t i = 0; i < static_cast<size_t>(w) * h; i++) px[i] = get16(thumb + 2 * i);
    // The pitch is 2 * w bytes: w pixels of two bytes each, with no row padding.
    SDL_UpdateTexture(t, nullptr, px, 2 * w);
    std::free(px);
    s->thumbnail = t;
}

// A state file read whole, or null. When something is there but is not
// read (a file larger than any state, which is not read at all, one that
// cannot be read, or no regular file: a FIFO is never waited on), `why`
// (when given) holds the reason; it stays empty for a missing file.
uint8_t* read_state_file(const char* path, size_t* size, char* why, size_t why_size) {
    int result = FE_READ_OK, error = 0;
    mode_t type = 0;
    uint8_t* data = fe_read_file(path, FE_STATE_FILE_MAX, size, &result, &error, &type);
    // Success, or a caller that wants no reason, needs nothing more.
    if (data || !why) return data;
    if (result == FE_READ_TOO_LARGE) {
        std::snprintf(why, why_size, "file is too large to be a save state (%zu bytes)", *size);
    } else if (!fe_read_found_nothing(result, error)) {
        char text[160];
        fe_read_failure_text(result, error, type, text, sizeof text);
        std::snprintf(why, why_size, "cannot read file: %s", text);
    }
    return data;
}

// The slot's file read whole, or null (see read_state_file).
uint8_t* read_slot(int slot, size_t* size, char* path, size_t path_size, char* why, size_t why_size) {
    // A slot out of range or a path too long also returns null with `why` empty, so it looks like
    // an empty slot.
    if (!fe_slot_path(slot, path, path_size)) return nullptr;
    return read_state_file(path, size, why, why_size);
}

void show_load_failure(int slot, const char* reason) {
    char number[16] = "";
    if (slot != 0) std::snprintf(number, sizeof number, "%d", slot);
    fe_show_message("Cannot load state", "%s %s could not be loaded:\n%s\n\nThe running game was not changed.",
                    slot == 0 ? "The autosave" : "Slot", number, reason);
}

}  // namespace

// ---- The container ----

uint8_t* fe_build_state_container(size_t* size) {
    // Layout: a header, a half-size RGB565 thumbnail, the game state's length and bytes, then a
    // CRC-32 in the last four bytes.
    const game_descriptor& d = g_fe.desc;
    if (!d.save_state) return nullptr;
    size_t n = 0;
    void* blob = d.save_state(&n);
    if (!blob) return nullptr;
    // The thumbnail halves each side: a 320x240 picture gives 160x120, so T is 38400 bytes.
    const uint32_t w = d.native_width / 2, h = d.native_height / 2;
    const uint64_t T = 2ull * w * h;
    // The size is checked before anything is allocated; the game's blob is freed on every early
    // return.
    if (FE_STATE_MIN_V2 + T + n > FE_STATE_FILE_MAX) {
        fe_log("game state of %zu bytes is larger than a save-state file may be; nothing is written", n);
        std::free(blob);
        return nullptr;
    }
    // Every length must fit its field, and the thumbnail must be one the
    // reader takes (1 to 1024 a side): a file no load could ever accept is
    // not written at all.
    if (n > 0xFFFFFFFFull || w < 1 || h < 1 || w > FE_THUMB_MAX_SIDE || h > FE_THUMB_MAX_SIDE || !g_fe.xrgb_frame) {
        std::free(blob);
        return nullptr;
    }
    const uint64_t total = FE_STATE_MIN_V2 + T + n;
    uint8_t* c = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(total), 1));
    if (!c) {
        std::free(blob);
        return nullptr;
    }
    // Header: magic at 0, format 2 at 8, id at 12 and runtime version at 44 (32 bytes each),
    // fingerprint at 76, save time at 80, frame counter at 88, thumbnail width and height at 92
    // and 94.
    std::memcpy(c, "FESTATE1", 8);
    put32(c + 8, 2);
    put_text(c + 12, 32, d.id);
    put_text(c + 44, 32, d.runtime_version);
    put32(c + 76, fingerprint());
    // The time goes through int64_t so that a negative time_t keeps its two's-complement bits in
    // the 64-bit field.
    put64(c + 80, static_cast<uint64_t>(static_cast<int64_t>(std::time(nullptr))));
    put32(c + 88, static_cast<uint32_t>(g_fe.frame_counter));
    put16(c + 92, w);
    put16(c + 94, h);
    uint8_t* t = c + FE_STATE_HEADER_V2;
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            // The top-left pixel of each 2x2 block is taken, without averaging.
            uint32_t p = g_fe.xrgb_frame[static_cast<size_t>(2 * y) * d.native_width + 2 * x];
            uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // Each channel keeps its top bits: 0x00FF8040 gives r 31, g 32, b 8, so 31<<11 | 32<<5
            // | 8 = 0xFC08.
            put16(t + 2 * (static_cast<size_t>(y) * w + x), (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        }
    }
    put32(c + FE_STATE_HEADER_V2 + T, static_cast<uint32_t>(n));
    std::memcpy(c + FE_STATE_HEADER_V2 + T + 4, blob, n);
    std::free(blob);
    const size_t body = static_cast<size_t>(total - 4);
    // The CRC covers every byte before it, header and thumbnail included, so any changed byte
    // fails the check.
    put32(c + body, orb_crc32(0, c, body));
    *size = static_cast<size_t>(total);
    return c;
}

const uint8_t* fe_parse_state_container(const uint8_t* data, size_t size, slot_info* slot, size_t* payload_size,
                                        char* reason, size_t reason_size) {
    // The container checks (magic, sizes, CRC, id and fingerprint) are fe_read_state_container's;
    // the game's own check comes last.
    state_header h;
    size_t n = 0;
    const uint8_t* payload =
        fe_read_state_container(data, size, &g_fe.desc, g_fe.app, &h, &n, reason, reason_size);
    // Header fields are copied even when the payload is rejected, so an unusable slot can still
    // show when it was saved.
    if (slot && h.filled) {
        slot->saved_at = h.saved_at;
        slot->frames = h.frames;
        slot->thumb_width = static_cast<int32_t>(h.thumb_width);
        slot->thumb_height = static_cast<int32_t>(h.thumb_height);
    }
    if (!payload) return nullptr;
    if (slot && g_fe.renderer)
        make_thumbnail(slot, h.thumbnail, static_cast<int>(h.thumb_width), static_cast<int>(h.thumb_height));
    // On any failure *payload_size is left as it was; callers free `data` only after they are done
    // with the payload.
    if (g_fe.desc.check_state && !g_fe.desc.check_state(payload, n, reason, reason_size)) return nullptr;
    *payload_size = n;
    return payload;
}

// ---- Slots ----

bool fe_slot_path(int slot, char* out, size_t size) {
    // Files go under states_dir in "<id>-<8 hex digits of fingerprint>": slot 7 is "slot07.fest",
    // slot 0 "autosave.fest". The folder is created even when the path is only wanted for reading.
    if (slot < 0 || slot >= FE_SLOT_COUNT) return false;
    char name[160], folder[FE_PATH_MAX];
    std::snprintf(name, sizeof name, "%s-%08X", g_fe.desc.id ? g_fe.desc.id : "", fingerprint());
    if (!fe_path_join(folder, sizeof folder, g_fe.states_dir, name)) return false;
    fe_make_dirs(folder);
    char file[32];
    if (slot == 0)
        copy_text(file, sizeof file, "autosave.fest");
    else
        std::snprintf(file, sizeof file, "slot%02d.fest", slot);
    return fe_path_join(out, size, folder, file);
}

// The flag only asks for a scan; whoever checks it calls fe_scan_slots.
void fe_mark_slots_for_rescan() { g_fe.slots_dirty = 1; }

void fe_scan_slots() {
    // Every slot is reset first, so a slot whose file vanished shows empty and keeps no stale
    // error.
    for (int i = 0; i < FE_SLOT_COUNT; i++) {
        slot_info& s = g_fe.slots[i];
        s.exists = 0;
        s.usable = 0;
        s.error[0] = '\0';
        char path[FE_PATH_MAX];
        size_t size = 0;
        uint8_t* data = read_slot(i, &size, path, sizeof path, s.error, sizeof s.error);
        if (!data) {
            destroy_thumbnail(&s);
            // exists is set only when the read failed for a reason other than a missing file.
            s.exists = s.error[0] != '\0';  // something is there, and unusable
            if (s.exists) fe_log("state %s not usable: %s", path, s.error);
            continue;
        }
        s.exists = 1;
        size_t n = 0;
        s.usable = fe_parse_state_container(data, size, &s, &n, s.error, sizeof s.error) != nullptr;
        // The thumbnail is already copied into a texture, so the file data can go.
        std::free(data);
    }
    g_fe.slots_dirty = 0;
}

bool fe_save_slot(int slot, save_record* failure) {
    // The record is cleared first and filled only when the save fails.
    if (failure) *failure = save_record{};
    char path[FE_PATH_MAX] = "", reason[FE_SAVE_REASON_MAX] = "";
    const bool named = fe_slot_path(slot, path, sizeof path);
    size_t size = 0;
    uint8_t* c = fe_build_state_container(&size);
    const bool built = c != nullptr;
    bool ok = false;
    // Only a failed build shows the message; the other failures are told by the toast further
    // down.
    if (!built) {
        copy_text(reason, sizeof reason, "could not serialize the game state");
        fe_show_failed_save("Save failed: %s", reason);
    } else if (!named) {
        copy_text(reason, sizeof reason, "the path is too long");
    } else {
        size_t old_size = 0;
        char not_read[FE_SLOT_ERROR_MAX] = "";
        // A readable old file is copied to "<path>.bak" first; a failed backup is only logged and
        // the save goes on, and a missing file skips it without a word.
        if (uint8_t* old = read_state_file(path, &old_size, not_read, sizeof not_read)) {
            char bak[FE_PATH_MAX];
            int k = std::snprintf(bak, sizeof bak, "%s.bak", path);
            if (k < 0 || static_cast<size_t>(k) >= sizeof bak || !fe_write_file_atomic(bak, old, old_size))
                fe_log("state backup failed: %s", bak);
            std::free(old);
        } else if (not_read[0]) {
            fe_log("state backup skipped: %s: %s", path, not_read);
        }
        ok = fe_save_file(path, c, size, reason, sizeof reason);
        // Set whether or not the write worked, so the next scan shows what is really on disk.
        g_fe.slots_dirty = 1;
    }
    std::free(c);
    if (ok) {
        // Slot 0 is the autosave, which gets no toast, only a log line.
        if (slot != 0)
            fe_show_toast("Saved to slot %d", slot);
        else
            fe_log("autosaved to %s", path);
        return true;
    }
    if (built) {
        char why[FE_SAVE_REASON_MAX + 4];
        std::snprintf(why, sizeof why, " (%s)", reason);
        fe_show_toast_path(FE_TOAST_FAILED_SAVE, "Save failed: cannot write ", path, why);
    }
    if (failure) {
        failure->failing = 1;
        copy_text(failure->reason, sizeof failure->reason, reason);
        copy_text(failure->path, sizeof failure->path, path);
    }
    return false;
}

// Failure keeps the running game as it was; success replaces it and resets everything tied to the
// old moment.
bool fe_load_slot(int slot) {
    char path[FE_PATH_MAX];
    size_t size = 0;
    char reason[200] = "";
    uint8_t* data = read_slot(slot, &size, path, sizeof path, reason, sizeof reason);
    // An empty reason with no data means an empty slot (or no usable path), which gets a toast and
    // not an error message.
    if (!data && reason[0]) {
        show_load_failure(slot, reason);
        return false;
    }
    if (!data) {
        if (slot == 0)
            fe_show_toast("No autosave yet");
        else
            fe_show_toast("Slot %d is empty", slot);
        return false;
    }
    size_t n = 0;
    const uint8_t* payload = fe_parse_state_container(data, size, nullptr, &n, reason, sizeof reason);
    bool ok = payload && g_fe.desc.load_state && g_fe.desc.load_state(payload, n, reason, sizeof reason);
    // Without load_state the reason is replaced so the message names why.
    if (payload && !g_fe.desc.load_state) copy_text(reason, sizeof reason, "the game cannot load states");
    std::free(data);
    const bool deltas = g_fe.desc.rewind_capture != nullptr;
    if (!ok) {
        // The game is as it was, but a failed load may have moved the
        // baseline that rewind deltas are taken against: forget them.
        if (payload && deltas) fe_reset_rewind();
        show_load_failure(slot, reason);
        return false;
    }
    // A movie no longer replays what was played once the game jumps.
    fe_end_movies();
    // A loaded state runs the game even when it was stopped.
    g_fe.running = 1;
    if (g_fe.app) {
        // last_played is kept per version only when there is an app record.
        g_fe.last_played[g_fe.version_index] = static_cast<int64_t>(std::time(nullptr));
        fe_save_settings();
    }
    // Held inputs, queued audio, rewind history and the shown picture all belong to the moment
    // before the load; the pacing accumulator restarts from zero.
    fe_release_and_hold_inputs();
    fe_flush_audio();
    if (deltas) fe_reset_rewind();
    fe_refresh_picture();
    g_fe.pacing_acc = 0;
    if (slot == 0)
        fe_show_toast("Continued from autosave");
    else
        fe_show_toast("Loaded slot %d", slot);
    return true;
}

namespace {

// Always false, so callers can return it directly.
bool state_file_rejected(const char* file, const char* reason, char* why, size_t why_size) {
    if (why && why_size) std::snprintf(why, why_size, "--state %s rejected: %s", file, reason);
    fe_log("--state %s rejected: %s", file, reason);
    return false;
}

}  // namespace

// Unlike fe_load_slot, this does not end movies, release inputs, flush audio or touch settings,
// and it resets rewind whether or not the game captures deltas.
bool fe_load_state_file(const char* file, char* why, size_t why_size) {
    size_t size = 0;
    char reason[200] = "";
    uint8_t* data = read_state_file(file, &size, reason, sizeof reason);
    // A missing file gives no reason from the reader, so a generic one is used.
    if (!data) return state_file_rejected(file, reason[0] ? reason : "cannot read file", why, why_size);
    size_t n = 0;
    const uint8_t* payload = fe_parse_state_container(data, size, nullptr, &n, reason, sizeof reason);
    bool ok = payload && g_fe.desc.load_state && g_fe.desc.load_state(payload, n, reason, sizeof reason);
    if (payload && !g_fe.desc.load_state) copy_text(reason, sizeof reason, "the game cannot load states");
    std::free(data);
    if (!ok) return state_file_rejected(file, reason, why, why_size);
    g_fe.running = 1;
    fe_reset_rewind();
    fe_refresh_picture();
    return true;
}

// Only the textures go; the other slot fields stay until the next scan.
void fe_free_slot_thumbnails() {
    for (slot_info& s : g_fe.slots) destroy_thumbnail(&s);
}
