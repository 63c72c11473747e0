// The data folder: where everything the frontend writes by itself lives.
//
// Portable mode (asked for with --portable or a regular file "portable.txt"
// in the executable's folder) puts it in the executable's folder, as long
// as that folder is known and the environment variable APPIMAGE is not set
// at all (an AppImage's folder is read-only). Otherwise it is SDL's
// preference folder for the organisation "Quillmoor" and the product title,
// and the executable's folder when SDL has none.
#pragma once

#include <cstddef>

enum { FE_PREF_NAME_MAX = 128 };

// The application name for the preference folder, made from `title`: a ":"
// becomes " -" (a space just before it is dropped first), each of < > " / \ | ? *
// becomes "_", and the name stops growing once it is longer than 124 bytes.
void fe_pref_folder_name(const char* title, char out[FE_PREF_NAME_MAX]);
// True when portable mode holds for this executable folder (with its
// trailing slash, empty when unknown).
bool fe_portable_mode(bool asked, const char* base_path);
// Chooses the data folder into `out`; `title` names the preference folder.
void fe_choose_data_dir(bool portable_asked, const char* base_path, const char* title, char* out, size_t size);
// Makes the data folder, joins the paths of the state (settings.ini, states,
// screenshots, nvram, movies, frontend.log) and creates the folders; nvram
// only when the descriptor has nvram_save.
void fe_prepare_data_dir();
