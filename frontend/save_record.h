// How the saves of one file go (the NVRAM file, settings.ini), so that a
// save that keeps failing is told once with its true reason instead of at
// every try: the log says when saves start failing, when the reason
// changes and when they work again; the player gets one toast per run of
// failures; and a save still failing at exit is named on standard error
// and fails the run's exit status.
#pragma once

#include <cstdint>

#include "frontend/files.h"

enum { FE_SAVE_REASON_MAX = 200 };

// What is said of one kind of file's saves (printf formats).
struct save_texts {
    const char* failed_log;    // path, reason: saves start failing, or fail for another reason
    const char* failed_toast;  // reason: saves start failing
    const char* works_log;     // path: the first save that works after failures
    const char* exit_line;     // path, reason: the last save, at exit, failed
};
extern const save_texts FE_NVRAM_SAVE_TEXTS;
extern const save_texts FE_SETTINGS_SAVE_TEXTS;

struct save_record {
    int32_t failing;                  // the last save failed: what it held is still unsaved
    char reason[FE_SAVE_REASON_MAX];  // why, as last logged
    char path[FE_PATH_MAX];           // the file it could not write
};

// When a save is made, which decides what its failure says at once.
enum fe_save_moment {
    FE_SAVE_CHECK = 0,    // while the program runs: logged when news, told once per run of failures
    FE_SAVE_UNLOAD = 1,   // the last save before its set is unloaded: logged even when the reason is the same
    FE_SAVE_AT_EXIT = 2,  // the saves at exit: only recorded, for fe_report_unsaved_at_exit
};

// Records a save of `path` that failed for `reason` (null or empty: it
// worked) and says what changed, as `moment` asks.
void fe_note_save(save_record* record, const save_texts& texts, const char* path, const char* reason,
                  int moment = FE_SAVE_CHECK);
// After the saves at exit: when the last one failed, logs `exit_line` (a
// save_texts' exit_line: path, reason) and returns true. The log reaches
// standard error.
bool fe_report_unsaved_at_exit(const save_record* record, const char* exit_line);
