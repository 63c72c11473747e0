// The main loop and the menu framework's hooks (see main_loop.h). Kept
// apart from fe_main so that a test can stand in for fe_main alone.
#include "frontend/main_loop.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "frontend/audio.h"
#include "frontend/clock.h"
#include "frontend/events.h"
#include "frontend/input.h"
#include "frontend/log.h"
#include "frontend/movies.h"
#include "frontend/rewind.h"
#include "frontend/rom_loading.h"
#include "frontend/savestates.h"
#include "frontend/state.h"
#include "frontend/ui/menu.h"
#include "frontend/video.h"

namespace {

// Frame period in milliseconds from the game's frame rate; a rate of zero or less counts as 60 Hz,
// so either case gives about 16.67 ms.
double period_ms() { return g_fe.desc.frame_rate > 0 ? 1000.0 / g_fe.desc.frame_rate : 1000.0 / 60.0; }

// ---- Hooks for the menu framework ----
void hook_release_inputs(bool hold) {
    if (hold)
        fe_release_and_hold_inputs();
    else
        fe_release_inputs();
}
void hook_pause_audio(bool pause) {
    // Pausing first flushes the queued audio; unpausing only lifts the pause.
    if (pause) fe_flush_audio();
    fe_pause_audio(pause);
}
void hook_reset_pacing() {
    // Zeroing the accumulator and restarting the loop clock makes the next iteration measure its
    // time from now, so time spent in a menu is not owed as frames.
    g_fe.pacing_acc = 0;
    g_fe.loop_time = fe_now();
}
void hook_stop_game(bool autosave) { fe_stop_game(autosave); }
bool hook_save_slot(int slot) { return fe_save_slot(slot); }
bool hook_save_settings() { return fe_save_settings(); }
// "All settings restored" takes effect at once.
void hook_restore_settings() {
    // Settings are restored first and then applied to the running window, renderer, rewind and
    // audio. The reopened audio is paused again while the menu is open, since the menu holds audio
    // paused.
    fe_restore_all_settings();
    fe_apply_rewind_setting();
    fe_apply_brightness();
    fe_apply_filter();
    fe_apply_vsync();
    fe_apply_fullscreen();
    fe_open_audio();
    if (g_fe.menu_open) fe_pause_audio(true);
    fe_save_settings();
}
void hook_restore_controls() {
    fe_restore_default_controls();
    fe_save_settings();
}

}  // namespace

void fe_install_ui_hooks() {
    menu_hooks& h = g_ui.hooks;
    // Every hook is cleared before filling, so a hook not set below stays empty; freq is read
    // once, at install time.
    h = menu_hooks{};
    h.now = fe_now;
    h.freq = fe_clock_freq();
    h.release_inputs = hook_release_inputs;
    h.pause_audio = hook_pause_audio;
    h.reset_pacing = hook_reset_pacing;
    h.mark_slots_for_rescan = fe_mark_slots_for_rescan;
    h.scan_slots = fe_scan_slots;
    h.load_slot = fe_load_slot;
    h.save_slot = hook_save_slot;
    h.slot_path = fe_slot_path;
    h.start_game = fe_start_game;
    h.stop_game = hook_stop_game;
    h.request_quit = fe_request_quit;
    h.load_rom = fe_load_rom;
    h.pending_rom_path = fe_pending_rom_path;
    h.status_text = fe_status_text;
    h.switch_version = fe_switch_version;
    h.play_latest_movie = fe_play_latest_movie;
    h.save_settings = hook_save_settings;
    h.restore_settings = hook_restore_settings;
    h.restore_controls = hook_restore_controls;
}

// ---- The main loop ----

bool fe_display_sync_applies(int pacing, int renderer_vsync, int refresh_hz) {
    // For example, pacing 1 with a vsync renderer at 60 Hz gives true; 144 Hz or 0 (unknown) gives
    // false, and the loop paces by the clock.
    return pacing == 1 && renderer_vsync && refresh_hz >= 59 && refresh_hz <= 61;
}

bool fe_display_sync() {
    if (g_fe.settings.pacing != 1 || !g_fe.renderer_vsync) return false;
    int index = g_fe.window ? SDL_GetWindowDisplayIndex(g_fe.window) : 0;
    // With no window, or a window the query cannot place (index -1), display 0 is asked; a failed
    // mode query means no display sync.
    if (index < 0) index = 0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return false;
    return fe_display_sync_applies(g_fe.settings.pacing, g_fe.renderer_vsync, mode.refresh_rate);
}

void fe_check_vsync_waits(double elapsed_ms) {
    // Only iterations that did not sleep, with the game running and no menu open, count; anything
    // else restarts the streak.
    if (!g_fe.renderer_vsync || g_fe.last_sleep_ms != 0 || !g_fe.running || g_fe.menu_open) {
        g_fe.fast_iterations = 0;
        return;
    }
    if (elapsed_ms >= 2.0) {
        g_fe.fast_iterations = 0;
        return;
    }
    // The streak must be unbroken. Once vsync trust is dropped, nothing in this loop restores it
    // for the rest of the run.
    if (++g_fe.fast_iterations >= 120) {
        g_fe.renderer_vsync = 0;
        g_fe.fast_iterations = 0;
        fe_log("renderer: presents do not wait for the display; pacing by the clock");
    }
}

int fe_run_due_frames(double elapsed_ms) {
    const double P = period_ms();
    int ran = 0;
    // In display sync the present itself waits for the display, so one frame per iteration keeps
    // time, unless the --frames limit is reached.
    if (fe_display_sync()) {
        if (!fe_frame_limit_reached()) {
            fe_step_frame();
            ran = 1;
        }
        return ran;
    }
    g_fe.pacing_acc += elapsed_ms;
    // The cap drops a long stall: after 500 ms at 60 Hz the accumulator holds 66.7 ms, so at most
    // four frames catch up.
    if (g_fe.pacing_acc > 4 * P) g_fe.pacing_acc = 4 * P;
    // Several frames may run in one iteration; --frames stops exactly at
    // its count all the same. The tolerance keeps rounding in the repeated
    // subtraction from losing a frame (4 periods owed must give 4 frames).
    const double due = P - 1e-6;
    // The loop checks running again, so a frame that stops the game ends the catch-up.
    while (g_fe.pacing_acc >= due && g_fe.running && ran < 4 && !fe_frame_limit_reached()) {
        fe_step_frame();
        // Subtracting P keeps the remainder: 20 ms owed at 16.67 ms runs one frame and carries
        // 3.33 ms.
        g_fe.pacing_acc -= P;
        ran++;
    }
    return ran;
}

uint32_t fe_loop_sleep_ms() {
    // A trusted vsync present already waits, so a running game outside a menu never sleeps here.
    if (g_fe.running && g_fe.renderer_vsync && !g_fe.menu_open) return 0;
    if (g_fe.menu_open || !g_fe.running) return 8;
    // The loop sleeps until the next frame is due, less 1 ms of margin: at 60 Hz with 5 ms
    // accumulated, d is 10.67 and the sleep is 10 ms. A result of 1 ms or less gives no sleep.
    double d = period_ms() - g_fe.pacing_acc - 1.0;
    int ms = static_cast<int>(d);
    return ms > 1 ? static_cast<uint32_t>(ms) : 0;
}

bool fe_frame_limit_reached() {
    if (g_fe.frame_limit <= 0) return false;
    if (g_fe.frame_counter >= static_cast<uint64_t>(g_fe.frame_limit)) return true;
    // Counting presented pictures while no game runs lets a run that stays in the menu end.
    return !g_fe.running && g_fe.presented_total >= static_cast<uint64_t>(g_fe.frame_limit);
}

bool fe_frames_failed(char* why, size_t size) {
    if (g_fe.frame_limit <= 0) return false;
    const unsigned long long ran = g_fe.frame_counter;
    const int limit = g_fe.frame_limit;
    // A pass needs both no recorded failure and the full count. The reasons below are tried in
    // order, so a recorded failure is reported over any other cause.
    if (!g_fe.run_failure[0] && ran >= static_cast<unsigned long long>(limit)) return false;
    char reason[FE_STATUS_TEXT_MAX + 64];
    if (g_fe.run_failure[0])
        std::snprintf(reason, sizeof reason, "%s", g_fe.run_failure);
    else if (!g_fe.rom_loaded)
        std::snprintf(reason, sizeof reason, "the ROM set was not loaded: %s", g_fe.status_text);
    else if (!g_fe.frame_limit_ended)
        std::snprintf(reason, sizeof reason, "the run was quit first");
    else if (ran == 0)
        std::snprintf(reason, sizeof reason, "the game was not started (--no-menu starts it)");
    else
        std::snprintf(reason, sizeof reason, "the game was stopped");
    // The limit appears twice: once as the flag's value and once as the count the game fell short
    // of.
    std::snprintf(why, size, "--frames %d failed, the game ran %llu of %d frames: %s", limit, ran, limit, reason);
    // One line, whatever the reasons hold.
    for (char* c = why; *c; c++)
        if (*c == '\n' || *c == '\r') *c = ' ';
    return true;
}

void fe_loop_iteration() {
    fe_poll_events();
    fe_poll_stick_and_combo();

    uint64_t now = fe_now();
    // Elapsed time is taken after event polling, so an iteration's time includes the time spent
    // handling events.
    double elapsed = fe_ms_between(g_fe.loop_time, now);
    g_fe.loop_time = now;
    fe_check_vsync_waits(elapsed);

    g_fe.frames_this_iteration = 0;
    if (g_fe.running && !g_fe.menu_open && !g_fe.paused) {
        bool rewinding = false;
        if (fe_rewind_exists()) {
            // The rewind hotkey is only read when rewind exists; otherwise rewinding is forced
            // off.
            rewinding = fe_binding_active(&g_fe.hotkeys[FE_HOTKEY_REWIND], 0, SDL_GetKeyboardState(nullptr));
            fe_set_rewinding(rewinding);
        } else {
            fe_set_rewinding(false);
        }
        if (rewinding) {
            fe_rewind_step();
            fe_flush_audio();
            // Zeroing the accumulator keeps the time spent rewinding from being owed as frames
            // once the key is released.
            g_fe.pacing_acc = 0;
        } else {
            g_fe.frames_this_iteration = fe_run_due_frames(elapsed);
            if (g_fe.running) fe_refresh_picture();
        }
    }

    double since_fps = fe_ms_between(g_fe.fps_time, now);
    if (since_fps >= 1000.0) {
        // Rates are averaged over one second or more: 61 frames in 1016 ms give 60.04 fps.
        g_fe.emulated_fps = g_fe.emulated_count * 1000.0 / since_fps;
        g_fe.presented_fps = g_fe.presented_count * 1000.0 / since_fps;
        g_fe.emulated_count = 0;
        g_fe.presented_count = 0;
        g_fe.fps_time = now;
    }

    fe_show_queued_toast();
    uint64_t render_start = fe_now();
    fe_render_frame();
    uint64_t render_end = fe_now();
    g_fe.present_ms_sum += fe_ms_between(render_start, render_end);
    // The first render has no earlier start to measure from (last_render_start is 0), so it adds
    // no loop time.
    if (g_fe.last_render_start != 0) g_fe.loop_ms_sum += fe_ms_between(g_fe.last_render_start, render_start);
    g_fe.last_render_start = render_start;
    if (++g_fe.render_count >= 120) {
        // The sums reset every 120 renders; the averages are logged only when FE_PROFILE is set in
        // the environment.
        if (std::getenv("FE_PROFILE"))
            fe_log("profile: loop %.2f ms, present %.2f ms, game frame %.2f ms, fps %.1f", g_fe.loop_ms_sum / 120,
                   g_fe.present_ms_sum / 120, g_fe.frame_time_ema, g_fe.emulated_fps);
        g_fe.loop_ms_sum = g_fe.present_ms_sum = 0;
        g_fe.render_count = 0;
    }

    // The stored value is what fe_check_vsync_waits reads on the next iteration, to count only
    // iterations that did not sleep.
    g_fe.last_sleep_ms = fe_loop_sleep_ms();
    if (g_fe.last_sleep_ms) fe_sleep_ms(g_fe.last_sleep_ms);

    // A quit asked for in this iteration stays a quit, though stopping the
    // game may have made the limit count pictures instead.
    if (!g_fe.quit_requested && fe_frame_limit_reached()) g_fe.quit_requested = g_fe.frame_limit_ended = 1;
}

bool fe_save_at_exit() {
    fe_save_settings(FE_SAVE_AT_EXIT);
    fe_save_nvram(FE_SAVE_AT_EXIT);
    // Each report is combined with |= instead of ||, so every report runs and logs even after one
    // has already found a loss.
    bool lost = fe_report_unsaved_at_exit(&g_fe.settings_saves, FE_SETTINGS_SAVE_TEXTS.exit_line);
    lost |= fe_report_unsaved_nvram();
    lost |= fe_report_unsaved_at_exit(&g_fe.quit_autosave, "autosave not saved at exit: %s (%s)");
    return lost;
}
