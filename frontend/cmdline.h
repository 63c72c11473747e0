// The frontend's command line and its usage text.
//
// Arguments are scanned from the second one. An option that takes a value
// uses the next argument and skips it; as the last argument it takes
// nothing and is ignored, like any option the frontend does not know. A
// bare argument (not beginning with "-") is the ROM path while none has
// been given; --rom always overrides it. --help or -h stops the scan.
#pragma once

#include <cstdio>

#include "frontend/state.h"

enum { FE_SCALE_MAX = 8 };  // --scale is bounded like the window_scale setting

// Fills `out` from the arguments (--version and its value are skipped: the
// version is chosen by fe_run). Returns true when --help or -h was seen.
// frame_limit and screenshot_path go to the state's fields given.
bool fe_parse_command_line(int argc, char** argv, fe_options* out, int32_t* frame_limit, char* screenshot_path,
                           size_t screenshot_size);
// The usage: argv[0] on a line of its own, then one line per option; with an
// app record the --version line lists every version's id.
void fe_print_usage(FILE* out, const char* argv0, const game_descriptor* desc, const app_info* app);
