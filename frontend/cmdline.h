// The frontend's command line and its usage text.
//
// Arguments are scanned from the second one. An option that takes a value
// takes it as "--option=value" or from the next argument, which it then
// skips; as the last argument it takes nothing and is ignored. An option
// the frontend does not know is ignored and named on the notices stream. A
// bare argument (not beginning with "-") is the ROM path while none has
// been given; --rom always overrides it. --help or -h stops the scan. The
// one exception to "ignored": --frames without a readable count is an error.
#pragma once

#include <cstdio>

#include "frontend/state.h"

enum { FE_SCALE_MAX = 8 };  // --scale is bounded like the window_scale setting

// What the command line asks for.
enum fe_cmdline_result {
    FE_CMDLINE_RUN = 0,   // start
    FE_CMDLINE_HELP = 1,  // --help or -h: print the usage and end
    FE_CMDLINE_BAD = 2,   // refused: out->error says why, in one line; the run ends with status 2
};

// Whether argv[*i] is the value option `name`, as "name=value" or as "name"
// followed by its value. When it is: *value is the value (null when "name"
// is the last argument) and *i the index of the last argument it used.
bool fe_value_option(int argc, char** argv, int* i, const char* name, const char** value);
// Fills `out` from the arguments (--version and its value are skipped: the
// version is chosen by fe_run). frame_limit and screenshot_path go to the
// state's fields given. A --frames value must be a decimal whole number (0:
// no limit): one that is not, or is missing, refuses the command line, so
// an automated check never runs without its limit. Each unknown option is
// named in one line "ignoring unknown option ..." on `notices` (when not
// null).
fe_cmdline_result fe_parse_command_line(int argc, char** argv, fe_options* out, int32_t* frame_limit,
                                        char* screenshot_path, size_t screenshot_size, FILE* notices);
// The usage: argv[0] on a line of its own, then one line per option; with an
// app record the --version line lists every version's id.
void fe_print_usage(FILE* out, const char* argv0, const game_descriptor* desc, const app_info* app);
