// Stand-ins for the menu pages, which are not built yet: a Main Menu
// ("Start Game", "Quit") and a Paused page ("Resume", "Main Menu",
// "Quit"); every other screen draws nothing. Replace this file and its
// source when the real pages arrive.
#pragma once

#include "frontend/ui/menu.h"

// The page functions by screen id.
const menu_page_fn* fe_menu_pages();
// Releases the ROM browser's listing.
void fe_free_rom_listing();
