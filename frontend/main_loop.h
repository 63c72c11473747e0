// The main loop's parts, callable one at a time so that pacing can be
// driven with an installed clock (frontend/clock.h).
#pragma once

#include <cstddef>
#include <cstdint>

// Fills the menu framework's hooks with the frontend's operations.
void fe_install_ui_hooks();
// One main-loop iteration: events, emulated frames or a rewind step, the
// rate gadgets, render and present, the sleep and the --frames check.
void fe_loop_iteration();
// True when this iteration runs in display sync: pacing 1, the renderer
// really presents with vsync and the window's display runs at 59 to 61 Hz.
bool fe_display_sync();
// The rule behind it, for a display refresh rate in Hz (0: unknown).
bool fe_display_sync_applies(int pacing, int renderer_vsync, int refresh_hz);
// Notes an iteration's length while presentation is trusted to wait for the
// display; after 120 unslept iterations in a row shorter than 2 ms (no
// display refreshes that fast) the renderer is taken as not waiting, and
// the loop paces by the clock and sleeps from then on.
void fe_check_vsync_waits(double elapsed_ms);
// Emulates the frames the loop owes after `elapsed_ms` (display sync: one;
// else by the accumulator, at most 4, never past the --frames limit).
// Returns how many ran.
int fe_run_due_frames(double elapsed_ms);
// How long the loop sleeps after presenting, in milliseconds (0: not at all).
uint32_t fe_loop_sleep_ms();
// True when the --frames limit is reached: the started game has run that
// many frames, or, while no game runs, that many pictures were presented.
bool fe_frame_limit_reached();
// After the loop: true when --frames N was given and the game did not run
// its N frames (no ROM set, the set refused, the game not started, stopped
// or quit early), or the run met a failure on the way (a refused --state
// file, a frame that stopped the game). `why` then holds one line saying so.
bool fe_frames_failed(char* why, size_t size);
// The saves at exit, after the loop: settings.ini and the NVRAM (the
// loaded set's and any kept from sets unloaded before). True when
// something is left unsaved, those and the autosave of a request to quit;
// each such file is named in one log line (the log reaches standard
// error), and the run then ends with status 1.
bool fe_save_at_exit();
