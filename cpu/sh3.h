// SH-3 CPU core: register state, address spaces, the CPU device record and
// the instruction handlers.
//
// The interpreter executes one instruction at a time: the caller fetches
// the opcode at `pc` AND 0x1FFFFFFF, advances `pc` (to `m_delay` when a
// delayed branch is pending, clearing it, else by 2), subtracts the base
// cycle from `icount` and calls sh3_exec_opcode(), which runs the handler
// that the decode map gives. A handler subtracts only its extra cycles.
// Every handler has the same signature (CPU device, whole opcode) and
// takes its operand fields from the opcode itself, so one table of
// function pointers dispatches all 65,536 opcodes (the run loop's own
// instruction loop inlines the common handlers instead, sh3_decode.cpp).
// Handler names are the instruction-form names that the recompiler's
// decode table uses too.
//
// Memory: every access goes through the `program` handler table that the
// board fills, except that a board may also give the CPU direct access to
// main RAM and the program ROM (sh3_fast_memory below), which the
// interpreter then uses for instruction fetches and data accesses there.
#pragma once

#include <cstddef>
#include <cstdint>

struct exec_unit;
struct sched_timer;
struct state_buffer;
struct state_reader;

// ---- register state (shared byte for byte with generated C modules) ----

// The SH-3 register state. Its layout is fixed: generated modules declare
// the same struct and the CPU state image stores its 388 bytes as they are.
struct S_ {
    uint32_t pc;                  // next fetch; inside a handler: insn + 2, or the branch target in a delay slot
    uint32_t pr;
    uint32_t sr;
    uint32_t mach;
    uint32_t macl;
    uint32_t r[16];               // r[0..7] always hold the bank selected by SR.RB
    uint32_t ea;                  // effective address of the last access or branch
    uint32_t pending_irq;         // unused by this CPU (zero)
    uint32_t pending_nmi;         // unused
    int32_t irqline;              // unused
    uint32_t evec;                // unused
    uint32_t irqsr;               // unused
    uint32_t target;              // unused
    int32_t internal_irq_level;   // unused
    int32_t icount;               // cycles left in this time slice
    uint8_t sleep_mode;           // 0 running, 1 stopped by SLEEP, 2 interrupt accepted while stopped
    uint8_t pad_121[3];
    uint32_t arg0;                // unused
    uint32_t arg1;                // unused
    uint32_t gbr;
    uint32_t vbr;
    uint32_t m_delay;             // pending delayed-branch target; 0 means none
    uint32_t m_ppc;               // address of the executing instruction (folded)
    uint32_t m_spc;
    uint32_t m_ssr;
    uint32_t m_rbnk[2][8];        // m_rbnk[b][k]: Rk of bank b while bank b is not current
    uint32_t m_sgr;
    uint32_t m_fr[16];            // FPU registers of the current bank, FRk at [k ^ m_fpu_pr]
    uint32_t m_xf[16];            // the other bank, same arrangement
    uint32_t m_cpu_off;           // never set: 0
    uint32_t m_pending_irq;       // number of set request flags
    uint32_t m_test_irq;          // 1 when an interrupt may be accepted at the next boundary
    uint32_t m_fpscr;             // bits 0-21 only
    uint32_t m_fpul;
    uint32_t m_dbr;
    int32_t m_frt_input;          // unused
    int32_t m_fpu_sz;             // FPSCR.SZ
    int32_t m_fpu_pr;             // FPSCR.PR
};

static_assert(sizeof(S_) == 388, "S_ layout");
static_assert(offsetof(S_, pc) == 0, "S_ layout");
static_assert(offsetof(S_, pr) == 4, "S_ layout");
static_assert(offsetof(S_, sr) == 8, "S_ layout");
static_assert(offsetof(S_, mach) == 12, "S_ layout");
static_assert(offsetof(S_, macl) == 16, "S_ layout");
static_assert(offsetof(S_, r) == 20, "S_ layout");
static_assert(offsetof(S_, ea) == 84, "S_ layout");
static_assert(offsetof(S_, pending_irq) == 88, "S_ layout");
static_assert(offsetof(S_, pending_nmi) == 92, "S_ layout");
static_assert(offsetof(S_, irqline) == 96, "S_ layout");
static_assert(offsetof(S_, evec) == 100, "S_ layout");
static_assert(offsetof(S_, irqsr) == 104, "S_ layout");
static_assert(offsetof(S_, target) == 108, "S_ layout");
static_assert(offsetof(S_, internal_irq_level) == 112, "S_ layout");
static_assert(offsetof(S_, icount) == 116, "S_ layout");
static_assert(offsetof(S_, sleep_mode) == 120, "S_ layout");
static_assert(offsetof(S_, arg0) == 124, "S_ layout");
static_assert(offsetof(S_, arg1) == 128, "S_ layout");
static_assert(offsetof(S_, gbr) == 132, "S_ layout");
static_assert(offsetof(S_, vbr) == 136, "S_ layout");
static_assert(offsetof(S_, m_delay) == 140, "S_ layout");
static_assert(offsetof(S_, m_ppc) == 144, "S_ layout");
static_assert(offsetof(S_, m_spc) == 148, "S_ layout");
static_assert(offsetof(S_, m_ssr) == 152, "S_ layout");
static_assert(offsetof(S_, m_rbnk) == 156, "S_ layout");
static_assert(offsetof(S_, m_sgr) == 220, "S_ layout");
static_assert(offsetof(S_, m_fr) == 224, "S_ layout");
static_assert(offsetof(S_, m_xf) == 288, "S_ layout");
static_assert(offsetof(S_, m_cpu_off) == 352, "S_ layout");
static_assert(offsetof(S_, m_pending_irq) == 356, "S_ layout");
static_assert(offsetof(S_, m_test_irq) == 360, "S_ layout");
static_assert(offsetof(S_, m_fpscr) == 364, "S_ layout");
static_assert(offsetof(S_, m_fpul) == 368, "S_ layout");
static_assert(offsetof(S_, m_dbr) == 372, "S_ layout");
static_assert(offsetof(S_, m_frt_input) == 376, "S_ layout");
static_assert(offsetof(S_, m_fpu_sz) == 380, "S_ layout");
static_assert(offsetof(S_, m_fpu_pr) == 384, "S_ layout");

// SR bits.
constexpr uint32_t SH3_SR_T = 0x00000001;
constexpr uint32_t SH3_SR_S = 0x00000002;
constexpr uint32_t SH3_SR_I = 0x000000F0;
constexpr uint32_t SH3_SR_Q = 0x00000100;
constexpr uint32_t SH3_SR_M = 0x00000200;
constexpr uint32_t SH3_SR_FD = 0x00008000;
constexpr uint32_t SH3_SR_BL = 0x10000000;
constexpr uint32_t SH3_SR_RB = 0x20000000;
constexpr uint32_t SH3_SR_MD = 0x40000000;
// The bits that LDC to SR keeps.
constexpr uint32_t SH3_SR_LDC_MASK = 0x700083F3;

// FPSCR bits.
constexpr uint32_t SH3_FPSCR_RM = 0x00000003;
constexpr uint32_t SH3_FPSCR_PR = 0x00080000;
constexpr uint32_t SH3_FPSCR_SZ = 0x00100000;
constexpr uint32_t SH3_FPSCR_FR = 0x00200000;
constexpr uint32_t SH3_FPSCR_MASK = 0x003FFFFF;

// Keeping banked and floating-point registers consistent (sh3_state.cpp).
// Switches R0-R7 to bank new_rb (0 or 1); call only when RB changes.
void sh3_switch_bank(S_* regs, int new_rb);
// Exchanges m_fr and m_xf (FPSCR.FR changed).
void sh3_swap_fp_banks(S_* regs);
// Exchanges the words of every even/odd pair of m_fr and of m_xf (FPSCR.PR changed).
void sh3_swap_fp_pairs(S_* regs);

// ---- address spaces ----

// The handler table of one address space. Reads return the item in the
// low 8/16/32/64 bits (the CPU ignores bits above the item); writes store
// the low bits of data, which the CPU passes zero-extended.
struct sh3_space {
    void* user;
    uint64_t (*read8)(void* user, uint32_t address);
    uint64_t (*read16)(void* user, uint32_t address);
    uint64_t (*read32)(void* user, uint32_t address);
    uint64_t (*read64)(void* user, uint32_t address);
    void (*write8)(void* user, uint32_t address, uint64_t data);
    void (*write16)(void* user, uint32_t address, uint64_t data);
    void (*write32)(void* user, uint32_t address, uint64_t data);
    void (*write64)(void* user, uint32_t address, uint64_t data);
};

// Direct access to main RAM and the program ROM (optional). A board that
// sets these lets the CPU fetch instructions and make data accesses in
// those two regions straight from the host images, without calling the
// `program` handlers; everything else, and all of it while the fields are
// zero (as sh3_init leaves them), goes through the handlers. The images
// are in the emulated-word layout: 64-bit host words, each holding 8
// emulated bytes big-endian, so the byte at offset o is host byte o ^ 7.
// The direct path behaves exactly as the board's handlers must for these
// regions: a read returns the item at the address aligned down to its
// size; a write replaces only its item; ROM writes go to the handlers
// (which ignore them). Two duties stay with the handlers: every data read
// of the 8-byte idle-loop word (`idle_word`), so the board can check the
// PC and suspend the CPU, and every write to a main-RAM halfword whose
// code count (`*codemap`) is not 0, so the board can invalidate the
// translated code there. Instruction fetches skip the idle-word test: the
// polling loop never runs from inside the word it polls. The board sets
// the fields after sh3_init and changes them only between time slices
// (the interpreter decodes instructions from these images and looks at
// the fields again only when a slice starts); `codemap` points at the
// board's own code-count pointer, which is read at every RAM write, so
// installing or dropping the recompiler needs no update here.
struct sh3_fast_memory {
    const uint64_t* rom;              // program ROM image from address 0, or null
    uint32_t rom_size;                // bytes (multiple of 8); 0: no ROM path
    uint64_t* ram;                    // main RAM image, or null
    uint32_t ram_base;                // folded address of its first byte (0x0C000000)
    uint32_t ram_size;                // bytes (multiple of 8); 0: no RAM path
    uint32_t idle_word;               // folded address of the idle-loop word (8-aligned); 0: none
    const uint8_t* const* codemap;    // the board's code-count pointer (one count per
                                      // RAM halfword, null while none); null: no counts
};

// ---- the CPU device ----

struct sh3_cpu;
struct sh3_decoded_code;
// Main RAM's decoded-instruction marks: one per 256-byte chunk of its
// first 16 MB.
constexpr uint32_t SH3_DECODED_CHUNK_BYTES = 256;
constexpr uint32_t SH3_DECODED_RAM_MARKS = 65536;

// Native-code hook: given the PC as stored in `pc`, returns a module entry
// point and stores its entry index, or returns null.
typedef void (*sh3_block_fn)(sh3_cpu* cpu, S_* regs, int32_t entry);
typedef sh3_block_fn (*sh3_block_lookup_fn)(void* context, uint32_t pc, int32_t* entry);

// Number of interrupt/exception sources.
constexpr int SH3_EXCEPTION_COUNT = 74;

struct sh3_cpu {
    sh3_space program;                  // every fetch and data access
    sh3_space io;                       // port data registers, DMA request notice
    exec_unit* unit;
    sh3_block_lookup_fn block_lookup;   // null: interpret everything
    void* block_context;
    uint64_t block_cycles;              // cycles run in compiled code
    uint64_t interp_cycles;             // cycles run by the interpreter
    S_ regs;
    int32_t m_cpu_type;                 // always 2 (SH-3)
    int32_t md[8];                      // mode pins md0-md7
    int32_t input_clock;                // Hz

    // Interrupt controller.
    uint32_t priority_table[128];       // class, sub-priority, level (bits 8-15), 255 - source
    int32_t request_flags[128];
    int8_t irq_line_levels[17];

    uint32_t m_m[16384];                // SH-4 internal registers: only cleared and saved

    // Timer unit.
    uint32_t tstr;
    uint32_t tcnt[3];
    uint32_t tcr[3];
    uint32_t tcor[3];
    uint32_t tocr;
    uint32_t tcpr2;
    // Interrupt priority.
    uint32_t ipra;
    uint32_t iprc;
    // DMA controller.
    uint32_t sar[4];
    uint32_t dar[4];
    uint32_t chcr[4];
    uint32_t dmatcr[4];
    uint32_t dmaor;

    int8_t nmi_level;                   // always 0 (state image only)
    int32_t irl_level;                  // 15 after start and reset (state image only)
    uint32_t reserved_a;
    uint32_t reserved_b;

    sched_timer* dma_timers[4];         // ids 103-106
    sched_timer* refresh_timer;         // id 107
    sched_timer* rtc_timer;             // id 108
    sched_timer* tmu_timers[3];         // ids 100-102
    uint32_t refresh_base;

    // DMA channel state.
    uint32_t dma_active[4];
    uint32_t dma_src[4];
    uint32_t dma_dst[4];
    uint32_t dma_count[4];
    uint32_t dma_unit[4];
    uint32_t dma_src_mode[4];
    uint32_t dma_dst_mode[4];
    uint32_t dma_resource[4];

    int32_t slave_mode;
    int32_t cpu_clock;                  // Hz
    int32_t bus_clock;
    int32_t periph_clock;               // TMU input clock
    uint32_t reserved_c[4];
    int32_t exception_taken;            // 1 after every exception entry
    uint8_t mmu_flag;                   // tested by PREF's store-queue path
    uint32_t upper_regs[3072];          // 0xFFFFD000 + 4i
    uint32_t lower_regs[4096];          // 0x04000000 + 4i

    sh3_fast_memory fast;               // optional direct RAM/ROM access; not in the state image

    // The interpreter's decoded instructions (sh3_decode.cpp), not in the
    // state image: the pages of decoded main RAM and ROM, and one mark per
    // chunk of main RAM (by offset, modulo 16 MB) with decoded
    // instructions, which every write to main RAM looks at.
    sh3_decoded_code* decoded;
    uint8_t decoded_ram[SH3_DECODED_RAM_MARKS];

    sh3_cpu() = default;
    sh3_cpu(const sh3_cpu&) = default;
    sh3_cpu& operator=(const sh3_cpu&) = delete;
    ~sh3_cpu();
};

// Fatal-error path: writes "core: fatal error: " and the formatted message
// to standard error and aborts. Forms used: a plain message, a format with
// one u32, a format with a text and three or four u32 values.
[[noreturn]] void sh3_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- program-space access (every data access of the handlers) ----

// Data addresses below 0xE0000000 lose their top three bits; the on-chip
// area from 0xE0000000 up is passed unchanged. No alignment check.
inline uint32_t sh3_fold(uint32_t address) {
    return address < 0xE0000000u ? (address & 0x1FFFFFFFu) : address;
}

// The direct path (sh3_fast_memory): an item of Size bytes at byte offset
// o of an emulated-word image.
template <int Size>
inline const uint8_t* sh3_image_item(const uint64_t* image, uint32_t o) {
    return reinterpret_cast<const uint8_t*>(image) + ((o & ~(uint32_t)(Size - 1)) ^ (uint32_t)(8 - Size));
}
template <int Size>
inline uint32_t sh3_image_load(const uint64_t* image, uint32_t o) {
    const uint8_t* p = sh3_image_item<Size>(image, o);
    if (Size == 1) return *p;
    if (Size == 2) {
        uint16_t v;
        __builtin_memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
}
// True when a write of Size bytes at RAM offset o touches a halfword with
// translated code.
template <int Size>
inline bool sh3_fast_code_at(const sh3_fast_memory& f, uint32_t o) {
    if (!f.codemap || !*f.codemap) return false;
    const uint8_t* counts = *f.codemap + ((o & ~(uint32_t)(Size - 1)) >> 1);
    return Size == 4 ? (counts[0] | counts[1]) != 0 : counts[0] != 0;
}
// The accesses that miss main RAM's direct path: ROM reads through the
// direct path, everything else through the `program` handlers.
uint64_t sh3_read_other8(sh3_cpu* cpu, uint32_t folded);
uint64_t sh3_read_other16(sh3_cpu* cpu, uint32_t folded);
uint64_t sh3_read_other32(sh3_cpu* cpu, uint32_t folded);
void sh3_write_other8(sh3_cpu* cpu, uint32_t folded, uint64_t data);
void sh3_write_other16(sh3_cpu* cpu, uint32_t folded, uint64_t data);
void sh3_write_other32(sh3_cpu* cpu, uint32_t folded, uint64_t data);

// Whether the direct path serves a data access of Size bytes, and its
// offset in the RAM image. Main RAM lies below the on-chip area, so an
// address there is in RAM when its low 29 bits are.
inline bool sh3_fast_read_at(const sh3_fast_memory& f, uint32_t address, uint32_t* offset) {
    *offset = (address & 0x1FFFFFFFu) - f.ram_base;
    return *offset < f.ram_size && address < 0xE0000000u && (address & 0x1FFFFFF8u) != f.idle_word;
}
template <int Size>
inline bool sh3_fast_write_at(const sh3_fast_memory& f, uint32_t address, uint32_t* offset) {
    *offset = (address & 0x1FFFFFFFu) - f.ram_base;
    return *offset < f.ram_size && address < 0xE0000000u && !sh3_fast_code_at<Size>(f, *offset);
}
template <int Size>
inline void sh3_image_store(uint64_t* image, uint32_t o, uint64_t data) {
    uint8_t* p = const_cast<uint8_t*>(sh3_image_item<Size>(image, o));
    if (Size == 1) {
        *p = (uint8_t)data;
    } else if (Size == 2) {
        const uint16_t v = (uint16_t)data;
        __builtin_memcpy(p, &v, 2);
    } else {
        const uint32_t v = (uint32_t)data;
        __builtin_memcpy(p, &v, 4);
    }
}
// The accesses the direct path does not serve.
template <int Size>
inline uint64_t sh3_read_other(sh3_cpu* cpu, uint32_t address) {
    const uint32_t a = sh3_fold(address);
    return Size == 1 ? sh3_read_other8(cpu, a) : Size == 2 ? sh3_read_other16(cpu, a) : sh3_read_other32(cpu, a);
}
template <int Size>
inline void sh3_write_other(sh3_cpu* cpu, uint32_t address, uint64_t data) {
    const uint32_t a = sh3_fold(address);
    if (Size == 1) sh3_write_other8(cpu, a, data);
    else if (Size == 2) sh3_write_other16(cpu, a, data);
    else sh3_write_other32(cpu, a, data);
}

template <int Size>
inline uint64_t sh3_read(sh3_cpu* cpu, uint32_t address) {
    uint32_t o;
    if (__builtin_expect(sh3_fast_read_at(cpu->fast, address, &o), 1)) return sh3_image_load<Size>(cpu->fast.ram, o);
    return sh3_read_other<Size>(cpu, address);
}
// Makes the decoded instructions of the main-RAM chunk at offset o
// undecoded again (a store there has been made). sh3_decoded_at tells
// whether the chunk has any.
void sh3_code_written(sh3_cpu* cpu, uint32_t o);
inline bool sh3_decoded_at(const sh3_cpu* cpu, uint32_t o) {
    return cpu->decoded_ram[(o / SH3_DECODED_CHUNK_BYTES) & (SH3_DECODED_RAM_MARKS - 1)] != 0;
}
template <int Size>
inline void sh3_write(sh3_cpu* cpu, uint32_t address, uint64_t data) {
    uint32_t o;
    if (__builtin_expect(sh3_fast_write_at<Size>(cpu->fast, address, &o), 1)) {
        sh3_image_store<Size>(cpu->fast.ram, o, data);
        if (__builtin_expect(sh3_decoded_at(cpu, o), 0)) sh3_code_written(cpu, o);
    } else {
        sh3_write_other<Size>(cpu, address, data);
    }
}

// Main RAM and ROM through the direct path when the board set one, the
// rest (and everything without one) through the `program` handlers.
inline uint64_t sh3_read8(sh3_cpu* cpu, uint32_t address) { return sh3_read<1>(cpu, address); }
inline uint64_t sh3_read16(sh3_cpu* cpu, uint32_t address) { return sh3_read<2>(cpu, address); }
inline uint64_t sh3_read32(sh3_cpu* cpu, uint32_t address) { return sh3_read<4>(cpu, address); }
inline void sh3_write8(sh3_cpu* cpu, uint32_t address, uint64_t data) { sh3_write<1>(cpu, address, data); }
inline void sh3_write16(sh3_cpu* cpu, uint32_t address, uint64_t data) { sh3_write<2>(cpu, address, data); }
inline void sh3_write32(sh3_cpu* cpu, uint32_t address, uint64_t data) { sh3_write<4>(cpu, address, data); }

// ---- decoding and dispatch (sh3_decode.cpp) ----

// Every instruction handler: the CPU device and the whole opcode.
typedef void (*sh3_handler_fn)(sh3_cpu* cpu, uint16_t opcode);

// Runs the handler of one fetched opcode (pc already advanced).
void sh3_exec_opcode(sh3_cpu* cpu, uint16_t opcode);
// The handler an opcode reaches, and its name ("ADD", "MOVBS4", ...). The
// encodings that do nothing are named as the recompiler names them:
// "NOP", "ILLEGAL", "LDTLB", "TODO" or "dbreak".
sh3_handler_fn sh3_handler_for(uint16_t opcode);
const char* sh3_handler_name(uint16_t opcode);
// Recomputes m_test_irq after a change of SR or of a request flag.
void sh3_recompute_irq(sh3_cpu* cpu);

// ---- the device: creation, start, reset, run loop, state (sh3_cpu.cpp) ----

// Size of the CPU state image that sh3_save_state appends.
constexpr size_t SH3_STATE_SIZE = 95949;

// Zeroes the record (the direct memory path included); m_cpu_type = 2.
// The board then fills program, io, unit, md, input_clock and, if it
// wants, fast.
void sh3_init(sh3_cpu* cpu);
// Clears the registers, creates the nine timers from the unit's scheduler
// (TMU 0-2, DMA 0-3, refresh, RTC), derives the clocks from the mode pins
// and loads the default priorities.
void sh3_start(sh3_cpu* cpu);
// The processor's reset (also the execution unit's reset_fn).
void sh3_reset(sh3_cpu* cpu);
// The execution unit's run_fn: runs until regs.icount is 0 or less.
void sh3_run_slice(sh3_cpu* cpu);
// Appends the CPU state image (SH3_STATE_SIZE bytes).
void sh3_save_state(const sh3_cpu* cpu, state_buffer* buf);
// Reads a CPU state image. A short image restores the pieces it holds,
// zero-fills every later piece and marks the reader failed (the caller
// restores its own copy). An image holding a value that the CPU would use
// out of range marks the reader failed and leaves the CPU unchanged.
void sh3_load_state(sh3_cpu* cpu, state_reader* rd);
// Reads an image as sh3_load_state does and marks the reader failed where
// it would, without changing the CPU.
void sh3_check_state(const sh3_cpu* cpu, state_reader* rd);
// Drops every decoded instruction. Whoever changes main RAM or the program
// ROM other than through the CPU's own accesses and the `program` handlers
// it calls (a state load, an image loaded by the host) calls this before
// the CPU runs again; sh3_reset and sh3_load_state do it themselves.
void sh3_code_changed(sh3_cpu* cpu);

// ---- interrupts and exceptions (sh3_irq.cpp) ----

// Input-line change from the execution unit (set_line_fn) or an IRR0
// write: lines 0-16 request or withdraw source 39 + line; line 32 (NMI) is
// fatal; every other line is ignored.
void sh3_set_input(sh3_cpu* cpu, int32_t line, int32_t level);
// Accepts a selected source when SR allows it: acknowledges the line,
// writes INTEVT2/EXPEVT/INTEVT and enters the handler at VBR + 0x600.
// The message is not used by the SH-3 (the recompiler passes "sh4_execute").
void sh3_take_interrupt(sh3_cpu* cpu, const char* message, int source);
// The INTEVT2 code of a source, -1 when it has none (accepting such a
// source is fatal).
int32_t sh3_intevt2_code(int source);

// Loads the default priority words of the 74 sources.
void sh3_default_priorities(sh3_cpu* cpu);
// Sets / clears the request flag of a source and runs the pending test.
void sh3_request_exception(sh3_cpu* cpu, int source);
void sh3_withdraw_exception(sh3_cpu* cpu, int source);
// The requested source with the greatest priority word, or -1.
int sh3_select_interrupt(sh3_cpu* cpu);
// Withdraws the requests that acceptance consumes (the NMI and the DMA ends).
void sh3_withdraw_on_accept(sh3_cpu* cpu, int source);
// Saves SPC/SSR/SGR, selects bank 1, sets MD/RB/BL and jumps to VBR + offset.
void sh3_enter_exception(sh3_cpu* cpu, int source, uint32_t vector_offset);

// ---- on-chip peripherals (sh3_periph.cpp) ----
// The board routes every access to the upper block (0xFFFFD000 + 4i) and
// the lower block (0x04000000 + 4i) here, one 32-bit word at a time, with
// the byte lanes of the access set in the mask (the byte at address A sits
// in bits (3 - A % 4) x 8 to + 7).

uint32_t sh3_upper_read(sh3_cpu* cpu, uint32_t index, uint32_t mask);
void sh3_upper_write(sh3_cpu* cpu, uint32_t index, uint32_t data, uint32_t mask);
uint32_t sh3_lower_read(sh3_cpu* cpu, uint32_t index, uint32_t mask);
void sh3_lower_write(sh3_cpu* cpu, uint32_t index, uint32_t data, uint32_t mask);

// Timer callbacks (user = the CPU, param = the channel; a param outside
// the channels does nothing).
void sh3_tmu_timer_cb(void* user, int32_t param);    // TMU underflow
void sh3_dma_timer_cb(void* user, int32_t param);    // DMA transfer end
void sh3_rtc_tick(void* user, int32_t param);        // nothing on the SH-3
void sh3_refresh_timer_cb(void* user, int32_t param);  // fatal: never armed on the SH-3

// ---- instruction handlers ----
// Each: void NAME(sh3_cpu* cpu, uint16_t opcode).

#define SH3_HANDLER(name) void name(sh3_cpu* cpu, uint16_t opcode);

// Integer, branch and system instructions (sh3_ops.cpp).
#define SH3_OPS_HANDLERS(X) \
    X(ADD) X(ADDI) X(ADDC) X(ADDV) X(SUB) X(SUBC) X(SUBV) X(NEG) X(NEGC) X(DT) \
    X(EXTSB) X(EXTSW) X(EXTUB) X(EXTUW) \
    X(CMPEQ) X(CMPHS) X(CMPGE) X(CMPHI) X(CMPGT) X(CMPPZ) X(CMPPL) X(CMPIM) X(CMPSTR) \
    X(AND) X(ANDI) X(OR) X(ORI) X(XOR) X(XORI) X(NOT) X(TST) X(TSTI) \
    X(SHLL) X(SHAL) X(SHLR) X(SHAR) X(ROTL) X(ROTR) X(ROTCL) X(ROTCR) \
    X(SHLL2) X(SHLL8) X(SHLL16) X(SHLR2) X(SHLR8) X(SHLR16) X(SHAD) X(SHLD) X(SWAPB) X(SWAPW) X(XTRCT) \
    X(MULL) X(MULS) X(MULU) X(DMULS) X(DMULU) X(MAC_L) X(MAC_W) \
    X(DIV0S) X(DIV0U) X(DIV1) \
    X(BT) X(BF) X(BTS) X(BFS) X(BRA) X(BSR) X(BRAF) X(BSRF) X(JMP) X(JSR) X(RTS) \
    X(CLRT) X(SETT) X(CLRMAC) X(MOVT) X(NOP) X(STCSR) X(STCGBR) X(STCVBR) \
    X(STSMACH) X(STSMACL) X(STSPR) X(LDCGBR) X(LDCVBR) X(LDSMACH) X(LDSMACL) X(LDSPR) \
    X(SLEEP) X(ILLEGAL) X(LDTLB) X(TODO) X(dbreak)

// Data transfers (sh3_transfer.cpp).
#define SH3_TRANSFER_HANDLERS(X) \
    X(MOV) X(MOVI) X(MOVA) \
    X(MOVBS) X(MOVWS) X(MOVLS) X(MOVBL) X(MOVWL) X(MOVLL) \
    X(MOVBM) X(MOVWM) X(MOVLM) X(MOVBP) X(MOVWP) X(MOVLP) \
    X(MOVBS0) X(MOVWS0) X(MOVLS0) X(MOVBL0) X(MOVWL0) X(MOVLL0) \
    X(MOVBS4) X(MOVWS4) X(MOVLS4) X(MOVBL4) X(MOVWL4) X(MOVLL4) \
    X(MOVBSG) X(MOVWSG) X(MOVLSG) X(MOVBLG) X(MOVWLG) X(MOVLLG) X(MOVWI) X(MOVLI) \
    X(STSMMACH) X(STSMMACL) X(STSMPR) X(STCMSR) X(STCMGBR) X(STCMVBR) \
    X(LDSMMACH) X(LDSMMACL) X(LDSMPR) X(LDCMGBR) X(LDCMVBR) \
    X(TAS) X(TSTM) X(ANDM) X(XORM) X(ORM)

// The SR writers and the trap (sh3_decode.cpp).
#define SH3_SR_HANDLERS(X) X(TRAPA) X(RTE) X(LDCSR) X(LDCMSR)

// Privileged, banked-register and FPU instructions (sh3_priv.cpp, sh3_fpu.cpp).
#define SH3_PRIV_FPU_HANDLERS(X) \
    X(CLRS) X(SETS) X(STCSSR) X(STCSPC) X(STCSGR) X(STCDBR) X(STCRBANK) \
    X(STSFPUL) X(STSFPSCR) X(LDCSSR) X(LDCSPC) X(LDCDBR) X(LDCRBANK) X(LDSFPUL) X(LDSFPSCR) \
    X(STCMSGR) X(STCMSSR) X(STCMSPC) X(STCMDBR) X(STCMRBANK) X(STSMFPUL) X(STSMFPSCR) \
    X(LDCMSSR) X(LDCMSPC) X(LDCMDBR) X(LDCMRBANK) X(LDSMFPUL) X(LDSMFPSCR) \
    X(MOVCAL) X(PREFM) \
    X(FMOVFR) X(FMOVMRFR) X(FMOVMRIFR) X(FMOVS0FR) X(FMOVFRMR) X(FMOVFRMDR) X(FMOVFRS0) \
    X(FLDI0) X(FLDI1) X(FLDS) X(FSTS) X(FLOAT) X(FTRC) X(FNEG) X(FABS) \
    X(FADD) X(FSUB) X(FMUL) X(FDIV) X(FCMP_EQ) X(FCMP_GT) X(FMAC) X(FSQRT) X(FSRRA) \
    X(FCNVSD) X(FCNVDS) X(FIPR) X(FTRV) X(FSSCA) X(FRCHG) X(FSCHG)

// All 209 handlers.
#define SH3_ALL_HANDLERS(X) \
    SH3_OPS_HANDLERS(X) SH3_TRANSFER_HANDLERS(X) SH3_SR_HANDLERS(X) SH3_PRIV_FPU_HANDLERS(X)

SH3_ALL_HANDLERS(SH3_HANDLER)
