/*
 * Builds the synthetic game's ROM-set images with the SH cross toolchain, sox, twolame and mpg123,
 * and models in software what the game should draw and write, so tests can compare a booted board
 * against it. program_image, large_code_image and phrase each build at most once per process and
 * cache the result in statics. If that first attempt fails, every later call adds a test failure
 * and returns the empty result. game_images joins them with a generated NAND image and a sound ROM
 * that points at the phrase. synth_game_model steps through synth_game_input's scripted inputs,
 * and picture and nand_changes derive the expected screen and NAND change record from its state.
 * synth_board loads a built set and resets it with the chosen options.
 */
#include "tests/board/support/synth_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "board/romset.h"
#include "devices/mpeg_audio.h"
#include "tests/support/fixture.h"

#ifndef ORB_SOURCE_DIR
#error "ORB_SOURCE_DIR must name the source tree"
#endif

namespace orb_test {

namespace {

// ---- where things are ----

constexpr uint32_t VARIANT_OFFSET = 0x3FF000;  // program-ROM word the game reads at boot
constexpr uint32_t LARGE_CODE_OFFSET = 0x200000;  // the large-code variant's routine table and routines
constexpr uint32_t PHRASE_ADDRESS = 0x1000;    // sound-ROM offset of phrase 0
constexpr int PHRASE_LAST_BLOCKS = 11;         // blocks of the phrase's last, short frame
constexpr uint32_t PAGE_BYTES = 2112;
constexpr uint32_t BLOCK_PAGES = 64;
// 2112 * 64 = 135168 bytes per block.
constexpr uint32_t BLOCK_BYTES = PAGE_BYTES * BLOCK_PAGES;
constexpr uint32_t NAND_BLOCKS = 1024;
constexpr uint32_t ERASED_BLOCK = 5;      // erased, then its first page programmed
// Page 450 is page 2 of block 7, since 450 / 64 = 7 and 450 % 64 = 2.
constexpr uint32_t PROGRAMMED_PAGE = 450;  // in block 7, programmed over the image's bytes

// ---- the program ----

// Runs toolchain steps in order, whose error output goes to build.log in
// `dir`; on the first that fails, a test failure naming it with the log.
template <size_t N>
bool run_build_steps(const std::string (&steps)[N], const temp_dir& dir, const char* what) {
    // Steps run in array order, and the first nonzero exit status stops the rest.
    for (const std::string& step : steps) {
        if (run_command(step) != 0) {
            const std::vector<uint8_t> text = read_file(dir.file("build.log"));
            ADD_FAILURE() << "building " << what << " failed: " << step << "\n"
                          << std::string(text.begin(), text.end());
            return false;
        }
    }
    return true;
}

// Places code at address 0 with .vectors first, then rodata. It links .data at 0x8C100000 but
// loads it right after rodata at __data_load, and exports the data and bss bounds as symbols.
const char* const linker_script =
    "ENTRY(_start)\n"
    "SECTIONS {\n"
    "  . = 0;\n"
    "  .text : { *(.vectors) *(.text .text.*) }\n"
    "  .rodata : { *(.rodata .rodata.*) }\n"
    "  . = ALIGN(4);\n"
    "  __data_load = .;\n"
    "  .data 0x8C100000 : AT(__data_load) { __data_start = .; *(.data .data.*) . = ALIGN(4); __data_end = .; }\n"
    "  .bss : { __bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(4); __bss_end = .; }\n"
    "  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }\n"
    "}\n";

// The game's raw image (big-endian, from ROM offset 0), built once.
const std::vector<uint8_t>& program_image() {
    static std::vector<uint8_t> image;
    static bool tried = false;
    if (tried) {
        if (image.empty()) ADD_FAILURE() << "the synthetic game did not build";
        return image;
    }
    tried = true;
    temp_dir dir;
    const std::string src = std::string(ORB_SOURCE_DIR) + "/tests/board/synth_game/";
    // Every step appends its error output to the same build.log, which run_build_steps shows on
    // failure.
    const std::string log = " 2>>" + shell_quote(dir.file("build.log"));
    const std::string ld = dir.file("game.ld");
    {
        FILE* f = std::fopen(ld.c_str(), "w");
        if (!f || std::fputs(linker_script, f) < 0) {
            ADD_FAILURE() << "cannot write " << ld;
            if (f) std::fclose(f);
            return image;
        }
        std::fclose(f);
    }
    // This gcc has no -m3: it compiles for the SH-4 without FPU, and the
    // assembler's --isa=sh3 proves that only SH-3 instructions came out.
    const std::string steps[] = {
        "sh4-linux-gnu-gcc -m4-nofpu -mb -O2 -ffreestanding -nostdlib -fno-builtin -fno-pic "
        "-fno-tree-loop-distribute-patterns -S -o " + shell_quote(dir.file("game.s")) + " " +
            shell_quote(src + "game.c") + log,
        "sh4-linux-gnu-as --big --isa=sh3 -o " + shell_quote(dir.file("game.o")) + " " +
            shell_quote(dir.file("game.s")) + log,
        "sh4-linux-gnu-as --big --isa=sh3 -o " + shell_quote(dir.file("start.o")) + " " +
            shell_quote(src + "start.s") + log,
        "sh4-linux-gnu-ld -EB -T " + shell_quote(ld) + " -o " + shell_quote(dir.file("game.elf")) + " " +
            shell_quote(dir.file("start.o")) + " " + shell_quote(dir.file("game.o")) + log,
        "sh4-linux-gnu-objcopy -O binary " + shell_quote(dir.file("game.elf")) + " " +
            shell_quote(dir.file("game.bin")) + log,
    };
    if (!run_build_steps(steps, dir, "the synthetic game")) return image;
    std::vector<uint8_t> bin = read_file(dir.file("game.bin"));
    // The image must end below LARGE_CODE_OFFSET, where game_images copies the large-code block.
    if (bin.empty() || bin.size() > LARGE_CODE_OFFSET) {
        ADD_FAILURE() << "the synthetic game's image has " << bin.size() << " bytes";
        return image;
    }
    image = bin;
    return image;
}

// ---- the large-code variant's routines ----

// Routine k of the large-code variant: a leaf function taking an object
// {x, y, vx, vy} in r4 and a running hash in r5 and giving the new hash in
// r0. Four shapes (move and bounce, fall, a short loop, a multiply) with
// constants of their own, so that every routine is distinct code.
std::string large_code_routine(uint32_t k) {
    // The constants stay in 0..127 for a and c and in 1..16 for b, so they fit the signed 8-bit
    // immediates of mov and add. For k = 5: a = 196 & 127 = 68, b = (65 & 15) + 1 = 2, c = 505 &
    // 127 = 121, and the shape is case 1.
    const std::string a = std::to_string((k * 37 + 11) & 0x7F), b = std::to_string((k * 13 & 15) + 1),
                      c = std::to_string(k * 101 & 0x7F);
    const std::string label = "lc_" + std::to_string(k);
    switch (k % 4) {
    case 0:
        // The instruction after rts runs in its delay slot, so the final add still changes the
        // returned r0.
        return label + ":\n"
               "\tmov.l @r4, r0\n\tmov.l @(8,r4), r1\n\tadd r1, r0\n\tmov.l r0, @r4\n"
               "\tmov #" + a + ", r2\n\tcmp/gt r2, r1\n\tbf 1f\n\tadd #-" + b + ", r1\n\tmov.l r1, @(8,r4)\n"
               "1:\txor r0, r5\n\tmov r5, r0\n\trotl r0\n\trts\n\tadd #" + c + ", r0\n";
    case 1:
        return label + ":\n"
               "\tmov.l @(12,r4), r1\n\tadd #" + b + ", r1\n\tmov.l @(4,r4), r0\n\tadd r1, r0\n"
               "\tmov #" + a + ", r2\n\tshll8 r2\n\tcmp/gt r2, r0\n\tbf 1f\n\tneg r1, r1\n\tshar r1\n"
               "1:\tmov.l r0, @(4,r4)\n\tmov.l r1, @(12,r4)\n\tadd r0, r5\n\tmov r5, r0\n\tshll2 r0\n"
               "\trts\n\txor r5, r0\n";
    case 2:
        return label + ":\n"
               "\tmov #" + b + ", r2\n\tmov.l @r4, r0\n\tmov.l @(4,r4), r1\n"
               "1:\tadd r1, r0\n\tshlr r1\n\tdt r2\n\tbf 1b\n"
               "\tmov.l r0, @r4\n\txor r0, r5\n\tmov r5, r0\n\trts\n\tadd #" + c + ", r0\n";
    default:
        return label + ":\n"
               "\tmov.l @(8,r4), r0\n\tmov.l @(12,r4), r1\n\tmov #" + a + ", r2\n\tmul.l r2, r0\n"
               "\tsts macl, r3\n\tadd r3, r1\n\tmov.l r1, @(12,r4)\n\tmov r5, r0\n\tadd r1, r0\n"
               "\tswap.w r0, r0\n\trts\n\tadd #" + c + ", r0\n";
    }
}

// The large-code variant's block at LARGE_CODE_OFFSET (big-endian): the
// routine count, the routines' addresses, then the routines. Built once.
const std::vector<uint8_t>& large_code_image() {
    static std::vector<uint8_t> image;
    static bool tried = false;
    if (tried) {
        if (image.empty()) ADD_FAILURE() << "the large-code routines did not build";
        return image;
    }
    tried = true;
    // Linked at LARGE_CODE_OFFSET, the table's .long entries become absolute program-ROM addresses
    // of the routines.
    std::string text = "\t.text\n\t.long " + std::to_string(SYNTH_LARGE_CODE_ROUTINES) + "\n";
    for (uint32_t k = 0; k < SYNTH_LARGE_CODE_ROUTINES; k++) text += "\t.long lc_" + std::to_string(k) + "\n";
    text += "\t.align 2\n";
    for (uint32_t k = 0; k < SYNTH_LARGE_CODE_ROUTINES; k++) text += large_code_routine(k);
    temp_dir dir;
    const std::string source = dir.file("large.s");
    {
        FILE* f = std::fopen(source.c_str(), "w");
        const bool written = f && std::fputs(text.c_str(), f) >= 0;
        if (f) std::fclose(f);
        if (!written) {
            ADD_FAILURE() << "cannot write " << source;
            return image;
        }
    }
    const std::string log = " 2>>" + shell_quote(dir.file("build.log"));
    char base[16];
    // Gives "0x200000" for -Ttext.
    std::snprintf(base, sizeof base, "0x%X", LARGE_CODE_OFFSET);
    const std::string steps[] = {
        "sh4-linux-gnu-as --big --isa=sh3 -o " + shell_quote(dir.file("large.o")) + " " + shell_quote(source) + log,
        "sh4-linux-gnu-ld -EB -Ttext=" + std::string(base) + " -e 0 -o " + shell_quote(dir.file("large.elf")) + " " +
            shell_quote(dir.file("large.o")) + log,
        "sh4-linux-gnu-objcopy -O binary -j .text " + shell_quote(dir.file("large.elf")) + " " +
            shell_quote(dir.file("large.bin")) + log,
    };
    if (!run_build_steps(steps, dir, "the large-code routines")) return image;
    std::vector<uint8_t> bin = read_file(dir.file("large.bin"));
    // The block must end before VARIANT_OFFSET so that the variant word is not overwritten, which
    // leaves 0x1FF000 bytes.
    if (bin.empty() || bin.size() > VARIANT_OFFSET - LARGE_CODE_OFFSET) {
        ADD_FAILURE() << "the large-code routines have " << bin.size() << " bytes";
        return image;
    }
    image = bin;
    return image;
}

// ---- the phrase: a twolame stream rewrapped in the chip's frame header ----

struct phrase_data {
    std::vector<uint8_t> chip;  // the stream as the sound ROM holds it
    std::vector<float> samples;  // the reference decoding, as the board outputs it
};

// Byte offsets and sizes of the frames of a standard layer II stream
// (MPEG-1 or the low-sampling-frequency extension, no free format).
bool mp2_frames(const std::vector<uint8_t>& mp2, std::vector<std::pair<size_t, size_t>>* frames) {
    // Index 0 (free format) and index 15 give 0 and are rejected below, as is rate code 3.
    static const int mpeg1_kbps[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
    static const int lsf_kbps[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int mpeg1_rates[4] = {44100, 48000, 32000, 0};
    static const int lsf_rates[4] = {22050, 24000, 16000, 0};
    size_t o = 0;
    while (o + 4 <= mp2.size()) {
        const uint8_t* h = &mp2[o];
        // Requires 0xFF, then the top four bits of the second byte set, then layer bits 2 (layer
        // II).
        if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0 || ((h[1] >> 1) & 3) != 2) return false;
        const bool lsf = !(h[1] & 8);
        const int kbps = (lsf ? lsf_kbps : mpeg1_kbps)[h[2] >> 4];
        const int rate = (lsf ? lsf_rates : mpeg1_rates)[(h[2] >> 2) & 3];
        if (kbps == 0 || rate == 0) return false;
        // Layer II frames are 1152 samples in both kinds, hence 144000 * kbps / rate plus the
        // padding bit. For 32 kbps at 16000 Hz that is 288 bytes.
        const size_t size = size_t(144000 * kbps / rate + ((h[2] >> 1) & 1));
        frames->push_back({o, size});
        o += size;
    }
    // The last frame's size may run past the stream's end, so phrase clamps it.
    return !frames->empty();
}

// The chip's header: sync, kind (2 for the low-sampling-frequency frames,
// 6 for MPEG-1), an ignored bit, the block count in two parts around the
// rate code, mode, mode extension, allocation table, an ignored bit.
uint32_t chip_header(const uint8_t* h, int blocks) {
    const bool lsf = !(h[1] & 8);
    const uint32_t rate_code = (h[2] >> 2) & 3, mode = h[3] >> 6, mode_ext = (h[3] >> 4) & 3;
    const int kbps_index = h[2] >> 4;
    uint32_t table = 4;  // the low-sampling-frequency table
    if (!lsf) {
        static const int kbps[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
        // For MPEG-1, the per-channel bitrate and rate code choose the allocation table. At 44100
        // Hz in mono at 64 kbps, per_channel is 64, which is above 48 and at most 80, so the table
        // is 0.
        const int per_channel = kbps[kbps_index] / (mode == 3 ? 1 : 2);
        table = per_channel <= 48 ? (rate_code == 2 ? 3 : 2) : (rate_code == 1 || per_channel <= 80) ? 0 : 1;
    }
    // The sync takes bits 20..31, the kind bits 17..19, then bit 16, blocks / 3 in 12..15, rate
    // code in 10..11, blocks % 3 in 8..9, mode in 6..7, extension in 4..5 and table in 1..3. 36
    // blocks give 12 and 0, and 11 give 3 and 2.
    return 0xFFFu << 20 | (lsf ? 2u : 6u) << 17 | 1u << 16 | uint32_t(blocks / 3) << 12 | rate_code << 10 |
           uint32_t(blocks % 3) << 8 | mode << 6 | mode_ext << 4 | table << 1;
}

const phrase_data& phrase() {
    static phrase_data data;
    static bool tried = false;
    if (tried) {
        if (data.chip.empty()) ADD_FAILURE() << "the synthetic game's phrase was not made";
        return data;
    }
    tried = true;
    temp_dir dir;
    const std::string wav = dir.file("phrase.wav"), mp2_path = dir.file("phrase.mp2"), f32 = dir.file("phrase.f32");
    // A 0.6 s sine sweep at 16 kHz mono is encoded by twolame as mono at 32 kbps, and mpg123
    // decodes that stream to raw 32-bit floats, which serve as the reference.
    const std::string steps[] = {
        "sox -R -n -b 16 -r 16000 -c 1 " + shell_quote(wav) + " synth 0.6 sine 300-2500 vol 0.7 2>/dev/null",
        "twolame --quiet -m m -b 32 " + shell_quote(wav) + " " + shell_quote(mp2_path) + " >/dev/null 2>&1",
        "mpg123 -q -e f32 -s " + shell_quote(mp2_path) + " > " + shell_quote(f32) + " 2>/dev/null",
    };
    for (const std::string& step : steps) {
        if (run_command(step) != 0) {
            ADD_FAILURE() << "making the synthetic game's phrase failed: " << step;
            return data;
        }
    }
    const std::vector<uint8_t> mp2 = read_file(mp2_path);
    std::vector<std::pair<size_t, size_t>> frames;
    // At least three frames are required, so the phrase has full frames as well as a short last
    // one.
    if (!mp2_frames(mp2, &frames) || frames.size() < 3) {
        ADD_FAILURE() << "twolame's stream is not the expected layer II stream";
        return data;
    }
    std::vector<uint8_t> chip;
    for (size_t i = 0; i < frames.size(); i++) {
        const uint8_t* h = &mp2[frames[i].first];
        const bool crc = !(h[1] & 1);
        // Every frame but the last declares 36 blocks of 32 samples, which is 1152.
        const uint32_t header = chip_header(h, i + 1 == frames.size() ? PHRASE_LAST_BLOCKS : 36);
        // The header is written big-endian.
        for (int s = 24; s >= 0; s -= 8) chip.push_back(uint8_t(header >> s));
        // The body skips the 4-byte MPEG header, plus the 2-byte CRC when the protection bit is
        // clear.
        const size_t body = frames[i].first + 4 + (crc ? 2 : 0);
        const size_t end = std::min(frames[i].first + frames[i].second, mp2.size());
        chip.insert(chip.end(), mp2.begin() + long(body), mp2.begin() + long(end));
    }
    const std::vector<uint8_t> raw = read_file(f32);
    // The reference keeps whole frames for all but the last frame and only 11 * 32 = 352 samples
    // of the last.
    const size_t count = (frames.size() - 1) * MPEG_AUDIO_MAX_SAMPLES + PHRASE_LAST_BLOCKS * 32;
    if (raw.size() / 4 < count) {
        ADD_FAILURE() << "mpg123 gave " << raw.size() / 4 << " samples for " << frames.size() << " frames";
        return data;
    }
    // The game plays it on one channel at volume 128, pan register 16
    // (pan 128: all to the second output, the one the board keeps), master
    // volume 128, no shift and no clip; the chip's mix then gives:
    const int32_t volume = 128, gain = 1 << 24, pan = (16 << 3) & 0xFF, master = 128, bsl = 0;
    data.samples.resize(count);
    for (size_t i = 0; i < count; i++) {
        float f;
        std::memcpy(&f, &raw[4 * i], 4);
        const int32_t s = mpeg_audio_to_pcm(double(f));
        // With these constants each stage leaves s unchanged: s = 1000 gives v = 1000, second =
        // 1000, and a final 1000 / 32768.
        const int32_t v = (volume * ((s * (gain >> 17)) >> 7)) >> 7;
        const int32_t second = (v * pan) >> 7;
        data.samples[i] = float((second * master) >> (7 - bsl)) * (1.0f / 32768.0f);
    }
    data.chip = chip;
    return data;
}

// ---- sprites, as the game and its NAND image define them ----

// Upload words: bit 15 opaque, then 5 bits each of red, green, blue.
inline uint32_t rgb15(uint32_t r, uint32_t g, uint32_t b) { return (r & 31) << 10 | (g & 31) << 5 | (b & 31); }

// The result always carries the opaque bit, and rgb15 masks each channel, so x + 2 * y wraps at
// 32.
uint32_t tile_pixel(int x, int y) { return 0x8000 | rgb15(uint32_t(x ^ y), uint32_t(x + 2 * y), uint32_t(31 - x + y)); }

// The player: a disc of opaque pixels in a 16 x 16 square whose corners
// carry colours without the opaque flag.
uint32_t player_pixel(int x, int y) {
    const int dx = 2 * x - 15, dy = 2 * y - 15;
    // dx and dy are doubled offsets from the centre (7.5, 7.5), so the test keeps pixels within
    // radius 7.5. The corners return colours without bit 15.
    if (dx * dx + dy * dy > 225) return uint32_t(x * y * 37) & 0x7FFF;
    return 0x8000 | rgb15(uint32_t(31 - y), uint32_t(2 * x), uint32_t(x + y + 8));
}

constexpr uint32_t SOLID_PIXEL = 0x8000 | (20 << 10) | (20 << 5) | 20;

uint32_t dynamic_pixel(uint32_t count, int x, int y) {
    return 0x8000 | ((count * 97 + uint32_t(x) * 5 + uint32_t(y) * 161) & 0x7FFF);
}

uint8_t nand_image_byte(uint32_t page, uint32_t i) {
    // Page 0's first 512 bytes hold the player's 256 pixels with the high byte first. Byte 33, for
    // example, is the low byte of pixel 16, at x 0, y 1.
    if (page == 0 && i < 512) {
        const uint32_t q = player_pixel(int(i / 2) % 16, int(i / 2) / 16);
        return uint8_t(i & 1 ? q : q >> 8);
    }
    // Block ERASED_BLOCK and the block holding PROGRAMMED_PAGE get patterned bytes, so the changes
    // the game makes to them show in the record.
    if (page / BLOCK_PAGES == ERASED_BLOCK) return uint8_t(page * 31 + i * 7);
    if (page / BLOCK_PAGES == PROGRAMMED_PAGE / BLOCK_PAGES) return uint8_t(page * 17 + i * 3);
    return romset_filler;
}

// The variant word in ROM, and the NAND blocks the game then stamps.
uint32_t variant_word(synth_variant variant) {
    switch (variant) {
    case synth_variant::game: return 0;
    case synth_variant::cpu_bound: return 1;
    case synth_variant::nand_12_blocks: return 2;
    case synth_variant::nand_every_block: return 3;
    case synth_variant::large_code: return 4;
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

uint32_t stamped_blocks(synth_variant variant) {
    switch (variant) {
    case synth_variant::nand_12_blocks: return 12;
    case synth_variant::nand_every_block: return NAND_BLOCKS;
    default: return 0;
    }
}

romset_images game_images(synth_variant variant) {
    romset_images images;
    const std::vector<uint8_t>& code = program_image();
    if (code.empty()) return images;
    // The program image ends with the 4-byte variant word. Every byte that neither the code nor
    // the routines cover holds romset_filler.
    images.program.assign(VARIANT_OFFSET + 4, romset_filler);
    std::copy(code.begin(), code.end(), images.program.begin());
    const uint32_t v = variant_word(variant);
    // The variant word is stored big-endian.
    for (int k = 0; k < 4; k++) images.program[VARIANT_OFFSET + k] = uint8_t(v >> (24 - 8 * k));
    if (variant == synth_variant::large_code) {
        const std::vector<uint8_t>& routines = large_code_image();
        // Empty images tell synth_game_set, through program.empty(), that making the set failed.
        if (routines.empty()) return romset_images{};
        std::copy(routines.begin(), routines.end(), images.program.begin() + LARGE_CODE_OFFSET);
    }

    // (450 / 64 + 1) * 64 = 512 pages, which is blocks 0 to 7. That is just enough to hold the
    // programmed page.
    const uint32_t pages = (PROGRAMMED_PAGE / BLOCK_PAGES + 1) * BLOCK_PAGES;
    images.nand.resize(size_t(pages) * PAGE_BYTES);
    for (uint32_t p = 0; p < pages; p++)
        for (uint32_t i = 0; i < PAGE_BYTES; i++) images.nand[size_t(p) * PAGE_BYTES + i] = nand_image_byte(p, i);

    const std::vector<uint8_t>& chip = phrase().chip;
    if (chip.empty()) return romset_images{};
    // The sound ROM is zero up to PHRASE_ADDRESS, except bytes 1 to 3, which give the phrase's
    // 24-bit address big-endian. The phrase follows at that address.
    images.sound.assign(PHRASE_ADDRESS, 0);
    images.sound[1] = uint8_t(PHRASE_ADDRESS >> 16);
    images.sound[2] = uint8_t(PHRASE_ADDRESS >> 8);
    images.sound[3] = uint8_t(PHRASE_ADDRESS);
    images.sound.insert(images.sound.end(), chip.begin(), chip.end());
    return images;
}

// ---- drawing, as the blitter's rules say, on the visible screen only ----

// Screen pixels hold upload-style words (bit 15 opaque, 5-bit channels).
struct screen {
    // Every pixel starts at 0, which is black without the opaque flag.
    std::vector<uint32_t> px = std::vector<uint32_t>(size_t(BOARD_SCREEN_WIDTH) * BOARD_SCREEN_HEIGHT, 0);
};

struct draw_params {
    int w, h, dx, dy;
    bool flip_x = false, flip_y = false, trans = false, blend = false;
    // A tint of 32 counts as none only through the tinted check in draw, because mul(sc, 32) would
    // still scale by 32/31.
    uint32_t tint[3] = {32, 32, 32};  // red, green, blue
    uint32_t s_alpha = 0, d_alpha = 0;  // source and destination mode 0 only
};

// For example, mul(31, 16) = 16 and mul(20, 63) = 40, and any product above 31 * 31 is capped at
// 31.
inline uint32_t mul(uint32_t a, uint32_t b) { return std::min<uint32_t>(a * b / 31, 31); }

template <typename Source>
void draw(screen& s, const draw_params& p, Source source) {
    const bool tinted = p.tint[0] != 32 || p.tint[1] != 32 || p.tint[2] != 32;
    for (int i = 0; i < p.h; i++) {
        const int y = p.dy + i;
        if (y < 0 || y >= BOARD_SCREEN_HEIGHT) continue;
        for (int k = 0; k < p.w; k++) {
            const int x = p.dx + k;
            if (x < 0 || x >= BOARD_SCREEN_WIDTH) continue;
            // A flip reads the source from its opposite edge, while the destination still advances
            // left to right and top to bottom.
            const uint32_t q = source(p.flip_x ? p.w - 1 - k : k, p.flip_y ? p.h - 1 - i : i);
            if (p.trans && !(q & 0x8000)) continue;
            uint32_t& d = s.px[size_t(y) * BOARD_SCREEN_WIDTH + size_t(x)];
            // With no tint and no blend, the word, flag included, is copied as it is.
            if (!tinted && !p.blend) {
                d = q;
                continue;
            }
            uint32_t out = p.blend ? 0x8000 : (q & 0x8000);  // blends here are transparent: the flag is set
            for (int c = 0; c < 3; c++) {
                const int shift = 10 - 5 * c;
                uint32_t sc = (q >> shift) & 31;
                if (tinted) sc = mul(sc, p.tint[c]);
                uint32_t v = sc;
                // For example, a channel 20 tinted by 48 gives 30. Blending it with s_alpha 16 and
                // d_alpha 24 over a destination of 10 gives 15 + 7 = 22.
                if (p.blend) v = std::min<uint32_t>(mul(p.s_alpha, sc) + mul(p.d_alpha, (d >> shift) & 31), 31);
                out |= v << shift;
            }
            d = out;
        }
    }
}

void draw_scene(screen& s, uint32_t count, int32_t x, int32_t y, bool left, bool up, uint32_t boot) {
    // The 11 columns of 32-pixel tiles shift left by count mod 32 and wrap every 32 frames.
    const uint32_t scroll = count & 31;
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 11; i++)
            draw(s, draw_params{32, 32, 32 * i - int(scroll), 32 * j}, tile_pixel);
    // An 8 x 8 patch whose colours change with count.
    draw(s, draw_params{8, 8, 304, 8}, [count](int px, int py) { return dynamic_pixel(count, px, py); });
    // The shadow is drawn first, 4 pixels down and right, so that the player, drawn after it,
    // covers it where they overlap.
    draw_params shadow{16, 16, x + 4, y + 4};
    shadow.flip_x = left;
    shadow.flip_y = up;
    shadow.trans = shadow.blend = true;
    shadow.tint[0] = 16;
    shadow.tint[1] = 16;
    shadow.tint[2] = 48;
    shadow.s_alpha = 16;
    shadow.d_alpha = 24;
    draw(s, shadow, player_pixel);
    draw_params player{16, 16, x, y};
    player.flip_x = left;
    player.flip_y = up;
    player.trans = true;
    draw(s, player, player_pixel);
    auto solid = [](int, int) { return SOLID_PIXEL; };
    // Twelve lamps show the low 12 bits of count, and four lamps show the low 4 bits of boot.
    // Tints above 32 brighten a channel but are capped at 31.
    for (int b = 0; b < 12; b++) {
        const bool on = (count >> b) & 1;
        draw_params bit{6, 6, 4 + 8 * b, 230};
        bit.tint[0] = on ? 63 : 12;
        bit.tint[1] = on ? 40 : 12;
        bit.tint[2] = on ? 8 : 12;
        draw(s, bit, solid);
    }
    for (int b = 0; b < 4; b++) {
        const bool on = (boot >> b) & 1;
        draw_params bit{6, 6, 4 + 8 * b, 220};
        bit.tint[0] = on ? 8 : 12;
        bit.tint[1] = on ? 63 : 12;
        bit.tint[2] = on ? 8 : 12;
        draw(s, bit, solid);
    }
}

void put_u32(std::vector<uint8_t>* out, uint32_t v) {
    // Writes v little-endian.
    for (int i = 0; i < 4; i++) out->push_back(uint8_t(v >> (8 * i)));
}

// A NAND block as the image holds it.
std::vector<uint8_t> image_block(uint32_t block) {
    std::vector<uint8_t> bytes(BLOCK_BYTES);
    for (uint32_t p = 0; p < BLOCK_PAGES; p++)
        for (uint32_t i = 0; i < PAGE_BYTES; i++)
            bytes[p * PAGE_BYTES + i] = nand_image_byte(block * BLOCK_PAGES + p, i);
    return bytes;
}

}  // namespace

std::string synth_game_tools_missing() {
    // Returns the missing tools, separated by commas, or an empty string when all are found.
    std::string missing;
    for (const char* tool : {"sh4-linux-gnu-gcc", "sh4-linux-gnu-as", "sh4-linux-gnu-ld", "sh4-linux-gnu-objcopy",
                             "sox", "twolame", "mpg123", "zip"})
        if (!have_program(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
    return missing;
}

std::string synth_game_set(int version, romset_form form, synth_variant variant) {
    const rom_set_info* info = romset_by_index(version);
    if (!info) {
        ADD_FAILURE() << "no version " << version;
        return "";
    }
    // The images are made once per variant; the set builder keeps one set
    // per content and form.
    static std::map<synth_variant, romset_images> made;
    auto it = made.find(variant);
    if (it == made.end()) it = made.emplace(variant, game_images(variant)).first;
    if (it->second.program.empty()) return "";
    return shared_rom_set(info->set_name, it->second, form);
}

uint32_t synth_game_input(uint64_t frame) {
    struct step {
        uint32_t frames, input;
    };
    static const step script[] = {
        {30, 0},
        {100, INPUT_P1_LEFT | INPUT_P1_UP},  // into the top left corner
        {60, INPUT_P1_RIGHT | INPUT_P1_A},
        {200, INPUT_P1_RIGHT | INPUT_P1_DOWN},  // into the bottom right corner
        {20, INPUT_P1_LEFT | INPUT_P1_RIGHT},   // opposite pairs: no move, facing right
        {20, INPUT_P1_UP | INPUT_P1_DOWN},
        {40, INPUT_P1_UP | (INPUT_P1_B << INPUT_P2_SHIFT)},
        {40, INPUT_P1_LEFT | INPUT_COIN1},
    };
    // Step k covers frames at to at + frames - 1, starting from frame 1. Frame 130, for example,
    // falls in the second step: left and up.
    uint64_t at = 1;
    for (const step& s : script) {
        if (frame < at + s.frames) return s.input;
        at += s.frames;
    }
    // After the script's 510 frames (from frame 511), the input changes every 16 frames and
    // repeats every 128.
    static const uint32_t cycle[8] = {INPUT_P1_DOWN,  INPUT_P1_LEFT, 0, INPUT_P1_UP | INPUT_P1_RIGHT,
                                      INPUT_P1_RIGHT, INPUT_P1_UP,   INPUT_P1_C, INPUT_P1_DOWN | INPUT_P1_LEFT};
    return cycle[((frame - at) / 16) % 8];
}

synth_game_model::synth_game_model(const std::vector<uint8_t>& eeprom, synth_variant variant) {
    // An EEPROM that is not exactly 512 bytes counts as blank, all 0xFF.
    eeprom_ = eeprom.size() == 512 ? eeprom : std::vector<uint8_t>(512, 0xFF);
    stamped_blocks_ = stamped_blocks(variant);
    // Word 0 is read little-endian, and the erased value 0xFFFF means boot count 0.
    const uint32_t word0 = eeprom_[0] | uint32_t(eeprom_[1]) << 8;
    boot_ = word0 == 0xFFFF ? 0 : word0;
}

void synth_game_model::run_frame(uint32_t input) {
    frames_++;
    if (frames_ < 2) return;  // the first frame boots the game
    const uint32_t count = vblank_count();
    // When opposite directions are pressed together, the moves cancel. Right and down are checked
    // last, so they set the facing.
    if (input & INPUT_P1_LEFT) {
        x_ -= 2;
        face_left_ = true;
    }
    if (input & INPUT_P1_RIGHT) {
        x_ += 2;
        face_left_ = false;
    }
    if (input & INPUT_P1_UP) {
        y_ -= 2;
        face_up_ = true;
    }
    if (input & INPUT_P1_DOWN) {
        y_ += 2;
        face_up_ = false;
    }
    // The clamps let the 16-pixel player go 8 pixels past the left and top edges.
    x_ = std::min(std::max(x_, -8), 312);
    y_ = std::min(std::max(y_, -8), 232);
    if (count == SYNTH_EEPROM_WRITE) {
        // Three 16-bit little-endian words go to bytes 0 to 5: the next boot count, x and y.
        const uint32_t words[3] = {(boot_ + 1) & 0xFFFF, uint32_t(x_) & 0xFFFF, uint32_t(y_) & 0xFFFF};
        for (int w = 0; w < 3; w++) {
            eeprom_[2 * w] = uint8_t(words[w]);
            eeprom_[2 * w + 1] = uint8_t(words[w] >> 8);
        }
    }
}

std::vector<uint32_t> synth_game_model::picture() const {
    screen s;
    // Before the boot frame the picture is all zero.
    if (frames_ >= 2) draw_scene(s, vblank_count(), x_, y_, face_left_, face_up_, boot_);
    std::vector<uint32_t> out(s.px.size());
    for (size_t i = 0; i < out.size(); i++) {
        const uint32_t q = s.px[i];
        // Each 5-bit channel moves to the top of an 8-bit field, so 31 becomes 0xF8 in red, green
        // or blue. The opaque bit is dropped.
        out[i] = ((q >> 10) & 31) << 19 | ((q >> 5) & 31) << 11 | (q & 31) << 3;
    }
    return out;
}

std::vector<uint8_t> synth_game_model::nand_changes() const {
    std::vector<uint8_t> record;
    // The record is a little-endian u32 block count, then, for each block, its u32 index and
    // BLOCK_BYTES bytes. Before SYNTH_NAND_WRITE it is just a count of 0.
    if (vblank_count() < SYNTH_NAND_WRITE) {
        put_u32(&record, 0);
        return record;
    }
    const uint32_t programmed_block = PROGRAMMED_PAGE / BLOCK_PAGES;
    std::vector<uint32_t> blocks;
    for (uint32_t b = 0; b < NAND_BLOCKS; b++)
        if (b < stamped_blocks_ || b == ERASED_BLOCK || b == programmed_block) blocks.push_back(b);
    put_u32(&record, uint32_t(blocks.size()));
    record.reserve(4 + blocks.size() * (4 + BLOCK_BYTES));
    for (uint32_t b : blocks) {
        std::vector<uint8_t> bytes;
        // The stamps come first, each on an erased block.
        if (b < stamped_blocks_) {
            bytes.assign(BLOCK_BYTES, 0xFF);
            const uint8_t stamp[4] = {0x5A, uint8_t(b >> 8), uint8_t(b), 0xA5};
            // The stamp fills the first 4 bytes of the block's last page: 0x5A, the block number
            // high byte then low byte, and 0xA5.
            std::copy(stamp, stamp + 4, bytes.begin() + (BLOCK_PAGES - 1) * PAGE_BYTES);
        } else {
            bytes = image_block(b);
        }
        // The erased block: 0xFF but for its first page, programmed after.
        if (b == ERASED_BLOCK) {
            std::fill(bytes.begin(), bytes.end(), 0xFF);
            for (uint32_t i = 0; i < PAGE_BYTES; i++) bytes[i] = uint8_t(i * 5 + 1);
        }
        if (b == programmed_block) {  // programming without an erase only clears bits
            uint8_t* page = &bytes[(PROGRAMMED_PAGE % BLOCK_PAGES) * PAGE_BYTES];
            // Byte i loses bit i & 7, so byte 0 loses bit 0 and byte 9 loses bit 1.
            for (uint32_t i = 0; i < PAGE_BYTES; i++) page[i] &= uint8_t(0xFF ^ (1u << (i & 7)));
        }
        put_u32(&record, b);
        record.insert(record.end(), bytes.begin(), bytes.end());
    }
    return record;
}

std::vector<uint32_t> synth_game_picture(uint64_t frame) {
    synth_game_model model;
    // Each call replays from a fresh model, so the cost grows with frame.
    for (uint64_t f = 1; f <= frame; f++) model.run_frame(synth_game_input(f));
    return model.picture();
}

const std::vector<float>& synth_game_phrase() { return phrase().samples; }

// ---- a booted board ----

synth_board::synth_board(int version, const std::string& path) : board(new cv1k_board()) {
    board_construct(board.get());
    // The load result goes in loaded_ and any error text in message.
    loaded_ = board_load_rom_set(board.get(), version, path.c_str(), &message);
}

synth_board::~synth_board() { board_destroy(board.get()); }

void synth_board::reset(bool recompiler, bool blit_thread, const std::vector<uint8_t>& eeprom,
                        const std::vector<uint8_t>& nand_changes) {
    // The old value of CV1K_BLIT_THREAD is saved, and the chosen value is set only across
    // board_reset. Afterwards the old value is restored, or the variable removed if it was unset.
    const char* before = std::getenv("CV1K_BLIT_THREAD");
    const std::string saved = before ? before : "";
    setenv("CV1K_BLIT_THREAD", blit_thread ? "1" : "0", 1);
    board->recompiler_wanted = recompiler ? 1 : 0;
    board_reset(board.get(), eeprom.empty() ? nullptr : eeprom.data(), eeprom.size(),
                nand_changes.empty() ? nullptr : nand_changes.data(), nand_changes.size());
    if (before)
        setenv("CV1K_BLIT_THREAD", saved.c_str(), 1);
    else
        unsetenv("CV1K_BLIT_THREAD");
}

uint32_t synth_board::ram32(uint32_t address) const {
    // The offset counts from BOARD_RAM_BASE and is masked with BOARD_RAM_SIZE - 4 to a
    // 4-byte-aligned offset. As in board_rig::ram32, a clear bit 2 selects the high half of the
    // host word.
    const uint32_t o = (address - BOARD_RAM_BASE) & (BOARD_RAM_SIZE - 4);
    return uint32_t(board->ram[o / 8] >> (o & 4 ? 0 : 32));
}

}  // namespace orb_test
