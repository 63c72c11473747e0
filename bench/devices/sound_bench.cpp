// Decoding speed of the YMZ770 as a multiple of real time, and the sync
// search across long runs of 0xFF and 0x00 bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "devices/mpeg_audio.h"
#include "devices/ymz770.h"

namespace {

struct bits_out {
    std::vector<uint8_t> bytes;
    int64_t n = 0;
    void put(uint32_t v, int count) {
        for (int i = count - 1; i >= 0; i--) {
            if ((n & 7) == 0)
                bytes.push_back(0);
            if ((v >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> (n & 7));
            n++;
        }
    }
};

// A busy 16 kHz mono frame: every sub-band of the low-sampling-frequency
// table allocated, with the widest classes each band offers.
void put_busy_frame(bits_out& w, std::mt19937& rng) {
    w.put(0xFFF, 12);
    w.put(2, 3);                 // kind 2: low sampling frequency
    w.put(1, 1);
    w.put(12, 4);                // 36 blocks
    w.put(2, 2);                 // 16 kHz
    w.put(0, 2);
    w.put(3, 2);                 // single channel
    w.put(0, 2);
    w.put(4, 3);                 // allocation table 4
    w.put(0, 1);
    int bits[30];
    for (int sb = 0; sb < 30; sb++) {
        int width = sb < 4 ? 4 : sb < 11 ? 3 : 2;
        int v = (1 << width) - 1;  // 16383, 127 and 9 levels
        w.put(uint32_t(v), width);
        bits[sb] = sb < 4 ? 14 : sb < 11 ? 7 : -10;  // negative: grouped code of 10 bits
    }
    for (int sb = 0; sb < 30; sb++)
        w.put(0, 2);  // three scale factors each
    for (int sb = 0; sb < 30; sb++)
        for (int i = 0; i < 3; i++)
            w.put(10 + rng() % 20, 6);
    for (int g = 0; g < 12; g++)
        for (int sb = 0; sb < 30; sb++) {
            if (bits[sb] < 0)
                w.put(rng() % 729, 10);
            else
                for (int i = 0; i < 3; i++)
                    w.put(rng() % ((1u << bits[sb]) - 1), bits[sb]);
        }
}

void BM_ymz770_eight_busy_channels(benchmark::State& state) {
    std::vector<uint8_t> rom(1 << 20, 0);
    bits_out w;
    std::mt19937 rng(1);
    for (int f = 0; f < 20; f++)
        put_busy_frame(w, rng);
    std::memcpy(&rom[0x1000], w.bytes.data(), w.bytes.size());
    rom[1] = 0x00;
    rom[2] = 0x10;
    rom[3] = 0x00;  // phrase 0 at 0x1000
    std::unique_ptr<ymz770_sound> chip(new ymz770_sound());
    chip->output_rate = 16000;
    ymz770_start(chip.get(), rom.data(), rom.size());
    ymz770_reset(chip.get());
    ymz770_write_register(chip.get(), 0x01, 128);
    for (int ch = 0; ch < 8; ch++) {
        ymz770_write_register(chip.get(), uint8_t(0x40 + 4 * ch), 0);
        ymz770_write_register(chip.get(), uint8_t(0x41 + 4 * ch), 100);
        ymz770_write_register(chip.get(), uint8_t(0x42 + 4 * ch), 8);
        ymz770_write_register(chip.get(), uint8_t(0x43 + 4 * ch), 3);  // loop for ever
    }
    std::vector<float> left(16000), right(16000);
    for (auto _ : state) {
        ymz770_generate(chip.get(), left.data(), right.data(), 16000);  // one second at 16 kHz
        benchmark::DoNotOptimize(right.data());
    }
    // One iteration is one second of sound: the rate is the multiple of real time.
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    ymz770_destroy(chip.get());
}
BENCHMARK(BM_ymz770_eight_busy_channels)->Unit(benchmark::kMillisecond);

// A long run of one byte value, then a frame header.
void BM_sync_search_across_a_run(benchmark::State& state) {
    const uint8_t fill = uint8_t(state.range(0));
    const size_t run = size_t(state.range(1));
    std::vector<uint8_t> data(run + 16, fill);
    // Then zeros and the chip's sync with kind 2. A 0xFF run stops the
    // search two bits before its end, where 0xFFF is followed by 110.
    const uint8_t tail[] = {0x00, 0x00, 0xFF, 0xF5, 0x30, 0xC8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(&data[run], tail, sizeof tail);
    std::unique_ptr<mpeg_audio> dec(new mpeg_audio);
    mpeg_audio_construct(dec.get(), data.data(), MPEG_AUDIO_KIND_CHIP, false, 0);
    const int32_t limit = int32_t(data.size() * 8);
    for (auto _ : state) {
        int32_t pos = 3;  // an odd bit offset
        bool found = mpeg_audio_find_sync(dec.get(), &pos, limit);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(pos);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(run));
}
BENCHMARK(BM_sync_search_across_a_run)
    ->Args({0xFF, 4 << 20})
    ->Args({0x00, 4 << 20})
    ->Unit(benchmark::kMillisecond);

}  // namespace
