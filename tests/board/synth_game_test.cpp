// The whole machine on the synthetic game: booted from a synthetic ROM
// set through the real ROM-set code, run frame by frame and checked
// against what the game is known to do: the picture pixel for pixel, the
// vblank interrupts it counted, the phrase it played against a reference
// decoder, the NAND blocks and EEPROM words it wrote, and the same frames
// and samples under the interpreter and the recompiler, with the
// blitter's worker thread and without.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "recomp/recomp.h"
#include "tests/board/support/synth_game.h"

using namespace orb_test;

namespace {

uint64_t fnv1a(const void* data, size_t size, uint64_t h = 0xCBF29CE484222325ull) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

struct mode {
    bool recompiler;
    bool blit_thread;
    const char* name;
};

const mode modes[] = {
    {true, true, "recompiler, blitter worker"},
    {true, false, "recompiler, blitter inline"},
    {false, true, "interpreter, blitter worker"},
    {false, false, "interpreter, blitter inline"},
};

// What one run leaves behind, for comparing modes.
struct run_record {
    std::vector<uint64_t> picture_hashes;
    std::vector<uint64_t> sample_hashes;
    std::vector<float> samples;
    std::vector<uint8_t> eeprom;
    std::vector<uint8_t> nand_changes;
    uint32_t vblank_count = 0;
};

// The first sample instant at or after vblank `count`.
int64_t sample_index_at_vblank(uint64_t count) {
    const __int128 attos = __int128(count) * BOARD_FRAME_PERIOD;
    const int64_t per_sample = ATTOS_PER_SECOND / BOARD_SAMPLE_RATE;
    return int64_t((attos + per_sample - 1) / per_sample);
}

// Finds the phrase started right after vblank `count`: the one start near
// that instant where every sample is the reference's within one step.
int64_t find_phrase(const std::vector<float>& samples, const std::vector<float>& phrase, uint32_t count) {
    const int64_t nominal = sample_index_at_vblank(count);
    int64_t found = -1;
    for (int64_t start = nominal - 2; start <= nominal + 4; start++) {
        if (start < 0 || size_t(start) + phrase.size() > samples.size()) continue;
        bool match = true;
        for (size_t i = 0; i < phrase.size() && match; i++)
            match = std::fabs(samples[size_t(start) + i] - phrase[i]) <= 1.0f / 32768.0f;
        if (match) {
            EXPECT_EQ(found, -1) << "the phrase of count " << count << " matches at two starts";
            found = start;
        }
    }
    return found;
}

}  // namespace

TEST(SynthGame, PlaysAsModelledAndAllFourModesAgree) {
    const std::string missing = synth_game_tools_missing();
    if (!missing.empty()) GTEST_SKIP() << "missing tools: " << missing;
    const std::string path = synth_game_set(0, romset_form::zip);
    ASSERT_FALSE(path.empty());
    const std::vector<float>& phrase = synth_game_phrase();
    ASSERT_FALSE(phrase.empty());
    synth_board game(0, path);
    ASSERT_TRUE(game.ok()) << game.message;
    cv1k_board* b = game.board.get();

    constexpr uint64_t FRAMES = 600;
    run_record first;
    for (const mode& m : modes) {
        SCOPED_TRACE(m.name);
        game.reset(m.recompiler, m.blit_thread);
        ASSERT_EQ(b->cpu.block_lookup != nullptr, m.recompiler) << b->recompiler_error;
        const bool reference = &m == &modes[0];
        synth_game_model model;
        run_record run;
        for (uint64_t f = 1; f <= FRAMES; f++) {
            const uint32_t input = synth_game_input(f);
            b->input_bits = input;
            board_run_frame(b);
            if (m.recompiler) recomp_wait(b->recompiler);  // translation keeps pace with the frames
            model.run_frame(input);
            ASSERT_EQ(b->framebuffer.size(), size_t(BOARD_SCREEN_WIDTH) * BOARD_SCREEN_HEIGHT);
            run.picture_hashes.push_back(fnv1a(b->framebuffer.data(), b->framebuffer.size() * 4));
            run.sample_hashes.push_back(fnv1a(b->frame_samples.data(), b->frame_samples.size() * 4));
            if (reference) {
                run.samples.insert(run.samples.end(), b->frame_samples.begin(), b->frame_samples.end());
                ASSERT_EQ(game.ram32(SYNTH_VBLANK_COUNT), model.vblank_count()) << "after frame " << f;
                const std::vector<uint32_t> want = model.picture();
                if (b->framebuffer != want) {
                    size_t i = 0;
                    while (b->framebuffer[i] == want[i]) i++;
                    FAIL() << "frame " << f << " differs first at x " << i % BOARD_SCREEN_WIDTH << ", y "
                           << i / BOARD_SCREEN_WIDTH << ": " << std::hex << b->framebuffer[i] << " instead of "
                           << want[i];
                }
            } else {
                ASSERT_EQ(run.picture_hashes.back(), first.picture_hashes[f - 1]) << "picture of frame " << f;
                ASSERT_EQ(run.sample_hashes.back(), first.sample_hashes[f - 1]) << "samples of frame " << f;
            }
        }
        run.vblank_count = game.ram32(SYNTH_VBLANK_COUNT);
        rtc9701_eeprom_save(&b->rtc, &run.eeprom);
        board_export_nand_changes(b, &run.nand_changes);

        // Every vblank but the last (taken in the next frame) was counted,
        // and nothing else interrupted the game.
        EXPECT_EQ(b->frame_count, FRAMES);
        EXPECT_EQ(run.vblank_count, FRAMES - 1);
        EXPECT_EQ(game.ram32(SYNTH_SCENES), FRAMES - 1);
        EXPECT_EQ(game.ram32(SYNTH_OTHER_IRQS), 0u);
        EXPECT_EQ(game.ram32(SYNTH_EXCEPTIONS), 0u);
        EXPECT_EQ(game.ram32(SYNTH_BOOT_COUNT), 0u);
        EXPECT_EQ(game.ram32(SYNTH_NAND_STATUS), 0xC0u);  // ready, not protected, passed
        EXPECT_EQ(run.eeprom, model.eeprom());
        EXPECT_EQ(run.nand_changes, model.nand_changes());
        if (m.recompiler) {
            EXPECT_GT(b->cpu.block_cycles, b->cpu.interp_cycles) << "most cycles should run translated";
        } else {
            EXPECT_EQ(b->cpu.block_cycles, 0u);
        }
        // The game idles: far fewer cycles than the frames hold.
        EXPECT_LT(b->cpu.block_cycles + b->cpu.interp_cycles, FRAMES * BOARD_CPU_CLOCK / 60 / 10);

        if (reference) {
            first = run;
            // The phrase, each time the game starts it, then silence.
            std::vector<bool> in_phrase(run.samples.size(), false);
            int plays = 0;
            for (uint32_t c = SYNTH_PHRASE_FIRST; c + 1 < FRAMES; c += SYNTH_PHRASE_PERIOD) {
                const int64_t start = find_phrase(run.samples, phrase, c);
                ASSERT_GE(start, 0) << "no phrase after vblank " << c;
                std::fill(in_phrase.begin() + start, in_phrase.begin() + start + int64_t(phrase.size()), true);
                plays++;
            }
            EXPECT_EQ(plays, 3);
            for (size_t i = 0; i < run.samples.size(); i++)
                ASSERT_TRUE(in_phrase[i] || run.samples[i] == 0.0f) << "sound outside the phrase at sample " << i;
            // 600 frames hold 9,996 ms of emulated time; the pulls have
            // produced every sample due before the last one's end.
            EXPECT_GE(run.samples.size(), size_t(sample_index_at_vblank(FRAMES - 1)));
        } else {
            EXPECT_EQ(run.samples.size(), 0u);  // only the reference keeps them
            EXPECT_EQ(run.eeprom, first.eeprom);
            EXPECT_EQ(run.nand_changes, first.nand_changes);
        }
    }

    // A restart with the NVRAM the first run left: the game reads its boot
    // count back, the changed NAND blocks survive, and writing them again
    // changes nothing.
    game.reset(true, true, first.eeprom, first.nand_changes);
    synth_game_model model(first.eeprom);
    for (uint64_t f = 1; f <= 60; f++) {
        const uint32_t input = synth_game_input(f);
        b->input_bits = input;
        board_run_frame(b);
        model.run_frame(input);
    }
    EXPECT_EQ(game.ram32(SYNTH_BOOT_COUNT), 1u);
    EXPECT_TRUE(b->framebuffer == model.picture()) << "the picture after the restart";
    std::vector<uint8_t> eeprom, nand_changes;
    rtc9701_eeprom_save(&b->rtc, &eeprom);
    board_export_nand_changes(b, &nand_changes);
    EXPECT_EQ(eeprom, model.eeprom());
    EXPECT_EQ(eeprom[0], 2);
    EXPECT_EQ(nand_changes, first.nand_changes);
}

// The variant that works through every frame: the CPU never idles, the
// recompiler and the interpreter give the same frames, samples and work,
// and once translated the work runs natively.
TEST(SynthGame, CpuBoundVariantNeverIdlesAndBothCpuPathsAgree) {
    const std::string missing = synth_game_tools_missing();
    if (!missing.empty()) GTEST_SKIP() << "missing tools: " << missing;
    const std::string path = synth_game_set(2, romset_form::folder, synth_variant::cpu_bound);
    ASSERT_FALSE(path.empty());
    synth_board game(2, path);
    ASSERT_TRUE(game.ok()) << game.message;
    cv1k_board* b = game.board.get();

    constexpr uint64_t FRAMES = 6;
    std::vector<uint64_t> hashes[2];
    uint32_t sums[2] = {}, rounds[2] = {};
    for (int r = 0; r < 2; r++) {
        const bool recompiler = r == 0;
        SCOPED_TRACE(recompiler ? "recompiler" : "interpreter");
        game.reset(recompiler, true);
        synth_game_model model;
        uint64_t last_block = 0, last_interp = 0;
        for (uint64_t f = 1; f <= FRAMES; f++) {
            last_block = b->cpu.block_cycles;
            last_interp = b->cpu.interp_cycles;
            const uint32_t input = synth_game_input(f + 100);
            b->input_bits = input;
            board_run_frame(b);
            // The job a frame started is compiled before the next frame
            // runs: the frame from which the work runs translated is then
            // the same however fast the worker is.
            if (recompiler) recomp_wait(b->recompiler);
            model.run_frame(input);
            ASSERT_TRUE(b->framebuffer == model.picture()) << "frame " << f;
            hashes[r].push_back(fnv1a(b->framebuffer.data(), b->framebuffer.size() * 4));
            hashes[r].push_back(fnv1a(b->frame_samples.data(), b->frame_samples.size() * 4));
        }
        EXPECT_EQ(game.ram32(SYNTH_VBLANK_COUNT), FRAMES - 1);
        // The CPU ran every cycle of every frame: no idle-loop suspension.
        const uint64_t cycles = b->cpu.block_cycles + b->cpu.interp_cycles;
        EXPECT_GE(cycles, (FRAMES - 1) * BOARD_CPU_CLOCK / 61);
        sums[r] = game.ram32(SYNTH_WORK_SUM);
        rounds[r] = game.ram32(SYNTH_WORK_ROUNDS);
        EXPECT_GT(rounds[r], 1000u);
        if (recompiler) {  // once translated, the work runs natively
            EXPECT_GT(b->cpu.block_cycles - last_block, 10 * (b->cpu.interp_cycles - last_interp));
        }
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(rounds[0], rounds[1]);
    EXPECT_EQ(sums[0], sums[1]);
}

namespace {

// The hook the board installs, counting every address that the lookup
// queued for translation.
struct counting_hook {
    recompiler* rc;
    std::unordered_set<uint32_t> queued;
};

sh3_block_fn counting_lookup(void* context, uint32_t pc, int32_t* entry) {
    counting_hook* hook = static_cast<counting_hook*>(context);
    const size_t before = hook->rc->miss_queue.size();
    sh3_block_fn fn = recomp_lookup(hook->rc, pc, entry);
    if (hook->rc->miss_queue.size() > before) hook->queued.insert(pc);
    return fn;
}

}  // namespace

// The large-code variant under the recompiler: tens of thousands of
// distinct addresses miss, far more than one batch takes. Every frame the
// miss queue holds at most the distinct addresses ever queued, its storage
// stays within twice that, translation catches up (the queue empties and
// the work runs natively), and the game keeps drawing what it should.
// Each job is compiled before the next frame runs, so how far translation
// has come at a given frame does not depend on the worker's speed.
TEST(SynthGame, LargeCodeVariantKeepsTheMissQueueWithinTheAddressesMissed) {
    const std::string missing = synth_game_tools_missing();
    if (!missing.empty()) GTEST_SKIP() << "missing tools: " << missing;
    const std::string path = synth_game_set(0, romset_form::folder, synth_variant::large_code);
    ASSERT_FALSE(path.empty());
    synth_board game(0, path);
    ASSERT_TRUE(game.ok()) << game.message;
    game.reset(true, true);
    cv1k_board* b = game.board.get();
    ASSERT_NE(b->cpu.block_lookup, nullptr) << b->recompiler_error;
    counting_hook hook{b->recompiler, {}};
    b->cpu.block_lookup = counting_lookup;
    b->cpu.block_context = &hook;

    constexpr uint64_t FRAMES = 600;
    synth_game_model model;
    size_t longest = 0;
    uint64_t last_block = 0, last_interp = 0;
    for (uint64_t f = 1; f <= FRAMES; f++) {
        last_block = b->cpu.block_cycles;
        last_interp = b->cpu.interp_cycles;
        const uint32_t input = synth_game_input(f);
        b->input_bits = input;
        board_run_frame(b);
        recomp_wait(b->recompiler);  // translation keeps pace with the frames
        model.run_frame(input);
        const std::vector<uint32_t>& queue = b->recompiler->miss_queue;
        ASSERT_LE(queue.size(), hook.queued.size()) << "frame " << f;
        ASSERT_LE(queue.capacity(), 2 * hook.queued.size()) << "frame " << f;
        longest = std::max(longest, queue.size());
    }
    EXPECT_GT(longest, 5 * RECOMP_MAX_BATCH);  // the backlog waited over several services
    EXPECT_TRUE(b->recompiler->miss_queue.empty());
    EXPECT_EQ(b->recompiler->job, nullptr);
    EXPECT_TRUE(b->recompiler_error.empty()) << b->recompiler_error;
    EXPECT_GT(b->cpu.block_cycles - last_block, 10 * (b->cpu.interp_cycles - last_interp));

    EXPECT_EQ(game.ram32(SYNTH_VBLANK_COUNT), FRAMES - 1);
    EXPECT_GE(game.ram32(SYNTH_WORK_ROUNDS), FRAMES - 1);  // every routine, every frame
    EXPECT_TRUE(b->framebuffer == model.picture());
}

// A program gone astray: the game jumps into zeroed RAM, into unmapped
// space, or raises a trap with VBR in zeroed RAM. The CPU runs on through
// what it finds (zero words do nothing), the board keeps producing frames,
// and both CPU paths agree on every frame. Interrupts still reach the
// game's handler in ROM after the jumps; after the trap they stay blocked.
TEST(SynthGame, AProgramRunningWildLeavesTheHostRunning) {
    const std::string missing = synth_game_tools_missing();
    if (!missing.empty()) GTEST_SKIP() << "missing tools: " << missing;
    const std::string path = synth_game_set(0, romset_form::folder);
    ASSERT_FALSE(path.empty());
    synth_board game(0, path);
    ASSERT_TRUE(game.ok()) << game.message;
    cv1k_board* b = game.board.get();

    struct wild_case {
        const char* name;
        uint32_t direction;
        bool interrupts_go_on;
    };
    const wild_case cases[] = {
        {"jump into zeroed RAM", 0, true},
        {"jump into unmapped space", INPUT_P1_UP, true},
        {"trap with VBR in zeroed RAM", INPUT_P1_DOWN, false},
    };
    constexpr uint64_t WILD_FRAME = 61, FRAMES = 80;
    for (const wild_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint64_t> hashes[2];
        for (int r = 0; r < 2; r++) {
            game.reset(r == 0, true);
            uint32_t scenes = 0, count = 0;
            for (uint64_t f = 1; f <= FRAMES; f++) {
                uint32_t input = synth_game_input(f);
                if (f == WILD_FRAME) input = INPUT_P1_START | INPUT_P2_START | c.direction;
                if (f > WILD_FRAME) input = 0;
                b->input_bits = input;
                board_run_frame(b);
                hashes[r].push_back(fnv1a(b->framebuffer.data(), b->framebuffer.size() * 4));
                hashes[r].push_back(fnv1a(b->frame_samples.data(), b->frame_samples.size() * 4));
                if (f == WILD_FRAME) {
                    scenes = game.ram32(SYNTH_SCENES);
                    count = game.ram32(SYNTH_VBLANK_COUNT);
                    EXPECT_EQ(scenes, WILD_FRAME - 2) << "the wild frame draws no scene";
                }
            }
            EXPECT_EQ(b->frame_count, FRAMES);
            EXPECT_EQ(game.ram32(SYNTH_SCENES), scenes) << "no scene after going wild";
            if (c.interrupts_go_on) {
                EXPECT_EQ(game.ram32(SYNTH_VBLANK_COUNT), count + (FRAMES - WILD_FRAME));
            } else {
                EXPECT_EQ(game.ram32(SYNTH_VBLANK_COUNT), count);
                EXPECT_EQ(game.ram32(SYNTH_EXCEPTIONS), 0u) << "the trap never reached the game's handler";
            }
        }
        EXPECT_EQ(hashes[0], hashes[1]) << "the interpreter and the recompiler differ";
    }
}
