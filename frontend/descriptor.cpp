// The checks on an app record, the start version and the features that a
// descriptor's callbacks allow.
#include "frontend/descriptor.h"

#include <cstring>

#include "frontend/cmdline.h"

bool fe_check_app(const app_info* app) {
    if (!app) return false;
    // A count above FE_MAX_VERSIONS fails here; fe_start_version and the usage text loop up to
    // descriptor_count.
    if (app->descriptor_count < 1 || app->descriptor_count > FE_MAX_VERSIONS) return false;
    if (!app->descriptors) return false;
    for (int32_t i = 0; i < app->descriptor_count; i++) {
        const game_descriptor& d = app->descriptors[i];
        // Only the upper bounds are tested, so negative counts pass.
        if (d.input_count > FE_MAX_INPUTS || d.info_gadget_count > FE_MAX_INFO_GADGETS) return false;
    }
    return true;
}

int fe_start_version(const app_info* app, int argc, char** argv) {
    int chosen = 0;
    for (int i = 1; i < argc; i++) {
        const char* value = nullptr;
        // A --version that is the last argument has a null value and is skipped. The call also
        // steps i past a separate value.
        if (!fe_value_option(argc, argv, &i, "--version", &value) || !value) continue;
        for (int32_t v = 0; v < app->descriptor_count; v++) {
            const char* id = app->descriptors[v].id;
            // There is no break, so the last matching --version wins: "--version a --version b"
            // picks b.
            if (id && std::strcmp(value, id) == 0) chosen = v;
        }
    }
    return chosen;
}

bool fe_args_name_version(int argc, char** argv) {
    const char* value = nullptr;
    for (int i = 1; i < argc; i++)
        if (fe_value_option(argc, argv, &i, "--version", &value)) return true;
    return false;
}

bool fe_feature_supported(const game_descriptor* desc, int feature) {
    switch (feature) {
    case FE_FEATURE_SAVE_STATES:
    case FE_FEATURE_REWIND:
    case FE_FEATURE_INPUT_MOVIES:
        // All three callbacks are needed for each of these three features; any one missing turns
        // all three off.
        return desc->save_state && desc->check_state && desc->load_state;
    case FE_FEATURE_NVRAM:
        return desc->nvram_save && desc->nvram_load;
    case FE_FEATURE_GADGETS:
    case FE_FEATURE_INPUT_DISPLAY:
    case FE_FEATURE_SCREENSHOTS:
        return true;
    default:
        return false;  // widescreen is never offered
    }
}
