// A small deterministic game for the tests of save states, movies and
// rewind: its whole machine is a few words that every frame mixes with the
// input word, and its picture and samples are drawn from them, so two runs
// match frame for frame exactly when they started from the same state and
// got the same words. Its rewind callbacks behave like a board whose
// snapshots are deltas against a baseline it keeps: each capture moves the
// baseline forward, each restore must be handed the newest blob and steps
// it back; a blob that does not fit the baseline counts as a mixed machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/state.h"

namespace fe_test {

enum {
    REPLAY_WIDTH = 64,
    REPLAY_HEIGHT = 48,
    REPLAY_RATE = 16000,
};

// The replay game's inputs: controller buttons A, B and d-pad up.
enum : uint32_t { REPLAY_INPUT_A = 0x1, REPLAY_INPUT_B = 0x2, REPLAY_INPUT_UP = 0x4 };

enum replay_variant {
    REPLAY_DELTAS = 0,      // with rewind_capture / restore / reset
    REPLAY_FULL_STATES = 1, // without them: the frontend keeps full states
};

struct replay_machine {
    uint32_t acc;
    uint32_t frames;
};

struct replay_log {
    replay_machine m;
    uint32_t last_word;
    // The baseline chain of the rewind callbacks.
    std::vector<replay_machine> baseline;
    int captures, restores, rewind_resets;
    int mixed;              // restores handed a blob that does not fit the baseline
    bool fail_capture;      // the next capture fails (the baseline moves all the same)
    bool fail_restore;      // the next restore fails (before stepping the baseline)
    bool fail_load;         // the next load_state fails (and moves the baseline)
    // Per frame: a digest of the picture it leaves and of its samples.
    std::vector<uint32_t> picture_digests, sample_digests;
};

extern replay_log g_replay;

// The app record (one version "replay", or two: "replay" and "replay2").
const app_info* replay_app(int variant, int versions = 1);
// Clears the frontend state and prepares it as start-up does for the
// replay game, with every folder under `data_dir`.
void setup_replay_state(int variant, const std::string& data_dir, int versions = 1);
void teardown_replay_state();
// The digest of the picture the game shows now.
uint32_t replay_picture_digest();

}  // namespace fe_test
