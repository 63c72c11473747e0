// The data folder (see datadir.h).
#include "frontend/datadir.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/files.h"
#include "frontend/state.h"

void fe_pref_folder_name(const char* title, char out[FE_PREF_NAME_MAX]) {
    size_t n = 0;
    out[0] = '\0';
    if (!title) return;
    for (const char* p = title; *p; p++) {
        // The check runs before each byte, so n is at most 124 when a byte is added. A ":" at 124
        // adds two bytes, reaching 126, and out[126] still fits in 128.
        if (n > 0 && n > 124) break;
        char c = *p;
        if (c == ':') {
            // "Game : Title" and "Game: Title" both become "Game - Title"; a space after the colon
            // is kept.
            if (n > 0 && out[n - 1] == ' ') n--;
            out[n++] = ' ';
            out[n++] = '-';
        } else if (std::strchr("<>\"/\\|?*", c)) {
            out[n++] = '_';
        } else {
            out[n++] = c;
        }
    }
    out[n] = '\0';
}

bool fe_portable_mode(bool asked, const char* base_path) {
    if (!base_path || !base_path[0]) return false;
    // Any APPIMAGE value, even an empty one, turns portable mode off, and this wins over
    // --portable.
    if (std::getenv("APPIMAGE")) return false;
    if (asked) return true;
    char marker[FE_PATH_MAX];
    // If the joined marker path does not fit, portable mode is off.
    return fe_path_join(marker, sizeof marker, base_path, "portable.txt") && fe_is_file(marker);
}

void fe_choose_data_dir(bool portable_asked, const char* base_path, const char* title, char* out, size_t size) {
    if (fe_portable_mode(portable_asked, base_path)) {
        std::snprintf(out, size, "%s", base_path);
        return;
    }
    char name[FE_PREF_NAME_MAX];
    fe_pref_folder_name(title, name);
    // SDL_GetPrefPath returns an SDL-allocated string, which must be released with SDL_free after
    // it is copied.
    char* pref = SDL_GetPrefPath("Quillmoor", name);
    if (pref) {
        std::snprintf(out, size, "%s", pref);
        SDL_free(pref);
    } else {
        // When base_path is also empty, out stays empty, and the check below replaces it with
        // "./".
        std::snprintf(out, size, "%s", base_path ? base_path : "");
    }
    // With neither folder known the paths would be joined onto the file
    // system's root ("/settings.ini"): use the working folder instead.
    if (!out[0]) std::snprintf(out, size, "./");
}

void fe_prepare_data_dir() {
    // The data folder is made first; settings.ini and frontend.log are only joined into paths
    // here, not created.
    fe_make_dirs(g_fe.data_dir);
    fe_path_join(g_fe.settings_path, sizeof g_fe.settings_path, g_fe.data_dir, "settings.ini");
    fe_path_join(g_fe.states_dir, sizeof g_fe.states_dir, g_fe.data_dir, "states");
    fe_path_join(g_fe.screenshots_dir, sizeof g_fe.screenshots_dir, g_fe.data_dir, "screenshots");
    fe_path_join(g_fe.nvram_dir, sizeof g_fe.nvram_dir, g_fe.data_dir, "nvram");
    fe_path_join(g_fe.movies_dir, sizeof g_fe.movies_dir, g_fe.data_dir, "movies");
    fe_path_join(g_fe.log_path, sizeof g_fe.log_path, g_fe.data_dir, "frontend.log");
    fe_make_dirs(g_fe.states_dir);
    fe_make_dirs(g_fe.screenshots_dir);
    fe_make_dirs(g_fe.movies_dir);
    // The nvram folder is only made when the version can save NVRAM.
    if (g_fe.desc.nvram_save) fe_make_dirs(g_fe.nvram_dir);
}
