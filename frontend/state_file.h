// The readers of the two files that wrap a game state: the "FESTATE1"
// save-state container and the "FEMOVIE1" input movie. They only look at
// bytes (no SDL, no file access), so the fuzz targets exercise exactly the
// code the frontend runs on every state and movie it reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/descriptor.h"

// What a container's header says, filled once its thumbnail has passed.
struct state_header {
    int32_t filled;
    uint32_t version;
    int64_t saved_at;
    uint32_t frames;
    uint32_t thumb_width, thumb_height;
    const uint8_t* thumbnail;  // thumb_width x thumb_height little-endian RGB565 values
};

// Reads a container for `desc` (the app record names the version a state of
// another version belongs to; may be null): every check but the game's own
// check_state, in order. The payload and its length, or null with the
// reason. `header` is filled as soon as the thumbnail has passed, even when
// a later check fails.
const uint8_t* fe_read_state_container(const uint8_t* data, size_t size, const game_descriptor* desc,
                                       const app_info* app, state_header* header, size_t* payload_size, char* reason,
                                       size_t reason_size);

enum fe_movie_check {
    FE_MOVIE_OK = 0,
    FE_MOVIE_NOT_VALID = 1,  // too short or another kind of file
    FE_MOVIE_TRUNCATED = 2,  // shorter than its container
};

// Checks a movie's head; on FE_MOVIE_OK *container_size is the length of
// the container at offset 12, and the input words follow it.
int fe_read_movie_head(const uint8_t* data, size_t size, size_t* container_size);
// The next input word at *offset, which moves past it; false when fewer
// than 4 bytes are left.
bool fe_movie_take_word(const uint8_t* data, size_t size, size_t* offset, uint32_t* word);
