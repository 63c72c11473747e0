// The command line (see cmdline.h).
#include "frontend/cmdline.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "frontend/bindings.h"

namespace {

// snprintf truncates to size - 1 bytes and terminates the result; a null text becomes an empty
// string.
void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

// A base-10 number that must fill the whole text; saturates at the 32-bit
// limits. False for anything else.
bool parse_int(const char* text, int32_t* out) {
    // errno is cleared first so that an ERANGE seen below comes from this strtoll call alone.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    // No digits read (end == text) or trailing text such as "12x" refuses the value. strtoll skips
    // leading spaces and takes a sign, so " -5" is accepted here.
    if (end == text || *end != '\0') return false;
    // On ERANGE strtoll returns LLONG_MAX or LLONG_MIN, and the sign picks the 32-bit limit:
    // "3000000000" becomes INT32_MAX.
    if (errno == ERANGE || v > INT32_MAX) v = v < 0 ? INT32_MIN : INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *out = static_cast<int32_t>(v);
    return true;
}

// A --frames count: decimal digits only (no sign, no spaces), at least one;
// a count past the 32-bit limit saturates.
bool parse_count(const char* text, int32_t* out) {
    if (!text[0]) return false;
    for (const char* p = text; *p; p++)
        if (*p < '0' || *p > '9') return false;
    return parse_int(text, out);
}

// An argument shown in a one-line message, as given but for control
// characters, which become "?".
void one_line(char* out, size_t size, const char* text) {
    copy_text(out, size, text);
    // Newlines and other control bytes become "?", so a message quoting the argument stays on one
    // line. Bytes of 0x80 and above are kept.
    for (char* c = out; *c; c++)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';
}

}  // namespace

bool fe_value_option(int argc, char** argv, int* i, const char* name, const char** value) {
    const char* a = argv[*i];
    const size_t n = std::strlen(name);
    // A prefix match alone is not enough: the byte after the name decides between "--rom=x",
    // "--rom x" and a longer name.
    if (std::strncmp(a, name, n) != 0) return false;
    if (a[n] == '=') {
        *value = a + n + 1;
    } else if (a[n] == '\0') {
        *value = *i + 1 < argc ? argv[++*i] : nullptr;
    } else {
        // "--romfile" begins with "--rom" but is a different option.
        return false;
    }
    return true;
}

namespace {

// Where the options' values go.
struct parse_out {
    // The options record that fe_parse_command_line cleared before the scan.
    fe_options* o;
    // Points at the frame limit, which the caller keeps outside fe_options.
    int32_t* frame_limit;
    char* screenshot_path;
    // Byte size of screenshot_path, handed to copy_text as the truncation limit.
    size_t screenshot_size;
};

// An option that takes a value: what the value does. False refuses the
// command line (o->error says why); `needed` refuses one without a value.
struct value_option {
    const char* name;
    bool needed;
    bool (*take)(const char* value, const parse_out& out);
};

// fe_value_option matches only the exact name or name=, so the order of these entries does not
// change which entry matches.
const value_option value_options[] = {
    {"--rom", false,
     [](const char* v, const parse_out& p) {
         copy_text(p.o->rom_path, sizeof p.o->rom_path, v);
         // This is set unconditionally, while a bare argument fills rom_path only when it is
         // empty, so --rom wins in either order.
         p.o->rom_from_option = 1;
         return true;
     }},
    {"--scale", false,
     [](const char* v, const parse_out& p) {
         // Bounded: a huge multiple would overflow the window size.
         int32_t n = 0;
         // An unreadable, zero or negative value leaves scale at its cleared 0. Large values
         // clamp: "--scale 20" gives 8.
         if (parse_int(v, &n) && n > 0) p.o->scale = n < FE_SCALE_MAX ? n : FE_SCALE_MAX;
         return true;
     }},
    {"--window", false,
     [](const char* v, const parse_out& p) {
         int32_t wh[2] = {0, 0};
         // Unless exactly two numbers are read, both sizes become 0. "1280x800" gives 1280 and
         // 800.
         const bool read = fe_parse_ints(v, 'x', wh, 2) == 2;
         p.o->window_w = read ? wh[0] : 0;
         p.o->window_h = read ? wh[1] : 0;
         return true;
     }},
    {"--state", false,
     [](const char* v, const parse_out& p) {
         copy_text(p.o->state_path, sizeof p.o->state_path, v);
         return true;
     }},
    {"--rotate", false,
     [](const char* v, const parse_out& p) {
         int32_t n = 0;
         // Quarter turns wrap: "--rotate 5" gives 1. A negative or unreadable value keeps the -1
         // that the parser set.
         if (parse_int(v, &n) && n >= 0) p.o->rotate = n & 3;
         return true;
     }},
    {"--frames", true,
     [](const char* v, const parse_out& p) {
         // Here v is null only when --frames is the last argument; needed makes the parser call
         // take anyway.
         if (!v) {
             std::snprintf(p.o->error, sizeof p.o->error, "--frames needs a value: the number of frames to run");
             return false;
         }
         if (!parse_count(v, p.frame_limit)) {
             char shown[FE_PATH_MAX];
             // The value is shown truncated to FE_PATH_MAX - 1 bytes, with control bytes replaced.
             one_line(shown, sizeof shown, v);
             std::snprintf(p.o->error, sizeof p.o->error,
                           "--frames \"%s\": not a number of frames (a whole number, 0 for no limit)", shown);
             return false;
         }
         return true;
     }},
    {"--screenshot", false,
     [](const char* v, const parse_out& p) {
         copy_text(p.screenshot_path, p.screenshot_size, v);
         return true;
     }},
    {"--profile", false,
     [](const char* v, const parse_out& p) {
         copy_text(p.o->profile_path, sizeof p.o->profile_path, v);
         return true;
     }},
    // Chosen by fe_run before anything else; skipped here.
    {"--version", false, [](const char*, const parse_out&) { return true; }},
};

}  // namespace

fe_cmdline_result fe_parse_command_line(int argc, char** argv, fe_options* o, int32_t* frame_limit,
                                        char* screenshot_path, size_t screenshot_size, FILE* notices) {
    // Every option is cleared. fullscreen and rotate then become -1, which is distinct from the
    // explicit 0 that --windowed or "--rotate 0" gives.
    std::memset(o, 0, sizeof *o);
    o->fullscreen = -1;
    o->rotate = -1;
    const parse_out out = {o, frame_limit, screenshot_path, screenshot_size};
    // Index 0 is the program name.
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        // Help ends the scan at once, so later arguments, even a bad --frames, are never examined.
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) return FE_CMDLINE_HELP;
        const value_option* option = nullptr;
        const char* value = nullptr;
        for (const value_option& v : value_options)
            if (fe_value_option(argc, argv, &i, v.name, &value)) {
                option = &v;
                break;
            }
        // take runs when there is a value, or when the option is needed. This is how a trailing
        // --frames reaches its error while other trailing options do nothing.
        if (option) {
            // As the last argument an option takes nothing and is ignored,
            // unless it must have its value.
            if ((value || option->needed) && !option->take(value, out)) return FE_CMDLINE_BAD;
        } else if (std::strcmp(a, "--fullscreen") == 0) {
            o->fullscreen = 1;
        } else if (std::strcmp(a, "--windowed") == 0) {
            o->fullscreen = 0;
        } else if (std::strcmp(a, "--portable") == 0) {
            o->portable = 1;
        } else if (std::strcmp(a, "--no-menu") == 0) {
            o->no_menu = 1;
        } else if (a[0] == '-') {
            // Ignored, but named: a mistyped option must not pass unseen.
            if (notices) {
                // A lone "-" also lands here, since only its first byte is tested.
                char shown[FE_PATH_MAX];
                one_line(shown, sizeof shown, a);
                std::fprintf(notices, "ignoring unknown option %s\n", shown);
            }
        } else if (!o->rom_path[0]) {
            // Only the first bare argument becomes the ROM path; later ones are dropped silently.
            copy_text(o->rom_path, sizeof o->rom_path, a);
        }
    }
    return FE_CMDLINE_RUN;
}

// desc is dereferenced without a test and must not be null; a null argv0 or app is allowed.
void fe_print_usage(FILE* out, const char* argv0, const game_descriptor* desc, const app_info* app) {
    std::fprintf(out, "%s\n", argv0 ? argv0 : "");
    std::fprintf(out, "  --rom PATH        ROM archive (%s)\n", desc->rom_hint ? desc->rom_hint : "");
    std::fprintf(out, "  --fullscreen      start fullscreen\n");
    std::fprintf(out, "  --windowed        start in a window\n");
    std::fprintf(out, "  --scale N         window size multiple\n");
    std::fprintf(out, "  --window WxH      exact window size (e.g. 1280x800 to preview Steam Deck)\n");
    std::fprintf(out, "  --portable        keep settings and saves beside the executable\n");
    std::fprintf(out, "  --state FILE      load a save-state file at start\n");
    std::fprintf(out, "  --no-menu         start the game immediately\n");
    std::fprintf(out, "  --rotate N        picture rotation in quarter turns (0-3; default: original)\n");
    std::fprintf(out, "  --frames N        quit after N frames (automated checks)\n");
    std::fprintf(out, "  --screenshot FILE write a PNG of the last frame at exit\n");
    std::fprintf(out, "  --profile FILE    use this game profile (JSON) instead of profiles/<id>.json\n");
    if (app) {
        std::fprintf(out, "  --version ID      start with this version:");
        // A descriptor with a null id prints an empty word.
        for (int32_t i = 0; i < app->descriptor_count; i++)
            std::fprintf(out, " %s", app->descriptors[i].id ? app->descriptors[i].id : "");
        std::fprintf(out, "\n                    (--rom then sets that version's ROM)\n");
    }
}
