// Whole-machine states and rewind snapshots on the synthetic game: round
// trips under every execution mode, every refusal leaving the running
// machine exactly as it was, truncation at every item boundary, random
// damage, and rewind's history rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "blitter/timing.h"
#include "blitter/worker.h"
#include "board/machine_state.h"
#include "core/compress.h"
#include "recomp/recomp.h"
#include "tests/board/support/synth_game.h"
#include "tests/support/fixture.h"

using namespace orb_test;

namespace {

// What a run of frames produced: a CRC per picture and of the samples.
struct run_trace {
    std::vector<uint32_t> pictures;
    std::vector<uint32_t> sounds;
    bool operator==(const run_trace& o) const { return pictures == o.pictures && sounds == o.sounds; }
};

// Each frame takes its input from synth_game_input of the frame about to run (frame_count + 1),
// not from the loop index. Two runs started from the same state therefore get the same inputs, and
// their traces can be compared frame by frame.
run_trace run(cv1k_board* b, int frames) {
    run_trace t;
    for (int i = 0; i < frames; i++) {
        b->input_bits = synth_game_input(b->frame_count + 1);
        board_run_frame(b);
        // The framebuffer and the samples are hashed as four bytes per element, so a trace changes
        // whenever any pixel or sample of that frame does.
        t.pictures.push_back(orb_crc32(0, b->framebuffer.data(), b->framebuffer.size() * 4));
        t.sounds.push_back(orb_crc32(0, b->frame_samples.data(), b->frame_samples.size() * 4));
    }
    return t;
}

// The machine as a whole, for comparing before and after: its rewind-mode
// state (everything but main RAM and video RAM) and copies of both RAMs.
struct whole_machine {
    std::vector<uint8_t> state;
    std::vector<uint64_t> ram;
    std::vector<vram_pixel> vram;
    std::vector<uint8_t> dirty_tiles;
};

// With true, board_state_write writes the rewind-mode state. The comparisons below rely on that
// state, plus separate copies of main RAM and video RAM, making up the whole machine.
std::vector<uint8_t> rewind_mode_state(cv1k_board* b) {
    state_buffer buf;
    board_state_write(b, &buf, true);
    return buf.data;
}

whole_machine capture(cv1k_board* b) {
    // Waits for the blitter first, so that the worker thread is not still writing video RAM or
    // dirty tiles while they are copied.
    blit_wait_idle(&b->blitter);
    whole_machine m;
    m.state = rewind_mode_state(b);
    m.ram = b->ram;
    m.vram.assign(b->blitter.vram.pixels, b->blitter.vram.pixels + VRAM_PIXELS);
    m.dirty_tiles = b->blitter.dirty_tiles;
    return m;
}

// Compares in place, without copying the machine's 144 MiB again.
bool unchanged(cv1k_board* b, const whole_machine& m) {
    // The same wait as in capture. Without it, a blit still running could make an untouched
    // machine compare as changed.
    blit_wait_idle(&b->blitter);
    return rewind_mode_state(b) == m.state && b->ram == m.ram && b->blitter.dirty_tiles == m.dirty_tiles &&
           std::memcmp(b->blitter.vram.pixels, m.vram.data(), VRAM_PIXELS * sizeof(vram_pixel)) == 0;
}

// A save failure is recorded by EXPECT_TRUE and does not stop the test, so callers still get
// whatever bytes board_save_state left in s.
std::vector<uint8_t> save(cv1k_board* b) {
    std::vector<uint8_t> s;
    EXPECT_TRUE(board_save_state(b, &s));
    return s;
}

// memcpy in host byte order, so any offset works, aligned or not; these helpers patch and read
// fields of a state at the offsets found by walk.
void put32(std::vector<uint8_t>& s, size_t at, uint32_t v) { std::memcpy(s.data() + at, &v, 4); }
uint32_t get32(const std::vector<uint8_t>& s, size_t at) {
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// Where each item of a state lies, found by walking it as the format says.
struct state_layout {
    std::vector<std::pair<size_t, std::string>> items;  // start of each item, in order
    size_t quanta = 0, unit = 0, lines = 0, timers_count = 0, timers = 0, active_count = 0, active = 0;
    size_t cpu = 0, rtc = 0, nand = 0, ymz = 0, blitter = 0, ram = 0, cache = 0, fields = 0, sound_clock = 0;
    std::vector<size_t> one_shots;   // offsets of one-shot records' positions
    std::vector<size_t> persistent;  // offsets of persistent timers' positions
};

// Lays out a state by adding item sizes in format order. Counts (quanta, timers, active entries,
// cache pages, RAM length) are read from s itself. The device image sizes are measured by saving
// each device of b into a scratch buffer, so the walk assumes those images have the same size in s
// as on b now.
state_layout walk(cv1k_board* b, const std::vector<uint8_t>& s) {
    state_layout l;
    size_t at = 0;
    auto item = [&](const std::string& name, size_t size) {
        l.items.push_back({at, name});
        at += size;
    };
    // Five header words fill offsets 0 to 19, so base_time starts at 20. For example 20 + 12 + 1 +
    // 8 = 41 is the quanta count, the offset the snapshot test zeroes for "no quanta".
    for (const char* n : {"magic", "format", "tag", "version", "fingerprint"}) item(n, 4);
    item("base_time", 12);
    item("suspend_changes_pending", 1);
    item("min_quantum", 8);
    // l.quanta points at the count, so l.quanta - 8 is min_quantum and l.quanta + 4 is the first
    // quantum's requested length.
    l.quanta = at;
    const uint32_t q = get32(s, at);
    item("quanta count", 4);
    // Each quantum takes 8 + 8 + 12 = 28 bytes.
    for (uint32_t i = 0; i < q; i++) {
        item("quantum requested", 8);
        item("quantum actual", 8);
        item("quantum expire", 12);
    }
    l.unit = at;
    // Offsets within the unit: suspend 0, next_suspend 4, eat 8, next_eat 9, total_cycles 10,
    // local_time 18. That is why the damage cases add to l.unit + 18.
    for (auto [n, size] : std::vector<std::pair<const char*, size_t>>{{"suspend", 4}, {"next_suspend", 4}, {"eat", 1},
                                                                      {"next_eat", 1}, {"total_cycles", 8},
                                                                      {"local_time", 12}, {"slice_cycles", 4},
                                                                      {"stolen_cycles", 4}, {"wait_trigger", 4}})
        item(n, size);
    l.lines = at;
    // Each input line takes 4 + 4 + 1 + 4 + 128 = 141 bytes, which gives line5 = l.lines + 5 *
    // 141. Within a line, the state byte is at +8 and queue_length at +9.
    for (int i = 0; i < EXEC_LINE_COUNT; i++) {
        item("line stored_vector", 4);
        item("line current_vector", 4);
        item("line state", 1);
        item("line queue_length", 4);
        item("line queue", 128);
    }
    item("spin trigger counter", 4);
    l.timers_count = at;
    const uint32_t k = get32(s, at);
    item("timer count", 4);
    l.timers = at;
    // Each timer takes 1 + 4 + 12 + 12 + 12 = 41 bytes: enabled at +0, param at +1, period at +5.
    for (uint32_t i = 0; i < k; i++) {
        item("timer enabled", 1);
        item("timer param", 4);
        item("timer period", 12);
        item("timer start", 12);
        item("timer expire", 12);
    }
    l.active_count = at;
    const uint32_t m = get32(s, at);
    item("active count", 4);
    l.active = at;
    for (uint32_t i = 0; i < m; i++) {
        // The position is read as signed. A negative one marks a one-shot and is followed by 33
        // bytes: id at +4, param at +8, start at +12, expire at +24. A non-negative one is a
        // persistent timer's position alone, 4 bytes.
        const int32_t position = int32_t(get32(s, at));
        (position < 0 ? l.one_shots : l.persistent).push_back(at);
        item("active position", 4);
        if (position < 0) {
            item("one-shot id", 4);
            item("one-shot param", 4);
            item("one-shot start", 12);
            item("one-shot expire", 12);
            item("one-shot enabled", 1);
        }
    }
    state_buffer buf;
    l.cpu = at;
    item("CPU image", SH3_STATE_SIZE);
    rtc9701_save_state(&b->rtc, &buf);
    l.rtc = at;
    item("RTC9701 image", buf.data.size());
    // Cleared after each device so the next device's size is measured alone.
    buf.data.clear();
    nand_save_state(&b->nand, &buf);
    l.nand = at;
    item("NAND image", buf.data.size());
    buf.data.clear();
    ymz770_save_state(&b->ymz, &buf);
    l.ymz = at;
    item("YMZ770 image", buf.data.size());
    buf.data.clear();
    blit_save_state(&b->blitter, &buf, true);
    l.blitter = at;
    item("blitter image", buf.data.size());
    l.ram = at;
    // Main RAM is length-prefixed, and the length read here gives the size of the RAM item that
    // follows.
    const uint32_t p = get32(s, at);
    item("main RAM length", 4);
    item("main RAM", p);
    l.cache = at;
    const uint32_t c = get32(s, at);
    item("cache page count", 4);
    // Each cache page is a 4-byte index followed by 65536 bytes.
    for (uint32_t i = 0; i < c; i++) {
        item("cache page index", 4);
        item("cache page", 65536);
    }
    l.fields = at;
    // Offsets within these fields: input_bits 0, blitter_port_byte 4, serial_last 5, serial_lines
    // 9 to 11, nvram_changes 12. l.fields + 9 is therefore the first serial line level.
    for (auto [n, size] : std::vector<std::pair<const char*, size_t>>{{"input_bits", 4}, {"blitter_port_byte", 1},
                                                                      {"serial_last", 4}, {"serial_lines", 3},
                                                                      {"nvram_changes", 4}})
        item(n, size);
    l.sound_clock = at;
    // Offsets: sample rate 0, attos per sample 4, sample seconds 12, sample index 16, samples
    // total 20, vblank start 28, vblank end 40, frame count 52.
    for (auto [n, size] : std::vector<std::pair<const char*, size_t>>{{"sample rate", 4}, {"attos per sample", 8},
                                                                      {"sample seconds", 4}, {"sample index", 4},
                                                                      {"samples total", 8}, {"vblank start", 12},
                                                                      {"vblank end", 12}, {"frame count", 8}})
        item(n, size);
    // If the item sizes add up to anything but the state's length, every offset taken from this
    // layout is suspect.
    EXPECT_EQ(at, s.size()) << "the walk does not end where the state ends";
    return l;
}

// The game booted from its zip set, once per process.
class MachineState : public testing::Test {
protected:
    // Builds the zip set once for all tests. When tools are missing, path_ stays null and SetUp
    // skips each test instead.
    static void SetUpTestSuite() {
        if (!synth_game_tools_missing().empty()) return;
        path_ = new std::string(synth_game_set(0, romset_form::zip));
    }
    static void TearDownTestSuite() {
        delete path_;
        path_ = nullptr;
    }
    void SetUp() override {
        const std::string missing = synth_game_tools_missing();
        if (!missing.empty()) GTEST_SKIP() << "missing tools: " << missing;
        // Reached only when the tools exist, so an empty or missing path here means building the
        // set failed.
        ASSERT_TRUE(path_ && !path_->empty());
    }
    // A board running the game for `frames` frames (past the phrase, the
    // EEPROM and NAND writes when frames > 50).
    std::unique_ptr<synth_board> boot(bool recompiler, bool blit_thread, int frames) {
        auto sb = std::make_unique<synth_board>(0, *path_);
        EXPECT_TRUE(sb->ok()) << sb->message;
        // The two flags choose the CPU execution mode and whether blits run on a worker thread.
        sb->reset(recompiler, blit_thread);
        run(sb->board.get(), frames);
        return sb;
    }
    static std::string* path_;
};
std::string* MachineState::path_ = nullptr;

}  // namespace

TEST_F(MachineState, SaveLoadSaveGivesIdenticalBytesAndIdenticalFutures) {
    // The two low bits of mode cover all four combinations: 0 interpreter inline, 1 recompiler
    // inline, 2 interpreter worker, 3 recompiler worker.
    for (int mode = 0; mode < 4; mode++) {
        const bool recompiler = mode & 1, blit_thread = mode & 2;
        SCOPED_TRACE(std::string(recompiler ? "recompiler" : "interpreter") + (blit_thread ? ", worker" : ", inline"));
        auto sb = boot(recompiler, blit_thread, 60);
        cv1k_board* b = sb->board.get();
        const std::vector<uint8_t> s1 = save(b);
        ASSERT_TRUE(board_state_load(b, s1.data(), s1.size()));
        // Loading a state and saving again must reproduce it byte for byte, so nothing is lost or
        // reordered on the way through.
        EXPECT_TRUE(save(b) == s1);
        // The same future from the same state, translations dropped or
        // revalidated along the way.
        const run_trace first = run(b, 30);
        const std::vector<uint8_t> after_first = save(b);
        // The second run starts from the same reloaded state. Equal traces and equal final states
        // show that the load left no trace of the first run.
        ASSERT_TRUE(board_state_load(b, s1.data(), s1.size()));
        const run_trace second = run(b, 30);
        EXPECT_TRUE(first == second);
        EXPECT_TRUE(save(b) == after_first);
        // A nonzero vblank count in RAM shows the game really ran, so the traces compared came
        // from a live program.
        EXPECT_GT(sb->ram32(SYNTH_VBLANK_COUNT), 0u);
    }
}

TEST_F(MachineState, StateOfOneModeLoadsInAnother) {
    // Saved in recompiler mode with the worker, loaded into a board in interpreter mode running
    // inline that has run only 3 frames. The same 20 frames must follow.
    auto a = boot(true, true, 70);
    const std::vector<uint8_t> s = save(a->board.get());
    const run_trace expected = run(a->board.get(), 20);
    auto b = boot(false, false, 3);
    ASSERT_TRUE(board_state_load(b->board.get(), s.data(), s.size()));
    EXPECT_TRUE(run(b->board.get(), 20) == expected);
}

TEST_F(MachineState, EveryRefusalLeavesTheMachineAsItWas) {
    auto sb = boot(true, true, 70);
    cv1k_board* b = sb->board.get();
    // A pending input-line change (a one-shot timer) and a page of cache
    // RAM, so that the state holds both.
    current_board = b;
    board_write32(0xF0012340, 0xCAFEF00D);
    exec_unit_set_line(&b->unit, 5, LINE_ASSERT);
    const std::vector<uint8_t> good = save(b);
    const whole_machine before = capture(b);
    const state_layout l = walk(b, good);
    // The damage cases below patch the one-shot and the cache page, so the state must hold exactly
    // one of each.
    ASSERT_EQ(l.one_shots.size(), 1u);
    ASSERT_EQ(get32(good, l.cache), 1u);

    std::vector<uint8_t> nand_before;
    // The NAND changes are compared after all refusals, because a refused load must not alter
    // which blocks count as changed.
    board_export_nand_changes(b, &nand_before);
    ASSERT_GT(nand_before.size(), 4u);  // the game has changed NAND blocks

    struct damage {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // The first timer record; its enabled byte is at +0 and its period starts at +5.
    const size_t timer0 = l.timers;  // the sound timer
    const size_t line5 = l.lines + 5 * 141;
    // Each case damages one field at the offsets found by walk. Header words sit at 4 (format), 8
    // (tag), 12 (version) and 16 (fingerprint). Counts are set to both sides of the value the
    // state holds.
    const damage cases[] = {
        {"19 bytes", [](std::vector<uint8_t>& s) { s.resize(19); }},
        {"magic", [](std::vector<uint8_t>& s) { s[0] = 'X'; }},
        {"format version 2", [](std::vector<uint8_t>& s) { put32(s, 4, 2); }},
        {"build tag", [](std::vector<uint8_t>& s) { put32(s, 8, 0x2f21ad18); }},
        {"another version", [](std::vector<uint8_t>& s) { put32(s, 12, 1); }},
        {"another fingerprint", [](std::vector<uint8_t>& s) { s[16] ^= 1; }},
        {"no quanta", [&](std::vector<uint8_t>& s) { put32(s, l.quanta, 0); }},
        {"65 quanta", [&](std::vector<uint8_t>& s) { put32(s, l.quanta, 65); }},
        {"quantum of 0", [&](std::vector<uint8_t>& s) { std::memset(s.data() + l.quanta + 4, 0, 16); }},
        {"minimum quantum 0", [&](std::vector<uint8_t>& s) { std::memset(s.data() + l.quanta - 8, 0, 8); }},
        {"base time negative", [&](std::vector<uint8_t>& s) { put32(s, 20, 0xFFFFFFFF); }},
        {"base time attoseconds past a second", [&](std::vector<uint8_t>& s) { s[20 + 11] = 0x7F; }},
        {"unit local time far ahead", [&](std::vector<uint8_t>& s) { put32(s, l.unit + 18, get32(s, l.unit + 18) + 5); }},
        {"input queue of 33", [&](std::vector<uint8_t>& s) { put32(s, line5 + 9, 33); }},
        {"input queue negative", [&](std::vector<uint8_t>& s) { put32(s, line5 + 9, 0x80000000); }},
        {"input line state 3", [&](std::vector<uint8_t>& s) { s[line5 + 8] = 3; }},
        {"15 timers", [&](std::vector<uint8_t>& s) { put32(s, l.timers_count, 15); }},
        {"17 timers", [&](std::vector<uint8_t>& s) { put32(s, l.timers_count, 17); }},
        {"sound timer period changed", [&](std::vector<uint8_t>& s) { s[timer0 + 5 + 4] ^= 1; }},
        {"timer enabled 2", [&](std::vector<uint8_t>& s) { s[timer0] = 2; }},
        {"sound timer disabled but listed", [&](std::vector<uint8_t>& s) { s[timer0] = 0; }},
        {"4097 active timers", [&](std::vector<uint8_t>& s) { put32(s, l.active_count, 4097); }},
        {"position 16", [&](std::vector<uint8_t>& s) { put32(s, l.active, 16); }},
        {"a timer listed twice", [&](std::vector<uint8_t>& s) {
             // Copies the first persistent timer's position over the second's, so one timer is
             // listed twice.
             put32(s, l.persistent.at(1), get32(s, l.persistent.at(0)));
         }},
        {"one-shot id 2", [&](std::vector<uint8_t>& s) { put32(s, l.one_shots.front() + 4, 2); }},
        {"one-shot on line 35", [&](std::vector<uint8_t>& s) { put32(s, l.one_shots.front() + 8, 35); }},
        {"active list out of order", [&](std::vector<uint8_t>& s) {
             // The one-shot is due now; make it due in a year.
             put32(s, l.one_shots.front() + 24, get32(s, l.one_shots.front() + 24) + 31536000);
         }},
        {"CPU image damaged", [&](std::vector<uint8_t>& s) { s[l.cpu + 384] = 2; }},  // FPSCR.PR as 2
        {"NAND block index 1024", [&](std::vector<uint8_t>& s) { put32(s, l.nand + 2139, 1024); }},
        {"main RAM length past the end", [&](std::vector<uint8_t>& s) { put32(s, l.ram, 0x7FFFFFFF); }},
        {"main RAM length 0", [&](std::vector<uint8_t>& s) { put32(s, l.ram, 0); }},
        {"main RAM stream damaged", [&](std::vector<uint8_t>& s) { s[l.ram + 4 + get32(s, l.ram) / 2] ^= 0xFF; }},
        {"cache page 256", [&](std::vector<uint8_t>& s) { put32(s, l.cache + 4, 256); }},
        {"two cache pages promised", [&](std::vector<uint8_t>& s) { put32(s, l.cache, 2); }},
        {"serial line level 2", [&](std::vector<uint8_t>& s) { s[l.fields + 9] = 2; }},
        {"sample rate 0", [&](std::vector<uint8_t>& s) { put32(s, l.sound_clock, 0); }},
        {"sample rate 8000", [&](std::vector<uint8_t>& s) { put32(s, l.sound_clock, 8000); }},
        {"sample length 0", [&](std::vector<uint8_t>& s) { std::memset(s.data() + l.sound_clock + 4, 0, 8); }},
        {"sample index past the second", [&](std::vector<uint8_t>& s) { put32(s, l.sound_clock + 16, 16000); }},
        {"sample position negative", [&](std::vector<uint8_t>& s) { put32(s, l.sound_clock + 12, 0xFFFFFFFF); }},
        {"one byte more", [](std::vector<uint8_t>& s) { s.push_back(0); }},
        {"one byte less", [](std::vector<uint8_t>& s) { s.pop_back(); }},
    };
    // Every case starts from a fresh copy of the good state. The refusal must leave state, RAM,
    // video RAM and dirty tiles exactly as captured.
    for (const damage& d : cases) {
        std::vector<uint8_t> s = good;
        d.apply(s);
        EXPECT_FALSE(board_state_load(b, s.data(), s.size())) << d.name;
        EXPECT_TRUE(unchanged(b, before)) << d.name;
    }
    std::vector<uint8_t> nand_after;
    board_export_nand_changes(b, &nand_after);
    EXPECT_EQ(nand_after, nand_before);
        // The machine still runs as it would have.
    ASSERT_TRUE(board_state_load(b, good.data(), good.size()));
    const run_trace expected = run(b, 5);
    ASSERT_TRUE(board_state_load(b, good.data(), good.size()));
    EXPECT_TRUE(run(b, 5) == expected);
}

TEST_F(MachineState, TruncatedAtEveryItemAndDamagedAtRandomLeavesTheMachineAsItWas) {
    auto sb = boot(false, false, 70);
    cv1k_board* b = sb->board.get();
    const std::vector<uint8_t> good = save(b);
    const whole_machine before = capture(b);
    const state_layout l = walk(b, good);
    std::vector<size_t> cuts;
    // Cutting a state at each item's start gives a state that ends cleanly between items, which is
    // the hardest length to tell from a complete one.
    for (const auto& item : l.items) cuts.push_back(item.first);
    // Inside the large items as well.
    for (size_t big : {l.cpu + 100, l.nand + 2200, l.ymz + 50, l.blitter + 60, l.ram + 10})
        cuts.push_back(big);
    ASSERT_GT(cuts.size(), 300u);
    for (size_t cut : cuts) {
        // A cut at or past the end would be the whole good state, which loads, so such cuts are
        // skipped.
        if (cut >= good.size()) continue;
        EXPECT_FALSE(board_state_load(b, good.data(), cut)) << "cut at " << cut;
        EXPECT_TRUE(unchanged(b, before)) << "cut at " << cut;
    }

    // Flips at random offsets of random items, so that the checked fields
    // are hit as often as the bulk of the state (RAM, NAND blocks, the FPGA
    // bitstream), where nearly any value is a valid one.
    std::mt19937 rng(12345);
    int refused = 0, loaded = 0;
    for (int i = 0; i < 200; i++) {
        std::vector<uint8_t> s = good;
        // Picks an item uniformly, then an offset within its first 4096 bytes. For an item of 12
        // bytes at 20, the offset is 20 + rng() % 12. Small checked fields are hit as often as
        // large blobs.
        const size_t k = rng() % l.items.size();
        const size_t begin = l.items[k].first;
        const size_t end = k + 1 < l.items.size() ? l.items[k + 1].first : s.size();
        // The max with 1 guards zero-sized items. The min with s.size() - 1 keeps the offset
        // inside the state when such an item sits at the end.
        const size_t at = std::min(s.size() - 1, begin + rng() % std::max<size_t>(1, std::min<size_t>(end - begin, 4096)));
        // XOR with 1 to 255 never leaves the byte as it was.
        s[at] ^= uint8_t(1 + rng() % 255);
        if (board_state_load(b, s.data(), s.size())) {
            // A value the format can't tell from a real one: the machine
            // runs it without harm, and the good state still loads.
            loaded++;
            // Runs two frames on the 1st, 26th, 51st and later accepted loads, so that accepted
            // damage is also executed, without running every one.
            if (loaded % 25 == 1) run(b, 2);
            ASSERT_TRUE(board_state_load(b, good.data(), good.size())) << "flip at " << at;
        } else {
            refused++;
            EXPECT_TRUE(unchanged(b, before)) << "flip at " << at;
        }
    }
    // At least a quarter of the 200 flips must be refused, showing the checks cover many of the
    // chosen items.
    EXPECT_GT(refused, 50) << loaded << " damaged states loaded";
}

// A state of another moment, refused only by its last items, with every
// part of it different from the running machine's: nothing of the machine
// takes the state's values, which loading the machine's own state back
// (as above) could not show. The machine's rewind history stays usable.
TEST_F(MachineState, StateOfAnotherMomentRefusedAtTheEndChangesNothing) {
    // Thirty frames, then 60 more below, so that the earlier state differs from the later machine
    // in every part.
    auto sb = boot(true, true, 30);
    cv1k_board* b = sb->board.get();
    const std::vector<uint8_t> earlier = save(b);
    const state_layout le = walk(b, earlier);
    run(b, 60);  // past the EEPROM, NAND and sound writes
    current_board = b;
    board_write32(0xF0012340, 0xCAFEF00D);  // a cache page the earlier state lacks
    exec_unit_set_line(&b->unit, 5, LINE_ASSERT);
    std::vector<uint8_t> snapshot;
    // The snapshot is captured at the same moment that before describes, and is restored at the
    // end to show the rewind history survived the refusals.
    board_rewind_capture(b, &snapshot);
    const whole_machine before = capture(b);
    // whole_machine leaves out the framebuffer, so it is copied here to check that a refused load
    // does not change the picture either.
    const std::vector<uint32_t> picture = b->framebuffer;
    std::vector<uint8_t> nand_before;
    board_export_nand_changes(b, &nand_before);

    const std::vector<uint8_t> now = save(b);
    const state_layout ln = walk(b, now);
    auto part = [](const std::vector<uint8_t>& s, size_t from, size_t to) {
        return std::vector<uint8_t>(s.begin() + long(from), s.begin() + long(to));
    };
    // Pairs of member pointers naming consecutive section starts, from the quanta up to the sound
    // clock. If a section matched at both moments, refusing the earlier state could not show that
    // section was left alone.
    const std::pair<size_t state_layout::*, size_t state_layout::*> parts[] = {
        {&state_layout::quanta, &state_layout::cpu},   {&state_layout::cpu, &state_layout::rtc},
        {&state_layout::rtc, &state_layout::nand},     {&state_layout::nand, &state_layout::ymz},
        {&state_layout::ymz, &state_layout::blitter},  {&state_layout::blitter, &state_layout::ram},
        {&state_layout::ram, &state_layout::cache},    {&state_layout::cache, &state_layout::fields},
        {&state_layout::fields, &state_layout::sound_clock}};
    for (const auto& [from, to] : parts)
        ASSERT_FALSE(part(earlier, le.*from, le.*to) == part(now, ln.*from, ln.*to))
            << "a part is the same at both moments, from offset " << ln.*from;

    // vblank end lies at sound_clock + 28 + 12 = +40, and + 11 below is its last byte.
    const size_t vblank_end = le.sound_clock + 28 + 12;
    struct damage {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // Every damage lies in main RAM or later, so a load that applied items as it read them would
    // already have changed the earlier sections.
    const damage cases[] = {
        {"main RAM stream damaged", [&](std::vector<uint8_t>& s) { s[le.ram + 4 + get32(s, le.ram) / 2] ^= 0xFF; }},
        {"a cache page promised", [&](std::vector<uint8_t>& s) { put32(s, le.cache, get32(s, le.cache) + 1); }},
        {"sample rate 0", [&](std::vector<uint8_t>& s) { put32(s, le.sound_clock, 0); }},
        {"vblank end attoseconds past a second", [&](std::vector<uint8_t>& s) { s[vblank_end + 11] = 0x7F; }},
        {"one byte more", [](std::vector<uint8_t>& s) { s.push_back(0); }},
        {"one byte less", [](std::vector<uint8_t>& s) { s.pop_back(); }},
    };
    for (const damage& d : cases) {
        std::vector<uint8_t> s = earlier;
        d.apply(s);
        EXPECT_FALSE(board_state_load(b, s.data(), s.size())) << d.name;
        EXPECT_TRUE(unchanged(b, before)) << d.name;
        EXPECT_TRUE(b->framebuffer == picture) << d.name;
    }
    std::vector<uint8_t> nand_after;
    board_export_nand_changes(b, &nand_after);
    EXPECT_EQ(nand_after, nand_before);
    // The refusals must leave the rewind baseline valid, so the snapshot taken before them still
    // restores.
    EXPECT_EQ(b->rewind_baseline_valid, 1);
    EXPECT_TRUE(board_rewind_restore(b, snapshot.data(), snapshot.size(), true));
    EXPECT_TRUE(unchanged(b, before));
}

TEST_F(MachineState, SaveFailsWhenItCannotBePacked) {
    auto sb = boot(false, false, 5);
    // s starts non-empty to show that a failed save clears it instead of leaving old bytes.
    std::vector<uint8_t> s = {1, 2, 3};
    // A compressor that always fails, passed as board_save_state's packing function.
    auto failing = [](uint8_t*, size_t*, const void*, size_t, int) { return false; };
    EXPECT_FALSE(board_save_state(sb->board.get(), &s, failing));
    EXPECT_TRUE(s.empty());
}

// ---- rewind ----

namespace {

struct moment {
    std::vector<uint64_t> ram;
    uint32_t vram_crc;
    std::vector<uint8_t> state;  // rewind-mode state blob
};

moment take(cv1k_board* b) {
    blit_wait_idle(&b->blitter);
    moment m;
    m.ram = b->ram;
    // Video RAM is kept only as a CRC of VRAM_PIXELS * 4 bytes, so two moments compare without a
    // second full copy.
    m.vram_crc = orb_crc32(0, b->blitter.vram.pixels, VRAM_PIXELS * 4);
    state_buffer buf;
    board_state_write(b, &buf, true);
    m.state = buf.data;
    return m;
}

void expect_at(cv1k_board* b, const moment& m, const std::string& what) {
    const moment now = take(b);
    EXPECT_TRUE(now.ram == m.ram) << what << ": main RAM";
    EXPECT_EQ(now.vram_crc, m.vram_crc) << what << ": video RAM";
    EXPECT_TRUE(now.state == m.state) << what << ": machine state";
}

// A snapshot is a 4-byte raw length, a 4-byte packed length, then compressed data from offset 8.
// This unpacks it into a buffer of the raw length.
std::vector<uint8_t> unpack(const std::vector<uint8_t>& snapshot) {
    uint32_t raw;
    std::memcpy(&raw, snapshot.data(), 4);
    std::vector<uint8_t> out(raw);
    size_t got = raw;
    EXPECT_TRUE(orb_uncompress(out.data(), &got, snapshot.data() + 8, snapshot.size() - 8));
    return out;
}

// The page and tile counts of a snapshot taken just now (its state has the
// size of the machine's state now).
std::pair<uint32_t, uint32_t> delta_counts(cv1k_board* b, const std::vector<uint8_t>& snapshot) {
    // The unpacked content is the rewind-mode state, then a page count and pages of 4100 bytes
    // each, then a tile count. For 2 pages the tile count sits at state_size + 8204. The state
    // size is taken from the machine now, hence a snapshot taken just now.
    const std::vector<uint8_t> raw = unpack(snapshot);
    const size_t state_size = rewind_mode_state(b).size();
    uint32_t pages, tiles;
    std::memcpy(&pages, raw.data() + state_size, 4);
    std::memcpy(&tiles, raw.data() + state_size + 4 + size_t(pages) * 4100, 4);
    return {pages, tiles};
}

}  // namespace

TEST_F(MachineState, RewindRestoresNewestFirstToEachCapturedMoment) {
    for (bool blit_thread : {false, true}) {
        auto sb = boot(true, blit_thread, 30);
        cv1k_board* b = sb->board.get();
        std::vector<std::vector<uint8_t>> snaps;
        std::vector<moment> moments;
        for (int i = 0; i < 6; i++) {
            std::vector<uint8_t> snap;
            board_rewind_capture(b, &snap);
            ASSERT_FALSE(snap.empty());
            moments.push_back(take(b));
            snaps.push_back(snap);
            // Runs of 4, 7, 10, 13, 16 and 19 frames separate the six moments.
            run(b, 4 + 3 * i);  // across the phrase start, the EEPROM and NAND writes
        }
        // Restored with undo from newest to oldest; each restore must land exactly on the moment
        // taken right after that capture.
        for (int i = 5; i >= 0; i--) {
            ASSERT_TRUE(board_rewind_restore(b, snaps[i].data(), snaps[i].size(), true)) << i;
            expect_at(b, moments[i], "snapshot " + std::to_string(i));
        }
        // And the game runs on from the oldest moment as it did then.
        run(b, 4);
    }
}

TEST_F(MachineState, RewindEdgeCases) {
    auto sb = boot(false, false, 40);
    cv1k_board* b = sb->board.get();
    std::vector<uint8_t> s0, s1, s2;

    // No baseline: a restore is refused and changes nothing.
    board_rewind_capture(b, &s0);
    // Clearing the flag by hand makes the board behave as if it had no baseline, without any other
    // change.
    b->rewind_baseline_valid = 0;
    const moment before = take(b);
    EXPECT_FALSE(board_rewind_restore(b, s0.data(), s0.size(), true));
    expect_at(b, before, "restore without a baseline");

    // After rewind_reset, and twice with no time between: no pages, no tiles.
    board_rewind_capture(b, &s0);
    EXPECT_EQ(delta_counts(b, s0), std::make_pair(0u, 0u));
    board_rewind_capture(b, &s1);
    EXPECT_EQ(delta_counts(b, s1), std::make_pair(0u, 0u));

    // Capture, run, capture, run; restoring the second then the first.
    board_rewind_capture(b, &s1);
    const moment m1 = take(b);
    run(b, 12);
    board_rewind_capture(b, &s2);
    const moment m2 = take(b);
    EXPECT_GT(delta_counts(b, s2).first, 0u);
    EXPECT_GT(delta_counts(b, s2).second, 0u);  // the game draws every frame
    run(b, 7);
    // apply_undo 0 leaves the baseline: the same snapshot restores the same machine again.
    ASSERT_TRUE(board_rewind_restore(b, s2.data(), s2.size(), false));
    expect_at(b, m2, "second, without undo");
    run(b, 3);
    // Restoring s2 without undo again, after 3 more frames, must reach m2 once more, which shows
    // the first restore kept the baseline.
    ASSERT_TRUE(board_rewind_restore(b, s2.data(), s2.size(), false));
    expect_at(b, m2, "second again, without undo");
    // The last restore of s2 applies undo, after which s1 must still lead back to m1.
    ASSERT_TRUE(board_rewind_restore(b, s2.data(), s2.size(), true));
    expect_at(b, m2, "second, with undo");
    ASSERT_TRUE(board_rewind_restore(b, s1.data(), s1.size(), true));
    expect_at(b, m1, "first");
}

TEST_F(MachineState, DamagedSnapshotsChangeNothing) {
    auto sb = boot(false, false, 40);
    cv1k_board* b = sb->board.get();
    std::vector<uint8_t> s1, s2;
    board_rewind_capture(b, &s1);
    run(b, 10);
    board_rewind_capture(b, &s2);
    // Measured right after s2 and before the next run changes the state's size. It is the offset
    // of the page count in s2's content.
    const size_t deltas = rewind_mode_state(b).size();  // the snapshot's state, as it was just written
    run(b, 3);
    const moment before = take(b);
    const std::vector<uint8_t> raw = unpack(s2);
    // Builds a snapshot the way unpack reads it: raw length at 0, packed length at 4, data
    // compressed at level 1 from offset 8. Damaged content gets a valid wrapper, so the restore
    // must catch the damage itself.
    auto repack = [](std::vector<uint8_t> content) {
        std::vector<uint8_t> out(8 + orb_compress_bound(content.size()));
        size_t packed = out.size() - 8;
        EXPECT_TRUE(orb_compress(out.data() + 8, &packed, content.data(), content.size(), 1));
        const uint32_t r = uint32_t(content.size()), p = uint32_t(packed);
        std::memcpy(out.data(), &r, 4);
        std::memcpy(out.data() + 4, &p, 4);
        out.resize(8 + packed);
        return out;
    };
    struct damage {
        const char* name;
        std::vector<uint8_t> snapshot;
    };
    std::vector<uint8_t> bad_page = raw, bad_tile = raw, short_tile = raw, bad_state = raw;
    // The first page's index, just after the page count.
    put32(bad_page, deltas + 4, 4096);
    uint32_t pages;
    std::memcpy(&pages, raw.data() + deltas, 4);
    // Skips the page count and all pages to reach the tile count, then + 4 for the first tile's
    // index.
    put32(bad_tile, deltas + 4 + pages * 4100 + 4, 32768);
    short_tile.resize(short_tile.size() - 100);
    // Offset 41 is the quanta count (20 header + 12 base time + 1 + 8), and zero quanta is refused
    // in full states too.
    put32(bad_state, 20 + 12 + 1 + 8, 0);  // no quanta
    // Only the data is cut, so the packed length in the header now runs past the end.
    std::vector<uint8_t> truncated = s2;
    truncated.resize(s2.size() - 10);
    std::vector<uint8_t> lying = s2;
    // The raw length claims one byte more than the content decompresses to.
    put32(lying, 0, get32(s2, 0) + 1);
    const damage cases[] = {
        {"7 bytes", {1, 2, 3, 4, 5, 6, 7}},
        {"packed length past the end", truncated},
        {"raw length wrong", lying},
        {"page index 4096", repack(bad_page)},
        {"tile index 32768", repack(bad_tile)},
        {"last tile cut short", repack(short_tile)},
        {"state refused", repack(bad_state)},
    };
    // Each damaged snapshot must be refused with the machine left exactly at before.
    for (const damage& d : cases) {
        EXPECT_FALSE(board_rewind_restore(b, d.snapshot.data(), d.snapshot.size(), true)) << d.name;
        expect_at(b, before, d.name);
    }
    // The history is intact: both snapshots still restore.
    ASSERT_TRUE(board_rewind_restore(b, s2.data(), s2.size(), true));
    ASSERT_TRUE(board_rewind_restore(b, s1.data(), s1.size(), true));
}

TEST_F(MachineState, FailedCaptureStartsTheHistoryAgain) {
    auto sb = boot(false, false, 40);
    cv1k_board* b = sb->board.get();
    std::vector<uint8_t> s1, s2;
    board_rewind_capture(b, &s1);
    run(b, 5);
    // A compressor that always fails, so the capture cannot produce a snapshot.
    auto failing = [](uint8_t*, size_t*, const void*, size_t, int) { return false; };
    board_rewind_capture(b, &s2, failing);
    EXPECT_TRUE(s2.empty());
    // A failed capture drops the baseline, so the next capture starts a new history.
    EXPECT_EQ(b->rewind_baseline_valid, 0);
    // The older snapshot can't be restored against a baseline it doesn't match.
    EXPECT_FALSE(board_rewind_restore(b, s1.data(), s1.size(), true));
    board_rewind_capture(b, &s2);
    // With the history restarted, this capture holds no pages and no tiles.
    EXPECT_EQ(delta_counts(b, s2), std::make_pair(0u, 0u));
}

// The picture is part of the moment: right after a load or a restore, with
// no frame run since, the framebuffer shows the restored moment's picture,
// not the one from before (which a paused game or a held rewind key would
// otherwise keep on screen). A refused load leaves the picture as it was.
TEST_F(MachineState, LoadAndRestoreShowTheRestoredPictureAtOnce) {
    for (bool blit_thread : {false, true}) {
        SCOPED_TRACE(blit_thread ? "worker" : "inline");
        // Booted with no frames run, so at_reset holds the machine before its first vblank.
        auto sb = boot(false, blit_thread, 0);
        cv1k_board* b = sb->board.get();
        const std::vector<uint8_t> at_reset = save(b);
        run(b, 45);
        ASSERT_TRUE(b->framebuffer == synth_game_picture(45));
        const std::vector<uint8_t> at45 = save(b);
        run(b, 20);
        ASSERT_FALSE(b->framebuffer == synth_game_picture(45));

        ASSERT_TRUE(board_state_load(b, at45.data(), at45.size()));
        EXPECT_TRUE(b->framebuffer == synth_game_picture(45)) << "after the load";
        // The reset-time state with one extra byte must be refused, and the picture from frame 45
        // must stay on screen.
        std::vector<uint8_t> longer = at_reset;
        longer.push_back(0);
        EXPECT_FALSE(board_state_load(b, longer.data(), longer.size()));
        EXPECT_TRUE(b->framebuffer == synth_game_picture(45)) << "after a refused load";
        ASSERT_TRUE(board_state_load(b, at_reset.data(), at_reset.size()));
        // 320 by 240 pixels of zero: nothing drawn yet before the first vblank.
        EXPECT_TRUE(b->framebuffer == std::vector<uint32_t>(320 * 240, 0)) << "before the first vblank";

        run(b, 30);
        std::vector<std::vector<uint8_t>> snaps;
        std::vector<uint64_t> frames;
        // Runs of 5, 8, 11 and 14 frames after frame 30; each snapshot's frame number is kept to
        // look up its expected picture.
        for (int i = 0; i < 4; i++) {
            snaps.emplace_back();
            board_rewind_capture(b, &snaps.back());
            ASSERT_FALSE(snaps.back().empty());
            frames.push_back(b->frame_count);
            run(b, 5 + 3 * i);  // across the EEPROM write at count 40
        }
        for (int i = 3; i >= 0; i--) {
            ASSERT_TRUE(board_rewind_restore(b, snaps[i].data(), snaps[i].size(), true)) << i;
            EXPECT_TRUE(b->framebuffer == synth_game_picture(frames[i])) << "snapshot " << i;
        }
    }
}

TEST_F(MachineState, SuccessfulLoadStartsTheRewindHistoryAgain) {
    auto sb = boot(false, false, 20);
    cv1k_board* b = sb->board.get();
    const std::vector<uint8_t> s = save(b);
    std::vector<uint8_t> snap;
    board_rewind_capture(b, &snap);
    EXPECT_EQ(b->rewind_baseline_valid, 1);
    // A successful load clears the baseline, so older snapshots are no longer restored against the
    // loaded machine.
    ASSERT_TRUE(board_state_load(b, s.data(), s.size()));
    EXPECT_EQ(b->rewind_baseline_valid, 0);
}

// Seeds for the machine-state fuzz target: real states and snapshots of
// the game, and the board file that lets the target's board accept them.
// Runs only when the test command asks for seeds (ORB_FUZZ_SEED_DIR).
TEST_F(MachineState, WritesFuzzSeeds) {
    const char* dir = std::getenv("ORB_FUZZ_SEED_DIR");
    if (!dir) GTEST_SKIP() << "ORB_FUZZ_SEED_DIR is not set";
    auto sb = boot(false, false, 0);
    cv1k_board* b = sb->board.get();
    // The board file is version (4 bytes), fingerprint (4 bytes), the program ROM, then the sound
    // ROM.
    std::vector<uint8_t> board_file(8 + ROM_PROGRAM_SIZE + b->rom.sound_rom.size());
    std::memcpy(board_file.data(), &b->rom.version, 4);
    std::memcpy(board_file.data() + 4, &b->rom.fingerprint, 4);
    std::memcpy(board_file.data() + 8, b->rom.program.data(), ROM_PROGRAM_SIZE);
    std::memcpy(board_file.data() + 8 + ROM_PROGRAM_SIZE, b->rom.sound_rom.data(), b->rom.sound_rom.size());
    write_file(std::string(dir) + "/board.bin", board_file);
    const std::string seeds = std::string(dir) + "/seeds";
    // The directory is quoted for the shell, and mkdir -p also succeeds when it already exists.
    ASSERT_EQ(run_command("mkdir -p " + shell_quote(seeds)), 0);
    int n = 0;
    // Frames add up across iterations, 4 more each time after the snapshots. States are saved at
    // frames 2, 31, 80 and 144.
    for (int frames : {2, 25, 45, 60}) {
        run(b, frames);
        std::vector<uint8_t> state = save(b), snap1, snap2;
        state.insert(state.begin(), 0);  // full-state mode
        write_file(seeds + "/state-" + std::to_string(n) + ".bin", state);
        // snap1 is not written. It sets the baseline, so snap2 holds only the changes of the 4
        // frames between them.
        board_rewind_capture(b, &snap1);
        run(b, 4);
        board_rewind_capture(b, &snap2);
        snap2.insert(snap2.begin(), 3);  // rewind mode with undo
        write_file(seeds + "/rewind-" + std::to_string(n) + ".bin", snap2);
        n++;
    }
}
