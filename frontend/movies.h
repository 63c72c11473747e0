// Input movies: a save-state container of the moment the recording began,
// then the input word of every emulated frame. Playing one loads its state
// and feeds the recorded words instead of the live inputs, so the game
// replays exactly.
//
// File "FEMOVIE1" (little-endian): 0 magic | 8 container length N u32 |
// 12 container | 12+N one u32 input word per frame. The head and the
// container reach the movie's name whole; the words are appended as the
// frames run.
#pragma once

#include <cstdint>
#include <cstdio>

#include "frontend/files.h"
#include "frontend/savestates.h"

enum { FE_MOVIE_STATUS_MAX = 128, FE_MOVIE_HEAD = 12 };

// The longest movie: a day of play at 120 frames a second (two days at the
// usual 60). A recording ends when it reaches this many frames, and a
// larger movie file is refused before it is read: its container at its
// largest, the head, and one word per frame.
constexpr uint64_t FE_MOVIE_MAX_FRAMES = 24ull * 3600 * 120;
constexpr uint64_t FE_MOVIE_FILE_MAX = FE_STATE_FILE_MAX + FE_MOVIE_HEAD + 4 * FE_MOVIE_MAX_FRAMES;

struct movie_state {
    FILE* recording;   // the movie being recorded, or none
    uint64_t recorded_frames;  // words written to it
    uint8_t* playback; // the whole movie being played, or none
    uint64_t playback_size, playback_offset;
    char movie_status[FE_MOVIE_STATUS_MAX];  // "REC <file>" / "PLAY <file>", empty for neither
    char recording_path[FE_PATH_MAX];
};

// ---- The frame step ----
// While a movie is played: the next word, true; when its words have run
// out the movie ends and the word is 0. False when no movie is played.
bool fe_movie_next_input(uint32_t* word);
// Appends the word to a movie being recorded.
void fe_movie_record_input(uint32_t word);

// ---- Recording and playback ----
// Ends a recording ("Recording saved") and a playback ("Playback
// finished"); the movie status is emptied.
void fe_end_movies();
// Starts recording from the running game's current moment; true on success.
bool fe_start_recording();
bool fe_movie_recording();
bool fe_movie_playing();
// "REC <file>", "PLAY <file>" or empty.
const char* fe_movie_status();
// Plays the newest movie of the current version; true when playback started.
bool fe_play_latest_movie();
// The movie file name a recording started at `when` takes: the first of
// "movie-<id>-<stamp>.femv", "movie-<id>-<stamp>_02.femv", ... that does not
// exist yet in `folder` (names keep sorting by time). False when none fits.
bool fe_movie_file_name(const char* folder, const char* id, int64_t when, char* name, size_t size);
