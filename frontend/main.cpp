// The frontend's body: start-up, the main loop and shutdown.
//
// Start-up reads the command line, starts SDL, settles the data folder and
// the log, picks the version, reads the profile and the settings, opens the
// window, renderer, textures, controllers and audio, loads the ROM set and
// starts the game or opens the Main Menu. The loop then runs once per
// presented picture: events and hotkeys, emulated frames (one per picture
// in display sync, else as many as a real-time accumulator owes, at most
// four), render and present, and a sleep unless presentation itself waits
// for the display. Pacing goes by what the renderer really does: a renderer
// that does not wait for vsync (the software one) never gets display sync
// and never skips the sleep. Shutdown releases everything in a fixed order.
// A run with --frames N that did not run the game's N frames (or met a
// refused --state file or a frame that stopped the game) ends with status
// 1 after a log line saying why, so a script can tell a failed check from
// a passed one. The loop's parts live in main_loop.cpp.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/audio.h"
#include "frontend/clock.h"
#include "frontend/cmdline.h"
#include "frontend/datadir.h"
#include "frontend/events.h"
#include "frontend/files.h"
#include "frontend/input.h"
#include "frontend/log.h"
#include "frontend/main_loop.h"
#include "frontend/movies.h"
#include "frontend/pages.h"
#include "frontend/png.h"
#include "frontend/rewind.h"
#include "frontend/rom_loading.h"
#include "frontend/savestates.h"
#include "frontend/state.h"
#include "frontend/ui/font.h"
#include "frontend/ui/menu.h"
#include "frontend/video.h"

namespace {

void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

const char* title() {
    if (g_fe.app) return g_fe.app->product_title ? g_fe.app->product_title : "";
    return g_fe.desc.name ? g_fe.desc.name : "";
}

// --screenshot at exit: the game's picture as delivered, unturned.
void write_exit_screenshot() {
    const uint32_t w = g_fe.desc.native_width, h = g_fe.desc.native_height;
    if (!g_fe.xrgb_frame || w == 0 || h == 0) return;
    size_t n = static_cast<size_t>(w) * h;
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(n * 3));
    if (!rgb) return;
    for (size_t i = 0; i < n; i++) {
        uint32_t p = g_fe.xrgb_frame[i];
        rgb[3 * i] = static_cast<uint8_t>(p >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(p >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(p);
    }
    if (!fe_write_png(g_fe.screenshot_path, rgb, static_cast<int>(w), static_cast<int>(h)))
        fe_log("could not write screenshot %s", g_fe.screenshot_path);
    std::free(rgb);
}

// Window, renderer, font, game texture and buffers. Returns false after
// logging and SDL_Quit.
bool open_video() {
    const int scale = fe_fit_window_scale_to_display(g_fe.settings.window_scale);
    g_fe.settings.window_scale = scale;
    int w, h;
    fe_window_size(scale, &w, &h);
    if (g_fe.options.window_w >= 320 && g_fe.options.window_h >= 240) {
        w = g_fe.options.window_w;
        h = g_fe.options.window_h;
    }

    char caption[512];
    if (g_fe.app)
        std::snprintf(caption, sizeof caption, "%s - %s", title(), g_fe.desc.name ? g_fe.desc.name : "");
    else
        copy_text(caption, sizeof caption, g_fe.desc.name);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (g_fe.settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    g_fe.window = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!g_fe.window) {
        fe_log("SDL_CreateWindow failed: %s", SDL_GetError());
        SDL_Quit();
        return false;
    }
    SDL_SetWindowMinimumSize(g_fe.window, 320, 240);

    Uint32 rflags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE;
    if (g_fe.settings.vsync) rflags |= SDL_RENDERER_PRESENTVSYNC;
    g_fe.renderer = SDL_CreateRenderer(g_fe.window, -1, rflags);
    if (!g_fe.renderer) g_fe.renderer = SDL_CreateRenderer(g_fe.window, -1, SDL_RENDERER_SOFTWARE);
    if (!g_fe.renderer) {
        fe_log("SDL_CreateRenderer failed: %s", SDL_GetError());
        SDL_Quit();
        return false;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(g_fe.renderer, &info) == 0) fe_log("renderer: %s", info.name ? info.name : "");
    fe_note_renderer_vsync();

    if (!fe_init_font_atlas(g_fe.renderer)) fe_log("font atlas failed to initialise");

    uint32_t pixels = 0, audio_frames = 0;
    for (int i = 0; i < fe_version_count(); i++) {
        const game_descriptor* d = fe_version_descriptor(i);
        uint64_t p = static_cast<uint64_t>(d->native_width) * d->native_height;
        if (p > pixels && p < 0x80000000u) pixels = static_cast<uint32_t>(p);
        if (d->max_audio_frames > audio_frames) audio_frames = d->max_audio_frames;
    }
    g_fe.frame_pixels_max = pixels;
    g_fe.audio_frames_max = audio_frames;
    g_fe.xrgb_frame = static_cast<uint32_t*>(std::calloc(pixels ? pixels : 1, 4));
    g_fe.rgb555_frame = static_cast<uint16_t*>(std::calloc(pixels ? pixels : 1, 2));
    g_fe.corrected_frame = static_cast<uint32_t*>(std::calloc(pixels ? pixels : 1, 4));
    g_fe.audio_buffer = static_cast<int16_t*>(std::calloc(static_cast<size_t>(audio_frames) * 2 + 16, 2));
    if (!fe_create_game_texture() || !g_fe.xrgb_frame || !g_fe.rgb555_frame || !g_fe.corrected_frame ||
        !g_fe.audio_buffer) {
        fe_log("out of memory");
        SDL_Quit();
        return false;
    }
    return true;
}

// Returns the run's exit status: 1 when a --frames run failed or something
// is left unsaved at exit (settings.ini, NVRAM, the autosave of a quit; the
// reason is logged, so it reaches standard error), else 0. A save left
// undone on purpose (a settings.ini that was not read, NVRAM saving off)
// is no failure.
int shutdown() {
    if (g_fe.screenshot_path[0]) write_exit_screenshot();
    fe_log("exit: %llu frames, %d audio underruns, %d drops", static_cast<unsigned long long>(g_fe.frame_counter),
           g_fe.audio.underruns, g_fe.audio.drops);
    char why[FE_STATUS_TEXT_MAX * 2];
    bool failed = fe_frames_failed(why, sizeof why);
    if (failed) fe_log("%s", why);
    failed |= fe_save_at_exit();
    fe_free_pending_nvram();
    fe_end_movies();
    fe_free_rewind();
    fe_free_slot_thumbnails();
    fe_close_audio();
    fe_close_controllers();
    if (g_fe.desc.unload) g_fe.desc.unload();
    fe_free_font_atlas();
    fe_destroy_crt_textures();
    if (g_fe.game_texture) SDL_DestroyTexture(g_fe.game_texture);
    if (g_fe.renderer) SDL_DestroyRenderer(g_fe.renderer);
    if (g_fe.window) SDL_DestroyWindow(g_fe.window);
    g_fe.game_texture = nullptr;
    g_fe.renderer = nullptr;
    g_fe.window = nullptr;
    std::free(g_fe.xrgb_frame);
    std::free(g_fe.rgb555_frame);
    std::free(g_fe.corrected_frame);
    std::free(g_fe.audio_buffer);
    g_fe.xrgb_frame = g_fe.corrected_frame = nullptr;
    g_fe.rgb555_frame = nullptr;
    g_fe.audio_buffer = nullptr;
    fe_free_rom_listing();
    fe_ini_free(&g_fe.ini);
    fe_log_close();
    SDL_Quit();
    return failed ? 1 : 0;
}

}  // namespace

// ---- fe_main ----

int fe_main(int argc, char** argv) {
    // The command line; --help and a refused command line end here, before
    // SDL starts.
    const fe_cmdline_result parsed = fe_parse_command_line(argc, argv, &g_fe.options, &g_fe.frame_limit,
                                                           g_fe.screenshot_path, sizeof g_fe.screenshot_path, stderr);
    if (parsed == FE_CMDLINE_HELP) {
        fe_print_usage(stdout, argc > 0 ? argv[0] : "", &g_fe.desc, g_fe.app);
        return 0;
    }
    if (parsed == FE_CMDLINE_BAD) {
        std::fprintf(stderr, "%s\n", g_fe.options.error);
        return 2;
    }
    const fe_options& opt = g_fe.options;

    // SDL.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "0");
    SDL_SetHint(SDL_HINT_APP_NAME, title());
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    fe_ui_reset();
    fe_install_ui_hooks();

    // The executable's folder, the data folder, the log.
    char* base = SDL_GetBasePath();
    copy_text(g_fe.base_path, sizeof g_fe.base_path, base);
    SDL_free(base);
    fe_choose_data_dir(opt.portable != 0, g_fe.base_path, title(), g_fe.data_dir, sizeof g_fe.data_dir);
    fe_prepare_data_dir();
    fe_log_open(g_fe.log_path);

    // The version from settings.ini when none was named.
    if (g_fe.app && !fe_args_name_version(argc, argv)) {
        int v = fe_settings_version_from_file(g_fe.settings_path);
        if (v >= 0 && v < g_fe.app->descriptor_count) {
            g_fe.version_index = v;
            g_fe.desc = g_fe.app->descriptors[v];
        }
    }
    g_fe.target_version = g_fe.version_index;

    // Log, profile, settings, command-line overrides.
    fe_log("%s starting; data folder %s", title(), g_fe.data_dir);
    if (g_fe.app) fe_log("version: %s (%s)", g_fe.desc.name ? g_fe.desc.name : "", g_fe.desc.id ? g_fe.desc.id : "");
    fe_apply_game_profile(opt.profile_path[0] ? opt.profile_path : nullptr);
    fe_reset_settings();
    fe_default_input_bindings(&g_fe.desc, g_fe.input_bindings);
    fe_hotkey_defaults(g_fe.hotkeys);
    fe_read_settings();
    if (opt.rotate >= 0) g_fe.settings.rotation = opt.rotate & 3;
    if (g_fe.quick_slot < 1 || g_fe.quick_slot > FE_QUICK_SLOTS) g_fe.quick_slot = 1;
    if (opt.fullscreen >= 0) g_fe.settings.fullscreen = opt.fullscreen;
    if (opt.scale > 0) g_fe.settings.window_scale = opt.scale;

    // Clock, window, renderer, font, textures, buffers, controllers, audio.
    g_fe.perf_freq = fe_clock_freq();
    g_fe.table_dirty = 1;
    if (!open_video()) return 1;
    fe_open_controllers();
    fe_open_audio();

    // The ROM set. A path from the command line is this run's attempt; it
    // replaces the remembered one only when it loads (a typo must not cost
    // the player the path they had set).
    char remembered[FE_PATH_MAX];
    copy_text(remembered, sizeof remembered, g_fe.current_rom_path);
    if (opt.rom_path[0]) fe_real_path(opt.rom_path, g_fe.current_rom_path, sizeof g_fe.current_rom_path);
    for (int i = 0; g_fe.app && i < g_fe.app->descriptor_count; i++) {
        if (i == g_fe.version_index) continue;
        const char* hint = g_fe.app->descriptors[i].rom_hint;
        fe_find_rom_file(hint ? hint : "", g_fe.rom_paths[i], sizeof g_fe.rom_paths[i]);
    }
    fe_find_rom_file(g_fe.desc.rom_hint ? g_fe.desc.rom_hint : "", g_fe.current_rom_path,
                     sizeof g_fe.current_rom_path);
    if (g_fe.desc.unavailable_message) {
        fe_set_status_text(g_fe.desc.unavailable_message);
    } else if (g_fe.current_rom_path[0]) {
        fe_load_rom(g_fe.current_rom_path);
    } else {
        char text[512];
        const char* hint = g_fe.desc.rom_hint ? g_fe.desc.rom_hint : "";
        if (g_fe.app)
            std::snprintf(text, sizeof text, "No ROM set for %s. Open ROM Configuration and pick %s.",
                          g_fe.desc.name ? g_fe.desc.name : "", hint);
        else
            std::snprintf(text, sizeof text, "No ROM selected. Choose ROM Selection and pick %s.%s", hint, "");
        fe_set_status_text(text);
    }
    if (opt.rom_path[0] && !g_fe.rom_loaded)
        copy_text(g_fe.current_rom_path, sizeof g_fe.current_rom_path, remembered);
    if (g_fe.rom_loaded) fe_save_settings();

    // The first picture, --state, the game or the menu, the slots.
    fe_upload_frame();
    if (opt.state_path[0] && g_fe.rom_loaded)
        fe_load_state_file(opt.state_path, g_fe.run_failure, sizeof g_fe.run_failure);
    if (!g_fe.running) {
        if (opt.no_menu && g_fe.rom_loaded) fe_start_game();
        if (!g_fe.running) fe_open_menu(MENU_MAIN);
    }
    if (g_fe.rom_loaded) fe_scan_slots();
    g_fe.loop_time = g_fe.fps_time = fe_now();

    while (!g_fe.quit_requested) fe_loop_iteration();

    return shutdown();
}
