/* Freestanding SH-3 kernels for the recompiler's differential test: sorting,
   CRC, recursion, a sieve, integer matrices, byte copies, calls through
   function pointers and a jump table. Results are stored to a device
   address (0x10000000 + 4 i); 0x10000100 marks the end. Built with
   sh4-linux-gnu-gcc -m3 -mb -O2 -ffreestanding -nostdlib. */

__asm__(".section .text\n"
        ".global _start\n"
        "_start:\n"
        "  mov.l 1f, r15\n"
        "  mov.l 2f, r0\n"
        "  jsr @r0\n"
        "  nop\n"
        "3: bra 3b\n"
        "  nop\n"
        "  .align 2\n"
        "1: .long 0x8C0F0000\n"
        "2: .long kmain\n");

typedef unsigned int u32;
typedef unsigned char u8;

/* The volatile store makes the compiler emit every write in order, so each result reaches the
   device handler and is traced. */
#define REPORT(i, v) (*(volatile u32 *)(0x10000000u + 4u * (i)) = (u32)(v))

static u32 seed = 12345;
/* The state is shared by every kernel, so the order of calls in kmain fixes each result; the shift
   by 8 keeps values below 2^24. */
static u32 next_random(void) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

static int values[96];
static u8 buffer[2048], copy[2048];
static int matrix_a[8][8], matrix_b[8][8], matrix_c[8][8];
static u8 composite[3000];

/* After pass i, the last i+1 slots are final, so the inner bound shrinks by one per pass; for 96
   values that makes 4560 comparisons. */
static void sort(int *v, int n) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j + 1 < n - i; j++)
            if (v[j] > v[j + 1]) {
                int t = v[j];
                v[j] = v[j + 1];
                v[j + 1] = t;
            }
}

static u32 crc32(const u8 *p, int n) {
    u32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < n; i++) {
        crc ^= p[i];
        /* -(crc & 1) is all ones when the low bit is set and zero otherwise, so the XOR with the
           reflected CRC-32 polynomial needs no branch. */
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1));
    }
    return ~crc;
}

/* The double recursion makes 3193 nested calls for fib(16), which returns 987. */
static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* composite starts zeroed and is never cleared, so the count is right only on the first call;
   below 3000 it returns 430. */
static int sieve(int n) {
    int count = 0;
    for (int i = 2; i < n; i++) {
        if (composite[i]) continue;
        count++;
        for (int j = i + i; j < n; j += i) composite[j] = 1;
    }
    return count;
}

static u32 matmul(void) {
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++) {
            /* Entries lie in -0x800..0x7FF, so each product is at most 2^22 in size and eight of
               them fit an int without overflow. */
            matrix_a[i][j] = (int)(next_random() & 0xFFF) - 0x800;
            matrix_b[i][j] = (int)(next_random() & 0xFFF) - 0x800;
        }
    u32 sum = 0;
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++) {
            int acc = 0;
            for (int k = 0; k < 8; k++) acc += matrix_a[i][k] * matrix_b[k][j];
            matrix_c[i][j] = acc;
            /* Rotating left by 3 before each XOR makes the checksum depend on the order of the
               entries. */
            sum = (sum << 3 | sum >> 29) ^ (u32)acc;
        }
    return sum;
}

static int op_add(int a, int b) { return a + b; }
static int op_sub(int a, int b) { return a - b; }
static int op_xor(int a, int b) { return a ^ b; }
/* The shift count is masked to 0..7. */
static int op_shift(int a, int b) { return a << (b & 7); }
/* Indexed by next_random() & 3, so each of the 400 steps calls through a pointer. */
static int (*const ops[4])(int, int) = {op_add, op_sub, op_xor, op_shift};

static int classify(u32 v) {
    /* v % 9 is always 0..8, so the default case only catches 8. */
    switch (v % 9) {
    case 0: return 11;
    case 1: return 27;
    /* v is below 2^24, so the cast leaves it positive and the shift divides by 8. */
    case 2: return (int)v >> 3;
    case 3: return 5;
    case 4: return -(int)v;
    case 5: return 91;
    case 6: return (int)(v & 0x77);
    case 7: return 2;
    default: return 0;
    }
}

void kmain(void) {
    for (int i = 0; i < 96; i++) values[i] = (int)next_random();
    sort(values, 96);
    u32 check = 0;
    for (int i = 0; i < 96; i++) check = check * 31u + (u32)values[i];
    REPORT(0, check);

    for (int i = 0; i < 2048; i++) buffer[i] = (u8)next_random();
    REPORT(1, crc32(buffer, 2048));
    REPORT(2, fib(16));
    REPORT(3, sieve(3000));
    REPORT(4, matmul());

    /* The copy is reversed, so report 5 differs from report 1 even though the bytes are the same. */
    for (int i = 0; i < 2048; i++) copy[2047 - i] = buffer[i];
    REPORT(5, crc32(copy, 2048));

    int acc = 1;
    for (int i = 0; i < 400; i++) acc = ops[next_random() & 3](acc, (int)(next_random() & 0xFF));
    REPORT(6, acc);

    int total = 0;
    for (int i = 0; i < 500; i++) total += classify(next_random());
    REPORT(7, total);

    REPORT(64, 1);
}
