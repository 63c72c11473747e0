/* Table-driven CRC-32 over a 16 KB buffer, byte at a time. */
#include "bench_rt.h"

/* Each repetition refills data from seed 7, so every repetition computes the same CRC. */
static u32 table[256];
static u8 data[16384];

u32 bench_run(u32 reps) {
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        /* -(c & 1) is all ones only for an odd c, so the polynomial is XORed in without a branch. */
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & -(c & 1));
        table[i] = c;
    }
    u32 sum = 0;
    for (u32 r = 0; r < reps; r++) {
        bench_seed = 7;
        for (u32 i = 0; i < sizeof data; i++) data[i] = (u8)bench_random();
        u32 crc = 0xFFFFFFFFu;
        for (u32 i = 0; i < sizeof data; i++) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
        sum = sum * 31u + ~crc;
    }
    return sum;
}
