/* Sorting 2048 pseudo-random words: a quicksort with an insertion sort for
   short ranges, then a check that the result is ordered. */
#include "bench_rt.h"

static s32 values[2048];

static void insertion_sort(s32 *v, int n) {
    for (int i = 1; i < n; i++) {
        s32 x = v[i];
        int j = i - 1;
        while (j >= 0 && v[j] > x) {
            v[j + 1] = v[j];
            j--;
        }
        v[j + 1] = x;
    }
}

static void quick_sort(s32 *v, int n) {
    while (n > 16) {
        s32 pivot = v[n >> 1];
        int i = 0, j = n - 1;
        for (;;) {
            while (v[i] < pivot) i++;
            while (v[j] > pivot) j--;
            if (i >= j) break;
            s32 t = v[i];
            v[i] = v[j];
            v[j] = t;
            i++;
            j--;
        }
        /* Recurse into the smaller part, loop on the larger. */
        if (j + 1 < n - j - 1) {
            quick_sort(v, j + 1);
            v += j + 1;
            n -= j + 1;
        } else {
            quick_sort(v + j + 1, n - j - 1);
            n = j + 1;
        }
    }
    insertion_sort(v, n);
}

u32 bench_run(u32 reps) {
    u32 sum = 0;
    for (u32 r = 0; r < reps; r++) {
        bench_seed = 99;
        for (int i = 0; i < 2048; i++) values[i] = (s32)(bench_random() << 8) >> 4;
        quick_sort(values, 2048);
        u32 check = 0;
        for (int i = 0; i < 2048; i++) {
            if (i > 0 && values[i - 1] > values[i]) check ^= 0xDEAD0000u;
            check = check * 31u + (u32)values[i];
        }
        sum = sum * 31u + check;
    }
    return sum;
}
