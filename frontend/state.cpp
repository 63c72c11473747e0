// The frontend state block and the entries that prepare it.
#include "frontend/state.h"

#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "frontend/log.h"

frontend_state g_fe;

// fe_run zeroes the whole block; it must stay plain data.
static_assert(std::is_trivially_copyable<frontend_state>::value, "the frontend state is zeroed with memset");

// Frees each image's buffer, then the array, and resets the pointer and count, so a second call
// frees nothing.
void fe_free_pending_nvram() {
    for (int32_t i = 0; i < g_fe.pending_nvram_count; i++) std::free(g_fe.pending_nvram[i].data);
    std::free(g_fe.pending_nvram);
    g_fe.pending_nvram = nullptr;
    g_fe.pending_nvram_count = 0;
}

// The store and the pending NVRAM are released before the memset, which would otherwise drop their
// pointers and leak them.
void fe_state_clear() {
    fe_ini_free(&g_fe.ini);
    fe_free_pending_nvram();
    std::memset(&g_fe, 0, sizeof g_fe);
}

const game_descriptor* fe_version_descriptor(int index) {
    if (g_fe.app) {
        if (index < 0 || index >= g_fe.app->descriptor_count) return nullptr;
        return &g_fe.app->descriptors[index];
    }
    // Without an app record only version 0 exists, and it is the state's own g_fe.desc.
    return index == 0 ? &g_fe.desc : nullptr;
}

int fe_version_count() { return g_fe.app ? g_fe.app->descriptor_count : 1; }

void fe_queue_toast(int kind, const char* format, ...) {
    char text[FE_QUEUED_TOAST_TEXT_MAX];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The text, cut to FE_QUEUED_TOAST_TEXT_MAX - 1 characters, is logged before queueing, so it
    // is logged even when the queue is full.
    fe_log("%s", text);
    fe_queue_toast_text(kind, false, text);
}

void fe_queue_toast_text(int kind, bool replaced, const char* text) {
    int32_t n = 0;
    // A replaced toast first drops every earlier replaced entry and keeps the rest in order:
    // [failed save, note] plus a new note gives [failed save, new note].
    for (int32_t i = 0; i < g_fe.queued_toast_count; i++)
        if (!(replaced && g_fe.queued_toasts[i].replaced)) g_fe.queued_toasts[n++] = g_fe.queued_toasts[i];
    g_fe.queued_toast_count = n;
    // With the queue still full, the toast is dropped; the caller has already logged it.
    if (n >= FE_QUEUED_TOASTS_MAX) return;
    queued_toast& q = g_fe.queued_toasts[g_fe.queued_toast_count++];
    std::snprintf(q.text, sizeof q.text, "%s", text);
    q.kind = kind;
    q.replaced = replaced;
}
