/*
 * Runs the replay game's callbacks over the global g_replay. Each frame folds the last input word
 * into the machine, draws a picture and samples from the machine's acc, and logs a digest of both.
 * The rewind callbacks treat g_replay.baseline as a stack: capture pushes onto it, and restore
 * pops from it. replay_app builds its descriptors and app record in file-level storage, so each
 * call replaces what the last one returned. setup_replay_state allocates the frontend's frame and
 * audio buffers, and teardown_replay_state frees them, so the two must be called in pairs.
 */
#include "tests/frontend/support/replay_game.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/compress.h"
#include "frontend/datadir.h"
#include "frontend/files.h"
#include "frontend/main_loop.h"
#include "frontend/ui/menu.h"

namespace fe_test {

replay_log g_replay;

namespace {

// The save-state layout is a four-byte tag followed by the machine; check accepts a blob by its
// size and tag alone.
struct state_blob {
    char magic[4];
    replay_machine m;
};

// The rewind snapshot. depth lets restore tell whether it was handed the blob of the newest
// capture.
struct rewind_blob {
    uint32_t depth;  // the baseline's length when it was taken
    replay_machine m;
};

const input_def kInputs[] = {
    {"a", "A", 1, REPLAY_INPUT_A, -1, -1, 0, 0},
    {"b", "B", 1, REPLAY_INPUT_B, -1, -1, 1, 0},
    {"up", "Up", 1, REPLAY_INPUT_UP, -1, -1, 11, 0},
};

// A 32-bit integer mixer made of xor-shifts and multiplies. It is pure, so equal machines always
// give equal pictures and samples.
uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Each pixel hashes acc with its linear index (x 1, y 0 gives index 1) and keeps the low 24 bits.
// The picture therefore depends on acc alone, not on frames.
uint32_t pixel(int x, int y) { return mix(g_replay.m.acc ^ static_cast<uint32_t>(y * REPLAY_WIDTH + x)) & 0xFFFFFF; }

bool probe(const char* path, char* err, size_t errlen) {
    size_t n = 0;
    uint8_t* data = fe_read_file(path, 1 << 20, &n);
    // A file counts as a test ROM only when it reads back and its first seven bytes are the tag.
    bool ok = data && n >= 7 && std::memcmp(data, "TESTROM", 7) == 0;
    std::free(data);
    if (!ok) std::snprintf(err, errlen, "not a test ROM");
    return ok;
}
// A fixed seed, so every reset starts the same machine: acc 12345 and frames 0.
void reset() { g_replay.m = replay_machine{12345, 0}; }
void dips(const uint16_t*) {}
// The word is only stored; it takes effect in the next run_frame.
void inputs(uint32_t word) { g_replay.last_word = word; }
int32_t run(int16_t* samples, int32_t* count, char*, size_t) {
    replay_machine& m = g_replay.m;
    // acc takes a linear congruential step plus the input word times a constant, then is mixed. A
    // different word in any one frame therefore changes acc in every later frame.
    m.acc = mix(m.acc * 1664525u + 1013904223u + g_replay.last_word * 0x9E3779B9u);
    m.frames++;
    // Every third frame gets 267 samples and the others get 266: frames 1 and 2 give 266, frame 3
    // gives 267. Both counts fit within max_audio_frames of 512.
    int n = 266 + static_cast<int>(m.frames % 3 == 0);
    uint32_t digest = 0;
    for (int i = 0; i < n; i++) {
        // Samples keep 14 bits (0 to 16383), with the same value in both channels.
        int16_t s = static_cast<int16_t>(mix(m.acc + static_cast<uint32_t>(i)) & 0x3FFF);
        samples[2 * i] = samples[2 * i + 1] = s;
    }
    // The digest covers n × 4 bytes, that is two 16-bit channels per sample frame.
    digest = orb_crc32(0, samples, static_cast<size_t>(n) * 4);
    *count = n;
    g_replay.sample_digests.push_back(digest);
    // The picture digest is taken after acc has advanced, so it is the picture this frame leaves.
    g_replay.picture_digests.push_back(replay_picture_digest());
    return 0;
}
void picture(uint32_t* px) {
    for (int y = 0; y < REPLAY_HEIGHT; y++)
        for (int x = 0; x < REPLAY_WIDTH; x++) px[y * REPLAY_WIDTH + x] = pixel(x, y);
}
// The blob comes from malloc, so whoever releases it must use free.
void* save(size_t* size) {
    state_blob* b = static_cast<state_blob*>(std::malloc(sizeof(state_blob)));
    std::memcpy(b->magic, "RPLY", 4);
    b->m = g_replay.m;
    *size = sizeof *b;
    return b;
}
bool check(const void* data, size_t size, char* err, size_t errlen) {
    if (size != sizeof(state_blob) || std::memcmp(data, "RPLY", 4) != 0) {
        std::snprintf(err, errlen, "not a replay game state");
        return false;
    }
    return true;
}
bool load(const void* data, size_t size, char* err, size_t errlen) {
    // A forced failure pushes the current machine onto the baseline and clears the flag, so only
    // the next load fails. The machine itself is left as it was.
    if (g_replay.fail_load) {
        g_replay.fail_load = false;
        g_replay.baseline.push_back(g_replay.m);  // the failed load disturbed the baseline
        std::snprintf(err, errlen, "the board refused the state");
        return false;
    }
    if (!check(data, size, err, errlen)) return false;
    // Only the machine is replaced; last_word, the baseline and the logs stay as they were.
    g_replay.m = static_cast<const state_blob*>(data)->m;
    return true;
}
// A constant fingerprint, so every ROM the probe accepts reads as the same one.
uint32_t fingerprint() { return 0xC0FFEE01u; }
void* capture(size_t* size) {
    g_replay.captures++;
    // The capture is counted and the machine pushed before fail_capture is looked at, so a failed
    // capture still moves the baseline forward.
    g_replay.baseline.push_back(g_replay.m);
    if (g_replay.fail_capture) {
        g_replay.fail_capture = false;
        return nullptr;
    }
    rewind_blob* b = static_cast<rewind_blob*>(std::malloc(sizeof(rewind_blob)));
    // depth is the baseline length after this push; for example, it is 3 on the third capture
    // since the last reset.
    b->depth = static_cast<uint32_t>(g_replay.baseline.size());
    b->m = g_replay.m;
    *size = sizeof *b;
    return b;
}
bool restore(const void* data, size_t size, int32_t apply_undo) {
    g_replay.restores++;
    // A wrong size, an apply_undo other than 1, or an empty baseline is refused without popping.
    // The call counts as a restore but not as mixed.
    if (size != sizeof(rewind_blob) || apply_undo != 1 || g_replay.baseline.empty()) return false;
    const rewind_blob* b = static_cast<const rewind_blob*>(data);
    // A forced failure comes after the checks above and before the baseline is touched.
    if (g_replay.fail_restore) {
        g_replay.fail_restore = false;
        return false;
    }
    // A blob that is not the newest still restores, but it is counted as mixed. For example,
    // handing over the blob of capture 2 while the baseline holds 3 entries adds one mix.
    if (b->depth != g_replay.baseline.size() || std::memcmp(&b->m, &g_replay.baseline.back(), sizeof b->m) != 0)
        g_replay.mixed++;
    // The machine is taken from the baseline's top, not from the blob, and that top is then
    // popped.
    g_replay.m = g_replay.baseline.back();
    g_replay.baseline.pop_back();
    return true;
}
// The chain is emptied, so the next capture gets depth 1.
void rewind_reset() {
    g_replay.rewind_resets++;
    g_replay.baseline.clear();
}

// Only REPLAY_DELTAS sets the rewind callbacks; any other variant leaves them null. Neither
// variant sets unload, DIP words or NVRAM callbacks.
game_descriptor make(int variant) {
    game_descriptor d{};
    d.id = "replay";
    d.name = "Replay Game";
    d.subtitle = "deterministic";
    d.full_title = "Replay Game";
    d.rom_hint = "replay.zip";
    d.native_width = REPLAY_WIDTH;
    d.native_height = REPLAY_HEIGHT;
    d.aspect = 4.0 / 3.0;
    d.rotation = 0;
    d.frame_rate = 60.0;
    d.sample_rate = REPLAY_RATE;
    d.max_audio_frames = 512;
    d.players = 1;
    d.inputs = kInputs;
    d.input_count = static_cast<int32_t>(sizeof kInputs / sizeof kInputs[0]);
    d.probe_rom = probe;
    d.load_rom = probe;
    d.reset = reset;
    d.apply_dips = dips;
    d.set_inputs = inputs;
    d.run_frame = run;
    d.get_frame_xrgb = picture;
    d.save_state = save;
    d.check_state = check;
    d.load_state = load;
    d.rom_fingerprint = fingerprint;
    d.runtime_version = "replay 1";
    if (variant == REPLAY_DELTAS) {
        d.rewind_capture = capture;
        d.rewind_restore = restore;
        d.rewind_reset = rewind_reset;
    }
    return d;
}

// File-level storage. Each replay_app call overwrites it, so an app pointer from an earlier call
// sees the new descriptors.
game_descriptor g_desc[2];
app_info g_app;

}  // namespace

// Draws the current picture into a 64 × 48 stack buffer (12288 bytes) and hashes it. It reads only
// g_replay.m.
uint32_t replay_picture_digest() {
    uint32_t px[REPLAY_WIDTH * REPLAY_HEIGHT];
    picture(px);
    return orb_crc32(0, px, sizeof px);
}

const app_info* replay_app(int variant, int versions) {
    g_desc[0] = make(variant);
    g_desc[1] = make(variant);
    g_desc[1].id = "replay2";
    g_desc[1].name = "Replay Game 2";
    g_app = app_info{};
    g_app.app_id = "replaytest";
    g_app.product_title = "Replay Test";
    g_app.descriptors = g_desc;
    // versions picks how many of the two descriptors the app exposes, so it must be 1 or 2; with
    // 1, only "replay" shows.
    g_app.descriptor_count = versions;
    return &g_app;
}

void setup_replay_state(int variant, const std::string& data_dir, int versions) {
    // The log and the machine are reset before the frontend state, so every counter and the
    // baseline start empty.
    g_replay = replay_log{};
    reset();
    fe_state_clear();
    const app_info* app = replay_app(variant, versions);
    g_fe.app = app;
    g_fe.desc = app->descriptors[0];
    std::snprintf(g_fe.data_dir, sizeof g_fe.data_dir, "%s", data_dir.c_str());
    fe_prepare_data_dir();
    for (int f = 0; f < FE_FEATURE_COUNT; f++) g_fe.feature_on[f] = fe_feature_supported(&g_fe.desc, f);
    fe_reset_settings();
    fe_default_input_bindings(&g_fe.desc, g_fe.input_bindings);
    fe_hotkey_defaults(g_fe.hotkeys);
    g_fe.quick_slot = 1;
    g_fe.frame_pixels_max = REPLAY_WIDTH * REPLAY_HEIGHT;
    g_fe.audio_frames_max = g_fe.desc.max_audio_frames;
    // The frame buffers hold 64 × 48 = 3072 pixels each.
    g_fe.xrgb_frame = static_cast<uint32_t*>(std::calloc(g_fe.frame_pixels_max, 4));
    g_fe.rgb555_frame = static_cast<uint16_t*>(std::calloc(g_fe.frame_pixels_max, 2));
    g_fe.corrected_frame = static_cast<uint32_t*>(std::calloc(g_fe.frame_pixels_max, 4));
    // The audio buffer holds max_audio_frames stereo pairs plus 16 spare samples: (512 × 2 + 16) ×
    // 2 = 2080 bytes.
    g_fe.audio_buffer = static_cast<int16_t*>(std::calloc(g_fe.audio_frames_max * 2 + 16, 2));
    g_fe.table_dirty = 1;
    fe_ui_reset();
    fe_install_ui_hooks();
}

void teardown_replay_state() {
    // Movies, rewind data and slot thumbnails are released while g_fe still refers to them, before
    // fe_state_clear resets it.
    fe_end_movies();
    fe_free_rewind();
    fe_free_slot_thumbnails();
    std::free(g_fe.xrgb_frame);
    std::free(g_fe.rgb555_frame);
    std::free(g_fe.corrected_frame);
    std::free(g_fe.audio_buffer);
    // The pointers are nulled, so a second teardown frees nothing twice.
    g_fe.xrgb_frame = g_fe.corrected_frame = nullptr;
    g_fe.rgb555_frame = nullptr;
    g_fe.audio_buffer = nullptr;
    fe_state_clear();
}

}  // namespace fe_test
