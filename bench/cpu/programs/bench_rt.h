/* Start-up and system calls shared by the SH-3 benchmark programs.

   Each program defines bench_run(reps), which repeats its work `reps`
   times on the same input and returns a checksum. The program runs as a
   Linux user process under qemu-sh4eb and, unchanged, on the interpreter,
   whose benchmark harness builds the same initial stack (argc, argv) and
   answers the two system calls used here (write and exit) at the TRAPA
   vector. The number of repetitions is argv[1] in decimal; the checksum
   is written to standard output as eight hex digits and a newline.

   Built with sh4-linux-gnu-gcc -m4-nofpu -mb -O2 -ffreestanding -nostdlib;
   the assembler's --isa=sh3 proves that only SH-3 instructions came out.
   No program divides by a variable (that would call libgcc). */
#ifndef BENCH_RT_H
#define BENCH_RT_H

__asm__(".section .text\n"
        ".global _start\n"
        "_start:\n"
        "  mov r15, r4\n"
        "  mov.l 1f, r0\n"
        "  jsr @r0\n"
        "  nop\n"
        "0: bra 0b\n"
        "  nop\n"
        "  .align 2\n"
        "1: .long bench_main\n");

typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;
typedef signed char s8;

u32 bench_run(u32 reps);

static long bench_syscall(long number, long a, long b, long c) {
    register long r3 __asm__("r3") = number;
    register long r4 __asm__("r4") = a;
    register long r5 __asm__("r5") = b;
    register long r6 __asm__("r6") = c;
    register long r0 __asm__("r0");
    __asm__ volatile("trapa #0x17" : "=r"(r0) : "r"(r3), "r"(r4), "r"(r5), "r"(r6) : "memory", "t");
    return r0;
}

/* gcc may emit calls to these for structure copies and clears. */
void *memcpy(void *dst, const void *src, unsigned long n) {
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    while (n--) *d++ = *s++;
    return dst;
}
void *memset(void *dst, int v, unsigned long n) {
    u8 *d = (u8 *)dst;
    while (n--) *d++ = (u8)v;
    return dst;
}

/* A fixed pseudo-random sequence, restarted by every repetition. */
static u32 bench_seed;
static u32 bench_random(void) {
    bench_seed = bench_seed * 1103515245u + 12345u;
    return bench_seed >> 8;
}

void bench_main(u32 *sp) {
    u32 argc = sp[0];
    const char *const *argv = (const char *const *)(sp + 1);
    u32 reps = 1;
    if (argc > 1) {
        reps = 0;
        for (const char *p = argv[1]; *p >= '0' && *p <= '9'; p++) reps = reps * 10 + (u32)(*p - '0');
    }
    u32 sum = bench_run(reps);
    char text[9];
    for (int i = 0; i < 8; i++) text[i] = "0123456789abcdef"[(sum >> (28 - 4 * i)) & 15];
    text[8] = '\n';
    bench_syscall(4, 1, (long)text, 9);
    bench_syscall(1, 0, 0, 0);
}

#endif
