// Audio output on SDL's disk driver: the device's specification, volume
// scaling, dropping above the latency limit, underrun counting, the
// fallback from a missing device, and the tone as it reaches the device.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "frontend/audio.h"
#include "frontend/log.h"
#include "frontend/state.h"
#include "tests/frontend/support/fake_game.h"
#include "tests/frontend/support/test_game.h"
#include "tests/support/fixture.h"

using namespace fe_test;

namespace {

TEST(ShellAudioRules, BufferVolumeAndLimit) {
    struct {
        int latency, frames;
    } buffers[] = {{16, 256}, {23, 256}, {24, 512}, {43, 512}, {64, 1024}, {88, 2048}, {171, 2048}, {250, 4096}};
    for (auto& b : buffers) EXPECT_EQ(fe_audio_buffer_frames(b.latency), b.frames) << b.latency;
    int v = fe_audio_volume_factor(80, 0);
    EXPECT_EQ(v, 204);
    EXPECT_EQ(fe_audio_scale(1000, v), 796);
    EXPECT_EQ(fe_audio_scale(-1000, v), -797);
    EXPECT_EQ(fe_audio_scale(32767, fe_audio_volume_factor(100, 0)), 32767);
    EXPECT_EQ(fe_audio_volume_factor(100, 1), 0);
    // 48000 Hz stereo 16-bit at 64 ms: more than 168 ms queued drops.
    EXPECT_EQ(fe_audio_queue_limit(64, 192000), 168u * 192u);
}

class ShellAudio : public ::testing::Test {
protected:
    void SetUp() override {
        disk = dir.file("out.raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        setup_test_state(TEST_GAME_FULL);
        fe_log_open(dir.file("frontend.log").c_str());
    }
    void TearDown() override {
        fe_close_audio();
        fe_log_close();
        teardown_test_state();
        SDL_Quit();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }
    // One frame of the test game's tone (267 frames at 16 kHz).
    int frame() {
        int32_t n = 0;
        char err[300];
        g_fe.desc.run_frame(g_fe.audio_buffer, &n, err, sizeof err);
        return n;
    }
    orb_test::temp_dir dir;
    std::string disk;
};

TEST_F(ShellAudio, OpensAtTheRequestedRateAndBuffer) {
    g_fe.settings.latency_ms = 16;
    fe_open_audio();
    ASSERT_NE(g_fe.audio.device, 0u);
    ASSERT_NE(g_fe.audio.stream, nullptr);
    EXPECT_EQ(g_fe.audio.rate, 48000);
    EXPECT_EQ(g_fe.audio.channels, 2);
    EXPECT_EQ(g_fe.audio.samples, 256);
    EXPECT_NE(read_text(dir.file("frontend.log")).find("audio: 48000 Hz, 2 ch, buffer 256 samples, target latency 16 ms"),
              std::string::npos);
}

TEST_F(ShellAudio, DropsWholeChunksAboveTheLatencyLimit) {
    fe_open_audio();
    ASSERT_NE(g_fe.audio.device, 0u);
    SDL_PauseAudioDevice(g_fe.audio.device, 1);  // nothing drains
    const uint32_t limit = fe_audio_queue_limit(64, 192000);
    for (int f = 0; f < 40; f++) fe_push_audio(g_fe.audio_buffer, frame());
    EXPECT_GT(g_fe.audio.drops, 0);
    uint32_t queued = SDL_GetQueuedAudioSize(g_fe.audio.device);
    EXPECT_GT(queued, limit);
    EXPECT_LE(queued, limit + FE_AUDIO_CHUNK_BYTES);
}

// SDL's stream hands out converted audio in bursts, so each case pushes a
// few frames to be sure chunks reach the device.
TEST_F(ShellAudio, UnderrunsCountOnlyAfterTheFirst120Frames) {
    fe_open_audio();
    SDL_PauseAudioDevice(g_fe.audio.device, 1);
    g_fe.frame_counter = 100;
    for (int f = 0; f < 8; f++) fe_push_audio(g_fe.audio_buffer, frame());
    ASSERT_GT(SDL_GetQueuedAudioSize(g_fe.audio.device), 0u);
    EXPECT_EQ(g_fe.audio.underruns, 0);  // the first chunk met an empty queue
    fe_flush_audio();
    g_fe.frame_counter = 121;
    for (int f = 0; f < 8; f++) fe_push_audio(g_fe.audio_buffer, frame());
    EXPECT_EQ(g_fe.audio.underruns, 1);
    // Muted, the device still gets (silent) data: no underrun follows.
    g_fe.settings.mute = 1;
    uint32_t before = SDL_GetQueuedAudioSize(g_fe.audio.device);
    for (int f = 0; f < 4; f++) fe_push_audio(g_fe.audio_buffer, frame());
    EXPECT_EQ(g_fe.audio.underruns, 1);
    EXPECT_GT(SDL_GetQueuedAudioSize(g_fe.audio.device), before);
}

// The disk driver takes a device name as its output file, so the fallback
// is shown on the dummy driver, which has only its default device.
TEST(ShellAudioDevice, MissingDeviceFallsBackToTheDefault) {
    orb_test::temp_dir dir;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    setup_test_state(TEST_GAME_FULL);
    fe_log_open(dir.file("frontend.log").c_str());
    std::snprintf(g_fe.settings.device, sizeof g_fe.settings.device, "no such device");
    fe_open_audio();
    EXPECT_NE(g_fe.audio.device, 0u);
    std::string log = read_text(dir.file("frontend.log"));
    EXPECT_NE(log.find("audio device 'no such device' unavailable ("), std::string::npos);
    EXPECT_NE(log.find("); using default"), std::string::npos);
    fe_close_audio();
    fe_log_close();
    teardown_test_state();
    SDL_Quit();
    unsetenv("SDL_AUDIODRIVER");
}

TEST_F(ShellAudio, ToneReachesTheDeviceScaledByTheVolume) {
    fe_open_audio();
    ASSERT_NE(g_fe.audio.device, 0u);
    SDL_PauseAudioDevice(g_fe.audio.device, 1);
    for (int f = 0; f < 10; f++) fe_push_audio(g_fe.audio_buffer, frame());
    uint32_t queued = SDL_GetQueuedAudioSize(g_fe.audio.device);
    ASSERT_GT(queued, 3u * 6144u);
    EXPECT_EQ(g_fe.audio.drops, 0);
    SDL_PauseAudioDevice(g_fe.audio.device, 0);
    // Wait for SDL's thread to drain the queue into the file (not a timing
    // assumption: a generous bound on a condition).
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (SDL_GetQueuedAudioSize(g_fe.audio.device) > 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(SDL_GetQueuedAudioSize(g_fe.audio.device), 0u);
    fe_close_audio();

    std::vector<uint8_t> raw = orb_test::read_file(disk);
    std::vector<int16_t> left;
    for (size_t i = 0; i + 3 < raw.size(); i += 4) left.push_back((int16_t)(raw[i] | raw[i + 1] << 8));
    size_t first = 0, last = left.size();
    while (first < left.size() && std::abs(left[first]) < 200) first++;
    while (last > first && std::abs(left[last - 1]) < 200) last--;
    ASSERT_GT(last - first, 48000u * 60 / 1000);  // at least 60 ms of tone
    // Away from the edges: the volume-scaled amplitude and 1 kHz at 48 kHz.
    size_t a = first + 960, b = last - 960;
    int peak = 0, crossings = 0;
    for (size_t i = a; i < b; i++) {
        peak = std::max(peak, std::abs((int)left[i]));
        if ((left[i - 1] < 0) != (left[i] < 0)) crossings++;
    }
    const int expected = TEST_GAME_TONE_AMPLITUDE * 204 / 256;
    EXPECT_NEAR(peak, expected, expected * 3 / 100);
    double hz = crossings / 2.0 / ((double)(b - a) / 48000.0);
    EXPECT_NEAR(hz, 1000.0, 25.0);
}

}  // namespace
