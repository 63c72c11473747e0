/* The synthetic game: a small CV1000-D program for the board's end-to-end
   tests and benchmarks. Built freestanding for the SH-3 (big-endian) and
   linked at 0 with start.s; tests/board/support/synth_game.cpp builds it
   and models what it draws.

   At boot it reads its player sprite from NAND page 0 and a boot count
   from EEPROM word 0, uploads its sprites into video RAM, copies its
   polling loop into RAM at 0x0C1D1346 and opens the vblank interrupt
   (IRQ 2, level 10). Then, once per vblank:
   - reads player 1's port and moves the sprite (2 pixels per direction);
   - starts phrase 0 on YMZ770 channel 0 at vblank counts 20, 220, 420...;
   - at count 40 writes EEPROM words 0-2 (boot count + 1, x, y);
   - at count 50 erases NAND block 5, programs pages 320 and 450;
     variants 2 and 3 first erase blocks 0-11 or every block and stamp 4
     bytes into each one's last page, so that 12 or all 1,024 blocks change
     (the sprite in page 0 is then gone at the next boot);
   - builds the frame's command list (scrolling background, a sprite
     uploaded anew each frame, a blended shadow, the player, the count's
     bits) and waits for the blitter.
   The variant word in ROM at 0x3FF000 chooses how it waits for the next
   vblank: 0, 2 and 3 in the polling loop (the CPU idles), 1 busy with
   game-like work, so the CPU never idles; and how many NAND blocks it
   stamps (above).

   Both start buttons held together make it run wild, for the tests of a
   program gone astray: with player 1 up it jumps into unmapped space,
   with down it moves VBR into zeroed RAM and raises a trap there, else
   it jumps into zeroed RAM. */

typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef unsigned char u8;

#define REG32(a) (*(volatile u32 *)(a))
#define REG16(a) (*(volatile u16 *)(a))
#define REG8(a) (*(volatile u8 *)(a))

/* Blitter registers. */
#define BLIT_EXEC 0xB8000004u
#define BLIT_LIST 0xB8000008u
#define BLIT_STATUS 0xB8000010u
#define BLIT_SCROLL0_X 0xB8000014u
#define BLIT_SCROLL0_Y 0xB8000018u
#define BLIT_SCROLL1_X 0xB8000040u
#define BLIT_SCROLL1_Y 0xB8000044u
#define BLIT_IDLE 0x10u

/* Byte lanes of the NAND, the YMZ770 and the clock's serial lines. */
#define NAND_DATA 0xB0000000u
#define NAND_CMD 0xB0000001u
#define NAND_ADDR 0xB0000002u
#define YMZ_REG 0xB0400000u
#define YMZ_DATA 0xB0400001u
#define SERIAL 0xB0C00001u

/* Port data registers: system (port 0x90), player 1 (port 0x98), NAND
   status (port 0xA0). */
#define PORT_SYSTEM 0xA4000124u
#define SYSTEM_STARTS 0x30u
#define PORT_P1 0xA4000126u
#define PORT_NAND 0xA4000128u
#define NAND_READY 0x20u

#define IPRC 0xA4000016u

/* RAM the tests read (kept in step with synth_game.h). */
#define VBLANK_COUNT 0x8C002310u /* the idle-loop word */
#define SCENES 0x8C00231Cu
#define WORK_ROUNDS 0x8C002320u
#define WORK_SUM 0x8C002324u
#define NAND_STATUS 0x8C002328u
#define BOOT_COUNT 0x8C00232Cu

#define IDLE_LOOP_RAM 0x8C1D1346u
#define LIST_BUFFER 0x8C200000u
#define VARIANT_WORD 0x003FF000u

/* Sprites in video RAM. */
#define TILE_X 0
#define SPRITE_X 32
#define SOLID_X 64
#define DYNAMIC_X 80
#define ASSET_Y 1024

#define ATTR_FLIPX 0x800
#define ATTR_FLIPY 0x400
#define ATTR_BLEND 0x200
#define ATTR_TRANS 0x100

#define IN_UP 0x1
#define IN_DOWN 0x2
#define IN_LEFT 0x4
#define IN_RIGHT 0x8

extern const u16 idle_loop_code[], idle_loop_end[];
void set_sr(u32 sr);
void trap_with_vbr(u32 vbr);
void game_main(void);

static u16 *list;
static u8 sprite_bytes[512];
static s32 px = 152, py = 112;
static u32 face_left, face_up;
static u32 boot;
static u32 next_phrase = 20;
static u32 stamped_blocks; /* NAND blocks stamped at count 50 */

/* ---- blitter ---- */

static void put(u32 w) { *list++ = (u16)w; }

static void wait_blitter(void) {
    while (!(REG32(BLIT_STATUS) & BLIT_IDLE)) {
    }
}

static void run_list(void) {
    put(0);
    REG32(BLIT_LIST) = LIST_BUFFER & 0x1FFFFFFFu;
    REG32(BLIT_EXEC) = 1;
    wait_blitter();
    list = (u16 *)LIST_BUFFER;
}

static void upload_header(u32 x, u32 y, u32 w, u32 h) {
    put(0x2000);
    put(0);
    put(0);
    put(0);
    put(x);
    put(y);
    put(w - 1);
    put(h - 1);
}

static void draw(u32 attr, u32 alpha, u32 sx, u32 sy, s32 dx, s32 dy, u32 w, u32 h, u32 tr, u32 tg, u32 tb) {
    put(0x1000 | attr);
    put(alpha);
    put(sx);
    put(sy);
    put((u32)dx & 0xFFFF);
    put((u32)dy & 0xFFFF);
    put(w - 1);
    put(h - 1);
    put(tr << 2);
    put(tg << 10 | tb << 2);
}

/* ---- NAND ---- */

static void nand_wait(void) {
    while (!(REG8(PORT_NAND) & NAND_READY)) {
    }
}

static void nand_address(u32 column, u32 row) {
    REG8(NAND_ADDR) = (u8)column;
    REG8(NAND_ADDR) = (u8)(column >> 8);
    REG8(NAND_ADDR) = (u8)row;
    REG8(NAND_ADDR) = (u8)(row >> 8);
}

static void nand_read(u32 row, u8 *out, u32 n) {
    u32 i;
    REG8(NAND_CMD) = 0x00;
    nand_address(0, row);
    REG8(NAND_CMD) = 0x30;
    nand_wait();
    for (i = 0; i < n; i++) out[i] = REG8(NAND_DATA);
}

static void nand_erase(u32 row) {
    REG8(NAND_CMD) = 0x60;
    REG8(NAND_ADDR) = (u8)row;
    REG8(NAND_ADDR) = (u8)(row >> 8);
    REG8(NAND_CMD) = 0xD0;
    nand_wait();
}

/* Programs a whole page (2112 bytes); kind 0: byte i = i * 5 + 1, kind 1:
   every byte clears bit i % 8. */
static void nand_program(u32 row, u32 kind) {
    u32 i;
    REG8(NAND_CMD) = 0x80;
    nand_address(0, row);
    for (i = 0; i < 2112; i++) REG8(NAND_DATA) = kind == 0 ? (u8)(i * 5 + 1) : (u8)(0xFF ^ (1u << (i & 7)));
    REG8(NAND_CMD) = 0x10;
    nand_wait();
    REG8(NAND_CMD) = 0x70;
    REG32(NAND_STATUS) = REG8(NAND_DATA);
}

/* Programs 0x5A, the block's index (high, low) and 0xA5 over the first 4
   bytes of the block's last page; the rest of the page stays as it is. */
static void nand_stamp(u32 block) {
    REG8(NAND_CMD) = 0x80;
    nand_address(0, block * 64 + 63);
    REG8(NAND_DATA) = 0x5A;
    REG8(NAND_DATA) = (u8)(block >> 8);
    REG8(NAND_DATA) = (u8)block;
    REG8(NAND_DATA) = 0xA5;
    REG8(NAND_CMD) = 0x10;
    nand_wait();
}

/* Erases and stamps blocks 0 to n - 1. Kept out of line: inlined into
   frame(), the SH cross gcc (12.2) tested the loop's entry against the T
   bit that the count == 50 comparison had left, and never ran the loop. */
static __attribute__((noinline)) void nand_stamp_blocks(u32 n) {
    u32 b;
    for (b = 0; b < n; b++) {
        nand_erase(b * 64);
        nand_stamp(b);
    }
}

/* ---- EEPROM on the clock's serial lines: bit 0 data, bit 1 clock,
   bit 2 chip select ---- */

static void serial(u32 v) { REG8(SERIAL) = (u8)v; }

static void serial_bits(u32 value, int n) {
    while (n-- > 0) {
        u32 bit = (value >> n) & 1;
        serial(4 | bit);
        serial(4 | 2 | bit);
        serial(4 | bit);
    }
}

static u32 eeprom_read(u32 word) {
    u32 v = 0;
    int i;
    serial(0);
    serial(4);
    serial_bits(0xA, 4);
    serial_bits(word * 2, 12);
    for (i = 0; i < 16; i++) {
        v = v << 1 | (REG8(SERIAL) & 1);
        serial(4 | 2);
        serial(4);
    }
    serial(0);
    return v;
}

static void eeprom_write(u32 word, u32 value) {
    serial(0);
    serial(4);
    serial_bits(0x2, 4);
    serial_bits(word * 2, 12);
    serial_bits(value & 0xFFFF, 16);
    serial(0);
}

/* ---- sound ---- */

static void ymz(u32 reg, u32 value) {
    REG8(YMZ_REG) = (u8)reg;
    REG8(YMZ_DATA) = (u8)value;
}

/* ---- game-like work for the CPU-bound variant ---- */

struct object {
    s32 x, y, vx, vy;
};

static struct object objects[64];
static u32 table[64];

typedef void (*object_step)(struct object *);

static void step_bounce(struct object *o) {
    o->x += o->vx;
    o->y += o->vy;
    if (o->x < 0 || o->x > (320 << 8)) o->vx = -o->vx;
    if (o->y < 0 || o->y > (240 << 8)) o->vy = -o->vy;
}

static void step_fall(struct object *o) {
    o->vy += 9;
    o->y += o->vy;
    o->x += o->vx;
    if (o->y > (240 << 8)) {
        o->y = 240 << 8;
        o->vy = -(o->vy * 3 >> 2);
    }
}

static void step_chase(struct object *o) {
    s32 dx = (px << 8) - o->x, dy = (py << 8) - o->y;
    o->vx += dx > 0 ? 3 : -3;
    o->vy += dy > 0 ? 3 : -3;
    o->vx -= o->vx >> 4;
    o->vy -= o->vy >> 4;
    o->x += o->vx;
    o->y += o->vy;
}

static void step_orbit(struct object *o) {
    s32 t = o->vx;
    o->vx = o->vx - (o->vy >> 3);
    o->vy = o->vy + (t >> 3);
    o->x += o->vx;
    o->y += o->vy;
}

static const object_step steps[4] = {step_bounce, step_fall, step_chase, step_orbit};

static u32 mix(u32 h, u32 v) {
    h ^= v;
    h *= 0x01000193u;
    return h ^ (h >> 15);
}

static void work_init(void) {
    u32 seed = 12345, i;
    for (i = 0; i < 64; i++) {
        seed = seed * 1103515245u + 12345u;
        objects[i].x = (s32)(seed >> 9 & 0xFFFF);
        objects[i].y = (s32)(seed >> 3 & 0xEFFF);
        objects[i].vx = (s32)(seed & 0x1FF) - 256;
        objects[i].vy = (s32)(seed >> 20 & 0x1FF) - 256;
    }
}

/* One round: every object moves, the nearest ones to the player are
   ranked by an insertion pass, and everything is folded into a sum. */
static void work_round(void) {
    u32 h = REG32(WORK_SUM), i, j;
    for (i = 0; i < 64; i++) {
        struct object *o = &objects[i];
        steps[i & 3](o);
        s32 dx = o->x - (px << 8), dy = o->y - (py << 8);
        table[i] = (u32)((dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy)) << 6 | i;
    }
    for (i = 1; i < 16; i++) {
        u32 v = table[i];
        for (j = i; j > 0 && table[j - 1] > v; j--) table[j] = table[j - 1];
        table[j] = v;
    }
    for (i = 0; i < 16; i++) h = mix(h, table[i]);
    REG32(WORK_SUM) = h;
    REG32(WORK_ROUNDS) = REG32(WORK_ROUNDS) + 1;
}

/* ---- waiting for the vblank ---- */

typedef u32 (*poll_fn)(u32 last, volatile u32 *word);

static u32 wait_vblank(u32 variant, u32 last) {
    u32 now;
    if (variant != 1) return ((poll_fn)IDLE_LOOP_RAM)(last, (volatile u32 *)VBLANK_COUNT);
    while ((now = REG32(VBLANK_COUNT)) == last) work_round();
    return now;
}

/* ---- start-up ---- */

static void upload_assets(void) {
    u32 x, y;
    list = (u16 *)LIST_BUFFER;
    put(0xC000);
    put(0);
    upload_header(TILE_X, ASSET_Y, 32, 32);
    for (y = 0; y < 32; y++)
        for (x = 0; x < 32; x++) put(0x8000 | ((x ^ y) & 31) << 10 | ((x + 2 * y) & 31) << 5 | ((31 - x + y) & 31));
    upload_header(SPRITE_X, ASSET_Y, 16, 16);
    for (x = 0; x < 512; x += 2) put((u32)sprite_bytes[x] << 8 | sprite_bytes[x + 1]);
    upload_header(SOLID_X, ASSET_Y, 8, 8);
    for (x = 0; x < 64; x++) put(0x8000 | 20 << 10 | 20 << 5 | 20);
    run_list();
}

static void copy_idle_loop(void) {
    const u16 *from = idle_loop_code;
    volatile u16 *to = (volatile u16 *)IDLE_LOOP_RAM;
    while (from < idle_loop_end) *to++ = *from++;
}

/* ---- one frame ---- */

static void draw_scene(u32 count) {
    u32 i, j, s = count & 31, flips = (face_left ? ATTR_FLIPX : 0) | (face_up ? ATTR_FLIPY : 0);
    list = (u16 *)LIST_BUFFER;
    put(0xC000);
    put(1);
    for (j = 0; j < 8; j++)
        for (i = 0; i < 11; i++) draw(0, 0, TILE_X, ASSET_Y, (s32)(32 * i - s), (s32)(32 * j), 32, 32, 32, 32, 32);
    upload_header(DYNAMIC_X, ASSET_Y, 8, 8);
    for (j = 0; j < 8; j++)
        for (i = 0; i < 8; i++) put(0x8000 | ((count * 97 + i * 5 + j * 161) & 0x7FFF));
    draw(0, 0, DYNAMIC_X, ASSET_Y, 304, 8, 8, 8, 32, 32, 32);
    draw(ATTR_BLEND | ATTR_TRANS | flips, 16 << 11 | 24 << 3, SPRITE_X, ASSET_Y, px + 4, py + 4, 16, 16, 16, 16, 48);
    draw(ATTR_TRANS | flips, 0, SPRITE_X, ASSET_Y, px, py, 16, 16, 32, 32, 32);
    for (i = 0; i < 12; i++) {
        u32 on = count >> i & 1;
        draw(0, 0, SOLID_X, ASSET_Y, (s32)(4 + 8 * i), 230, 6, 6, on ? 63 : 12, on ? 40 : 12, on ? 8 : 12);
    }
    for (i = 0; i < 4; i++) {
        u32 on = boot >> i & 1;
        draw(0, 0, SOLID_X, ASSET_Y, (s32)(4 + 8 * i), 220, 6, 6, on ? 8 : 12, on ? 63 : 12, on ? 8 : 12);
    }
    run_list();
}

static void run_wild(u32 in) {
    if (in & IN_UP) ((void (*)(void))0x8D000000u)();
    if (in & IN_DOWN) trap_with_vbr(0x8C800000u);
    ((void (*)(void))0x8C800000u)();
}

static void frame(u32 count) {
    u32 in = ~(u32)REG8(PORT_P1) & 0xFF;
    if ((~(u32)REG8(PORT_SYSTEM) & SYSTEM_STARTS) == SYSTEM_STARTS) run_wild(in);
    if (count == next_phrase) {
        ymz(0x40, 0);   /* phrase 0 */
        ymz(0x41, 128); /* volume */
        ymz(0x42, 16);  /* pan: all to the second output */
        ymz(0x43, 2);   /* start, once */
        next_phrase += 200;
    }
    if (in & IN_LEFT) {
        px -= 2;
        face_left = 1;
    }
    if (in & IN_RIGHT) {
        px += 2;
        face_left = 0;
    }
    if (in & IN_UP) {
        py -= 2;
        face_up = 1;
    }
    if (in & IN_DOWN) {
        py += 2;
        face_up = 0;
    }
    if (px < -8) px = -8;
    if (px > 312) px = 312;
    if (py < -8) py = -8;
    if (py > 232) py = 232;
    if (count == 40) {
        eeprom_write(0, boot + 1);
        eeprom_write(1, (u32)px);
        eeprom_write(2, (u32)py);
    }
    if (count == 50) {
        nand_stamp_blocks(stamped_blocks);
        nand_erase(320);
        nand_program(320, 0);
        nand_program(450, 1);
    }
    draw_scene(count);
    REG32(SCENES) = REG32(SCENES) + 1;
}

void game_main(void) {
    const u32 variant = REG32(VARIANT_WORD);
    u32 count = 0, w;

    stamped_blocks = variant == 2 ? 12 : variant == 3 ? 1024 : 0;

    REG32(BLIT_SCROLL0_X) = 0;
    REG32(BLIT_SCROLL0_Y) = 0;
    /* The scroll-1 window, the default clip of every list, is then
       {0, 383, 0, 303}: the screen and more, nothing left of or above it. */
    REG32(BLIT_SCROLL1_X) = 32;
    REG32(BLIT_SCROLL1_Y) = 32;
    ymz(0x00, 2);   /* enabled, not muted */
    ymz(0x01, 128); /* master volume */
    ymz(0x02, 0);   /* no shift, no clip */

    nand_read(0, sprite_bytes, 512);
    w = eeprom_read(0);
    boot = w == 0xFFFF ? 0 : w;
    REG32(BOOT_COUNT) = boot;
    upload_assets();
    copy_idle_loop();
    work_init();

    REG16(IPRC) = 0x0A00; /* IRQ 2 at level 10 */
    set_sr(0x40000000);   /* bank 0, mask 0 */
    for (;;) {
        count = wait_vblank(variant, count);
        frame(count);
    }
}
