/*
 * Hands out zero-filled buffers from private anonymous mappings and frees them. It can mark a
 * buffer's 2 MiB-aligned middle for huge pages, and zeroes a buffer again by returning its pages
 * instead of writing them.
 */
#include "core/mapped.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void* orb_map_zeroed(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void orb_unmap(void* p, size_t size) {
    if (p) munmap(p, size);
}

void orb_advise_huge(void* p, size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    // Begin rounds up and end rounds down: p = 0x201000 with size 0x600000 gives 0x400000 to
    // 0x800000, so 4 MiB is advised.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(HUGE_PAGE - 1);
    if (p && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)size;
#endif
}

void orb_rezero(void* p, size_t size) {
    // When the pages cannot be given back, the buffer is cleared by writing zeros instead.
    if (!p || size == 0) return;
    // Private anonymous pages given back read as zero when next touched.
    if (madvise(p, size, MADV_DONTNEED) != 0) std::memset(p, 0, size);
}

void orb_zeroed_array_refused(size_t bytes) {
    std::fprintf(stderr, "out of memory: cannot map %zu bytes\n", bytes);
    std::abort();
}
