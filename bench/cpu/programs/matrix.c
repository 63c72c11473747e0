/* Integer matrix product of two 24 x 24 matrices of 16-bit values, with a
   fixed-point scale of the result. */
#include "bench_rt.h"

#define N 24
static s32 a[N][N], b[N][N], c[N][N];

u32 bench_run(u32 reps) {
    u32 sum = 0;
    for (u32 r = 0; r < reps; r++) {
        bench_seed = 1234;
        for (int i = 0; i < N; i++)
            for (int j = 0; j < N; j++) {
                a[i][j] = (s32)(bench_random() & 0xFFFF) - 0x8000;
                b[i][j] = (s32)(bench_random() & 0xFFFF) - 0x8000;
            }
        for (int i = 0; i < N; i++)
            for (int j = 0; j < N; j++) {
                s32 acc = 0;
                for (int k = 0; k < N; k++) acc += (a[i][k] * b[k][j]) >> 8;
                c[i][j] = acc;
            }
        u32 check = 0;
        for (int i = 0; i < N; i++)
            for (int j = 0; j < N; j++) check = (check << 3 | check >> 29) ^ (u32)c[i][j];
        sum = sum * 31u + check;
    }
    return sum;
}
