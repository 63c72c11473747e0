// Audio output (see audio.h).
#include "frontend/audio.h"

#include <SDL.h>

#include "frontend/log.h"
#include "frontend/state.h"

namespace {

// Volume-scaled samples of one frame, outside the state block.
int16_t scaled_samples[FE_AUDIO_SCALED_FRAMES * 2];
// Converted bytes taken from the stream; each fill is queued as one chunk, so a drop discards at
// most 16384 bytes.
uint8_t chunk[FE_AUDIO_CHUNK_BYTES];

}  // namespace

// Fixed latency bands: 50 ms lies between 44 and 88 and gets 1024 frames; 172 ms and up get 4096.
int fe_audio_buffer_frames(int latency_ms) {
    if (latency_ms < 24) return 256;
    if (latency_ms < 44) return 512;
    if (latency_ms < 88) return 1024;
    if (latency_ms < 172) return 2048;
    return 4096;
}

// Volume 0-100 becomes 0-256, so fe_audio_scale's shift by 8 leaves samples unchanged at 100;
// volume 50 gives 128 and halves them.
int fe_audio_volume_factor(int volume, int mute) { return mute ? 0 : volume * 256 / 100; }

// Twice the latency plus 40 ms of device bytes: at 192000 bytes per second and 50 ms, that is 140
// × 192 = 26880 bytes.
uint32_t fe_audio_queue_limit(int latency_ms, uint32_t bytes_per_second) {
    return static_cast<uint32_t>(2 * latency_ms + 40) * (bytes_per_second / 1000);
}

// Zeroed handles make a second close harmless and turn push, flush and pause into no-ops until the
// next open.
void fe_close_audio() {
    audio_output& a = g_fe.audio;
    if (a.device) SDL_CloseAudioDevice(a.device);
    if (a.stream) SDL_FreeAudioStream(a.stream);
    a.device = 0;
    a.stream = nullptr;
}

void fe_open_audio() {
    fe_close_audio();
    audio_output& a = g_fe.audio;
    const frontend_settings& set = g_fe.settings;

    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = 48000;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = static_cast<Uint16>(fe_audio_buffer_frames(set.latency_ms));
    want.callback = nullptr;
    SDL_AudioSpec have;
    SDL_zero(have);
    // Only the rate and channel count may differ from the request; the stream converts the game's
    // samples to whatever the device obtained.
    const int allow = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
    const char* name = set.device[0] ? set.device : nullptr;
    a.device = SDL_OpenAudioDevice(name, 0, &want, &have, allow);
    if (!a.device && name) {
        fe_log("audio device '%s' unavailable (%s); using default", name, SDL_GetError());
        a.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, allow);
    }
    if (!a.device) {
        fe_log("audio disabled: %s", SDL_GetError());
        return;
    }
    a.rate = have.freq;
    a.channels = have.channels;
    a.samples = have.samples;
    a.format = have.format;
    int in_rate = static_cast<int>(g_fe.desc.sample_rate + 0.5);
    a.stream = SDL_NewAudioStream(AUDIO_S16LSB, 2, in_rate, have.format, have.channels, have.freq);
    if (!a.stream) {
        fe_log("audio disabled: %s", SDL_GetError());
        SDL_CloseAudioDevice(a.device);
        a.device = 0;
        return;
    }
    fe_log("audio: %d Hz, %d ch, buffer %d samples, target latency %d ms", a.rate, a.channels, a.samples,
           set.latency_ms);
    // The device opens paused; this starts playback.
    SDL_PauseAudioDevice(a.device, 0);
}

void fe_flush_audio() {
    if (g_fe.audio.device) SDL_ClearQueuedAudio(g_fe.audio.device);
    if (g_fe.audio.stream) SDL_AudioStreamClear(g_fe.audio.stream);
}

void fe_pause_audio(bool pause) {
    if (g_fe.audio.device) SDL_PauseAudioDevice(g_fe.audio.device, pause ? 1 : 0);
}

void fe_push_audio(const int16_t* samples, int32_t frames) {
    audio_output& a = g_fe.audio;
    if (frames <= 0 || !a.device || !a.stream) return;
    // Frames past 4096 are left out; each frame is 4 bytes, two 16-bit samples.
    int n = frames < FE_AUDIO_SCALED_FRAMES ? frames : FE_AUDIO_SCALED_FRAMES;
    int v = fe_audio_volume_factor(g_fe.settings.volume, g_fe.settings.mute);
    for (int i = 0; i < 2 * n; i++) scaled_samples[i] = fe_audio_scale(samples[i], v);
    SDL_AudioStreamPut(a.stream, scaled_samples, n * 4);

    uint32_t bytes_per_second =
        static_cast<uint32_t>(a.channels) * static_cast<uint32_t>(a.rate) * (SDL_AUDIO_BITSIZE(a.format) / 8);
    uint32_t limit = fe_audio_queue_limit(g_fe.settings.latency_ms, bytes_per_second);
    while (SDL_AudioStreamAvailable(a.stream) > 0) {
        int got = SDL_AudioStreamGet(a.stream, chunk, sizeof chunk);
        if (got <= 0) break;
        uint32_t queued = SDL_GetQueuedAudioSize(a.device);
        // An empty queue counts as an underrun only after frame 120, so start-up is not counted.
        if (queued == 0 && g_fe.frame_counter > 120) a.underruns++;
        // Over the limit the chunk is still taken from the stream but not queued, so the stream
        // keeps emptying; under 1000 bytes per second the limit would be 0, hence the guard.
        if (bytes_per_second >= 1000 && queued > limit) {
            a.drops++;
            continue;
        }
        SDL_QueueAudio(a.device, chunk, static_cast<Uint32>(got));
    }
}
