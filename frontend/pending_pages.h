// Stand-ins for the parts of the frontend that are not built yet: ROM
// loading and game control, save-state slots and containers, input movies,
// the rewind ring, screenshots, and the menu pages. The names are the ones
// those parts use; each stand-in does the least that lets the shell run
// (see pending_pages.cpp). Replace this file and its source when the real
// parts arrive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/ui/menu.h"

struct slot_info;

// ---- ROM loading and game control ----
bool fe_load_rom(const char* path);
void fe_start_game();
void fe_stop_game(bool autosave);
void fe_accept_rom_file(const char* path);
void fe_save_nvram();
void fe_find_rom_file(const char* name, char* path, size_t size);
void fe_refresh_rom_status();
void fe_switch_version(int index);
// Why the current version has no game (empty after a successful load).
const char* fe_status_text();
void fe_set_status_text(const char* text);
// The ROM file waiting for the CONFIRM_SWITCH_ROM confirmation.
const char* fe_pending_rom_path();

// ---- Save states ----
// The payload inside a "FESTATE1" container, or null with the reason.
const uint8_t* fe_parse_state_container(const uint8_t* data, size_t size, slot_info* slot, size_t* payload_size,
                                        char* reason, size_t reason_size);
void fe_scan_slots();
void fe_save_slot(int slot);
bool fe_load_slot(int slot);
bool fe_slot_path(int slot, char* out, size_t size);
void fe_mark_slots_for_rescan();
void fe_free_slot_thumbnails();

// ---- Movies, rewind and screenshots ----
void fe_reset_rewind();
bool fe_rewind_exists();
void fe_rewind_capture();
void fe_rewind_step();
void fe_set_rewinding(bool rewinding);
bool fe_rewinding();
void fe_free_rewind();
// The next word of a movie being played; false when none is played.
bool fe_movie_next_input(uint32_t* word);
// Appends the word to a movie being recorded.
void fe_movie_record_input(uint32_t word);
// Closes a recording and ends a playback (with their toasts).
void fe_end_movies();
const char* fe_movie_status();
bool fe_play_latest_movie();
void fe_take_screenshot();

// ---- Menu pages ----
// The page functions by screen id.
const menu_page_fn* fe_menu_pages();
void fe_free_rom_listing();
