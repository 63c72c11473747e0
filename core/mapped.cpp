#include "core/mapped.h"

#include <sys/mman.h>

void* orb_map_zeroed(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void orb_unmap(void* p, size_t size) {
    if (p) munmap(p, size);
}
