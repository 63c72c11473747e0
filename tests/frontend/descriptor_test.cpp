// The app record's checks, the start version and the features that the
// callbacks allow.
#include "frontend/descriptor.h"
#include "frontend/state.h"
#include "tests/frontend/support/fake_game.h"

#include <gtest/gtest.h>

#include <vector>

// fe_run hands over to fe_main once the record passed its checks; this
// stand-in records that it was reached and what the state held then.
namespace {
int main_calls = 0;
int main_version = -1;
const char* main_desc_id = nullptr;
}  // namespace

int fe_main(int, char**) {
    main_calls++;
    main_version = g_fe.version_index;
    main_desc_id = g_fe.desc.id;
    return 0;
}

namespace {

// The args vector is a copy, so inserting "prog" as argv[0] leaves the caller's list alone; argc
// counts "prog" too, and resetting main_calls and main_version keeps a previous case's values from
// satisfying this one.
int run(const app_info* app, std::vector<const char*> args) {
    args.insert(args.begin(), "prog");
    main_calls = 0;
    main_version = -1;
    return fe_run(app, static_cast<int>(args.size()), const_cast<char**>(args.data()));
}

}  // namespace

TEST(Descriptor, RecordLimits) {
    fe_test::fake_app fake;
    fe_test::make_fake_app(&fake, 9);
    // 41 inputs and 9 gadgets are each one over the accepted limit; cases with smaller counts
    // point at the same arrays and use only their front.
    std::vector<input_def> many_inputs(41, fake.inputs[0]);
    std::vector<info_gadget_def> many_gadgets(9, fake.gadgets[0]);

    EXPECT_EQ(run(nullptr, {}), 1);
    struct {
        const char* what;
        int count;
        int inputs;   // input_count of the last descriptor
        int gadgets;  // info_gadget_count of the last descriptor
        int result;
    } cases[] = {
        {"no descriptors", 0, 2, 2, 1},
        {"nine descriptors", 9, 2, 2, 1},
        {"eight descriptors", 8, 2, 2, 0},
        {"one descriptor", 1, 2, 2, 0},
        {"negative count", -1, 2, 2, 1},
        {"41 inputs", 3, 41, 2, 1},
        {"40 inputs", 3, 40, 2, 0},
        {"9 info gadgets", 3, 2, 9, 1},
        {"8 info gadgets", 3, 2, 8, 0},
        {"negative counts count as none", 3, -5, -1, 0},
    };
    for (const auto& c : cases) {
        fe_test::fake_app app;
        // A fresh fake with nine descriptors per case lets the count reach 9 without changes from
        // the case before carrying over.
        fe_test::make_fake_app(&app, 9);
        app.app.descriptor_count = c.count;
        if (c.count > 0) {
            // Only the last descriptor within the count gets the large arrays: with count 3 that
            // is descriptors[2]; a count of 0 or -1 leaves them all as made.
            game_descriptor& last = app.descriptors[static_cast<size_t>(c.count - 1)];
            last.inputs = many_inputs.data();
            last.input_count = c.inputs;
            last.info_gadgets = many_gadgets.data();
            last.info_gadget_count = c.gadgets;
        }
        // fe_check_app answers true for an accepted record while run returns 0, so both are tested
        // against the same expected result.
        EXPECT_EQ(fe_check_app(&app.app), c.result == 0) << c.what;
        EXPECT_EQ(run(&app.app, {}), c.result) << c.what;
        // A refused record returns at once, before start-up.
        EXPECT_EQ(main_calls, c.result == 0 ? 1 : 0) << c.what;
    }
}

TEST(Descriptor, StartVersion) {
    fe_test::fake_app fake;
    // With three descriptors, indices 0, 1 and 2 are the version numbers the cases expect.
    fe_test::make_fake_app(&fake, 3);  // alpha, beta, gamma
    struct {
        std::vector<const char*> args;
        int version;
    } cases[] = {
        {{}, 0},
        {{"--version", "gamma"}, 2},
        {{"--version", "beta", "--version", "nosuch"}, 1},  // an unknown id changes nothing
        {{"--version", "gamma", "--version", "beta"}, 1},   // a later match wins
        {{"--version"}, 0},                                 // as the last argument: nothing
        {{"--version", "Beta"}, 0},                         // exact comparison
        {{"game.zip", "--version", "gamma", "--rom", "x"}, 2},
        {{"--version=gamma"}, 2},
        {{"--version=beta", "--version", "gamma", "--version=nosuch"}, 2},
        {{"--version=", "beta"}, 0},  // an empty value, and "beta" is a bare argument
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(&fake.app, c.args), 0);
        EXPECT_EQ(main_version, c.version);
        EXPECT_STREQ(main_desc_id, fake.descriptors[static_cast<size_t>(c.version)].id);
    }
    std::vector<const char*> with = {"prog", "x", "--version"};
    std::vector<const char*> with_equals = {"prog", "--version=beta"};
    std::vector<const char*> without = {"prog", "--versions", "-version"};
    // A bare "--version" counts as naming a version even with no value after it, and so does the
    // "=" form; "--versions" and "-version" do not.
    EXPECT_TRUE(fe_args_name_version(3, const_cast<char**>(with.data())));
    EXPECT_TRUE(fe_args_name_version(2, const_cast<char**>(with_equals.data())));
    EXPECT_FALSE(fe_args_name_version(3, const_cast<char**>(without.data())));
}

TEST(Descriptor, SingleRunHasNoAppRecord) {
    fe_test::fake_app fake;
    fe_test::make_fake_app(&fake, 1);
    std::vector<const char*> args = {"prog"};
    main_calls = 0;
    EXPECT_EQ(fe_run_single(&fake.descriptors[0], 1, const_cast<char**>(args.data())), 0);
    EXPECT_EQ(main_calls, 1);
    // A single-descriptor run leaves g_fe.app null. fe_state_clear resets the shared state so
    // later tests start without it.
    EXPECT_EQ(g_fe.app, nullptr);
    EXPECT_STREQ(g_fe.desc.id, "alpha");
    fe_state_clear();
}

TEST(Descriptor, FeaturesFollowTheCallbacks) {
    fe_test::fake_app fake;
    fe_test::make_fake_app(&fake, 1);
    game_descriptor full = fake.descriptors[0];
    auto supported = [](const game_descriptor& d) {
        std::vector<int> out;
        // One 0 or 1 per feature index, from 0 up to FE_FEATURE_COUNT, in the order listed below.
        for (int f = 0; f < FE_FEATURE_COUNT; f++) out.push_back(fe_feature_supported(&d, f) ? 1 : 0);
        return out;
    };
    // save_states, rewind, nvram, input_movies, gadgets, input_display, screenshots, widescreen
    EXPECT_EQ(supported(full), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 0}));
    // Dropping any one of save_state, check_state or load_state turns off save states, rewind and
    // input movies (indices 0, 1 and 3) and leaves the rest on.
    for (int missing = 0; missing < 3; missing++) {
        game_descriptor d = full;
        if (missing == 0) d.save_state = nullptr;
        if (missing == 1) d.check_state = nullptr;
        if (missing == 2) d.load_state = nullptr;
        EXPECT_EQ(supported(d), (std::vector<int>{0, 0, 1, 0, 1, 1, 1, 0})) << missing;
    }
    game_descriptor d = full;
    // Either nvram callback missing turns off only nvram.
    d.nvram_load = nullptr;
    EXPECT_EQ(supported(d), (std::vector<int>{1, 1, 0, 1, 1, 1, 1, 0}));
    d = full;
    d.nvram_save = nullptr;
    EXPECT_EQ(supported(d), (std::vector<int>{1, 1, 0, 1, 1, 1, 1, 0}));
    // Rewind capture is an optimisation, not a requirement.
    d = full;
    d.rewind_capture = nullptr;
    d.rewind_restore = nullptr;
    EXPECT_EQ(supported(d)[FE_FEATURE_REWIND], 1);
    // 8 is one past the last of the eight features and -1 is below the first; neither is
    // supported.
    EXPECT_FALSE(fe_feature_supported(&full, 8));
    EXPECT_FALSE(fe_feature_supported(&full, -1));
}
