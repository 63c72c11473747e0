// Game profiles: an optional JSON file per game version that replaces its
// title, subtitle, ROM-file hint, aspect and rotation, picks a menu accent
// and switches frontend features off; and the negotiation that decides,
// from the descriptor's callbacks and the profile, which features are on.
// A profile that fails in any way is discarded whole; the reason goes to
// the log only. No profile is ever written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/descriptor.h"

enum { FE_FEATURE_SUMMARY_MAX = 400 };

// A larger profile file is refused before it is read. Profiles are a few
// hundred bytes of hand-written JSON; this leaves room for any comment-like
// keys of other tools.
constexpr uint64_t FE_PROFILE_FILE_MAX = 1048576;

struct game_profile {
    int32_t valid;          // 1 after a successful parse
    char path[512];         // the file it came from
    char id[32];
    char title[96];
    char subtitle[128];
    char manufacturer[96];
    char year[16];
    char rom_hint[64];      // a plain file name
    double aspect;          // 0 when absent
    int32_t rotation;       // degrees; -1 when absent
    int32_t players;        // 0 when absent
    int32_t integer_scale;  // 1, 0, or -1 when absent or null (not used)
    char accent[16];        // the theme accent's name
    int32_t features[FE_FEATURE_COUNT];  // 1 on, 0 off, -1 not stated
    char error[256];        // the reason of the last failed load
};

// "save_states", "rewind", "nvram", "input_movies", "gadgets",
// "input_display", "screenshots", "widescreen"; "?" for any other number.
const char* fe_feature_name(int feature);

// The profile file to use for `desc` ("<profile_id or id>.json"): the
// explicit path when it is a regular file, else the first existing one in
// the data folder's "profiles", the executable's folder's "profiles" and
// "<exe folder>../share/<app id>/profiles". Null when none exists.
const char* fe_find_profile_path(const game_descriptor* desc, const char* explicit_path, char* out);
// Reads and parses the file; true on success (then `path` is set); else
// `error` says why ("cannot read <path>", "too large for a profile (<n>
// bytes)" or the parse error).
bool fe_profile_load(game_profile* profile, const char* path);
// Parses a profile text (need not be NUL-terminated); on failure `error`
// holds the reason, with "line N: " for syntax errors.
bool fe_profile_parse(game_profile* profile, const char* text, size_t length);
// Finds, loads and applies the current version's profile to the state's
// copy of the descriptor and negotiates the features (flags, summary, log).
// The descriptor copy must be fresh (not changed by an earlier profile);
// its replaced texts then point into g_fe.profile. Forces the rewind
// setting off when rewind ends up off.
void fe_apply_game_profile(const char* explicit_path);
