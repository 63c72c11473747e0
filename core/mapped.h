// Large buffers that start zeroed: anonymous mappings give zero pages on
// first touch, so a fresh buffer costs nothing until it is used, however
// often such buffers are made and released.
#pragma once

#include <cstddef>

// A zeroed buffer of `size` bytes, or null when the system refuses one.
void* orb_map_zeroed(size_t size);
// Releases a buffer of orb_map_zeroed (null: nothing).
void orb_unmap(void* p, size_t size);

// Asks for huge pages over the 2 MiB-aligned part of [p, p + size), before
// the buffer is first touched: a large buffer that is filled whole right
// away (a ROM image, the NAND, main RAM) then faults once per 2 MiB rather
// than once per 4 KiB page. Only a hint; where the system has no such
// pages nothing changes.
void orb_advise_huge(void* p, size_t size);
