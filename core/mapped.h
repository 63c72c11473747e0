// Large buffers that start zeroed: anonymous mappings give zero pages on
// first touch, so a fresh buffer costs nothing until it is used, however
// often such buffers are made and released.
#pragma once

#include <cstddef>

// A zeroed buffer of `size` bytes, or null when the system refuses one.
void* orb_map_zeroed(size_t size);
// Releases a buffer of orb_map_zeroed (null: nothing).
void orb_unmap(void* p, size_t size);
