// Failed saves, told once (see save_record.h).
#include "frontend/save_record.h"

#include <cstdio>
#include <cstring>

#include "frontend/log.h"
#include "frontend/state.h"

const save_texts FE_NVRAM_SAVE_TEXTS = {
    "NVRAM save failed: %s (%s)",
    "NVRAM could not be saved: %s",
    "NVRAM saved to %s after earlier failures",
    "NVRAM not saved at exit: %s (%s)",
};

const save_texts FE_SETTINGS_SAVE_TEXTS = {
    "could not write settings to %s (%s)",
    "Settings could not be saved: %s",
    "settings saved to %s after earlier failures",
    "settings not saved at exit: %s (%s)",
};

// A save that worked (null or empty reason) clears the record, logging works_log only when the
// save before it had failed, so a run of successes stays silent.
void fe_note_save(save_record* r, const save_texts& t, const char* path, const char* reason, int moment) {
    if (!reason || !reason[0]) {
        if (r->failing) fe_log(t.works_log, path);
        r->failing = 0;
        r->reason[0] = '\0';
        return;
    }
    // The reason is cut to the record's size before it is compared, so two reasons that differ
    // only past that length count as the same and are not logged again.
    char why[sizeof r->reason];
    std::snprintf(why, sizeof why, "%s", reason);
    const bool started = !r->failing;
    const bool news = started || std::strcmp(why, r->reason) != 0 || std::strcmp(path, r->path) != 0;
    r->failing = 1;
    std::memcpy(r->reason, why, sizeof why);
    std::snprintf(r->path, sizeof r->path, "%s", path);
    // At exit the failure is only recorded; fe_report_unsaved_at_exit names it afterwards.
    if (moment == FE_SAVE_AT_EXIT) return;
    if (news || moment == FE_SAVE_UNLOAD) fe_log(t.failed_log, path, r->reason);
    // The toast comes once per run of failures: a later change of reason or path is logged again
    // but not toasted.
    if (started) fe_queue_toast(FE_TOAST_FAILED_SAVE, t.failed_toast, r->reason);
}

bool fe_report_unsaved_at_exit(const save_record* r, const char* exit_line) {
    if (!r->failing) return false;
    fe_log(exit_line, r->path, r->reason);
    return true;
}
