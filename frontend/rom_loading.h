// ROM loading and game control: loading a version's ROM set through the
// descriptor (with its NVRAM file restored right after), starting and
// stopping the game, a ROM file picked in the browser or dropped on the
// window, the per-version ROM statuses, the search for a missing ROM set in
// the usual folders, the NVRAM file, and switching to another version.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/save_record.h"

enum fe_rom_status {
    ROM_STATUS_NONE = 0,  // not yet refreshed
    ROM_STATUS_READY = 1,
    ROM_STATUS_NOT_SET = 2,
    ROM_STATUS_UNUSABLE = 3,
    ROM_STATUS_UNAVAILABLE = 4,
};

enum {
    FE_STATUS_TEXT_MAX = 512,
    FE_ROM_STATUS_TEXT_MAX = 300,
};

// The largest NVRAM blob the frontend keeps. nvram_save is first handed
// FE_NVRAM_MAX bytes; a game that needs more gets a buffer of the size it
// asks for up to this bound (room for a whole 128 MiB flash chip with its
// spare areas); beyond it the file is not written and the user is told.
constexpr size_t FE_NVRAM_LIMIT = 144 * size_t{1048576};

// ---- Loading, starting, stopping ----
// Saves the NVRAM, unloads, and loads the current version's ROM set from
// `path` (null counts as empty); the NVRAM file is restored after, or kept
// aside when it cannot be. False with the reason in the status text.
bool fe_load_rom(const char* path);
// Powers the loaded game on and runs it; nothing without a loaded ROM set.
void fe_start_game();
// Stops the running game, autosaving into slot 0 when asked.
void fe_stop_game(bool autosave);
// A request to quit (the window closed, Exit confirmed): a running game is
// stopped, autosaved when autosave_exit is on, and the main loop ends.
void fe_request_quit();
// A picked or dropped ROM file for target_version: probed, then loaded at
// once (no game running), after a confirmation (a game running), or stored
// as another version's ROM path.
void fe_accept_rom_file(const char* path);

// ---- NVRAM ----
// The current version's NVRAM file path ("<id>-<fingerprint>.nv").
void fe_nvram_path(char* out, size_t size);
// Writes the NVRAM file when none exists yet, the game reports a change or
// the last save failed, unless saving is off because an unrestored file
// could not be moved aside; first, the NVRAM of sets unloaded since whose
// saves failed. How saves go is kept in g_fe.nvram_saves (and with each
// kept NVRAM), and told as `moment` asks (save_record.h).
void fe_save_nvram(int moment = FE_SAVE_CHECK);
// After the saves at exit: logs one line for every NVRAM file still
// unsaved, the loaded set's and those kept from sets unloaded; true when
// there is one.
bool fe_report_unsaved_nvram();

// ---- ROM paths and statuses ----
// Fills an empty or missing `path` with the first regular file `name`
// found in the usual folders (made canonical, logged).
void fe_find_rom_file(const char* name, char* path, size_t size);
// Recomputes every version's ROM status (with an app record).
void fe_refresh_rom_status();
// The ROM path configured for the version with this id ("" when none).
const char* fe_version_rom_path(const char* id);
// Why the current version has no game (empty after a successful load).
const char* fe_status_text();
void fe_set_status_text(const char* text);
// The ROM file waiting for the CONFIRM_SWITCH_ROM confirmation.
const char* fe_pending_rom_path();

// ---- Injected failures, for tests only (the program never sets them) ----
// Room for the NVRAM image cannot be had, as when memory runs out.
extern bool fe_test_nvram_no_memory;

// ---- Versions ----
// Makes another version current (the game is not started).
void fe_switch_version(int index);
