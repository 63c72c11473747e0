// libFuzzer target for the machine-state reader and the rewind restore.
//
// The board is built once: the ROM version, fingerprint, program ROM and
// sound ROM come from the file named by ORB_FUZZ_BOARD (written by the
// board tests next to their seed states, so the seeds pass the header
// test), or a blank program when it is not set. Each input's first byte
// picks what reads the rest:
//   bit 0 clear: board_state_load, which checks the whole blob before it
//                changes anything
//   bit 0 set:   board_rewind_restore against the board's own baseline
// After a load or restore that succeeds, the machine runs a few slices, so
// values that drive the scheduler are exercised too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/machine_state.h"

namespace {

cv1k_board* board = nullptr;

bool read_board_file(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    int32_t version = 0;
    uint32_t fingerprint = 0;
    bool ok = std::fread(&version, 4, 1, f) == 1 && std::fread(&fingerprint, 4, 1, f) == 1;
    board->rom.program.assign(ROM_PROGRAM_WORDS, 0);
    board->rom.sound_rom.assign(ROM_SOUND_SIZE, 0);
    ok = ok && std::fread(board->rom.program.data(), 8, ROM_PROGRAM_WORDS, f) == ROM_PROGRAM_WORDS;
    ok = ok && std::fread(board->rom.sound_rom.data(), 1, ROM_SOUND_SIZE, f) == ROM_SOUND_SIZE;
    std::fclose(f);
    board->rom.version = version;
    board->rom.fingerprint = fingerprint;
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("CV1K_BLIT_THREAD", "0", 1);
    board = new cv1k_board();
    board_construct(board);
    board->recompiler_wanted = 0;
    const char* path = std::getenv("ORB_FUZZ_BOARD");
    if (!path || !read_board_file(path)) {
        if (path) std::fprintf(stderr, "machine_state_fuzz: cannot read %s, using a blank board\n", path);
        board->rom.version = 0;
        board->rom.fingerprint = 0;
        board->rom.program.assign(ROM_PROGRAM_WORDS, 0);
        board->rom.sound_rom.assign(ROM_SOUND_SIZE, 0);
    }
    board_reset(board, nullptr, 0, nullptr, 0);
    for (int i = 0; i < 3; i++) board_run_frame(board);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const uint8_t* blob = data + 1;
    const size_t blob_size = size - 1;
    bool applied;
    if (mode & 1) {
        if (!board->rewind_baseline_valid) {
            std::vector<uint8_t> first;
            board_rewind_capture(board, &first);
        }
        applied = board_rewind_restore(board, blob, blob_size, (mode & 2) != 0);
    } else {
        applied = board_state_load(board, blob, blob_size);
    }
    if (applied) {
        for (int i = 0; i < 4; i++) emu_sched_run_slice(&board->scheduler);
    }
    return 0;
}
