/* Recursive calls: Fibonacci numbers, the towers of Hanoi and a recursive
   walk over an implicit binary tree (kept out of line, so that every level
   is a real call). */
#include "bench_rt.h"

__attribute__((noinline)) static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

__attribute__((noinline)) static u32 hanoi(int n, u32 from, u32 to, u32 via) {
    if (n == 0) return 0;
    u32 before = hanoi(n - 1, from, via, to);
    return before * 3 + from * 4 + to + hanoi(n - 1, via, to, from);
}

__attribute__((noinline)) static u32 walk(u32 node, int depth) {
    if (depth == 0) return node * 2654435761u;
    u32 left = walk(node * 2, depth - 1);
    u32 right = walk(node * 2 + 1, depth - 1);
    return (left ^ (right << 1)) + node;
}

u32 bench_run(u32 reps) {
    u32 sum = 0;
    for (u32 r = 0; r < reps; r++) {
        sum += (u32)fib(20);
        sum ^= hanoi(12, 0, 2, 1);
        sum += walk(1, 12);
    }
    return sum;
}
