// The synthetic game: a small SH-3 program (tests/board/synth_game/) in a
// synthetic ROM set, with everything a test needs to check the machine
// that runs it, computed without running the emulator.
//
// The program is built from source with the SH cross toolchain and the
// set's phrase is made by sox and twolame, both once per process; the set
// itself (about 150 MB) is made once per process and form by the
// test-side set builder and verified and loaded by the real ROM-set code.
//
// What the game does, board frame by board frame (board_run_frame calls,
// counted from 1 after a reset): frame 1 boots it and shows black; in
// every later frame n it takes vblank interrupt n - 1 (its count is the
// idle-loop word), reads player 1's port once and draws the scene for
// count n - 1, which the board's framebuffer shows after that frame.
// At count 20 (then every 200) it starts the phrase, at count 40 it
// writes EEPROM words 0-2, at count 50 it erases and programs NAND (two
// blocks change; more in the NAND variants). Both
// start buttons held make it run wild instead of drawing (see game.c);
// the model does not follow it there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "tests/support/romset_synth.h"

namespace orb_test {

enum class synth_variant {
    game,       // waits for each vblank in the polling loop at the idle pc
    cpu_bound,  // never idles: game-like work until the next vblank
    // As `game`, and at count 50 it first erases blocks 0-11 (12 blocks
    // change in all) or every block (1,024) and stamps 4 bytes into each
    // one's last page.
    nand_12_blocks,
    nand_every_block,
    // As `cpu_bound`, with a large code footprint: until the next vblank it
    // calls SYNTH_LARGE_CODE_ROUTINES distinct routines in turn (one round
    // of work is one pass over them), several passes a frame.
    large_code,
};

// Distinct routines of the large-code variant.
constexpr uint32_t SYNTH_LARGE_CODE_ROUTINES = 5000;

// Words the game keeps in main RAM (physical addresses).
constexpr uint32_t SYNTH_VBLANK_COUNT = 0x0C002310;  // vblank interrupts taken (the idle-loop word)
constexpr uint32_t SYNTH_OTHER_IRQS = 0x0C002314;    // any other interrupt taken
constexpr uint32_t SYNTH_EXCEPTIONS = 0x0C002318;    // general exceptions taken
constexpr uint32_t SYNTH_SCENES = 0x0C00231C;        // scenes drawn
constexpr uint32_t SYNTH_WORK_ROUNDS = 0x0C002320;   // rounds of work (CPU-bound variants)
constexpr uint32_t SYNTH_WORK_SUM = 0x0C002324;      // their running checksum
constexpr uint32_t SYNTH_NAND_STATUS = 0x0C002328;   // NAND status read after programming
constexpr uint32_t SYNTH_BOOT_COUNT = 0x0C00232C;    // boot count read from EEPROM word 0

// Vblank counts at which the game acts.
constexpr uint32_t SYNTH_PHRASE_FIRST = 20;    // phrase starts, then every period
constexpr uint32_t SYNTH_PHRASE_PERIOD = 200;
constexpr uint32_t SYNTH_EEPROM_WRITE = 40;
constexpr uint32_t SYNTH_NAND_WRITE = 50;

// Path of the set of `version` (0-2) holding the game, made once per
// process per version, form and variant; "" with a test failure when a
// tool is missing or fails (synth_game_tools_missing tells beforehand).
std::string synth_game_set(int version, romset_form form, synth_variant variant = synth_variant::game);

// Names the tools the fixture needs that are not installed; empty when
// all are there.
std::string synth_game_tools_missing();

// The input word that tests feed before board frame `frame`: a scripted
// walk that holds directions for a while, pushes the sprite against all
// four edges and presses opposite directions together at times.
uint32_t synth_game_input(uint64_t frame);

// The game's behaviour, computed independently of the emulator.
class synth_game_model {
public:
    // `eeprom` is what board_reset is given (512 bytes, or empty for a
    // fresh EEPROM of 0xFF bytes); `variant` the game's (the NAND variants
    // change more blocks).
    explicit synth_game_model(const std::vector<uint8_t>& eeprom = {},
                              synth_variant variant = synth_variant::game);

    // One board frame, with `input` in the board's input word during it.
    void run_frame(uint32_t input);
    uint64_t frames() const { return frames_; }
    // Vblank interrupts the game has counted by the end of the frame.
    uint32_t vblank_count() const { return frames_ == 0 ? 0 : uint32_t(frames_ - 1); }

    // The framebuffer expected after the last frame (320 x 240, 0x00RRGGBB).
    std::vector<uint32_t> picture() const;
    // The EEPROM's 512 bytes expected now.
    std::vector<uint8_t> eeprom() const { return eeprom_; }
    // The NAND-change record expected now (board_export_nand_changes).
    std::vector<uint8_t> nand_changes() const;

private:
    uint64_t frames_ = 0;
    int32_t x_ = 152, y_ = 112;
    bool face_left_ = false, face_up_ = false;
    uint32_t boot_ = 0;
    uint32_t stamped_blocks_ = 0;  // NAND blocks stamped at count 50, from block 0
    std::vector<uint8_t> eeprom_;
};

// The picture after board frame `frame` under synth_game_input.
std::vector<uint32_t> synth_game_picture(uint64_t frame);

// The phrase as the board should output it: the samples that a reference
// decoder (mpg123) gives for the standard stream the game's phrase was
// cut from, as many as the chip's frames hold, put through the YMZ770's
// mix with the game's channel and master settings (which pass them
// through unchanged, as sample / 32768). The chip's own decoder may
// differ from the reference by one step (1 / 32768).
const std::vector<float>& synth_game_phrase();

// A board booted from a set: constructed, loaded and reset; destroyed
// with the object.
struct synth_board {
    std::unique_ptr<cv1k_board> board;
    std::string message;  // the load's message when it failed

    // Loads the set (board_load_rom_set); ok() tells whether it loaded.
    synth_board(int version, const std::string& path);
    ~synth_board();
    synth_board(const synth_board&) = delete;
    synth_board& operator=(const synth_board&) = delete;
    bool ok() const { return loaded_; }

    // board_reset with the recompiler wanted or not, the blitter worker on
    // or off (CV1K_BLIT_THREAD), and the given EEPROM and NAND changes.
    void reset(bool recompiler, bool blit_thread, const std::vector<uint8_t>& eeprom = {},
               const std::vector<uint8_t>& nand_changes = {});
    // A big-endian longword of main RAM (address 0x0C000000 and up).
    uint32_t ram32(uint32_t address) const;

private:
    bool loaded_ = false;
};

}  // namespace orb_test
