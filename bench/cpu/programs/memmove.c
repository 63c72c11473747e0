/* A memory-move routine as a C library writes it (word copies when both
   ends are aligned alike, bytes otherwise, backwards for overlaps), moving
   blocks of varying size and alignment around a 32 KB area. */
#include "bench_rt.h"

/* Each repetition refills the area from seed 4321, makes 96 moves of up to 4095 bytes inside it,
   then adds a rotate-and-add checksum of the area into the sum. */
static u8 area[32768];

static void move(u8 *dst, const u8 *src, u32 n) {
    if (dst == src || n == 0) return;
    /* A forward copy is used when the destination starts below the source or past its end, since
       then no source byte is overwritten before it is read. */
    if (dst < src || dst >= src + n) {
        /* Word copies happen only when both pointers share their low two bits; aligning the
           destination byte by byte then aligns the source too. */
        if ((((u32)dst ^ (u32)src) & 3) == 0) {
            while (((u32)dst & 3) && n) {
                *dst++ = *src++;
                n--;
            }
            u32 *dw = (u32 *)dst;
            const u32 *sw = (const u32 *)src;
            while (n >= 16) {
                dw[0] = sw[0];
                dw[1] = sw[1];
                dw[2] = sw[2];
                dw[3] = sw[3];
                dw += 4;
                sw += 4;
                n -= 16;
            }
            while (n >= 4) {
                *dw++ = *sw++;
                n -= 4;
            }
            dst = (u8 *)dw;
            src = (const u8 *)sw;
        }
        while (n--) *dst++ = *src++;
    } else {
        /* When the destination overlaps the source from above, copying runs downward from the
           ends, so each source byte is read before it is overwritten. */
        dst += n;
        src += n;
        if ((((u32)dst ^ (u32)src) & 3) == 0) {
            while (((u32)dst & 3) && n) {
                *--dst = *--src;
                n--;
            }
            u32 *dw = (u32 *)dst;
            const u32 *sw = (const u32 *)src;
            while (n >= 4) {
                *--dw = *--sw;
                n -= 4;
            }
            dst = (u8 *)dw;
            src = (const u8 *)sw;
        }
        while (n--) *--dst = *--src;
    }
}

u32 bench_run(u32 reps) {
    u32 sum = 0;
    for (u32 r = 0; r < reps; r++) {
        bench_seed = 4321;
        for (u32 i = 0; i < sizeof area; i += 4) *(u32 *)&area[i] = bench_random() * 2654435761u;
        for (int k = 0; k < 96; k++) {
            u32 n = bench_random() & 4095;
            u32 from = bench_random() & 16383;
            /* Every fourth move shifts a block up by 0 to 63 bytes, usually overlapping and so
               taking the backward path; the furthest byte, 16383 + 63 + 4095 = 20541, stays inside
               the area. */
            u32 to = (k & 3) == 0 ? from + (bench_random() & 63) : bench_random() & 16383;
            move(area + to, area + from, n);
        }
        u32 check = 0;
        for (u32 i = 0; i < sizeof area; i += 4) check = (check << 5 | check >> 27) + *(u32 *)&area[i];
        sum = sum * 31u + check;
    }
    return sum;
}
