// The frontend state block and the entries that prepare it.
#include "frontend/state.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "frontend/log.h"

frontend_state g_fe;

// fe_run zeroes the whole block; it must stay plain data.
static_assert(std::is_trivially_copyable<frontend_state>::value, "the frontend state is zeroed with memset");

void fe_state_clear() {
    fe_ini_free(&g_fe.ini);
    std::memset(&g_fe, 0, sizeof g_fe);
}

const game_descriptor* fe_version_descriptor(int index) {
    if (g_fe.app) {
        if (index < 0 || index >= g_fe.app->descriptor_count) return nullptr;
        return &g_fe.app->descriptors[index];
    }
    return index == 0 ? &g_fe.desc : nullptr;
}

int fe_version_count() { return g_fe.app ? g_fe.app->descriptor_count : 1; }

void fe_queue_toast(const char* format, ...) {
    char text[FE_QUEUED_TOAST_TEXT_MAX];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (g_fe.queued_toast_count >= FE_QUEUED_TOASTS_MAX) {
        fe_log("%s", text);
        return;
    }
    std::memcpy(g_fe.queued_toasts[g_fe.queued_toast_count++], text, sizeof text);
}
