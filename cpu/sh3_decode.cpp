// Instruction decoding and dispatch, the interpreter's instruction loop,
// the SR writers (TRAPA, RTE, LDC to SR) and the interrupt-pending
// recompute they run.
//
// The decode map is one 65,536-entry table of handler indices, computed at
// compile time from the per-group rules below. sh3_exec_opcode dispatches
// through it with one indirect call; the instruction loop jumps straight
// to each opcode's label, with the common handlers inlined, so most
// instructions cost one table load and one jump. The encodings that do
// nothing reach one of the no-op handlers (NOP, ILLEGAL, LDTLB, TODO,
// dbreak) under the names the recompiler's decode table gives them, so
// sh3_handler_name() can serve both.
//
// The instruction loop keeps per instruction only what the run loop's
// contract needs: the fetch (from the host image through a window on the
// region the PC is in, when the board gave a direct path), the pc step,
// the handler, the base cycle and, where one can have become pending, the
// interrupt check. The cycle counters are summed by the caller per stretch
// of interpreted instructions.
#include "cpu/sh3.h"
#include "cpu/sh3_ops.h"
#include "cpu/sh3_priv.h"
#include "cpu/sh3_transfer.h"

#include <array>

namespace {

#define SH3_ENUM_ENTRY(name) H_##name,
enum handler_index : uint8_t { SH3_ALL_HANDLERS(SH3_ENUM_ENTRY) H_COUNT };
#undef SH3_ENUM_ENTRY
static_assert(H_COUNT == 209, "handler list");

#define SH3_FN_ENTRY(name) &name,
const sh3_handler_fn handler_fns[H_COUNT] = {SH3_ALL_HANDLERS(SH3_FN_ENTRY)};
#undef SH3_FN_ENTRY

#define SH3_NAME_ENTRY(name) #name,
const char* const handler_names[H_COUNT] = {SH3_ALL_HANDLERS(SH3_NAME_ENTRY)};
#undef SH3_NAME_ENTRY

// Group 0000, by the low byte. Bits 8-11 never take part.
constexpr uint8_t decode_group0(unsigned b) {
    const unsigned lo = b & 15, hi = b >> 4;
    switch (lo) {
    case 0x0:
    case 0x1:
        return H_ILLEGAL;
    case 0x2: {
        constexpr uint8_t row[8] = {H_STCSR, H_STCGBR, H_STCVBR, H_STCSSR,
                                    H_STCSPC, H_ILLEGAL, H_ILLEGAL, H_ILLEGAL};
        return hi >= 8 ? uint8_t(H_STCRBANK) : row[hi];
    }
    case 0x3:
        switch (hi) {
        case 0x0: return H_BSRF;
        case 0x2: return H_BRAF;
        case 0x8: return H_PREFM;
        case 0x9: case 0xA: case 0xB: return H_TODO;
        case 0xC: return H_MOVCAL;
        default: return H_ILLEGAL;
        }
    case 0x4: return H_MOVBS0;
    case 0x5: return H_MOVWS0;
    case 0x6: return H_MOVLS0;
    case 0x7: return H_MULL;
    case 0x8: {
        constexpr uint8_t row[8] = {H_CLRT, H_SETT, H_CLRMAC, H_LDTLB,
                                    H_CLRS, H_SETS, H_ILLEGAL, H_ILLEGAL};
        return row[hi & 7];
    }
    case 0x9: {
        constexpr uint8_t row[4] = {H_NOP, H_DIV0U, H_MOVT, H_ILLEGAL};
        return row[hi & 3];
    }
    case 0xA: {
        constexpr uint8_t row[8] = {H_STSMACH, H_STSMACL, H_STSPR, H_STCSGR,
                                    H_ILLEGAL, H_STSFPUL, H_STSFPSCR, H_STCDBR};
        return row[hi & 7];
    }
    case 0xB: {
        constexpr uint8_t row[4] = {H_RTS, H_SLEEP, H_RTE, H_ILLEGAL};
        return row[hi & 3];
    }
    case 0xC: return H_MOVBL0;
    case 0xD: return H_MOVWL0;
    case 0xE: return H_MOVLL0;
    default: return H_MAC_L;
    }
}

// Group 0100, by the low byte.
constexpr uint8_t decode_group4(unsigned b) {
    const unsigned lo = b & 15, hi = b >> 4;
    constexpr uint8_t I = H_ILLEGAL;
    switch (lo) {
    case 0x0: { constexpr uint8_t row[4] = {H_SHLL, H_DT, H_SHAL, I}; return row[hi & 3]; }
    case 0x1: { constexpr uint8_t row[4] = {H_SHLR, H_CMPPZ, H_SHAR, I}; return row[hi & 3]; }
    case 0x2: {
        constexpr uint8_t row[16] = {H_STSMMACH, H_STSMMACL, H_STSMPR, H_STCMSGR, I, H_STSMFPUL,
                                     H_STSMFPSCR, I, I, I, I, I, I, I, I, H_STCMDBR};
        return row[hi];
    }
    case 0x3: {
        constexpr uint8_t row[8] = {H_STCMSR, H_STCMGBR, H_STCMVBR, H_STCMSSR, H_STCMSPC, I, I, I};
        return hi >= 8 ? uint8_t(H_STCMRBANK) : row[hi];
    }
    case 0x4: { constexpr uint8_t row[4] = {H_ROTL, I, H_ROTCL, I}; return row[hi & 3]; }
    case 0x5: { constexpr uint8_t row[4] = {H_ROTR, H_CMPPL, H_ROTCR, I}; return row[hi & 3]; }
    case 0x6: {
        constexpr uint8_t row[16] = {H_LDSMMACH, H_LDSMMACL, H_LDSMPR, I, I, H_LDSMFPUL,
                                     H_LDSMFPSCR, I, I, I, I, I, I, I, I, H_LDCMDBR};
        return row[hi];
    }
    case 0x7: {
        constexpr uint8_t row[8] = {H_LDCMSR, H_LDCMGBR, H_LDCMVBR, H_LDCMSSR, H_LDCMSPC, I, I, I};
        return hi >= 8 ? uint8_t(H_LDCMRBANK) : row[hi];
    }
    case 0x8: { constexpr uint8_t row[4] = {H_SHLL2, H_SHLL8, H_SHLL16, I}; return row[hi & 3]; }
    case 0x9: { constexpr uint8_t row[4] = {H_SHLR2, H_SHLR8, H_SHLR16, I}; return row[hi & 3]; }
    case 0xA: {
        constexpr uint8_t row[16] = {H_LDSMACH, H_LDSMACL, H_LDSPR, I, I, H_LDSFPUL,
                                     H_LDSFPSCR, I, I, I, I, I, I, I, I, H_LDCDBR};
        return row[hi];
    }
    case 0xB: { constexpr uint8_t row[4] = {H_JSR, H_TAS, H_JMP, I}; return row[hi & 3]; }
    case 0xC: return H_SHAD;
    case 0xD: return H_SHLD;
    case 0xE: {
        constexpr uint8_t row[8] = {H_LDCSR, H_LDCGBR, H_LDCVBR, H_LDCSSR, H_LDCSPC, I, I, I};
        return hi >= 8 ? uint8_t(H_LDCRBANK) : row[hi];
    }
    default: return H_MAC_W;
    }
}

// Group 1111: the floating-point unit.
constexpr uint8_t decode_fpu(unsigned op) {
    constexpr uint8_t by_low[16] = {H_FADD, H_FSUB, H_FMUL, H_FDIV, H_FCMP_EQ, H_FCMP_GT,
                                    H_FMOVS0FR, H_FMOVFRS0, H_FMOVMRFR, H_FMOVMRIFR, H_FMOVFRMR,
                                    H_FMOVFRMDR, H_FMOVFR, H_ILLEGAL, H_FMAC, H_dbreak};
    if ((op & 15) != 0xD) return by_low[op & 15];
    constexpr uint8_t by_mid[15] = {H_FSTS, H_FLDS, H_FLOAT, H_FTRC, H_FNEG, H_FABS,
                                    H_FSQRT, H_FSRRA, H_FLDI0, H_FLDI1, H_FCNVSD, H_FCNVDS,
                                    H_dbreak, H_dbreak, H_FIPR};
    const unsigned mid = (op >> 4) & 15;
    if (mid != 0xF) return by_mid[mid];
    if (!(op & 0x100)) return H_FSSCA;
    if (!(op & 0x200)) return H_FTRV;
    switch ((op >> 10) & 3) {
    case 2: return H_FRCHG;
    case 0: return H_FSCHG;
    default: return H_dbreak;
    }
}

constexpr uint8_t decode(unsigned op) {
    const unsigned lo = op & 15;
    switch (op >> 12) {
    case 0x0: return decode_group0(op & 0xFF);
    case 0x1: return H_MOVLS4;
    case 0x2: {
        constexpr uint8_t row[16] = {H_MOVBS, H_MOVWS, H_MOVLS, H_ILLEGAL, H_MOVBM, H_MOVWM,
                                     H_MOVLM, H_DIV0S, H_TST, H_AND, H_XOR, H_OR, H_CMPSTR,
                                     H_XTRCT, H_MULU, H_MULS};
        return row[lo];
    }
    case 0x3: {
        constexpr uint8_t row[16] = {H_CMPEQ, H_ILLEGAL, H_CMPHS, H_CMPGE, H_DIV1, H_DMULU,
                                     H_CMPHI, H_CMPGT, H_SUB, H_ILLEGAL, H_SUBC, H_SUBV,
                                     H_ADD, H_DMULS, H_ADDC, H_ADDV};
        return row[lo];
    }
    case 0x4: return decode_group4(op & 0xFF);
    case 0x5: return H_MOVLL4;
    case 0x6: {
        constexpr uint8_t row[16] = {H_MOVBL, H_MOVWL, H_MOVLL, H_MOV, H_MOVBP, H_MOVWP,
                                     H_MOVLP, H_NOT, H_SWAPB, H_SWAPW, H_NEGC, H_NEG,
                                     H_EXTUB, H_EXTUW, H_EXTSB, H_EXTSW};
        return row[lo];
    }
    case 0x7: return H_ADDI;
    case 0x8: {
        constexpr uint8_t I = H_ILLEGAL;
        constexpr uint8_t row[16] = {H_MOVBS4, H_MOVWS4, I, I, H_MOVBL4, H_MOVWL4, I, I,
                                     H_CMPIM, H_BT, I, H_BF, I, H_BTS, I, H_BFS};
        return row[(op >> 8) & 15];
    }
    case 0x9: return H_MOVWI;
    case 0xA: return H_BRA;
    case 0xB: return H_BSR;
    case 0xC: {
        constexpr uint8_t row[16] = {H_MOVBSG, H_MOVWSG, H_MOVLSG, H_TRAPA, H_MOVBLG, H_MOVWLG,
                                     H_MOVLLG, H_MOVA, H_TSTI, H_ANDI, H_XORI, H_ORI,
                                     H_TSTM, H_ANDM, H_XORM, H_ORM};
        return row[(op >> 8) & 15];
    }
    case 0xD: return H_MOVLI;
    case 0xE: return H_MOVI;
    default: return decode_fpu(op);
    }
}

struct decode_map {
    std::array<uint8_t, 65536> index{};
    constexpr decode_map() {
        for (unsigned op = 0; op < 65536; op++) index[op] = decode(op);
    }
};
constexpr decode_map decode_table{};

}  // namespace

void sh3_exec_opcode(sh3_cpu* cpu, uint16_t opcode) {
    handler_fns[decode_table.index[opcode]](cpu, opcode);
}

// ---- the interpreter's instruction loop ----

namespace {

constexpr uint32_t FETCH_MASK = 0x1FFFFFFF;

// The host image that instruction fetches come from while the PC stays in
// one region: PC values lo to lo + span - 1 lie in it, at image offset
// pc + bias (bias = -lo). lo carries the PC's own top three bits, so the
// window needs no folding of the PC. It is only ever set up for an even
// PC: every PC the loop steps to sequentially or through a PC-relative
// branch keeps its parity, so the fetch through the window needs no
// alignment, and a PC that can come from anywhere (a register, an
// exception vector) empties the window when it is odd. Empty (span 0)
// when the PC is outside main RAM and ROM or the board gave no direct
// path.
struct fetch_window {
    const uint8_t* image = nullptr;
    uint32_t bias = 0, span = 0;
};

__attribute__((noinline)) fetch_window window_for(const sh3_cpu* cpu, uint32_t pc) {
    const uint32_t address = pc & FETCH_MASK;
    const sh3_fast_memory& f = cpu->fast;
    const uint32_t mirror = pc & ~FETCH_MASK;
    fetch_window w;
    if (pc & 1) return w;
    if (address - f.ram_base < f.ram_size) {
        w = {reinterpret_cast<const uint8_t*>(f.ram), 0u - (f.ram_base | mirror), f.ram_size};
    } else if (address < f.rom_size) {
        w = {reinterpret_cast<const uint8_t*>(f.rom), 0u - mirror, f.rom_size};
    }
    return w;
}

// The opcode at pc when no window covers it: from the host image of main
// RAM or ROM when the board gave a direct path there (an odd PC reads the
// halfword it lies in), else through the handlers, which see `pc` and
// m_ppc as they stand at this instruction's fetch.
__attribute__((noinline)) uint32_t fetch_slow(sh3_cpu* cpu, uint32_t pc) {
    const uint32_t address = pc & FETCH_MASK;
    const sh3_fast_memory& f = cpu->fast;
    if (address - f.ram_base < f.ram_size) return sh3_image_load<2>(f.ram, address - f.ram_base);
    if (address < f.rom_size) return sh3_image_load<2>(f.rom, address);
    S_& s = cpu->regs;
    s.pc = pc;
    s.m_ppc = address;
    return (uint16_t)cpu->program.read16(cpu->program.user, address);
}

// Writes back the threaded loop's locals: the next fetch, the executing
// instruction (folded, as m_ppc) and the cycles left.
__attribute__((noinline)) void write_back(S_& s, uint32_t pc, uint32_t insn, int32_t icount) {
    s.pc = pc;
    s.m_ppc = insn & FETCH_MASK;
    s.icount = icount;
}

// Accepts an interrupt when one is selected (the step's interrupt check).
__attribute__((noinline)) void check_interrupt(sh3_cpu* cpu) {
    cpu->exception_taken = 0;
    const int source = sh3_select_interrupt(cpu);
    if (source >= 0) sh3_take_interrupt(cpu, "", source);
}

// The handlers that can leave a delayed branch pending. After any other
// one, m_delay is 0: the step took a pending target before the handler ran.
constexpr bool sets_delay(handler_index h) {
    return h == H_BTS || h == H_BFS || h == H_BRA || h == H_BSR || h == H_BRAF || h == H_BSRF ||
           h == H_JMP || h == H_JSR || h == H_RTS || h == H_RTE;
}

// What a handler can touch beyond the general registers, which decides
// what the threaded loop must write back before it and look at after it.
enum class reach {
    registers,  // registers alone (inlined)
    cycles,     // registers and extra cycles (inlined)
    pc,         // reads `pc`, may set it or a delayed branch, extra cycles; no memory (inlined)
    bus,        // one data access through the loop's own path, no extra cycles (inlined)
    memory,     // accesses memory: the board's handlers may run (inlined)
    called,     // called handler: anything
};
constexpr reach reach_of(handler_index h) {
    switch (h) {
    case H_ORI: case H_MULL: case H_DMULS: case H_DMULU:
        return reach::cycles;
    case H_BT: case H_BF: case H_BTS: case H_BFS: case H_BRA: case H_BSR: case H_BRAF:
    case H_BSRF: case H_JMP: case H_JSR: case H_RTS: case H_SLEEP: case H_MOVA:
        return reach::pc;
    case H_MAC_L: case H_MAC_W: case H_MOVWI: case H_MOVLI: case H_TAS: case H_TSTM:
    case H_ANDM: case H_XORM: case H_STCMSR: case H_STCMGBR: case H_STCMVBR: case H_LDCMGBR:
    case H_LDCMVBR:
        return reach::memory;
    case H_MOV: case H_MOVI:
        return reach::registers;
    default:
        if (h <= H_dbreak) return reach::registers;  // the other integer and system handlers
        if (h <= H_ORM) return reach::bus;          // the other data transfers
        return reach::called;
    }
}

// The threaded loop's path for the data transfers of `reach::bus`: the
// direct path as sh3_read/sh3_write take it; on the way to the board's
// handlers it writes back `pc` and icount (which the board may look at),
// takes icount back and notes that something outside the CPU core ran.
struct loop_bus {
    uint32_t& pc;
    int32_t& icount;
    bool& outside;

    template <int Size>
    __attribute__((always_inline)) uint64_t read(sh3_cpu* cpu, uint32_t address) const {
        uint32_t o;
        if (__builtin_expect(sh3_fast_read_at(cpu->fast, address, &o), 1)) return sh3_image_load<Size>(cpu->fast.ram, o);
        enter_board(cpu);
        const uint64_t v = sh3_read_other<Size>(cpu, address);
        icount = cpu->regs.icount;
        return v;
    }
    template <int Size>
    __attribute__((always_inline)) void write(sh3_cpu* cpu, uint32_t address, uint64_t data) const {
        uint32_t o;
        if (__builtin_expect(sh3_fast_write_at<Size>(cpu->fast, address, &o), 1)) {
            sh3_image_store<Size>(cpu->fast.ram, o, data);
            return;
        }
        enter_board(cpu);
        sh3_write_other<Size>(cpu, address, data);
        icount = cpu->regs.icount;
    }
    void enter_board(sh3_cpu* cpu) const {
        cpu->regs.pc = pc;
        cpu->regs.icount = icount;
        outside = true;
    }
};

// The inlined handlers that may move `pc` themselves.
constexpr bool writes_pc(handler_index h) { return h == H_BT || h == H_BF || h == H_SLEEP; }

}  // namespace

// Threaded dispatch: every handler's label ends with its own copy of the
// step's tail and of the next fetch, so that each handler jumps to the
// next one through an indirect jump of its own, which the host predicts
// from what usually follows that handler. The integer, branch, system and
// data transfer handlers, which make up nearly all of a program, are
// inlined; the others are called.
//
// The PC, the address of the executing instruction and the cycle count
// live in locals between instructions. They are written back where
// something can see them: `pc` and icount before every handler that reads
// `pc` or is called, and before every data access that goes to the
// board's handlers (which may look at both); icount also before the
// handlers with extra cycles; m_ppc before a called handler, a fetch
// through the board's handlers or an interrupt check; all of them at the
// end of the stretch. The step's tail does only what its handler can make
// necessary: an interrupt can become pending only while something outside
// the CPU core runs (the board's handlers, a called handler), so only
// those tails look at m_test_irq. The threaded loop therefore runs only
// while no interrupt was pending at its last boundary and the native-code
// hook is not installed (the hook and the direct memory path change only
// between time slices); every other step, and every instruction fetched
// from outside the windows, runs one at a time with all of the checks
// (`checked`).
void sh3_interpret(sh3_cpu* cpu) {
#define SH3_LABEL(name) &&run_##name,
    static const void* const handler_labels[H_COUNT] = {SH3_ALL_HANDLERS(SH3_LABEL)};
#undef SH3_LABEL
    // Every opcode's label, so that the dispatch is one load and one jump.
    static const void* const* const label_of = [] {
        static const void* labels[65536];
        for (unsigned op = 0; op < 65536; op++) labels[op] = handler_labels[decode_table.index[op]];
        return labels;
    }();
    S_& s = cpu->regs;
    fetch_window window;
    uint32_t pc = s.pc;       // the next fetch
    uint32_t insn = pc;       // the executing instruction (unfolded)
    int32_t icount = s.icount;
    size_t opcode;
    bool outside = false;  // the board's handlers ran during this data transfer
    const loop_bus bus{pc, icount, outside};

    if (cpu->block_lookup || s.m_test_irq) goto checked;

// Fetches the instruction at pc, steps pc and jumps to the handler. The
// step goes to the pending branch target when this instruction is its
// delay slot (`may_be_slot`), else to the next one.
#define SH3_NEXT_INSTRUCTION(may_be_slot)                       \
    do {                                                        \
        insn = pc;                                              \
        const uint32_t offset = pc + window.bias;               \
        if (__builtin_expect(offset < window.span, 1)) {        \
            uint16_t half;                                      \
            __builtin_memcpy(&half, window.image + (offset ^ 6), 2); \
            opcode = half;                                      \
        } else {                                                \
            window = window_for(cpu, pc);                       \
            if (!window.span) goto fetch_outside;               \
            opcode = sh3_image_load<2>(reinterpret_cast<const uint64_t*>(window.image), pc + window.bias); \
        }                                                       \
        if ((may_be_slot) && s.m_delay) {                       \
            pc = s.m_delay;                                     \
            s.m_delay = 0;                                      \
            if (pc & 1) window = {};                            \
        } else {                                                \
            pc += 2;                                            \
        }                                                       \
        goto* label_of[opcode];                                 \
    } while (0)
// Writes back what the handler may see, runs it and takes back what it
// may have changed.
#define SH3_RUN_HANDLER(h, call)                                    \
    do {                                                            \
        constexpr reach r = reach_of(h);                            \
        constexpr bool sync = r == reach::cycles || r == reach::pc || \
                              r == reach::memory || r == reach::called; \
        if (r == reach::called) s.m_ppc = insn & FETCH_MASK;        \
        if (r == reach::pc || r == reach::memory || r == reach::called) s.pc = pc; \
        if (sync) s.icount = icount;                                \
        if (r == reach::bus) outside = false;                       \
        call;                                                       \
        if (sync) icount = s.icount;                                \
        if (r == reach::called) {                                   \
            pc = s.pc;                                              \
            if (pc & 1) window = {};                                \
        } else if (writes_pc(h)) {                                  \
            pc = s.pc;                                              \
        }                                                           \
    } while (0)
// After the handler: the interrupt check (where an interrupt can have
// become pending), the base cycle, and the end of the slice.
#define SH3_FINISH_STEP(h)                                                            \
    do {                                                                              \
        constexpr reach r = reach_of(h);                                              \
        if (((r == reach::bus && outside) || r == reach::memory || r == reach::called) && \
            __builtin_expect(s.m_test_irq != 0, 0)) {                                 \
            if (sets_delay(h) && s.m_delay) goto slot_checked;                        \
            goto interrupt;                                                           \
        }                                                                             \
        if (--icount <= 0) goto leave;                                                \
        SH3_NEXT_INSTRUCTION(sets_delay(h));                                          \
    } while (0)
#define SH3_OPS_STEP(name) \
    run_##name : SH3_RUN_HANDLER(H_##name, sh3_impl::ops::name(cpu, (uint16_t)opcode)); SH3_FINISH_STEP(H_##name);
#define SH3_TRANSFER_STEP(name)                                                                  \
    run_##name : SH3_RUN_HANDLER(H_##name, reach_of(H_##name) == reach::bus                      \
                                               ? sh3_impl::transfer::name(cpu, (uint16_t)opcode, bus) \
                                               : sh3_impl::transfer::name(cpu, (uint16_t)opcode)); \
    SH3_FINISH_STEP(H_##name);
#define SH3_CALL_STEP(name) \
    run_##name : SH3_RUN_HANDLER(H_##name, name(cpu, (uint16_t)opcode)); SH3_FINISH_STEP(H_##name);

    SH3_NEXT_INSTRUCTION(true);
    SH3_OPS_HANDLERS(SH3_OPS_STEP)
    SH3_TRANSFER_HANDLERS(SH3_TRANSFER_STEP)
    SH3_SR_HANDLERS(SH3_CALL_STEP)
    SH3_PRIV_FPU_HANDLERS(SH3_CALL_STEP)

leave:
    write_back(s, pc, insn, icount);
    return;

fetch_outside:
    // No window on the PC (outside main RAM and ROM, or odd): the fetch may
    // go through the board's handlers, after which an interrupt may be
    // pending, so this instruction runs as a checked step.
    s.pc = pc;
    s.icount = icount;
    goto checked;

interrupt:
    // An interrupt may be pending at this boundary (no delayed branch is).
    write_back(s, pc, insn, icount);
    check_interrupt(cpu);
    if (--s.icount <= 0) return;
    if (s.m_test_irq) goto checked;
    goto resume;

slot_checked:
    // An interrupt may be pending but a delayed branch is: the slot and
    // the boundary after it run as checked steps.
    write_back(s, pc, insn, icount - 1);
    if (s.icount <= 0) return;

checked:
    // One step at a time with every check of the run loop's contract,
    // until a boundary where the threaded loop may resume.
    for (;;) {
        s.m_ppc = s.pc & FETCH_MASK;
        opcode = fetch_slow(cpu, s.pc);
        if (s.m_delay) {
            s.pc = s.m_delay;
            s.m_delay = 0;
        } else {
            s.pc += 2;
        }
        sh3_exec_opcode(cpu, (uint16_t)opcode);
        const bool pending = s.m_delay != 0;
        if (s.m_test_irq && !pending) check_interrupt(cpu);
        s.icount -= 1;
        if (s.icount <= 0 || (cpu->block_lookup && !pending)) return;
        if (!cpu->block_lookup && !s.m_test_irq && !pending) break;
    }

resume:
    // Back to the threaded loop at a boundary without a pending delay.
    pc = s.pc;
    icount = s.icount;
    window = {};
    SH3_NEXT_INSTRUCTION(false);
}
#undef SH3_NEXT_INSTRUCTION
#undef SH3_RUN_HANDLER
#undef SH3_FINISH_STEP
#undef SH3_OPS_STEP
#undef SH3_TRANSFER_STEP
#undef SH3_CALL_STEP

sh3_handler_fn sh3_handler_for(uint16_t opcode) { return handler_fns[decode_table.index[opcode]]; }

const char* sh3_handler_name(uint16_t opcode) { return handler_names[decode_table.index[opcode]]; }

// ---- the interrupt-pending recompute ----

void sh3_recompute_irq(sh3_cpu* cpu) {
    S_& s = cpu->regs;
    s.m_test_irq = 0;
    if (s.m_pending_irq == 0) return;
    if ((s.sr & SH3_SR_BL) && !cpu->request_flags[23]) return;
    const uint32_t mask = (s.sr & SH3_SR_I) >> 4;
    for (int i = 0; i < SH3_EXCEPTION_COUNT; i++) {
        if (cpu->request_flags[i] && ((cpu->priority_table[i] >> 8) & 0xFF) > mask) {
            s.m_test_irq = 1;
            return;
        }
    }
}

// ---- TRAPA, RTE, LDC to SR ----

namespace {
// Upper register block words of TRA and EXPEVT (0xFFFFFFD0, 0xFFFFFFD4).
constexpr int UPPER_TRA = (0xFFFFFFD0u - 0xFFFFD000u) / 4;
constexpr int UPPER_EXPEVT = (0xFFFFFFD4u - 0xFFFFD000u) / 4;
}  // namespace

void TRAPA(sh3_cpu* cpu, uint16_t op) {
    S_& s = cpu->regs;
    cpu->upper_regs[UPPER_TRA] = (op & 0xFFu) << 2;
    s.m_ssr = s.sr;
    s.m_spc = s.pc;
    s.m_sgr = s.r[15];
    if (!(s.sr & SH3_SR_RB)) sh3_switch_bank(&s, 1);
    s.sr |= SH3_SR_MD | SH3_SR_RB | SH3_SR_BL;
    sh3_recompute_irq(cpu);
    cpu->upper_regs[UPPER_EXPEVT] = 0x160;
    s.pc = s.vbr + 0x100;
    s.icount -= 7;
}

// RTE returns through a delayed branch to SPC: the next instruction is
// its delay slot. A return to address 0 is indistinguishable from no
// pending branch (m_delay 0), as with every delayed branch.
void RTE(sh3_cpu* cpu, uint16_t) {
    S_& s = cpu->regs;
    s.m_delay = s.ea = s.m_spc;
    if ((s.sr ^ s.m_ssr) & SH3_SR_RB) sh3_switch_bank(&s, (s.m_ssr & SH3_SR_RB) ? 1 : 0);
    s.sr = s.m_ssr;
    sh3_recompute_irq(cpu);
    s.icount -= 1;
}

void LDCSR(sh3_cpu* cpu, uint16_t op) {
    S_& s = cpu->regs;
    const uint32_t v = s.r[(op >> 8) & 15];
    if ((s.sr ^ v) & SH3_SR_RB) sh3_switch_bank(&s, (v & SH3_SR_RB) ? 1 : 0);
    s.sr = v & SH3_SR_LDC_MASK;
    sh3_recompute_irq(cpu);
}

// LDC.L @Rm+,SR: the increment applies after the bank switch, so for m
// below 8 it lands on Rm of the newly selected bank.
void LDCMSR(sh3_cpu* cpu, uint16_t op) {
    S_& s = cpu->regs;
    const unsigned m = (op >> 8) & 15;
    s.ea = s.r[m];
    const uint32_t v = (uint32_t)sh3_read32(cpu, s.ea);
    const uint32_t old_sr = s.sr;
    s.sr = v & SH3_SR_LDC_MASK;
    if ((old_sr ^ v) & SH3_SR_RB) sh3_switch_bank(&s, (v & SH3_SR_RB) ? 1 : 0);
    s.r[m] += 4;
    sh3_recompute_irq(cpu);
    s.icount -= 2;
}
