// The process entry: the adapter's option and environment variable, then
// the frontend with the app record.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/adapter.h"
#include "app/app.h"

const char APP_HELP_TEXT[] =
    "Korvane Orbrenn Recomp 0.1.0\n"
    "  --interpreter     run the SH-3 program on the interpreter instead of the recompiled code";

// "1" or "yes" select the interpreter, while "", "0" or "00" do not; null means the variable is
// unset.
bool app_env_selects_interpreter(const char* value) { return value && value[0] != '\0' && value[0] != '0'; }

int app_take_options(int argc, char** argv) {
    bool option = false;
    // argv[0] is always kept; with argc 0 nothing is.
    int kept = argc > 0 ? 1 : 0;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--interpreter") == 0) {
            option = true;
            continue;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            std::printf("%s\n", APP_HELP_TEXT);
        argv[kept++] = argv[i];
    }
    // Only when an option was removed is there a free slot, which gets the terminating null.
    if (kept < argc) argv[kept] = nullptr;
    // The option wins over the environment; with neither, adapter_interpreter keeps its current
    // value.
    if (option)
        adapter_interpreter = 1;
    else if (const char* env = std::getenv("ORB_INTERPRETER"))
        adapter_interpreter = app_env_selects_interpreter(env) ? 1 : 0;
    return kept;
}

int app_main(int argc, char** argv) {
    argc = app_take_options(argc, argv);
    const int result = fe_run(app_record(), argc, argv);
    // Releases the board and the adapter's buffers once the frontend returns.
    adapter_shutdown();
    return result;
}
