// Game profiles: the JSON reader, the value checks, the lookup, the
// overrides and the feature negotiation with its log lines.
#include "frontend/json.h"
#include "frontend/profile.h"
#include "frontend/state.h"
#include "tests/frontend/support/big_file.h"
#include "tests/frontend/support/fake_game.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>

using fe_test::write_text;
using orb_test::temp_dir;

namespace {

// Passes the length explicitly, so the parser is bounded by the size rather than by a terminating
// NUL.
bool parse(game_profile* p, const std::string& text) { return fe_profile_parse(p, text.data(), text.size()); }

// Checks that parsing fails and that the profile is marked invalid, then returns the message for
// comparison with the expected text.
std::string error_of(const std::string& text) {
    game_profile p;
    EXPECT_FALSE(parse(&p, text)) << text;
    EXPECT_EQ(p.valid, 0);
    return p.error;
}

class Profiles : public testing::Test {
protected:
    // Points g_fe.data_dir at a fresh data folder that has an empty profiles subfolder, so each
    // test controls exactly which profile files exist.
    void SetUp() override {
        fe_test::make_fake_app(&fake, 2);
        fe_test::prepare_state(&fake.app, nullptr, 0, dir.file("settings.ini"));
        data = dir.file("data");
        fe_make_dirs((data + "/profiles").c_str());
        std::snprintf(g_fe.data_dir, FE_PATH_MAX, "%s", data.c_str());
    }
    // Clears the global frontend state so that settings, profiles and features do not carry over
    // into the next test.
    void TearDown() override { fe_state_clear(); }
    // Applies the profile to a fresh copy of the current descriptor and
    // returns the log.
    std::string apply(const char* explicit_path = nullptr) {
        // Starts from the adapter's own descriptor on every call, so overrides from an earlier
        // apply never pile up, and captures stderr because that is where the log lines go.
        g_fe.desc = fake.descriptors[static_cast<size_t>(g_fe.version_index)];
        testing::internal::CaptureStderr();
        fe_apply_game_profile(explicit_path);
        return testing::internal::GetCapturedStderr();
    }
    // Writes the profile under the name the lookup tries for the game id 'alpha' in the data
    // folder.
    void profile(const std::string& text) { write_text(data + "/profiles/alpha.json", text); }
    temp_dir dir;
    std::string data;
    fe_test::fake_app fake;
};

// Matches a whole log line, from the "] " prefix to the newline, so text inside a longer line does
// not count.
bool has(const std::string& log, const std::string& line) { return log.find("] " + line + "\n") != std::string::npos; }

}  // namespace

TEST(ProfileParse, KeysAndValues) {
    game_profile p;
    ASSERT_TRUE(parse(&p,
                      "{ \"id\": \"alpha\", \"title\": \"T\\u0041\\u00e9\\n\", \"subtitle\": \"s\\\"q\\\\\\b\",\n"
                      "  \"manufacturer\": \"M\", \"year\": 1998.7, \"rom_hint\": \"x.zip\", \"players\": 2.9,\n"
                      "  \"display\": {\"aspect\": \"16:9\", \"rotation\": 270, \"integer_scale\": true, \"other\": [1]},\n"
                      "  \"features\": {\"rewind\": false, \"nvram\": null, \"widescreen\": true, \"unknown\": 5},\n"
                      "  \"theme\": {\"accent\": \"Jade\", \"font\": {}},\n"
                      "  \"unlisted\": {\"a\": [1, 2.5e3, \"x\", true, false, null, {}]}\n}\n"));
    EXPECT_EQ(p.valid, 1);
    EXPECT_STREQ(p.id, "alpha");
    EXPECT_STREQ(p.title, "TA?\n");
    EXPECT_STREQ(p.subtitle, "s\"q\\b");
    // The numeric year 1998.7 is kept as the text of its whole part, and players 2.9 is truncated
    // to 2.
    EXPECT_STREQ(p.year, "1998");
    EXPECT_STREQ(p.rom_hint, "x.zip");
    EXPECT_EQ(p.players, 2);
    EXPECT_DOUBLE_EQ(p.aspect, 16.0 / 9.0);
    EXPECT_EQ(p.rotation, 270);
    EXPECT_EQ(p.integer_scale, 1);
    EXPECT_STREQ(p.accent, "Jade");
    // Features follow the order of the Names test: rewind (index 1) is false, widescreen (index 7)
    // is true, and null or absent entries stay -1; unknown keys and nested values elsewhere are
    // skipped without error.
    const int features[FE_FEATURE_COUNT] = {-1, 0, -1, -1, -1, -1, -1, 1};
    for (int f = 0; f < FE_FEATURE_COUNT; f++) EXPECT_EQ(p.features[f], features[f]) << f;

    // Absent values; texts cut to their fields; a year as text.
    ASSERT_TRUE(parse(&p, "{\"year\": \"MCMXCVIII and more\", \"id\": \"" + std::string(40, 'i') +
                              "\", \"display\": {\"aspect\": 1.5}}"));
    // Text longer than its field is cut rather than rejected: the year keeps 15 characters and the
    // 40-character id keeps 31.
    EXPECT_STREQ(p.year, "MCMXCVIII and m");
    EXPECT_EQ(std::strlen(p.id), 31u);
    EXPECT_DOUBLE_EQ(p.aspect, 1.5);
    // The same struct was used for the first parse, so these defaults show that each parse resets
    // every field before reading.
    EXPECT_EQ(p.rotation, -1);
    EXPECT_EQ(p.integer_scale, -1);
    EXPECT_EQ(p.players, 0);

    // A key longer than 63 bytes is cut and matches nothing.
    ASSERT_TRUE(parse(&p, "{\"title" + std::string(70, ' ') + "\": \"x\"}"));
    EXPECT_STREQ(p.title, "");
}

TEST(ProfileParse, UnicodeEscapes) {
    struct {
        const char* text;
        const char* title;
    } cases[] = {
        {"{\"title\": \"\\u0041\"}", "A"},
        {"{\"title\": \"\\u00e9\"}", "?"},
        {"{\"title\": \"\\u41\"}", "A"},       // fewer digits: stops at the quote
        {"{\"title\": \"\\u004142\"}", "A42"},  // at most four digits
    };
    for (const auto& c : cases) {
        game_profile p;
        ASSERT_TRUE(parse(&p, c.text)) << c.text << ": " << p.error;
        EXPECT_STREQ(p.title, c.title) << c.text;
    }
    // At the very end of the text the escape stops there: no read beyond.
    std::string cut = "{\"title\": \"\\u00";
    std::vector<char> exact(cut.begin(), cut.end());  // not NUL-terminated
    game_profile p;
    EXPECT_FALSE(fe_profile_parse(&p, exact.data(), exact.size()));
    EXPECT_STREQ(p.error, "line 1: unterminated string");
    // A backslash as the very last byte also counts as an unterminated string.
    EXPECT_EQ(error_of("{\"title\": \"abc\\"), "line 1: unterminated string");
}

TEST(ProfileParse, Errors) {
    struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "line 1: expected an object"},
        {"[]", "line 1: expected an object"},
        {"{\"a\" 1}", "line 1: expected ':'"},
        {"{\"title\": \"x\"\n\n \"y\": 1}", "line 3: expected ',' or '}'"},
        {"{1: 2}", "line 1: expected a string"},
        {"{\"title\": 5}", "line 1: expected a string"},
        {"{\"players\": \"2\"}", "line 1: expected a number"},
        {"{\"features\": {\"rewind\": 1}}", "line 1: expected true or false"},
        {"{\"x\": [1,", "line 1: unexpected end"},
        {"{\"x\": [1 2]}", "line 1: expected ',' or a closing bracket"},
        {"{\"x\": {\"k\" 1}}", "line 1: expected ':'"},
        {"{}\n\n  {}", "line 3: trailing data after the profile object"},
        {"{}\n\n  x", "line 3: trailing data after the profile object"},
        {"{\n\"display\": {\n\"aspect\": \"16x9\"}}", "line 3: display.aspect must look like \"4:3\""},
        {"{\"display\": {\"aspect\": \"0:3\"}}", "line 1: display.aspect must look like \"4:3\""},
        {"{\"display\": {\"aspect\": \"nan:1\"}}", "line 1: display.aspect must look like \"4:3\""},
        {"{\"display\": {\"aspect\": 5}}", "display.aspect is out of range"},
        {"{\"display\": {\"aspect\": -0.5}}", "display.aspect is out of range"},
        {"{\"display\": {\"aspect\": nan}}", "display.aspect is out of range"},
        {"{\"display\": {\"aspect\": \"1e999:1\"}}", "display.aspect is out of range"},
        {"{\"players\": 9}", "players must be 1-8"},
        {"{\"players\": -1}", "players must be 1-8"},
        {"{\"players\": 1e300}", "players must be 1-8"},  // saturated, not an undefined conversion
        {"{\"rom_hint\": \"../x.zip\"}", "rom_hint must be a plain file name"},
        {"{\"rom_hint\": \"a/b.zip\"}", "rom_hint must be a plain file name"},
        {"{\"rom_hint\": \"a\\\\b.zip\"}", "rom_hint must be a plain file name"},
        {"{\"rom_hint\": \"..\"}", "rom_hint must be a plain file name"},
    };
    // Errors carry a "line N:" prefix, where N counts the newlines before the failing token. Range
    // checks such as players or a numeric aspect have no prefix, and "1e999:1" has the right shape
    // but an infinite value, so it counts as out of range.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;

    game_profile p;
    // Boundary values that pass: players 0 counts as absent, "a..b.zip" has dots but no path part,
    // and an aspect of 4 is still in range (5 is not).
    EXPECT_TRUE(parse(&p, "{\"players\": 0, \"rom_hint\": \"a..b.zip\", \"display\": {\"aspect\": 4}}"));
    // Whitespace before and after the object is allowed.
    EXPECT_TRUE(parse(&p, "  {\"players\": 8}  \n\t"));

    // Nesting: the skipped value has depth 0, each container adds one, and
    // a value at depth 33 is refused.
    auto nested = [](int depth) { return "{\"x\": " + std::string(depth, '[') + std::string(depth, ']') + "}"; };
    // With 33 brackets the innermost array sits at depth 32 and passes; 34 brackets put it at
    // depth 33, which is refused.
    EXPECT_TRUE(parse(&p, nested(33)));
    EXPECT_EQ(error_of(nested(34)), "line 1: nesting too deep");
    EXPECT_EQ(error_of(nested(40)), "line 1: nesting too deep");
}

TEST(ProfileParse, JsonNumbersAndCursor) {
    // Conversion truncates toward zero, saturates to the int32 range and turns NaN into 0.
    EXPECT_EQ(fe_json_to_int(2.9), 2);
    EXPECT_EQ(fe_json_to_int(-2.9), -2);
    EXPECT_EQ(fe_json_to_int(1e300), INT32_MAX);
    EXPECT_EQ(fe_json_to_int(-1e300), INT32_MIN);
    EXPECT_EQ(fe_json_to_int(std::nan("")), 0);
    // A number at the end of a text that is not NUL-terminated.
    const char digits[3] = {'1', '2', '3'};
    // The cursor sees only the first two digits, so the number reads as 12 and stops exactly at
    // the end without touching the third byte.
    fe_json_cursor c = fe_json_begin(digits, 2);
    EXPECT_EQ(fe_json_number(&c), 12);
    EXPECT_EQ(c.pos, digits + 2);
    EXPECT_FALSE(c.error);
    // Only the first error is kept.
    fe_json_fail(&c, "first");
    fe_json_fail(&c, "second");
    EXPECT_STREQ(c.message, "first");
}

TEST(ProfileFeatures, Names) {
    const char* names[] = {"save_states", "rewind", "nvram", "input_movies", "gadgets", "input_display",
                           "screenshots", "widescreen"};
    for (int f = 0; f < FE_FEATURE_COUNT; f++) EXPECT_STREQ(fe_feature_name(f), names[f]);
    // Any index outside 0 to 7 is named "?".
    EXPECT_STREQ(fe_feature_name(8), "?");
    EXPECT_STREQ(fe_feature_name(-1), "?");
}

TEST_F(Profiles, EmptyObjectAppliesNothing) {
    profile("{}");
    std::string log = apply();
    EXPECT_TRUE(has(log, "profile: " + data + "/profiles/alpha.json")) << log;
    EXPECT_EQ(g_fe.profile.valid, 1);
    EXPECT_STREQ(g_fe.desc.name, "Fake Game");
    // The adapter's rotation of 3 quarter turns stays, because an empty profile overrides nothing.
    EXPECT_EQ(g_fe.desc.rotation, 3u);
    EXPECT_EQ(log.find("rotation"), std::string::npos);  // an absent rotation logs nothing
    const char* lines[] = {
        "feature save_states    requested=- supported=yes -> on",
        "feature rewind         requested=- supported=yes -> on",
        "feature nvram          requested=- supported=yes -> on",
        "feature input_movies   requested=- supported=yes -> on",
        "feature gadgets        requested=- supported=yes -> on",
        "feature input_display  requested=- supported=yes -> on",
        "feature screenshots    requested=- supported=yes -> on",
        "feature widescreen     requested=- supported=no -> n/a",
    };
    // Each search starts at the previous match, so the feature lines must appear in exactly this
    // order.
    size_t at = 0;
    for (const char* line : lines) {
        size_t found = log.find(std::string("] ") + line + "\n", at);
        EXPECT_NE(found, std::string::npos) << line;
        // Setting at to the match itself rather than past it still keeps the order, since each
        // pattern is a different line.
        at = found;
    }
    EXPECT_STREQ(g_fe.feature_summary,
                 "save_states: on,  rewind: on,  nvram: on,  input_movies: on,  gadgets: on,  "
                 "input_display: on,  screenshots: on,  widescreen: n/a");
    for (int f = 0; f < 7; f++) EXPECT_EQ(g_fe.feature_on[f], 1);
    // Widescreen is n/a because the fake adapter does not support it, even though nothing asked
    // for it.
    EXPECT_EQ(g_fe.feature_on[FE_FEATURE_WIDESCREEN], 0);
}

TEST_F(Profiles, OverridesAndFeatureOutcomes) {
    profile("{\"id\": \"alpha\", \"title\": \"New Title\", \"subtitle\": \"New Sub\", \"rom_hint\": \"new.zip\",\n"
            " \"players\": 4, \"display\": {\"aspect\": \"16:9\", \"rotation\": 90},\n"
            " \"features\": {\"rewind\": false, \"widescreen\": true, \"gadgets\": true, \"input_movies\": true}}");
    // Without an NVRAM loader the adapter no longer supports NVRAM, which turns that feature into
    // n/a.
    fake.descriptors[0].nvram_load = nullptr;  // no NVRAM files
    g_fe.settings.rewind = 1;
    std::string log = apply();
    EXPECT_STREQ(g_fe.desc.name, "New Title");
    EXPECT_STREQ(g_fe.desc.subtitle, "New Sub");
    EXPECT_STREQ(g_fe.desc.rom_hint, "new.zip");
    EXPECT_DOUBLE_EQ(g_fe.desc.aspect, 16.0 / 9.0);
    // A rotation of 90 degrees is stored as 1 quarter turn.
    EXPECT_EQ(g_fe.desc.rotation, 1u);
    // The profile may not change the player count; a mismatch is only logged.
    EXPECT_EQ(g_fe.desc.players, 2u);  // the adapter wins
    EXPECT_TRUE(has(log, "profile asks for 4 players; the adapter defines 2 (adapter wins)")) << log;
    EXPECT_TRUE(has(log, "feature rewind         requested=no supported=yes -> off")) << log;
    EXPECT_TRUE(has(log, "feature nvram          requested=- supported=no -> n/a")) << log;
    EXPECT_TRUE(has(log, "feature input_movies   requested=yes supported=yes -> on")) << log;
    // Outcome rules: requested no on a supported feature gives off, an unsupported feature nobody
    // asked for gives n/a, and an unsupported feature that was requested gives unsupported.
    EXPECT_TRUE(has(log, "feature widescreen     requested=yes supported=no -> unsupported")) << log;
    EXPECT_EQ(g_fe.feature_on[FE_FEATURE_REWIND], 0);
    EXPECT_EQ(g_fe.settings.rewind, 0);  // forced off with the feature
    EXPECT_STREQ(g_fe.feature_summary,
                 "save_states: on,  rewind: off,  nvram: n/a,  input_movies: on,  gadgets: on,  "
                 "input_display: on,  screenshots: on,  widescreen: unsupported");
    // The adapter's records are never written.
    EXPECT_STREQ(fake.descriptors[0].name, "Fake Game");

    // Each case rewrites the profile and applies it to a fresh descriptor. Rejected values keep
    // the adapter's 3, 450 wraps round to 90 and so 1 quarter turn, and 1e20 saturates to
    // 2147483647, which the log reports.
    struct {
        const char* rotation;
        unsigned quarter_turns;
        const char* line;
    } rotations[] = {
        {"270", 3, nullptr},
        {"0", 0, nullptr},
        {"450", 1, nullptr},
        {"45", 3, "profile rotation 45 is not a multiple of 90; ignored"},
        {"-90", 3, "profile rotation -90 is not a multiple of 90; ignored"},
        {"1e20", 3, "profile rotation 2147483647 is not a multiple of 90; ignored"},
    };
    for (const auto& r : rotations) {
        profile(std::string("{\"display\": {\"rotation\": ") + r.rotation + "}}");
        log = apply();
        EXPECT_EQ(g_fe.desc.rotation, r.quarter_turns) << r.rotation;
        // Accepted rotations add nothing about rotation to the log.
        if (r.line) EXPECT_TRUE(has(log, r.line)) << log;
        else EXPECT_EQ(log.find("profile rotation"), std::string::npos) << log;
    }
}

TEST_F(Profiles, AnotherVersionsProfileIsIgnoredWhole) {
    profile("{\"id\": \"beta\", \"title\": \"Other\", \"features\": {\"rewind\": false}}");
    std::string log = apply();
    // An id that differs from the game's drops the whole profile, including its feature requests,
    // and marks it invalid.
    EXPECT_TRUE(has(log, "profile id 'beta' does not match game 'alpha'; ignoring it")) << log;
    EXPECT_EQ(g_fe.profile.valid, 0);
    EXPECT_STREQ(g_fe.desc.name, "Fake Game");
    EXPECT_EQ(g_fe.feature_on[FE_FEATURE_REWIND], 1);
    EXPECT_TRUE(has(log, "feature rewind         requested=- supported=yes -> on")) << log;
}

TEST_F(Profiles, RejectedProfileKeepsTheAdapterDefaults) {
    // The error comes after title and features have been read, yet neither is applied: a profile
    // is used whole or not at all.
    profile("{\"title\": \"Bad\", \"features\": {\"rewind\": false},\n \"players\": 9}");
    std::string log = apply();
    EXPECT_TRUE(has(log, "profile " + data + "/profiles/alpha.json rejected: players must be 1-8 (using adapter defaults)"))
        << log;
    EXPECT_STREQ(g_fe.desc.name, "Fake Game");
    EXPECT_EQ(g_fe.feature_on[FE_FEATURE_REWIND], 1);

    profile("{\"title\": \"Bad\"}\n{}");
    log = apply();
    EXPECT_NE(log.find("rejected: line 2: trailing data after the profile object"), std::string::npos) << log;
    EXPECT_STREQ(g_fe.desc.name, "Fake Game");

    game_profile p;
    EXPECT_FALSE(fe_profile_load(&p, dir.file("missing.json").c_str()));
    // A file that cannot be read fails with a message naming its path.
    EXPECT_EQ("cannot read " + dir.file("missing.json"), p.error);

    // A profile of several GiB is refused by its size before any of it is read.
    fe_test::sparse_file(data + "/profiles/alpha.json", 3 * fe_test::GiB, {'{', '}'});
    const uint64_t before = fe_test::peak_memory();
    log = apply();
    EXPECT_TRUE(has(log, "profile " + data +
                             "/profiles/alpha.json rejected: too large for a profile (3221225472 bytes) (using "
                             "adapter defaults)"))
        << log;
    EXPECT_STREQ(g_fe.desc.name, "Fake Game");
    EXPECT_EQ(g_fe.feature_on[FE_FEATURE_REWIND], 1);
    EXPECT_LT(fe_test::peak_memory() - before, 256ull << 20);
}

// Search order: an explicit path, then <data_dir>/profiles, then <base_path>profiles, then
// <base_path>../share/<app id>/profiles. Each step here removes the file found so the next
// location is tried.
TEST_F(Profiles, LookupOrder) {
    std::string bin = dir.file("bin/");
    std::string share = dir.file("share/fake/profiles");  // "<bin>../share/<app id>/profiles"
    fe_make_dirs((bin + "profiles").c_str());
    fe_make_dirs(share.c_str());
    std::snprintf(g_fe.base_path, FE_PATH_MAX, "%s", bin.c_str());
    std::string explicit_file = dir.file("mine.json");
    const std::string in_data = data + "/profiles/alpha.json";
    const std::string in_bin = bin + "profiles/alpha.json";
    // Written through the bin path with "..", but this is the same file as the share folder made
    // above.
    const std::string in_share = bin + "../share/fake/profiles/alpha.json";
    for (const std::string& f : {explicit_file, in_data, in_bin, in_share}) write_text(f, "{}");

    char out[FE_PATH_MAX];
    const game_descriptor* d = &fake.descriptors[0];
    EXPECT_EQ(std::string(fe_find_profile_path(d, explicit_file.c_str(), out)), explicit_file);
    // A --profile file that does not exist: the search goes on silently.
    EXPECT_EQ(std::string(fe_find_profile_path(d, dir.file("nope.json").c_str(), out)), in_data);
    // An explicit path that is a folder is skipped just like a missing one.
    EXPECT_EQ(std::string(fe_find_profile_path(d, dir.path().c_str(), out)), in_data);  // a folder is no file
    std::remove(in_data.c_str());
    EXPECT_EQ(std::string(fe_find_profile_path(d, nullptr, out)), in_bin);
    std::remove(in_bin.c_str());
    EXPECT_EQ(std::string(fe_find_profile_path(d, nullptr, out)), in_share);
    std::remove(in_share.c_str());
    // With no file anywhere the lookup returns nullptr.
    EXPECT_EQ(fe_find_profile_path(d, nullptr, out), nullptr);

    // The profile id names the file.
    game_descriptor renamed = *d;
    // The profile id, not the game id, sets the file name that is searched for.
    renamed.profile_id = "shared";
    write_text(data + "/profiles/shared.json", "{\"title\": \"Shared\"}");
    EXPECT_EQ(std::string(fe_find_profile_path(&renamed, nullptr, out)), data + "/profiles/shared.json");

    std::string log = apply();
    // Only shared.json and the explicit file remain, and the fake game looks for 'alpha', so
    // nothing is found and the stored path is left empty.
    EXPECT_TRUE(has(log, "profile: none found for 'alpha' (using adapter defaults)")) << log;
    EXPECT_EQ(g_fe.profile.valid, 0);
    EXPECT_STREQ(g_fe.profile.path, "");
    log = apply(explicit_file.c_str());
    // An explicit file passed to apply is recorded as the profile path.
    EXPECT_STREQ(g_fe.profile.path, explicit_file.c_str());
}
