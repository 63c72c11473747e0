// The frontend's entries: the app record is checked and the start version
// chosen before anything else (no SDL, no message), then fe_main runs.
// fe_main (start-up, main loop and shutdown) lives in its own file.
#include "frontend/state.h"

#include <cstring>

int fe_run(const app_info* app, int argc, char** argv) {
    std::memset(&g_fe, 0, sizeof g_fe);
    if (!fe_check_app(app)) return 1;
    g_fe.app = app;
    g_fe.version_index = fe_start_version(app, argc, argv);
    g_fe.desc = app->descriptors[g_fe.version_index];
    return fe_main(argc, argv);
}

int fe_run_single(const game_descriptor* desc, int argc, char** argv) {
    std::memset(&g_fe, 0, sizeof g_fe);
    g_fe.desc = *desc;
    return fe_main(argc, argv);
}
