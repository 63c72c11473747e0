// Audio output: the game's 16-bit stereo samples, scaled by the volume,
// converted to the device's rate and format by an SDL audio stream and
// queued on a push-mode SDL audio device (SDL's own thread drains it). The
// queue is kept near the latency target by dropping whole chunks; the main
// loop never waits on audio.
#pragma once

#include <cstdint>

enum { FE_AUDIO_SCALED_FRAMES = 4096, FE_AUDIO_CHUNK_BYTES = 16384 };

// (Re)opens the device and the stream for the current settings and the
// descriptor's sample rate; without a device the game runs silent.
void fe_open_audio();
void fe_close_audio();
// Empties the device's queue and the stream.
void fe_flush_audio();
// Pauses (menu open) or resumes the device.
void fe_pause_audio(bool pause);
// One frame's audio: `frames` stereo sample frames.
void fe_push_audio(const int16_t* samples, int32_t frames);

// ---- The rules, apart from SDL ----
// Device buffer in sample frames for a latency target.
int fe_audio_buffer_frames(int latency_ms);
// The volume factor V (0 when muted) and one sample scaled by it.
int fe_audio_volume_factor(int volume, int mute);
inline int16_t fe_audio_scale(int16_t s, int v) { return static_cast<int16_t>((s * v) >> 8); }
// The queue limit L in bytes for B bytes per second of the device.
uint32_t fe_audio_queue_limit(int latency_ms, uint32_t bytes_per_second);
