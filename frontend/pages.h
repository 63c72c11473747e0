// The menu pages: one function per screen, called by the menu framework
// every frame while its screen is on top (see frontend/ui/menu.h).
// pages_game.cpp holds the pages that lead into and out of a game (Main
// Menu, Paused, save slots, versions, ROM sets, About); pages_settings.cpp
// the settings pages, binding capture, gadgets and extras.
#pragma once

#include "frontend/ui/menu.h"

// The page functions by screen id (null for the framework's dialogs).
const menu_page_fn* fe_menu_pages();
// Releases the ROM browser's listing.
void fe_free_rom_listing();

// The pages, by screen.
void fe_page_main();
void fe_page_paused();
void fe_page_slots();  // Load State and Save State
void fe_page_select_version();
void fe_page_rom_configuration();
void fe_page_rom_selection();
void fe_page_about();
void fe_page_display();
void fe_page_audio();
void fe_page_controls();
void fe_page_hotkeys();
void fe_page_player_controllers();
void fe_page_gameplay();
void fe_page_gadgets();
void fe_page_gadget_editor();
void fe_page_extras();
void fe_page_capture();

// The gadget the editor works on (index into the settings' gadgets).
extern int g_fe_edited_gadget;
