/*
 * Runs the test game's callbacks over the global g_test_game. It counts probes, loads, unloads,
 * resets and frames, and records every input word so a test can check what the frontend asked.
 * Each frame yields a continuous 1 kHz sine and a picture from test_game_pixel. The state blob
 * holds the frame count and the input word, and NVRAM is a four-byte counter that rises every 60
 * frames. The app builders write into file-level storage and return pointers into it, so a later
 * call for the same slot replaces what an earlier one returned. setup_test_state and
 * teardown_test_state bracket each test, as do open_software_canvas and close_software_canvas for
 * SDL drawing.
 */
#include "tests/frontend/support/test_game.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/compress.h"
#include "frontend/files.h"
#include "frontend/main_loop.h"
#include "frontend/ui/menu.h"
#include "frontend/video.h"

namespace fe_test {

test_game_log g_test_game;

namespace {

// The blob is 12 bytes with no padding: a tag, the frame count and the input word.
struct blob {
    char magic[4];
    uint32_t frames;
    uint32_t word;
};

const input_def kInputs[] = {
    {"up", "Up", 1, TEST_INPUT_UP, 82, -1, 11, 0},
    {"fire", "Fire", 1, TEST_INPUT_FIRE, 29, -1, 0, 0},
    {"coin", "Coin", 0, TEST_INPUT_COIN, 34, -1, 4, 3},
    {"start", "Start", 0, TEST_INPUT_START, 30, -1, 6, 0},
    {"p2_fire", "P2 Fire", 2, TEST_INPUT_P2_FIRE, 27, -1, 0, 0},
};

bool probe(const char* path, char* err, size_t errlen) {
    g_test_game.probes++;
    size_t n = 0;
    uint8_t* data = fe_read_file(path, 1 << 20, &n);
    bool ok = data && n >= 7 && std::memcmp(data, "TESTROM", 7) == 0;
    std::free(data);
    if (!ok) std::snprintf(err, errlen, "not a test ROM");
    return ok;
}
// load_rom probes again, so one successful call adds one to probes and one to loads. A failing
// call adds only a probe.
bool load(const char* path, char* err, size_t errlen) {
    if (!probe(path, err, errlen)) return false;
    g_test_game.loads++;
    return true;
}
void unload() { g_test_game.unloads++; }
// Reset zeroes the frame count but keeps input_word and the audio phase.
void reset() {
    g_test_game.resets++;
    g_test_game.frames = 0;
}
void dips(const uint16_t*) {}
void inputs(uint32_t word) {
    g_test_game.input_word = word;
    g_test_game.words.push_back(word);
}
int32_t run(int16_t* samples, int32_t* count, char* err, size_t errlen) {
    g_test_game.frames++;
    // Frames are counted before on_frame and before the failure check. With fail_at_frame 5, the
    // fifth call fails with frames at 5, and every later call fails too.
    if (g_test_game.on_frame) g_test_game.on_frame(g_test_game.frames);
    if (g_test_game.fail_at_frame && g_test_game.frames >= g_test_game.fail_at_frame) {
        std::snprintf(err, errlen, "test failure at frame %d", g_test_game.frames);
        *count = 0;
        return 1;
    }
    // 16000 / 60 samples per frame: 266 or 267, continuing the phase.
    static uint64_t sample_index = 0;
    // Sample counts come from cumulative boundaries: frame 1 gets 266 − 0 = 266, frame 2 gets 533
    // − 266 = 267, frame 3 gets 800 − 533 = 267. That makes exactly 800 per three frames, with no
    // drift.
    int64_t before = (int64_t)(g_test_game.frames - 1) * 16000 / 60;
    int64_t after = (int64_t)g_test_game.frames * 16000 / 60;
    int n = (int)(after - before);
    // sample_index is static and never reset, so the tone's phase carries on across resets, state
    // loads and tests.
    for (int i = 0; i < n; i++, sample_index++) {
        // 1000 Hz at 16000 Hz gives 16 samples per cycle, with peaks of ±8000; lround is applied
        // before narrowing to 16 bits.
        double v = TEST_GAME_TONE_AMPLITUDE * std::sin(2.0 * M_PI * TEST_GAME_TONE_HZ * (double)sample_index / 16000.0);
        int16_t s = (int16_t)std::lround(v);
        samples[2 * i] = s;
        samples[2 * i + 1] = s;
    }
    *count = n;
    // The counter rises on frames that are multiples of 60 (60, 120, …) unless nvram_still is set.
    if (g_test_game.frames % 60 == 0 && !g_test_game.nvram_still) {
        g_test_game.nvram_value++;
        g_test_game.nvram_dirty = true;
    }
    return 0;
}
void picture_xrgb(uint32_t* pixels) {
    for (int y = 0; y < TEST_GAME_HEIGHT; y++)
        for (int x = 0; x < TEST_GAME_WIDTH; x++)
            pixels[y * TEST_GAME_WIDTH + x] = test_game_pixel(x, y, g_test_game.frames, g_test_game.input_word);
}
void picture_rgb555(uint16_t* pixels) {
    for (int y = 0; y < TEST_GAME_HEIGHT; y++)
        for (int x = 0; x < TEST_GAME_WIDTH; x++) {
            uint32_t p = test_game_pixel(x, y, g_test_game.frames, g_test_game.input_word);
            // Each channel keeps its top five bits: white 0xFFFFFF becomes 0x7FFF, and red
            // 0xFF0000 becomes 31 << 10 = 0x7C00.
            pixels[y * TEST_GAME_WIDTH + x] =
                (uint16_t)((((p >> 19) & 31) << 10) | (((p >> 11) & 31) << 5) | ((p >> 3) & 31));
        }
}
void* save(size_t* size) {
    blob* b = (blob*)std::malloc(sizeof(blob));
    std::memcpy(b->magic, "TGST", 4);
    b->frames = (uint32_t)g_test_game.frames;
    b->word = g_test_game.input_word;
    *size = sizeof(blob);
    return b;
}
bool check(const void* data, size_t size, char* err, size_t errlen) {
    if (size != sizeof(blob) || std::memcmp(data, "TGST", 4) != 0) {
        std::snprintf(err, errlen, "not a test game state");
        return false;
    }
    return true;
}
// Frames and the word are restored directly; words gets no entry because set_inputs is not called.
bool load_state(const void* data, size_t size, char* err, size_t errlen) {
    if (!check(data, size, err, errlen)) return false;
    const blob* b = (const blob*)data;
    g_test_game.frames = (int)b->frames;
    g_test_game.input_word = b->word;
    return true;
}
uint32_t fingerprint() { return 0x1234ABCDu; }
size_t nv_save(uint8_t* buffer, size_t max) {
    // A buffer under four bytes gets nothing and dirty stays set. Otherwise the counter is copied
    // in host byte order and dirty is cleared.
    if (max < 4) return 0;
    std::memcpy(buffer, &g_test_game.nvram_value, 4);
    g_test_game.nvram_dirty = false;
    return 4;
}
// Four bytes are the whole value; eight are taken in part (the first four).
bool nv_load(const uint8_t* data, size_t size, char* note, size_t note_size) {
    // Any size other than 4 or 8 is refused without touching the value or the note.
    if (size != 4 && size != 8) return false;
    std::memcpy(&g_test_game.nvram_value, data, 4);
    // The note is empty for a four-byte blob.
    std::snprintf(note, note_size, "%s", size == 8 ? "its last 4 bytes were left out" : "");
    return true;
}
// Reports whether the counter has risen since the last nv_save.
bool nv_changed() { return g_test_game.nvram_dirty; }
bool gadget_frames(char* text, size_t size) {
    std::snprintf(text, size, "frame %d", g_test_game.frames);
    return true;
}
// Returns false, so this gadget offers no text.
bool gadget_hidden(char*, size_t) { return false; }

const info_gadget_def kGadgets[] = {{"frames", "Frames", gadget_frames}, {"hidden", "Hidden", gadget_hidden}};

// The minimal variant returns after the required callbacks and an rgb555 picture, leaving unload,
// state, fingerprint and NVRAM callbacks null. Every other variant is full.
game_descriptor make_descriptor(int variant) {
    game_descriptor d{};
    d.id = "test";
    d.name = "Test Game";
    d.subtitle = "for the shell's tests";
    d.full_title = "Test Game";
    d.rom_hint = "test.zip";
    d.native_width = TEST_GAME_WIDTH;
    d.native_height = TEST_GAME_HEIGHT;
    d.aspect = 4.0 / 3.0;
    d.rotation = 3;
    d.frame_rate = 60.0;
    d.sample_rate = 16000.0;
    d.max_audio_frames = 512;
    d.dip_word_count = 0;
    d.players = 2;
    d.inputs = kInputs;
    d.input_count = (int32_t)(sizeof kInputs / sizeof kInputs[0]);
    d.info_gadgets = kGadgets;
    d.info_gadget_count = 2;
    d.probe_rom = probe;
    d.load_rom = load;
    d.reset = reset;
    d.apply_dips = dips;
    d.set_inputs = inputs;
    d.run_frame = run;
    if (variant == TEST_GAME_MINIMAL) {
        d.get_frame_rgb555 = picture_rgb555;
        return d;
    }
    d.unload = unload;
    d.get_frame_xrgb = picture_xrgb;
    d.save_state = save;
    d.check_state = check;
    d.load_state = load_state;
    d.rom_fingerprint = fingerprint;
    d.runtime_version = "test 1";
    d.nvram_save = nv_save;
    d.nvram_load = nv_load;
    d.nvram_changed = nv_changed;
    return d;
}

// Slot 0 holds the full variant and slot 1 the minimal one, so both apps can exist at once.
game_descriptor g_descriptors[2];
app_info g_apps[2];
game_descriptor g_two[2];
app_info g_two_app;

// Writes little-endian: 0x1234ABCD becomes the bytes CD AB 34 12.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + (size_t)i] = (uint8_t)(x >> (8 * i));
}

}  // namespace

// Calling again for a variant rebuilds that variant's slot in place.
const app_info* test_game_app(int variant) {
    int v = variant == TEST_GAME_MINIMAL ? 1 : 0;
    g_descriptors[v] = make_descriptor(variant);
    app_info& a = g_apps[v];
    a = app_info{};
    a.app_id = "shelltest";
    a.product_title = "Shell Test: Game/Part";
    a.descriptors = &g_descriptors[v];
    a.descriptor_count = 1;
    return &a;
}

const app_info* test_game_app_two_versions() {
    g_two[0] = make_descriptor(TEST_GAME_FULL);
    g_two[1] = make_descriptor(TEST_GAME_FULL);
    g_two[1].id = "test2";
    g_two[1].name = "Test Game 2";
    // This copy rebuilds the full variant's slot as a side effect, then swaps in this app's own
    // two descriptors.
    g_two_app = *test_game_app(TEST_GAME_FULL);
    g_two_app.descriptors = g_two;
    g_two_app.descriptor_count = 2;
    return &g_two_app;
}

uint32_t test_game_pixel(int x, int y, int frames, uint32_t word) {
    // Red climbs to the right and moves with the frame count, green climbs
    // downward, blue carries the input word; the top-left 8 x 8 corner is
    // white so that rotation shows.
    if (x < 8 && y < 8) return 0x00FFFFFFu;
    // For example, x 10, y 20, frames 3 and word 0x02 give r = 22, g = 20, b = 16, so the pixel is
    // 0x161410.
    uint32_t r = (uint32_t)(x + frames * 4) & 0xFF;
    uint32_t g = (uint32_t)y & 0xFF;
    uint32_t b = (word * 8) & 0xFF;
    return r << 16 | g << 8 | b;
}

std::vector<uint8_t> test_game_state_file(int frames, uint32_t word) {
    const int tw = TEST_GAME_WIDTH / 2, th = TEST_GAME_HEIGHT / 2;
    // With 320 × 240, tw is 160 and th is 120, so T = 2 × 160 × 120 = 38400 and N = 12.
    const size_t T = 2u * tw * th, N = sizeof(blob);
    // The container is 104 + 38400 + 12 = 38516 bytes, zero-filled, so unwritten gaps and string
    // tails read as zero.
    std::vector<uint8_t> f(104 + T + N, 0);
    std::memcpy(f.data(), "FESTATE1", 8);
    // The id "test", the version "test 1" and the value at 76 match what the full descriptor
    // reports.
    put32(f, 8, 2);
    std::memcpy(f.data() + 12, "test", 4);
    std::memcpy(f.data() + 44, "test 1", 6);
    put32(f, 76, 0x1234ABCDu);
    // tw and th fit in one byte each (160 and 120); the high bytes at 93 and 95 stay zero.
    f[92] = (uint8_t)tw;
    f[94] = (uint8_t)th;
    // The T zero bytes run from offset 96, followed by the blob's length and the blob itself.
    put32(f, 96 + T, (uint32_t)N);
    blob b;
    std::memcpy(b.magic, "TGST", 4);
    b.frames = (uint32_t)frames;
    b.word = word;
    std::memcpy(f.data() + 100 + T, &b, N);
    // The CRC covers every byte before it, 100 + T + N = 38512 bytes, so changing any earlier byte
    // breaks it.
    put32(f, 100 + T + N, orb_crc32(0, f.data(), 100 + T + N));
    return f;
}

void setup_test_state(int variant) {
    g_test_game = test_game_log{};
    fe_state_clear();
    const app_info* app = test_game_app(variant);
    g_fe.app = app;
    g_fe.desc = app->descriptors[0];
    for (int f = 0; f < FE_FEATURE_COUNT; f++) g_fe.feature_on[f] = fe_feature_supported(&g_fe.desc, f);
    fe_reset_settings();
    fe_default_input_bindings(&g_fe.desc, g_fe.input_bindings);
    fe_hotkey_defaults(g_fe.hotkeys);
    g_fe.quick_slot = 1;
    // 320 × 240 = 76800 pixels per frame buffer; the audio buffer holds (512 × 2 + 16) = 1040
    // samples.
    g_fe.frame_pixels_max = TEST_GAME_WIDTH * TEST_GAME_HEIGHT;
    g_fe.audio_frames_max = g_fe.desc.max_audio_frames;
    g_fe.xrgb_frame = (uint32_t*)std::calloc(g_fe.frame_pixels_max, 4);
    g_fe.rgb555_frame = (uint16_t*)std::calloc(g_fe.frame_pixels_max, 2);
    g_fe.corrected_frame = (uint32_t*)std::calloc(g_fe.frame_pixels_max, 4);
    g_fe.audio_buffer = (int16_t*)std::calloc(g_fe.audio_frames_max * 2 + 16, 2);
    g_fe.table_dirty = 1;
    fe_ui_reset();
    fe_install_ui_hooks();
}

// Frees only the four buffers; movies, rewind data and thumbnails are not released here.
void teardown_test_state() {
    std::free(g_fe.xrgb_frame);
    std::free(g_fe.rgb555_frame);
    std::free(g_fe.corrected_frame);
    std::free(g_fe.audio_buffer);
    g_fe.xrgb_frame = g_fe.corrected_frame = nullptr;
    g_fe.rgb555_frame = nullptr;
    g_fe.audio_buffer = nullptr;
    fe_state_clear();
}

// The renderer goes straight into g_fe. On any failure, close_software_canvas undoes whatever was
// made and null is returned.
SDL_Surface* open_software_canvas(int w, int h, uint32_t format) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format);
    if (!surface) return nullptr;
    g_fe.renderer = SDL_CreateSoftwareRenderer(surface);
    // fe_create_game_texture is called only after g_fe.renderer has been set.
    if (!g_fe.renderer || !fe_create_game_texture()) {
        close_software_canvas(surface);
        return nullptr;
    }
    return surface;
}

void close_software_canvas(SDL_Surface*& surface) {
    // The textures go before the renderer that made them, and the surface it draws into goes last.
    fe_destroy_crt_textures();
    if (g_fe.game_texture) SDL_DestroyTexture(g_fe.game_texture);
    if (g_fe.renderer) SDL_DestroyRenderer(g_fe.renderer);
    if (surface) SDL_FreeSurface(surface);
    g_fe.game_texture = nullptr;
    g_fe.renderer = nullptr;
    // The caller's pointer is nulled through the reference, so it cannot be freed twice.
    surface = nullptr;
}

}  // namespace fe_test
