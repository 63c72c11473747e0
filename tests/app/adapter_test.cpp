// The adapter's callbacks: the audio FIFO's rate control and sample
// conversion, opposite directions cleared, what every callback does
// without a game, and on the synthetic game: ROM probe and load, frames,
// pictures and sound, the info gadgets, the NVRAM blob, machine states and
// rewind snapshots through the callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "app/adapter.h"
#include "board/board.h"
#include "board/machine_state.h"
#include "frontend/descriptor.h"
#include "tests/board/support/synth_game.h"

using namespace orb_test;

namespace {

// ---- the FIFO without a board ----

// Pushes `count` samples of value `v` and pulls; the frames written.
int32_t push_pull(size_t count, float v, std::vector<int16_t>* out = nullptr) {
    std::vector<float> s(count, v);
    adapter_audio_push(s.data(), s.size());
    std::vector<int16_t> buffer(2 * ADAPTER_MAX_AUDIO_FRAMES + 16, 0x5555);
    const int32_t n = adapter_audio_pull(buffer.data());
    if (out) out->assign(buffer.begin(), buffer.begin() + 2 * n);
    return n;
}

// Primes an empty FIFO so that `backlog` samples wait afterwards.
void prime(size_t backlog) {
    adapter_audio_reset();
    push_pull(ADAPTER_AUDIO_PRIME, 0.0f);  // leaves 500
    ASSERT_EQ(audio_fifo.primed, 1);
    ASSERT_EQ(audio_fifo.samples.size(), size_t(ADAPTER_AUDIO_BACKLOG));
    if (backlog > audio_fifo.samples.size())
        audio_fifo.samples.resize(backlog, 0.0f);
    else
        audio_fifo.samples.resize(backlog);
}

}  // namespace

TEST(AudioFifo, PrimesAt1200SamplesThenKeepsABacklogOf500) {
    adapter_audio_reset();
    // Below 1200 nothing comes out, however many frames pass.
    for (int i = 0; i < 4; i++) EXPECT_EQ(push_pull(266, 0.0f), 0) << i;
    EXPECT_EQ(audio_fifo.samples.size(), 1064u);
    EXPECT_EQ(audio_fifo.primed, 0);
    // 1330 gathered: the first output is everything above 500.
    EXPECT_EQ(push_pull(266, 0.0f), 830);
    EXPECT_EQ(audio_fifo.samples.size(), 500u);
    EXPECT_EQ(audio_fifo.fraction, 0.0);  // the priming frame owes nothing

    // A huge first batch is cut at 4096 frames.
    adapter_audio_reset();
    EXPECT_EQ(push_pull(6000, 0.0f), 4096);
    EXPECT_EQ(audio_fifo.samples.size(), 6000u - 4096u);
}

TEST(AudioFifo, BacklogCorrectionsAndTheFrameShare) {
    struct row {
        size_t waiting;   // samples in the FIFO after the append
        int32_t expected;  // frames out, from fraction 0
    };
    // The share of the first frame is 266 (266.56...); the correction is
    // (waiting - 500) / 32 rounded toward zero.
    const row rows[] = {
        {500, 266}, {700, 266 + 6}, {400, 266 - 3}, {531, 266}, {532, 267}, {469, 266}, {468, 265},
        {300, 266 - 6}, {100, 100},  // never more than is waiting
        {0, 0},       {9000, 266 + 265},
        {200000, 4096},  // at most max_audio_frames
    };
    for (const row& r : rows) {
        prime(r.waiting);
        audio_fifo.fraction = 0.0;
        EXPECT_EQ(push_pull(0, 0.0f), r.expected) << r.waiting << " waiting";
    }
    // Fewer samples than the share: all of them, and no more.
    prime(0);
    EXPECT_EQ(push_pull(200, 0.0f), 200 - 0);  // t = 266 + (200 - 500) / 32 = 257; c = 200
    EXPECT_TRUE(audio_fifo.samples.empty());
}

TEST(AudioFifo, FractionsCarrySoTheRateIsExact) {
    prime(500);
    int64_t total = 0;
    const int frames = 6002;  // 100 seconds of frames
    for (int i = 0; i < frames; i++) {
        // The board gives 266 or 267 samples per frame; the backlog stays at 500.
        const size_t want = size_t(500 + 266.5600426496068 * (i + 1)) - size_t(500 + 266.5600426496068 * i);
        const int32_t n = push_pull(want, 0.0f);
        total += n;
        // The backlog after the append (what was waiting) settles at 500.
        if (i >= 200) {
            ASSERT_NEAR(double(audio_fifo.samples.size() + size_t(n)), 500.0, 33.0) << "frame " << i;
        }
    }
    // 16000 samples a second: no drift, only the backlog's small change.
    EXPECT_NEAR(double(total), 16000.0 * 100, 300.0);
}

TEST(AudioFifo, SampleConversion) {
    struct row {
        float in;
        int16_t out;
    };
    const row rows[] = {
        {1.0f, 32767},   {-1.0f, -32768}, {0.5f, 16384},     {-0.00001f, 0},    {0.00001f, 0},
        {2.5f, 32767},   {-7.0f, -32768}, {-0.5f, -16384},   {1.0f / 32768, 1}, {-1.9f / 32768, -1},
        {0.9999f, 32764},
    };
    for (const row& r : rows) EXPECT_EQ(adapter_sample_to_s16(r.in), r.out) << r.in;
    EXPECT_EQ(adapter_sample_to_s16(std::nanf("")), 0);

    // Both channels carry the same value, in FIFO order.
    adapter_audio_reset();
    std::vector<float> s(1300);
    for (size_t i = 0; i < s.size(); i++) s[i] = float(i) / 32768.0f;
    adapter_audio_push(s.data(), s.size());
    std::vector<int16_t> out(2 * ADAPTER_MAX_AUDIO_FRAMES + 16);
    ASSERT_EQ(adapter_audio_pull(out.data()), 800);
    for (int i = 0; i < 800; i++) {
        ASSERT_EQ(out[size_t(2 * i)], i);
        ASSERT_EQ(out[size_t(2 * i + 1)], i);
    }
    EXPECT_EQ(audio_fifo.samples.front(), 800.0f / 32768.0f);
}

TEST(AdapterInputs, OppositeDirectionsAreCleared) {
    struct row {
        uint32_t in, out;
    };
    const row rows[] = {
        {0x3, 0x0},             // P1 up and down: neither
        {0xC, 0x0},             // P1 left and right
        {0xD, 0x1},             // left, right and up: only up
        {0xF, 0x0},
        {0x5, 0x5},             // up and left stay
        {0x300, 0x0},           // P2 up and down
        {0xC00, 0x0},           // P2 left and right
        {0x703, 0x400},         // P2 up, down, left and P1 up, down
        {0x1FFFFF3, 0x1FFF0F0}, // buttons, coins, starts and test bits pass untouched
        {0x3 | 0x800, 0x800},
        {0x2 | 0x100, 0x102},   // P1 down and P2 up are no pair
    };
    for (const row& r : rows) EXPECT_EQ(adapter_clear_opposites(r.in), r.out) << std::hex << r.in;
}

TEST(AdapterCallbacks, WithoutAGame) {
    adapter_unload();
    ASSERT_EQ(adapter_board, nullptr);
    char text[FE_GADGET_TEXT_MAX] = "untouched";
    EXPECT_FALSE(adapter_gadget_version(text, sizeof text));
    EXPECT_FALSE(adapter_gadget_native(text, sizeof text));
    EXPECT_STREQ(text, "untouched");
    uint8_t buffer[1024];
    EXPECT_EQ(adapter_nvram_save(buffer, sizeof buffer), 0u);
    std::vector<uint8_t> blob(600, 0);
    std::memcpy(blob.data(), "ORBN", 4);
    EXPECT_FALSE(adapter_nvram_load(blob.data(), blob.size()));
    EXPECT_FALSE(adapter_nvram_changed());
    EXPECT_EQ(adapter_rom_fingerprint(), 0u);
    char err[200] = "";
    EXPECT_FALSE(adapter_check_state(blob.data(), blob.size(), err, sizeof err));
    EXPECT_STREQ(err, "This state belongs to another version, ROM revision or build of the runtime.");
    EXPECT_FALSE(adapter_load_state(blob.data(), blob.size(), err, sizeof err));
    EXPECT_STREQ(err, "The state file is damaged or does not match this version.");
    size_t size = 77;
    EXPECT_EQ(adapter_save_state(&size), nullptr);
    EXPECT_EQ(adapter_rewind_capture(&size), nullptr);
    EXPECT_EQ(size, 77u);
    EXPECT_FALSE(adapter_rewind_restore(blob.data(), blob.size(), 1));
    // These do nothing and must not fail.
    adapter_reset();
    adapter_apply_dips(nullptr);
    adapter_set_inputs(0xFFFFFFFF);
    adapter_rewind_reset();
    adapter_unload();
    int16_t samples[16];
    int32_t frames = 5;
    EXPECT_EQ(adapter_run_frame(samples, &frames, err, sizeof err), 0);
    EXPECT_EQ(frames, 0);
}

// ---- on the synthetic game ----

namespace {

class AdapterGame : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = synth_game_tools_missing();
        if (!missing.empty()) GTEST_SKIP() << "missing tools: " << missing;
        path_ = synth_game_set(0, romset_form::zip);
        ASSERT_FALSE(path_.empty());
        adapter_interpreter = 0;
    }
    void TearDown() override {
        adapter_shutdown();
        adapter_interpreter = 0;
    }
    bool load(char* err = nullptr, size_t errlen = 0) {
        char local[512] = "";
        return adapter_load_rom(0, path_.c_str(), err ? err : local, err ? errlen : sizeof local);
    }
    // Runs frames with the scripted input (through set_inputs) and follows
    // them in the model with the word the game really gets.
    void run(synth_game_model* model, int frames, int32_t* audio_frames = nullptr) {
        std::vector<int16_t> samples(2 * ADAPTER_MAX_AUDIO_FRAMES + 16);
        char err[200];
        for (int i = 0; i < frames; i++) {
            const uint32_t in = synth_game_input(model->frames() + 1);
            adapter_set_inputs(in);
            int32_t n = -1;
            ASSERT_EQ(adapter_run_frame(samples.data(), &n, err, sizeof err), 0);
            if (audio_frames) audio_frames[i] = n;
            model->run_frame(adapter_clear_opposites(in));
        }
    }
    std::vector<uint32_t> picture() {
        std::vector<uint32_t> px(320 * 240, 0xDEADBEEF);
        adapter_get_frame(px.data());
        return px;
    }
    std::string path_;
};

std::vector<uint8_t> take_blob(void* block, size_t size) {
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
    std::free(block);
    return bytes;
}

}  // namespace

TEST_F(AdapterGame, ProbeAndLoadReportTheSetsMessage) {
    char err[512] = "";
    EXPECT_TRUE(adapter_probe_rom_0(path_.c_str(), err, sizeof err));
    EXPECT_STREQ(err, "");
    EXPECT_FALSE(adapter_probe_rom_2(path_.c_str(), err, sizeof err));
    EXPECT_STREQ(err,
                 "Orbrenn Black Label (ROM set 'orbbl'): missing u4, u2; wrong size or CRC: u23, u24 - this looks "
                 "like the set for Orbrenn Ver 1.5");
    char small[12];
    EXPECT_FALSE(adapter_probe_rom(2, path_.c_str(), small, sizeof small));
    EXPECT_STREQ(small, "Orbrenn Bla");  // cut to the buffer
    EXPECT_EQ(adapter_board, nullptr);    // a probe touches no board

    ASSERT_TRUE(load());
    EXPECT_EQ(adapter_loaded, 1);
    EXPECT_EQ(adapter_version, 0);
    const uint32_t fingerprint = adapter_rom_fingerprint();
    EXPECT_EQ(fingerprint, adapter_board->rom.fingerprint);
    EXPECT_NE(fingerprint, 0u);
    // A failed load leaves no board behind, and no game.
    EXPECT_FALSE(adapter_load_rom_2(path_.c_str(), err, sizeof err));
    EXPECT_STREQ(err, "Orbrenn Black Label (ROM set 'orbbl'): missing u4, u2; wrong size or CRC: u23, u24");
    EXPECT_EQ(adapter_board, nullptr);
    EXPECT_EQ(adapter_loaded, 0);
    EXPECT_EQ(adapter_rom_fingerprint(), 0u);
    const std::string missing = path_ + ".missing";
    EXPECT_FALSE(adapter_load_rom_0(missing.c_str(), err, sizeof err));
    EXPECT_EQ(std::string(err), "cannot open " + missing);
}

TEST_F(AdapterGame, FramesPictureSoundGadgetsAndInputs) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("SH-3 recompiler ready: code is translated as the game reaches it"), std::string::npos) << log;

    synth_game_model model;
    int32_t audio[120];
    run(&model, 120, audio);
    EXPECT_EQ(picture(), model.picture());
    // Nothing until 1200 samples have gathered (five frames of 266 or 267),
    // then the frame's share, steered toward a backlog of 500.
    int first = 0;
    while (first < 120 && audio[first] == 0) first++;
    EXPECT_EQ(first, 4);
    EXPECT_GT(audio[first], 700);
    int64_t later = 0;
    for (int i = first + 1; i < 120; i++) later += audio[i];
    EXPECT_NEAR(double(later) / (119 - first), 266.56, 2.0);
    EXPECT_LT(audio_fifo.samples.size(), 1000u);

    char text[FE_GADGET_TEXT_MAX];
    ASSERT_TRUE(adapter_gadget_version(text, sizeof text));
    EXPECT_STREQ(text, "Orbrenn Ver 1.5");
    ASSERT_TRUE(adapter_gadget_native(text, sizeof text));
    double share = -1;
    unsigned insns = 0;
    ASSERT_EQ(std::sscanf(text, "SH-3 native %lf%% (%u insns)", &share, &insns), 2) << text;
    EXPECT_GT(share, 0.0);
    EXPECT_LE(share, 100.0);
    EXPECT_GT(insns, 0u);

    // Up held for a while faces the sprite up; up and down together reach
    // the game as nothing, so it keeps facing up and stays put.
    const std::vector<uint32_t> before = picture();
    std::vector<int16_t> samples(2 * ADAPTER_MAX_AUDIO_FRAMES + 16);
    char err[200];
    int32_t n;
    for (uint32_t word : {uint32_t(INPUT_P1_UP | INPUT_P1_DOWN), uint32_t(INPUT_P1_UP | INPUT_P1_DOWN | INPUT_P1_LEFT)}) {
        adapter_set_inputs(word);
        EXPECT_EQ(adapter_board->input_bits, adapter_clear_opposites(word));
    }
    for (int i = 0; i < 10; i++) {
        adapter_set_inputs(INPUT_P1_UP);
        adapter_run_frame(samples.data(), &n, err, sizeof err);
        model.run_frame(INPUT_P1_UP);
    }
    for (int i = 0; i < 10; i++) {
        adapter_set_inputs(INPUT_P1_UP | INPUT_P1_DOWN);
        adapter_run_frame(samples.data(), &n, err, sizeof err);
        model.run_frame(0);
    }
    EXPECT_EQ(picture(), model.picture());
    EXPECT_NE(picture(), before);

    // Reset keeps the EEPROM and NAND the game wrote and powers on anew.
    std::vector<uint8_t> nand_before;
    board_export_nand_changes(adapter_board, &nand_before);
    adapter_reset();
    EXPECT_TRUE(audio_fifo.samples.empty());
    EXPECT_EQ(audio_fifo.primed, 0);
    std::vector<uint8_t> nand_after;
    board_export_nand_changes(adapter_board, &nand_after);
    EXPECT_EQ(nand_after, nand_before);
    synth_game_model again(model.eeprom());
    run(&again, 60);
    EXPECT_EQ(picture(), again.picture());  // shows the boot count read from the kept EEPROM

    // The interpreter, chosen before the load.
    adapter_interpreter = 1;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load());
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("SH-3 on the interpreter (--interpreter)"), std::string::npos) << log;
    synth_game_model third;
    run(&third, 30);
    EXPECT_EQ(picture(), third.picture());
    ASSERT_TRUE(adapter_gadget_native(text, sizeof text));
    EXPECT_STREQ(text, "SH-3: interpreter");
}

TEST_F(AdapterGame, RecompilerStoppedDuringPlayIsReportedOnce) {
    ASSERT_TRUE(load());
    synth_game_model model;
    run(&model, 5);
    // What the board does when a translation job fails during play.
    adapter_board->recompiler_error = "tcc: out of memory";
    adapter_board->recompiler_ready = 0;
    adapter_board->recompiler_wanted = 0;
    adapter_board->cpu.block_lookup = nullptr;
    adapter_board->cpu.block_context = nullptr;
    testing::internal::CaptureStderr();
    run(&model, 3);
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "SH-3 recompiler stopped (tcc: out of memory); continuing on the interpreter";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);  // once
    EXPECT_EQ(picture(), model.picture());
    char text[FE_GADGET_TEXT_MAX];
    ASSERT_TRUE(adapter_gadget_native(text, sizeof text));
    EXPECT_STREQ(text, "SH-3: interpreter");
    adapter_reset();  // stays on the interpreter
    run(&model, 1);
    ASSERT_TRUE(adapter_gadget_native(text, sizeof text));
    EXPECT_STREQ(text, "SH-3: interpreter");
}

TEST_F(AdapterGame, NvramBlob) {
    ASSERT_TRUE(load());
    std::vector<uint8_t> buffer(FE_NVRAM_MAX);
    // Fresh: the magic, 512 bytes of 0xFF, a zero count; no change after it.
    ASSERT_EQ(adapter_nvram_save(buffer.data(), buffer.size()), 520u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "ORBN");
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 4, buffer.begin() + 516), std::vector<uint8_t>(512, 0xFF));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 516, buffer.begin() + 520), std::vector<uint8_t>(4, 0));
    EXPECT_FALSE(adapter_nvram_changed());

    // The game writes its EEPROM at count 40 and NAND at count 50.
    synth_game_model model;
    run(&model, 60);
    EXPECT_TRUE(adapter_nvram_changed());
    std::vector<uint8_t> expected(NVRAM_MAGIC, NVRAM_MAGIC + 4);
    const std::vector<uint8_t> eeprom = model.eeprom(), nand = model.nand_changes();
    expected.insert(expected.end(), eeprom.begin(), eeprom.end());
    expected.insert(expected.end(), nand.begin(), nand.end());
    ASSERT_EQ(expected.size(), 520u + 2 * (4 + 135168));
    ASSERT_EQ(adapter_nvram_save(buffer.data(), buffer.size()), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    EXPECT_EQ(nvram_last_copy, expected);
    EXPECT_FALSE(adapter_nvram_changed());

    // Too large for the buffer: nothing is written and nothing taken as
    // saved; the length the whole blob needs tells the caller to ask again
    // with room for it.
    for (size_t size : {expected.size() - 1, size_t(519)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> small(size, 0xAA);
        EXPECT_EQ(adapter_nvram_save(small.data(), small.size()), expected.size());
        EXPECT_EQ(small, std::vector<uint8_t>(size, 0xAA));
        EXPECT_EQ(nvram_last_copy, expected);
        EXPECT_FALSE(adapter_nvram_changed());
    }

    // Refusals leave the running board alone (no reset: the picture stays).
    const std::vector<uint32_t> shown = picture();
    std::vector<uint8_t> bad = expected;
    bad[0] = 'X';
    EXPECT_FALSE(adapter_nvram_load(bad.data(), bad.size()));
    EXPECT_FALSE(adapter_nvram_load(expected.data(), 515));
    EXPECT_FALSE(adapter_nvram_load(expected.data(), 0));
    EXPECT_EQ(picture(), shown);

    // Exactly 516 bytes: the EEPROM, and no NAND block changed.
    ASSERT_TRUE(adapter_nvram_load(expected.data(), 516));
    EXPECT_EQ(nvram_last_copy, std::vector<uint8_t>(expected.begin(), expected.begin() + 516));
    EXPECT_EQ(std::vector<uint8_t>(adapter_board->rtc.eeprom, adapter_board->rtc.eeprom + 512), eeprom);
    std::vector<uint8_t> changes;
    board_export_nand_changes(adapter_board, &changes);
    EXPECT_EQ(changes, std::vector<uint8_t>(4, 0));
    EXPECT_TRUE(adapter_nvram_changed());  // 520 bytes now against the 516 loaded
    EXPECT_EQ(picture(), std::vector<uint32_t>(320 * 240, 0));  // powered on anew

    // The whole blob: EEPROM and NAND as written, and the game reads them.
    ASSERT_TRUE(adapter_nvram_load(expected.data(), expected.size()));
    EXPECT_TRUE(audio_fifo.samples.empty());
    EXPECT_FALSE(adapter_nvram_changed());
    board_export_nand_changes(adapter_board, &changes);
    EXPECT_EQ(changes, nand);
    synth_game_model second(eeprom);
    run(&second, 30);
    EXPECT_EQ(picture(), second.picture());
}

TEST_F(AdapterGame, StatesThroughTheCallbacks) {
    ASSERT_TRUE(load());
    synth_game_model model;
    run(&model, 30);
    size_t size = 0;
    void* block = adapter_save_state(&size);
    ASSERT_NE(block, nullptr);
    const std::vector<uint8_t> state = take_blob(block, size);
    char err[200] = "";
    EXPECT_TRUE(adapter_check_state(state.data(), state.size(), err, sizeof err));
    EXPECT_STREQ(err, "");
    synth_game_model at30 = model;
    run(&model, 20);
    const std::vector<uint32_t> at50 = picture();

    // Loading goes back to frame 30, showing its picture at once, and plays
    // the same 20 frames again.
    ASSERT_TRUE(adapter_load_state(state.data(), state.size(), err, sizeof err));
    EXPECT_TRUE(audio_fifo.samples.empty());
    EXPECT_EQ(audio_fifo.primed, 0);
    EXPECT_EQ(picture(), at30.picture());
    run(&at30, 20);
    EXPECT_EQ(picture(), at50);
    EXPECT_EQ(picture(), at30.picture());

    // Refusals: the running game goes on as if nothing happened.
    struct row {
        const char* what;
        std::vector<uint8_t> blob;
        bool check;  // what check_state says
    };
    // (A state carries no checksum of its own: the save-state file around
    // it does. What the state itself can tell is a cut and a foreign header.)
    std::vector<uint8_t> other = state, cut(state.begin(), state.begin() + state.size() / 2);
    std::vector<uint8_t> one_short(state.begin(), state.end() - 1);
    other[16] ^= 1;  // another ROM fingerprint in the header
    const row rows[] = {
        {"cut in half", cut, true},
        {"one byte short", one_short, true},
        {"other fingerprint", other, false},
        {"empty", {}, false},
        {"three bytes", {1, 2, 3}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        err[0] = '\0';
        EXPECT_EQ(adapter_check_state(r.blob.data(), r.blob.size(), err, sizeof err), r.check);
        if (!r.check) {
            EXPECT_STREQ(err, "This state belongs to another version, ROM revision or build of the runtime.");
        }
        EXPECT_FALSE(adapter_load_state(r.blob.data(), r.blob.size(), err, sizeof err));
        EXPECT_STREQ(err, "The state file is damaged or does not match this version.");
    }
    run(&at30, 10);
    EXPECT_EQ(picture(), at30.picture());
}

TEST_F(AdapterGame, RewindThroughTheCallbacks) {
    ASSERT_TRUE(load());
    synth_game_model model;
    run(&model, 40);
    adapter_rewind_reset();
    EXPECT_EQ(adapter_board->rewind_baseline_valid, 0);
    std::vector<std::vector<uint8_t>> snaps;
    std::vector<synth_game_model> models;
    for (int i = 0; i < 3; i++) {
        size_t size = 0;
        void* block = adapter_rewind_capture(&size);
        ASSERT_NE(block, nullptr);
        snaps.push_back(take_blob(block, size));
        models.push_back(model);
        run(&model, 4);
    }
    // Newest first: each restore returns to its moment (its picture shows at
    // once, and the frame run after it proves the rest), and steps the
    // baseline back for the one before.
    for (int i = 2; i >= 0; i--) {
        SCOPED_TRACE(i);
        run(&model, 1);  // the game moved on since
        ASSERT_TRUE(adapter_rewind_restore(snaps[size_t(i)].data(), snaps[size_t(i)].size(), 1));
        EXPECT_TRUE(audio_fifo.samples.empty());
        EXPECT_EQ(audio_fifo.primed, 0);
        model = models[size_t(i)];
        EXPECT_EQ(picture(), model.picture());
        run(&model, 1);
        EXPECT_EQ(picture(), model.picture());
    }
    std::vector<uint8_t> junk(snaps[0].size() / 2, 0x11);
    EXPECT_FALSE(adapter_rewind_restore(junk.data(), junk.size(), 1));
}
