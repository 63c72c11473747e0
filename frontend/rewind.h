// The rewind ring: a snapshot of the game every fourth frame, kept in a
// fixed ring of 4096 entries within a memory budget, restored newest first
// while the rewind hotkey is held. A snapshot is the game's own rewind
// blob, or, without rewind callbacks, its full state compressed:
//   raw length u32 | packed length u32 | zlib stream (level 1)
// Rewind blobs are deltas against a baseline the game keeps, so the ring is
// only ever stepped back from its newest end, never to its oldest entry,
// and it is emptied whenever that chain may be broken.
#pragma once

#include <cstdint>

enum { FE_REWIND_CAPACITY = 4096 };

struct rewind_ring {
    void** blobs;     // capacity entries, null where empty
    uint64_t* sizes;  // capacity entries
    int32_t capacity; // 4096 while rewind is on, 0 otherwise
    int32_t head;     // the oldest snapshot
    int32_t count;
    uint64_t total_bytes;
    uint64_t budget;    // rewind_mb MiB
    int32_t rewinding;  // the rewind hotkey is held in this loop iteration
};

// Empties the ring, tells the game to forget its rewind history, and
// sizes the ring for the rewind setting.
void fe_reset_rewind();
// The ring exists (rewind was on at the last emptying).
bool fe_rewind_exists();
// Where a change of the rewind setting takes effect: while a game runs, a
// ring that no longer matches the setting is emptied at once (and made
// again when rewind is on). Every path that changes the setting calls it.
void fe_apply_rewind_setting();
// Takes a snapshot and stores it (every fourth frame).
void fe_rewind_capture();
// Restores the newest snapshot and drops it; only while more than one is held.
void fe_rewind_step();
void fe_set_rewinding(bool rewinding);
bool fe_rewinding();
// Releases every blob and both arrays (shutdown).
void fe_free_rewind();
