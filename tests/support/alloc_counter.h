// Counts heap allocations by replacing the global operator new. Include it
// in exactly one source file of a test or benchmark program.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

// The replacement pair is matched (malloc/free), but GCC inlines it and
// then flags free() on memory it sees coming from operator new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace orb_test {
inline std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    orb_test::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    ::operator delete(p);
}
