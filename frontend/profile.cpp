// Game profiles: lookup, parsing, applying the overrides to the frontend's
// copy of the descriptor, and the feature negotiation.
#include "frontend/profile.h"

#include <sys/stat.h>

#include "core/host_file.h"
#include "frontend/files.h"
#include "frontend/json.h"
#include "frontend/log.h"
#include "frontend/state.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Position f is the name of feature index f: fe_feature_name, features_member and the log and
// summary lines in fe_apply_game_profile all index this table by feature number.
const char* const feature_names[FE_FEATURE_COUNT] = {
    "save_states", "rewind", "nvram", "input_movies", "gadgets", "input_display", "screenshots", "widescreen",
};

// A number's integer part, or a string, as text ("year").
void read_year(fe_json_cursor* c, char* out, size_t size) {
    fe_json_skip_space(c);
    // A string is copied as written; a number such as 1987 becomes the text "1987". When the
    // number cannot be read, nothing is written and the field keeps the empty text from the reset.
    if (c->pos < c->end && *c->pos == '"') {
        fe_json_string(c, out, size);
    } else {
        double v = fe_json_number(c);
        if (!c->error) std::snprintf(out, size, "%d", fe_json_to_int(v));
    }
}

// "W:H" with both numbers above 0.
bool parse_aspect_text(const char* text, double* aspect) {
    char* end = nullptr;
    double w = std::strtod(text, &end);
    // For "16:9", the first strtod stops at ':' and the second reads 9, giving 16/9 = 1.78. "16x9"
    // fails here because the first number ends at 'x'.
    if (end == text || *end != ':') return false;
    const char* h_text = end + 1;
    double h = std::strtod(h_text, &end);
    if (end == h_text) return false;
    // Negated tests, so a NaN width or height is refused as well.
    if (!(w > 0) || !(h > 0)) return false;
    *aspect = w / h;
    return true;
}

void display_member(fe_json_cursor* c, const char* key, void* context) {
    game_profile* p = static_cast<game_profile*>(context);
    if (std::strcmp(key, "aspect") == 0) {
        fe_json_skip_space(c);
        if (c->pos < c->end && *c->pos == '"') {
            char text[64];
            fe_json_string(c, text, sizeof text);
            // The format error is raised only when the string itself was read, so an earlier
            // cursor error keeps its own message.
            if (!c->error && !parse_aspect_text(text, &p->aspect))
                fe_json_fail(c, "display.aspect must look like \"4:3\"");
        } else {
            // A bare number is the ratio itself, such as 1.333; its range is checked in
            // fe_profile_parse.
            p->aspect = fe_json_number(c);
        }
    } else if (std::strcmp(key, "rotation") == 0) {
        // Any whole number is stored here; whether it is a multiple of 90 is decided only when the
        // profile is applied.
        p->rotation = fe_json_to_int(fe_json_number(c));
    } else if (std::strcmp(key, "integer_scale") == 0) {
        p->integer_scale = fe_json_bool(c);
    } else {
        // Unknown keys are skipped, not refused, so files with extra keys still parse.
        fe_json_skip(c, 0);
    }
}

void features_member(fe_json_cursor* c, const char* key, void* context) {
    game_profile* p = static_cast<game_profile*>(context);
    // A name not in the feature table is skipped, and its value is not stored.
    for (int f = 0; f < FE_FEATURE_COUNT; f++) {
        if (std::strcmp(key, feature_names[f]) == 0) {
            p->features[f] = fe_json_bool(c);
            return;
        }
    }
    fe_json_skip(c, 0);
}

void theme_member(fe_json_cursor* c, const char* key, void* context) {
    game_profile* p = static_cast<game_profile*>(context);
    if (std::strcmp(key, "accent") == 0)
        fe_json_string(c, p->accent, sizeof p->accent);
    else
        fe_json_skip(c, 0);
}

void top_member(fe_json_cursor* c, const char* key, void* context) {
    game_profile* p = static_cast<game_profile*>(context);
    struct text_key {
        const char* name;
        char* field;
        size_t size;
    };
    // Each text key's buffer size bounds the copy, so an overlong value cannot run past the field.
    const text_key texts[] = {
        {"id", p->id, sizeof p->id},
        {"title", p->title, sizeof p->title},
        {"subtitle", p->subtitle, sizeof p->subtitle},
        {"manufacturer", p->manufacturer, sizeof p->manufacturer},
        {"rom_hint", p->rom_hint, sizeof p->rom_hint},
    };
    for (const text_key& t : texts) {
        if (std::strcmp(key, t.name) == 0) {
            fe_json_string(c, t.field, t.size);
            return;
        }
    }
    if (std::strcmp(key, "year") == 0)
        read_year(c, p->year, sizeof p->year);
    else if (std::strcmp(key, "players") == 0)
        p->players = fe_json_to_int(fe_json_number(c));
    else if (std::strcmp(key, "display") == 0)
        fe_json_object(c, display_member, p);
    else if (std::strcmp(key, "features") == 0)
        fe_json_object(c, features_member, p);
    else if (std::strcmp(key, "theme") == 0)
        fe_json_object(c, theme_member, p);
    else
        fe_json_skip(c, 0);
}

// The hint names the ROM set's file that the ROM search joins to several
// folders: only a plain name may come from a profile.
bool plain_file_name(const char* name) {
    // "rom.zip" passes; ".", "..", "sub/rom.zip" and "..\\rom.zip" do not.
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "/\\") == nullptr;
}

}  // namespace

const char* fe_feature_name(int feature) {
    return feature >= 0 && feature < FE_FEATURE_COUNT ? feature_names[feature] : "?";
}

bool fe_profile_parse(game_profile* p, const char* text, size_t length) {
    // Zero is "absent" for the texts, aspect and players; the fields below use -1 for that.
    std::memset(p, 0, sizeof *p);
    p->rotation = -1;
    p->integer_scale = -1;
    for (int32_t& f : p->features) f = -1;

    fe_json_cursor c = fe_json_begin(text, length);
    fe_json_object(&c, top_member, p);
    fe_json_skip_space(&c);
    // Only white space may follow the top-level object.
    if (!c.error && c.pos < c.end) fe_json_fail(&c, "trailing data after the profile object");
    if (c.error) {
        std::snprintf(p->error, sizeof p->error, "line %d: %s", fe_json_line(&c), c.message);
        return false;
    }
    // Zero means absent and passes, although the message names 1-8.
    if (p->players < 0 || p->players > 8) {
        std::snprintf(p->error, sizeof p->error, "players must be 1-8");
        return false;
    }
    // Zero, meaning absent, is inside the range; the upper bound is 4.
    if (!(p->aspect >= 0 && p->aspect <= 4)) {  // NaN is out of range too
        std::snprintf(p->error, sizeof p->error, "display.aspect is out of range");
        return false;
    }
    if (p->rom_hint[0] && !plain_file_name(p->rom_hint)) {
        std::snprintf(p->error, sizeof p->error, "rom_hint must be a plain file name");
        return false;
    }
    p->valid = 1;
    return true;
}

bool fe_profile_load(game_profile* p, const char* path) {
    size_t length = 0;
    int result = FE_READ_OK, error = 0;
    mode_t type = 0;
    uint8_t* text = fe_read_file(path, FE_PROFILE_FILE_MAX, &length, &result, &error, &type);
    // A failed read leaves the profile zeroed, so valid is 0.
    if (!text) {
        std::memset(p, 0, sizeof *p);
        if (result == FE_READ_TOO_LARGE) {
            // For a file that is too large, length holds the size that was reported.
            std::snprintf(p->error, sizeof p->error, "too large for a profile (%zu bytes)", length);
        } else if (fe_read_found_nothing(result, error)) {
            std::snprintf(p->error, sizeof p->error, "cannot read %s", path);
        } else {
            char why[160];
            fe_read_failure_text(result, error, type, why, sizeof why);
            std::snprintf(p->error, sizeof p->error, "cannot read %s: %s", path, why);
        }
        return false;
    }
    bool ok = fe_profile_parse(p, reinterpret_cast<const char*>(text), length);
    std::free(text);
    // path is set only for a profile that parsed.
    if (ok) std::snprintf(p->path, sizeof p->path, "%s", path);
    return ok;
}

namespace {

// Whether a candidate is a regular file; one that is something else (a
// folder, a FIFO that would wait for a writer...) is passed over with a
// log line saying so.
bool regular_candidate(const char* path) {
    struct stat st;
    // A candidate that cannot be stat'ed, such as a missing file, is passed over without a log
    // line.
    if (stat(path, &st) != 0) return false;
    if (S_ISREG(st.st_mode)) return true;
    fe_log("profile %s passed over: it is %s, not a regular file", path, orb_file_type_name(st.st_mode));
    return false;
}

}  // namespace

const char* fe_find_profile_path(const game_descriptor* desc, const char* explicit_path, char* out) {
    // An explicit path that is not a regular file is not an error: the search below runs instead.
    if (explicit_path && regular_candidate(explicit_path)) {
        std::snprintf(out, FE_PATH_MAX, "%s", explicit_path);
        return out;
    }
    char name[FE_PATH_MAX];
    // For profile_id "abc" the name is "abc.json"; without a profile_id the descriptor id is used.
    std::snprintf(name, sizeof name, "%s.json", desc->profile_id ? desc->profile_id : desc->id);
    char folder[FE_PATH_MAX];
    const char* app_id = g_fe.app ? g_fe.app->app_id : desc->id;
    // Candidates in order: data folder, executable folder, shared folder. An empty data folder
    // skips the first; an empty base path skips the other two.
    for (int candidate = 0; candidate < 3; candidate++) {
        bool fits;
        if (candidate == 0) {
            if (!g_fe.data_dir[0]) continue;
            fits = fe_path_join(folder, sizeof folder, g_fe.data_dir, "profiles");
        } else if (!g_fe.base_path[0]) {
            continue;
        } else if (candidate == 1) {
            fits = fe_path_join(folder, sizeof folder, g_fe.base_path, "profiles");
        } else {
            // base_path is joined with no separator added, so it must end with one. A result cut
            // by snprintf is caught from its return value.
            int n = std::snprintf(folder, sizeof folder, "%s../share/%s/profiles", g_fe.base_path, app_id);
            fits = n >= 0 && static_cast<size_t>(n) < sizeof folder;
        }
        // The first regular file found is returned. On a null return, out may still hold the last
        // path tried.
        if (fits && fe_path_join(out, FE_PATH_MAX, folder, name) && regular_candidate(out)) return out;
    }
    return nullptr;
}

void fe_apply_game_profile(const char* explicit_path) {
    game_descriptor& d = g_fe.desc;
    game_profile& p = g_fe.profile;
    std::memset(&p, 0, sizeof p);

    // 2. Look the profile up and load it.
    char path[FE_PATH_MAX];
    if (fe_find_profile_path(&d, explicit_path, path)) {
        if (fe_profile_load(&p, path)) {
            fe_log("profile: %s", path);
        } else {
            fe_log("profile %s rejected: %s (using adapter defaults)", path, p.error);
            // A rejected profile is zeroed, so valid is 0 and every feature counts as not stated.
            std::memset(&p, 0, sizeof p);
        }
    } else {
        fe_log("profile: none found for '%s' (using adapter defaults)", d.profile_id ? d.profile_id : d.id);
    }
    // 3. A profile for another version is ignored as a whole.
    if (p.valid && p.id[0] && std::strcmp(p.id, d.id) != 0) {
        fe_log("profile id '%s' does not match game '%s'; ignoring it", p.id, d.id);
        std::memset(&p, 0, sizeof p);
    }
    // 4. The overrides.
    if (p.valid) {
        if (p.title[0]) d.name = p.title;
        if (p.subtitle[0]) d.subtitle = p.subtitle;
        if (p.rom_hint[0]) d.rom_hint = p.rom_hint;
        // An aspect of 0 (absent) keeps the adapter's value.
        if (p.aspect > 0) d.aspect = p.aspect;
        // The player count is only compared and logged; the descriptor keeps its own.
        if (p.players > 0 && static_cast<uint32_t>(p.players) != d.players)
            fe_log("profile asks for %d players; the adapter defines %d (adapter wins)", p.players,
                   static_cast<int>(d.players));
        // 270 gives 3 quarter turns, and 450 wraps to (5 & 3) = 1. A negative value other than -1,
        // such as -90, fails the first test and is logged.
        if (p.rotation >= 0 && p.rotation % 90 == 0)
            d.rotation = static_cast<uint32_t>((p.rotation / 90) & 3);
        else if (p.rotation != -1)  // -1: not given
            fe_log("profile rotation %d is not a multiple of 90; ignored", p.rotation);
    }
    // 5, 6. The features, their log lines and the summary.
    g_fe.feature_summary[0] = '\0';
    for (int f = 0; f < FE_FEATURE_COUNT; f++) {
        // Without a valid profile every feature counts as not stated.
        int r = p.valid ? p.features[f] : -1;
        bool supported = fe_feature_supported(&d, f);
        // A profile can only switch a supported feature off; 1 or -1 leaves it on, and nothing
        // switches on an unsupported one.
        bool on = supported && r != 0;
        g_fe.feature_on[f] = on ? 1 : 0;
        // Outcomes: "on"; "off" when supported but the profile says 0; "unsupported" when the
        // profile asks for it but the game lacks it; otherwise "n/a".
        const char* outcome = on ? "on" : supported ? "off" : r == 1 ? "unsupported" : "n/a";
        fe_log("feature %-14s requested=%s supported=%s -> %s", feature_names[f],
               r == 1 ? "yes" : r == 0 ? "no" : "-", supported ? "yes" : "no", outcome);
        char* summary = g_fe.feature_summary;
        size_t used = std::strlen(summary);
        // The first entry is always written. A later one is added only while at most 359
        // characters are used, and snprintf bounds the rest.
        if (f == 0 || used <= 359)
            std::snprintf(summary + used, sizeof g_fe.feature_summary - used, "%s%s: %s", f == 0 ? "" : ",  ",
                          feature_names[f], outcome);
    }
    // Keeps the rewind setting consistent with the negotiation, so no ring is made for a game
    // where rewind is off.
    if (!g_fe.feature_on[FE_FEATURE_REWIND]) g_fe.settings.rewind = 0;
}
