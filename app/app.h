// The program's description of the game for the frontend, and the process
// entry: one game descriptor per version (values, input table, info
// gadgets and the adapter's callbacks), the app record that gathers them,
// the adapter's own command-line option and environment variable, and the
// run of the frontend.
#pragma once

#include <cstddef>

#include "frontend/descriptor.h"

constexpr int APP_VERSION_COUNT = 3;
constexpr int APP_INPUT_COUNT = 23;
constexpr int APP_GADGET_COUNT = 2;

extern const char APP_PRODUCT_TITLE[];
extern const char APP_VERSION_TEXT[];
extern const char APP_HELP_TEXT[];
extern const char APP_ABOUT_TEXT[];

// The input tables of the three versions (keys "orb15_", "orb10_" and
// "orbbl_" followed by the input's name) and the shared info gadgets.
extern const input_def app_inputs[APP_VERSION_COUNT][APP_INPUT_COUNT];
extern const info_gadget_def app_info_gadgets[APP_GADGET_COUNT];

// The descriptors, in menu order (the version indexes of the ROM sets).
extern game_descriptor game_descriptors[APP_VERSION_COUNT];
// Sets every field of the version's descriptor.
void fill_game_descriptor(int version);
// The app record; fills the descriptors on the first call.
const app_info* app_record();

// Removes every "--interpreter" from the argument vector (keeping the
// others in order and the vector null-terminated) and prints the help
// lines for every "--help" or "-h"; then decides between translated code
// and the interpreter (the option, else ORB_INTERPRETER). Returns the new
// argument count.
int app_take_options(int argc, char** argv);
// True for an ORB_INTERPRETER value that selects the interpreter: not
// empty and not beginning with "0".
bool app_env_selects_interpreter(const char* value);
// The whole program: options, descriptors, the frontend, the board's end.
int app_main(int argc, char** argv);
