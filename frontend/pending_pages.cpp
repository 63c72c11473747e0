// Stand-ins for the menu pages (see pending_pages.h).
#include "frontend/pending_pages.h"

#include "frontend/rom_loading.h"
#include "frontend/state.h"

namespace {

// Draws the Main Menu; a choice here is acted on in the same call that draws its row.
void main_page() {
    fe_menu_begin("Main Menu", g_fe.desc.subtitle);
    // An empty status text becomes null, so the Start Game row gets a reason only when one has
    // been set.
    const char* why = fe_status_text()[0] ? fe_status_text() : nullptr;
    if (fe_menu_row("Start Game", nullptr, g_fe.rom_loaded, nullptr, why)) {
        fe_start_game();
        // fe_start_game returns without setting running when no ROM is loaded, so the menu stays
        // open then.
        if (g_fe.running) fe_close_menu();
    }
    if (fe_menu_row("Quit", nullptr, 1, nullptr, nullptr)) g_fe.quit_requested = 1;
    fe_menu_end();
}

void paused_page() {
    fe_menu_begin("Paused", nullptr);
    if (fe_menu_row("Resume", nullptr, 1, nullptr, nullptr)) fe_close_menu();
    if (fe_menu_row("Main Menu", nullptr, 1, nullptr, nullptr)) {
        fe_stop_game(g_fe.settings.autosave_menu != 0);
        fe_open_menu(MENU_MAIN);
    }
    if (fe_menu_row("Quit", nullptr, 1, nullptr, nullptr)) {
        fe_stop_game(g_fe.settings.autosave_exit != 0);
        g_fe.quit_requested = 1;
    }
    fe_menu_end();
    // Back closes only while Paused is still the top page.
    if (g_ui.nav.back && fe_menu_top() == MENU_PAUSED) fe_close_menu();
}

// Indexed by screen id; entries after the two given are null.
menu_page_fn pages[MENU_SCREEN_COUNT] = {main_page, paused_page};

}  // namespace

const menu_page_fn* fe_menu_pages() { return pages; }
void fe_free_rom_listing() {}
