// Instruction decoding and dispatch, the interpreter's instruction loop,
// the SR writers (TRAPA, RTE, LDC to SR) and the interrupt-pending
// recompute they run.
//
// The decode map is one 65,536-entry table of handler indices, computed at
// compile time from the per-group rules below. sh3_exec_opcode dispatches
// through it with one indirect call. The encodings that do nothing reach
// one of the no-op handlers (NOP, ILLEGAL, LDTLB, TODO, dbreak) under the
// names the recompiler's decode table gives them, so sh3_handler_name()
// can serve both.
//
// The instruction loop runs main RAM and ROM from decoded instructions:
// each holds its handler's label in the loop and its opcode with the
// register fields taken out, so a step is the handler, the base cycle and
// one load and jump to the next one; the interrupt check follows only the
// steps after which one can have become pending. The cycle counters are
// summed by the caller per stretch of interpreted instructions.
#include "cpu/sh3.h"
#include "cpu/sh3_ops.h"
#include "cpu/sh3_priv.h"
#include "cpu/sh3_transfer.h"

#include "core/mapped.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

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

// The host image that instruction fetches at pc come from: PC values lo to
// lo + span - 1 lie in it, at image offset pc + bias (bias = -lo). lo
// carries the PC's own top three bits. Empty (span 0) when the PC is odd,
// outside main RAM and ROM, or the board gave no direct path.
struct fetch_window {
    const uint8_t* image = nullptr;
    uint32_t bias = 0, span = 0;
};

fetch_window window_for(const sh3_cpu* cpu, uint32_t pc) {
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

// The opcode at pc for a step that runs outside the decoded instructions:
// from the host image of main RAM or ROM when the board gave a direct path
// there (an odd PC reads the halfword it lies in), else through the
// handlers, which see `pc` and m_ppc as they stand at this instruction's
// fetch.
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

// ---- decoded instructions ----
//
// Main RAM and ROM are decoded a 4 KB page of PC values at a time, into
// one entry per halfword: the label of the instruction's handler in the
// loop, its address, and its opcode with the register fields taken out.
// An entry starts out undecoded and is decoded when it first runs. The
// loop steps from entry to entry; the entry after a page's last
// instruction leads to the next page. A page is found from the PC through
// a table by PC >> 12, so each mirror of a region has pages of its own.
//
// Code changes reach the entries through the writes to main RAM: every
// write there looks at a mark per 256-byte chunk (sh3_cpu::decoded_ram),
// set when an entry in that chunk was decoded, and a marked write makes
// the chunk's entries in every mirror undecoded again (sh3_code_written).
// The loop then decodes the new instruction when it gets there, even when
// it is the very next one. Entries are never freed while the CPU lives, so
// the loop's pointers into them stay valid across any change.
//
// Translated code writes main RAM straight into its image, past the marks
// (it looks only at the recompiler's code counts), and so may the host
// between time slices while the native-code hook is installed. With the
// hook installed, the main-RAM entries decoded since the loop was last
// entered are therefore listed, and made undecoded again whenever the loop
// is entered anew (at the start of a slice, and after a translated block
// ran): the loop decodes them again from memory as it meets them. ROM
// entries stay, since nothing writes ROM. Installing or removing the hook
// (between slices) forgets every entry, so the list always covers all the
// main-RAM entries decoded while the hook was there.

// Past this many listed entries, every entry is made undecoded instead (a
// long stretch that keeps rewriting and decoding its own code).
constexpr size_t LISTED_MAX = 65536;

constexpr uint32_t PAGE_BYTES = 4096;
constexpr uint32_t PAGE_INSNS = PAGE_BYTES / 2;
constexpr uint32_t CHUNK_BYTES = SH3_DECODED_CHUNK_BYTES;
constexpr uint32_t MARKED_RAM_BYTES = SH3_DECODED_RAM_MARKS * CHUNK_BYTES;
constexpr uint32_t TABLE_SIZE = 1u << 20;  // pages of the 32-bit address space
constexpr size_t TABLE_BYTES = TABLE_SIZE * sizeof(void*);

struct decoded_insn {
    const void* label;  // the handler's label, or the loop's `undecoded`
    uint32_t pc;        // the instruction's address (unfolded)
    sh3_impl::decoded_op op;
};
static_assert(sizeof(decoded_insn) == 16, "decoded entry size");

struct decoded_page {
    decoded_insn insn[PAGE_INSNS + 1];  // the last one leads to the next page
};

}  // namespace

struct sh3_decoded_code {
    // The tables are mapped zeroed: the parts never touched cost nothing.
    decoded_page** table = nullptr;  // by PC >> 12
    // The loop's data accesses: by address >> 12, the host image of the
    // 4 KB page for reads and for writes, or null where the access must go
    // another way (outside main RAM and ROM, the idle-loop word's page for
    // reads, ROM and pages with decoded instructions for writes). Writes
    // while translated code has counts go through `no_writes`, all null.
    uint8_t** reads = nullptr;
    uint8_t** writes = nullptr;
    uint8_t** no_writes = nullptr;
    std::vector<std::unique_ptr<decoded_page>> pages;
    // While the native-code hook is installed: the main-RAM entries
    // decoded since translated code last had a chance to run, or, past
    // LISTED_MAX of them (`listed_all`), all entries.
    std::vector<decoded_insn*> listed;
    bool listed_all = false;
    bool hooked = false;  // the entries were decoded with the hook installed
    const void* undecoded = nullptr;  // the loop's labels
    const void* page_end = nullptr;
    const void* const* label_of = nullptr;
    bool any = false;        // entries were decoded since they were last all forgotten
    sh3_fast_memory fast{};  // the direct path the entries were decoded from

    ~sh3_decoded_code() {
        orb_unmap(table, TABLE_BYTES);
        orb_unmap(reads, TABLE_BYTES);
        orb_unmap(writes, TABLE_BYTES);
        orb_unmap(no_writes, TABLE_BYTES);
    }
};

namespace {

void reset_entries(const sh3_decoded_code* c, decoded_page* page, uint32_t first, uint32_t count) {
    for (uint32_t i = first; i < first + count; i++) page->insn[i].label = c->undecoded;
}

// The mirrors a data access reaches main RAM and ROM through: the top
// three address bits, below the on-chip area.
constexpr uint32_t DATA_MIRRORS = 7;

// Calls fn(page, ram image, rom image) for each page of the data-access
// tables that the direct path f covers (a null image where that region
// does not cover it): ROM first, then main RAM, which the direct path
// serves first where the two would meet.
template <class Fn>
void for_each_data_page(const sh3_fast_memory& f, Fn fn) {
    for (uint32_t mirror = 0; mirror < DATA_MIRRORS; mirror++) {
        const uint32_t top = mirror << 29;
        for (uint32_t o = 0; f.rom && o + PAGE_BYTES <= f.rom_size; o += PAGE_BYTES)
            fn((o | top) >> 12, nullptr, const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(f.rom)) + o);
        for (uint32_t o = 0; f.ram && o + PAGE_BYTES <= f.ram_size; o += PAGE_BYTES)
            fn(((f.ram_base + o) | top) >> 12, reinterpret_cast<uint8_t*>(f.ram) + o, nullptr);
    }
}

// Fills the data-access tables from the direct path `fast`, after
// clearing what an earlier one set: main RAM for reads and writes, ROM for
// reads, the idle-loop word's page left out of reads.
void fill_tables(sh3_decoded_code* c, const sh3_fast_memory& earlier) {
    for_each_data_page(earlier, [c](uint32_t page, uint8_t*, uint8_t*) { c->reads[page] = c->writes[page] = nullptr; });
    const sh3_fast_memory& f = c->fast;
    for_each_data_page(f, [c](uint32_t page, uint8_t* ram, uint8_t* rom) {
        c->reads[page] = ram ? ram : rom;
        c->writes[page] = ram;
    });
    if (f.idle_word)
        for (uint32_t mirror = 0; mirror < DATA_MIRRORS; mirror++) c->reads[(f.idle_word | mirror << 29) >> 12] = nullptr;
}

// Sends the writes to a main-RAM page (by offset) with decoded
// instructions the way that looks at the marks.
void protect_page(sh3_decoded_code* c, uint32_t o) {
    for (uint32_t mirror = 0; mirror < DATA_MIRRORS; mirror++)
        c->writes[((c->fast.ram_base + o) | mirror << 29) >> 12] = nullptr;
}

// Makes every entry undecoded and clears the marks; the data-access
// tables are filled again from the direct path, which was `earlier`.
void forget_all(sh3_cpu* cpu, const sh3_fast_memory& earlier) {
    std::memset(cpu->decoded_ram, 0, sizeof cpu->decoded_ram);
    sh3_decoded_code* c = cpu->decoded;
    if (!c) return;
    for (auto& page : c->pages) reset_entries(c, page.get(), 0, PAGE_INSNS);
    c->listed.clear();
    c->listed_all = false;
    c->any = false;
    fill_tables(c, earlier);
}
void forget_all(sh3_cpu* cpu) {
    if (cpu->decoded) forget_all(cpu, cpu->decoded->fast);
}

// Makes the listed main-RAM entries undecoded (something may have written
// main RAM past the marks since they were decoded).
void forget_listed(sh3_decoded_code* c) {
    if (c->listed_all) {
        for (auto& page : c->pages) reset_entries(c, page.get(), 0, PAGE_INSNS);
    } else {
        for (decoded_insn* e : c->listed) e->label = c->undecoded;
    }
    c->listed.clear();
    c->listed_all = false;
}

// At the loop's start: with the hook installed, the main-RAM entries may
// be stale; when the hook came or went since the entries were decoded,
// they are all forgotten.
void prepare_for_hook(sh3_cpu* cpu, sh3_decoded_code* c, bool hooked) {
    if (c->hooked != hooked) {
        forget_all(cpu);
        c->hooked = hooked;
    } else if (hooked && (c->listed_all || !c->listed.empty())) {
        forget_listed(c);
    }
}

// The decoded instructions of this CPU, made on first use. Entries decoded
// from another direct path than the current one are forgotten.
sh3_decoded_code* decoded_code(sh3_cpu* cpu, const void* undecoded, const void* page_end,
                               const void* const* label_of) {
    sh3_decoded_code* c = cpu->decoded;
    const sh3_fast_memory& f = cpu->fast;
    if (__builtin_expect(c == nullptr, 0)) {
        c = cpu->decoded = new sh3_decoded_code;
        c->table = static_cast<decoded_page**>(orb_map_zeroed(TABLE_BYTES));
        c->reads = static_cast<uint8_t**>(orb_map_zeroed(TABLE_BYTES));
        c->writes = static_cast<uint8_t**>(orb_map_zeroed(TABLE_BYTES));
        c->no_writes = static_cast<uint8_t**>(orb_map_zeroed(TABLE_BYTES));
        if (!c->table || !c->reads || !c->writes || !c->no_writes) sh3_fatal("out of memory for decoded instructions");
        c->undecoded = undecoded;
        c->page_end = page_end;
        c->label_of = label_of;
        c->fast = f;
        forget_all(cpu, sh3_fast_memory{});
    }
    if (__builtin_expect(f.ram != c->fast.ram || f.rom != c->fast.rom || f.ram_base != c->fast.ram_base ||
                             f.ram_size != c->fast.ram_size || f.rom_size != c->fast.rom_size ||
                             f.idle_word != c->fast.idle_word, 0)) {
        const sh3_fast_memory earlier = c->fast;
        c->fast = f;
        forget_all(cpu, earlier);
    }
    return c;
}

// The entry of the instruction at pc, with its page made if need be; null
// when pc is odd or its page is not wholly in main RAM (its first 16 MB)
// or ROM through the direct path.
__attribute__((noinline)) const decoded_insn* find_slow(sh3_cpu* cpu, uint32_t pc) {
    sh3_decoded_code* c = cpu->decoded;
    const fetch_window w = window_for(cpu, pc);
    if (!w.span) return nullptr;
    const uint32_t base = pc & ~(PAGE_BYTES - 1);
    const uint32_t offset = base + w.bias;
    if (w.span < PAGE_BYTES || offset > w.span - PAGE_BYTES) return nullptr;
    if (w.image == reinterpret_cast<const uint8_t*>(cpu->fast.ram) && offset >= MARKED_RAM_BYTES) return nullptr;
    decoded_page*& slot = c->table[pc >> 12];
    if (!slot) {
        c->pages.emplace_back(new decoded_page);
        decoded_page* page = c->pages.back().get();
        for (uint32_t i = 0; i <= PAGE_INSNS; i++) page->insn[i] = {c->undecoded, base + 2 * i, {0, 0, 0}};
        page->insn[PAGE_INSNS].label = c->page_end;
        slot = page;
    }
    return &slot->insn[(pc & (PAGE_BYTES - 1)) >> 1];
}

inline const decoded_insn* find(sh3_cpu* cpu, uint32_t pc) {
    decoded_page* page = cpu->decoded->table[pc >> 12];
    if (__builtin_expect(page != nullptr && !(pc & 1), 1)) return &page->insn[(pc & (PAGE_BYTES - 1)) >> 1];
    return find_slow(cpu, pc);
}

// The entry of the instruction at pc, given an entry `near` of the page
// the caller came from: the same page is found from `near` alone.
inline const decoded_insn* find_from(sh3_cpu* cpu, const decoded_insn* near, uint32_t pc) {
    if (((pc ^ near->pc) & ~(PAGE_BYTES - 2)) == 0) return near + ((int32_t)(pc - near->pc) >> 1);
    return find(cpu, pc);
}

// Decodes an entry of a page; false when the direct path no longer covers
// it.
__attribute__((noinline)) bool decode(sh3_cpu* cpu, decoded_insn* e) {
    const fetch_window w = window_for(cpu, e->pc);
    const uint32_t offset = e->pc + w.bias;
    if (offset >= w.span) return false;
    const uint32_t op = sh3_image_load<2>(reinterpret_cast<const uint64_t*>(w.image), offset);
    e->op = {(uint16_t)op, uint8_t((op >> 8) & 15), uint8_t((op >> 4) & 15)};
    sh3_decoded_code* c = cpu->decoded;
    e->label = c->label_of[op];
    c->any = true;
    if (w.image == reinterpret_cast<const uint8_t*>(cpu->fast.ram)) {
        cpu->decoded_ram[offset / CHUNK_BYTES] = 1;
        protect_page(c, offset & ~(PAGE_BYTES - 1));
        if (c->hooked && !c->listed_all) {
            if (c->listed.size() < LISTED_MAX) c->listed.push_back(e);
            else c->listed_all = true;
        }
    }
    return true;
}

// Writes back the loop's locals: the next fetch, the executing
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
// what the loop must write back before it and look at after it.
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

// What a data access away from the tables did: the item read, and whether
// the board's handlers ran.
struct other_access {
    uint64_t value;
    bool board;
};

// The data accesses the tables don't serve: main RAM through the direct
// path as sh3_read/sh3_write take it (the idle-loop word's page, pages
// with decoded instructions), else the board's handlers, which see `pc`
// and icount as the loop has them.
template <int Size>
__attribute__((noinline)) other_access read_other(sh3_cpu* cpu, uint32_t address, uint32_t pc, int32_t icount) {
    uint32_t o;
    if (sh3_fast_read_at(cpu->fast, address, &o)) return {sh3_image_load<Size>(cpu->fast.ram, o), false};
    cpu->regs.pc = pc;
    cpu->regs.icount = icount;
    return {sh3_read_other<Size>(cpu, address), true};
}
template <int Size>
__attribute__((noinline)) bool write_other(sh3_cpu* cpu, uint32_t address, uint64_t data, uint32_t pc, int32_t icount) {
    uint32_t o;
    if (sh3_fast_write_at<Size>(cpu->fast, address, &o)) {
        sh3_image_store<Size>(cpu->fast.ram, o, data);
        if (sh3_decoded_at(cpu, o)) sh3_code_written(cpu, o);
        return false;
    }
    cpu->regs.pc = pc;
    cpu->regs.icount = icount;
    sh3_write_other<Size>(cpu, address, data);
    return true;
}

// The loop's path for the data transfers of `reach::bus`: the tables,
// else read_other/write_other, which see as the next fetch e[1].pc or, in
// a delay slot, the branch target; when those went to the board's
// handlers it takes icount back and notes that something outside the CPU
// core ran.
template <bool InSlot>
struct loop_bus {
    const decoded_insn*& e;
    int32_t& icount;
    bool& outside;
    uint8_t* const*& reads;
    uint8_t* const*& writes;
    const uint32_t& slot_to;

    template <int Size>
    __attribute__((always_inline)) uint64_t read(sh3_cpu* cpu, uint32_t address) const {
        if (const uint8_t* page = reads[address >> 12]; __builtin_expect(page != nullptr, 1))
            return sh3_image_load<Size>(reinterpret_cast<const uint64_t*>(page), address & (PAGE_BYTES - 1));
        const other_access r = read_other<Size>(cpu, address, next_pc(), icount);
        if (r.board) board_ran(cpu);
        return r.value;
    }
    template <int Size>
    __attribute__((always_inline)) void write(sh3_cpu* cpu, uint32_t address, uint64_t data) const {
        if (uint8_t* page = writes[address >> 12]; __builtin_expect(page != nullptr, 1)) {
            sh3_image_store<Size>(reinterpret_cast<uint64_t*>(page), address & (PAGE_BYTES - 1), data);
            return;
        }
        if (write_other<Size>(cpu, address, data, next_pc(), icount)) board_ran(cpu);
    }
    uint32_t next_pc() const { return InSlot ? slot_to : e[1].pc; }
    void board_ran(sh3_cpu* cpu) const {
        icount = cpu->regs.icount;
        outside = true;
    }
};

// The inlined handlers that may move `pc` themselves.
constexpr bool writes_pc(handler_index h) { return h == H_BT || h == H_BF || h == H_SLEEP; }

}  // namespace

void sh3_decoded_free(sh3_cpu* cpu) {
    delete cpu->decoded;
    cpu->decoded = nullptr;
    std::memset(cpu->decoded_ram, 0, sizeof cpu->decoded_ram);
}

void sh3_code_changed(sh3_cpu* cpu) { forget_all(cpu); }

void sh3_code_written(sh3_cpu* cpu, uint32_t o) {
    if (o >= MARKED_RAM_BYTES) return;  // never decoded: shares a mark with a decoded chunk
    cpu->decoded_ram[o / CHUNK_BYTES] = 0;
    const sh3_decoded_code* c = cpu->decoded;
    if (!c) return;
    const uint32_t chunk = (c->fast.ram_base + o) & ~(CHUNK_BYTES - 1);
    for (uint32_t mirror = 0; mirror < 8; mirror++) {
        const uint32_t pc = chunk | mirror << 29;
        if (decoded_page* page = c->table[pc >> 12])
            reset_entries(c, page, (pc & (PAGE_BYTES - 1)) / 2, CHUNK_BYTES / 2);
    }
}

// Threaded dispatch over the decoded instructions: every handler's label
// ends with its own copy of the step's tail, which moves to the next entry
// and jumps to its label through an indirect jump of its own, which the
// host predicts from what usually follows that handler. The integer,
// branch, system and data transfer handlers, which make up nearly all of
// a program, are inlined; the others are called.
//
// The executing instruction is the entry `e`; the next fetch is e[1].pc.
// Every handler has a second copy for delay slots (`slot_` labels), run
// from the slot's own entry, where the next fetch is the branch target
// (`slot_to`) and the step goes on to the target's entry.
// The cycle count lives in a local between instructions. `pc` and icount
// are written back where something can see them: before every handler
// that reads `pc` or is called, and before every data access that goes to
// the board's handlers (which may look at both); icount also before the
// handlers with extra cycles; m_ppc before a called handler, a fetch
// through the board's handlers or an interrupt check; all of them at the
// end of the stretch. An interrupt can become pending only while something
// outside the CPU core runs (the board's handlers, a called handler), so
// only the steps after those look at m_test_irq. The loop therefore runs
// only while no interrupt was pending at its last boundary and no delayed
// branch is pending at its start; every other step, and every instruction
// outside the decoded pages, runs one at a time with all of the checks
// (`checked`).
//
// With the native-code hook installed (it and the direct memory path
// change only between time slices), every boundary after an instruction
// that leaves no delayed branch pending and some cycles to run asks the
// hook for the next PC before that instruction is fetched, in the step's
// tail or after the checked step; a block it gives ends the loop there,
// with everything written back, for the run loop to run at once.
sh3_block_fn sh3_interpret(sh3_cpu* cpu, int32_t* entry) {
#define SH3_LABEL(name) &&run_##name,
    static const void* const handler_labels[H_COUNT] = {SH3_ALL_HANDLERS(SH3_LABEL)};
#undef SH3_LABEL
#define SH3_LABEL(name) &&slot_##name,
    static const void* const slot_labels[H_COUNT] = {SH3_ALL_HANDLERS(SH3_LABEL)};
#undef SH3_LABEL
    // Every opcode's label, for decoding.
    static const void* const* const label_of = [] {
        static const void* labels[65536];
        for (unsigned op = 0; op < 65536; op++) labels[op] = handler_labels[decode_table.index[op]];
        return labels;
    }();
    S_& s = cpu->regs;
    const decoded_insn* e = nullptr;       // the executing instruction
    const decoded_insn* target = nullptr;  // in a delay slot: the branch target's entry, or null
    uint32_t slot_to = 0;                  // in a delay slot: the branch target
    uint32_t exit_pc = 0;                  // the next fetch, for the exits that take it
    int32_t icount = s.icount;
    bool outside = false;  // the board's handlers ran during this data transfer
    uint8_t* const* reads = nullptr;
    uint8_t* const* writes = nullptr;
    const loop_bus<false> bus{e, icount, outside, reads, writes, slot_to};
    const loop_bus<true> slot_bus{e, icount, outside, reads, writes, slot_to};
    const sh3_block_lookup_fn lookup = cpu->block_lookup;
    void* const context = cpu->block_context;

    {
        sh3_decoded_code* c = decoded_code(cpu, &&undecoded, &&page_end, label_of);
        prepare_for_hook(cpu, c, lookup != nullptr);
        const sh3_fast_memory& f = cpu->fast;
        reads = c->reads;
        writes = f.codemap && *f.codemap ? c->no_writes : c->writes;
    }
    if (s.m_test_irq || s.m_delay) goto checked;
    goto resume;

// Asks the hook at the boundary before the instruction at `at`, the
// previous one being at `last`, with the loop's cycle count in `icount`;
// a block it gives ends the loop.
#define SH3_ASK_HOOK(at, last)                                              \
    do {                                                                    \
        if (lookup) {                                                       \
            const uint32_t at_ = (at);                                      \
            int32_t k_ = 0;                                                 \
            if (const sh3_block_fn b_ = lookup(context, at_, &k_)) {        \
                write_back(s, at_, (last), icount);                         \
                *entry = k_;                                                \
                return b_;                                                  \
            }                                                               \
        }                                                                   \
    } while (0)
// The same where `regs` is written back already (`pc` is the next fetch).
#define SH3_ASK_HOOK_WRITTEN()                                              \
    do {                                                                    \
        if (lookup) {                                                       \
            int32_t k_ = 0;                                                 \
            if (const sh3_block_fn b_ = lookup(context, s.pc, &k_)) {       \
                *entry = k_;                                                \
                return b_;                                                  \
            }                                                               \
        }                                                                   \
    } while (0)

// The step's end: the base cycle, the hook, then the next entry (in a
// delay slot, the branch target's).
#define SH3_NEXT_INSTRUCTION(in_slot)        \
    do {                                     \
        if (in_slot) {                       \
            if (--icount <= 0) {             \
                exit_pc = slot_to;           \
                goto leave_at;               \
            }                                \
            SH3_ASK_HOOK(slot_to, e->pc);    \
            e = target;                      \
            if (!e) goto target_outside;     \
        } else {                             \
            if (--icount <= 0) goto leave;   \
            SH3_ASK_HOOK(e[1].pc, e->pc);    \
            e++;                             \
        }                                    \
        goto* e->label;                      \
    } while (0)
// Writes back what the handler may see (`next`: the next fetch), runs it
// and takes back what it may have changed.
#define SH3_RUN_HANDLER(h, call, next)                              \
    do {                                                            \
        constexpr reach r = reach_of(h);                            \
        constexpr bool sync = r == reach::cycles || r == reach::pc || \
                              r == reach::memory || r == reach::called; \
        if (r == reach::called) s.m_ppc = e->pc & FETCH_MASK;       \
        if (r == reach::pc || r == reach::memory || r == reach::called) s.pc = (next); \
        if (sync) s.icount = icount;                                \
        if (r == reach::bus) outside = false;                       \
        call;                                                       \
        if (sync) icount = s.icount;                                \
    } while (0)
// After the handler: the interrupt check (where an interrupt can have
// become pending), a branch, the base cycle and the end of the slice.
#define SH3_FINISH_STEP(h, next, in_slot)                                                  \
    do {                                                                                   \
        constexpr reach r = reach_of(h);                                                   \
        if (r == reach::called &&                                                          \
            __builtin_expect((s.m_delay | s.m_test_irq) != 0 || s.pc != (next), 0))         \
            goto after_called;                                                             \
        if (((r == reach::bus && outside) || r == reach::memory) &&                        \
            __builtin_expect(s.m_test_irq != 0, 0)) {                                      \
            exit_pc = (next);                                                              \
            goto interrupt;                                                                \
        }                                                                                  \
        if (sets_delay(h) && s.m_delay) {                                                  \
            if (in_slot) goto delayed_in_slot;                                             \
            goto delayed;                                                                  \
        }                                                                                  \
        if (writes_pc(h) && s.pc != (next)) goto jumped;                                   \
        SH3_NEXT_INSTRUCTION(in_slot);                                                     \
    } while (0)
#define SH3_STEPS(name, call_normal, call_slot)                                          \
    run_##name : SH3_RUN_HANDLER(H_##name, call_normal, e[1].pc);                        \
    SH3_FINISH_STEP(H_##name, e[1].pc, false);                                           \
    slot_##name : SH3_RUN_HANDLER(H_##name, call_slot, slot_to);                         \
    SH3_FINISH_STEP(H_##name, slot_to, true);
#define SH3_OPS_STEP(name) SH3_STEPS(name, sh3_impl::ops::name(cpu, e->op), sh3_impl::ops::name(cpu, e->op))
#define SH3_TRANSFER_CALL(name, path)                                        \
    (reach_of(H_##name) == reach::bus ? sh3_impl::transfer::name(cpu, e->op, path) \
                                      : sh3_impl::transfer::name(cpu, e->op))
#define SH3_TRANSFER_STEP(name) SH3_STEPS(name, SH3_TRANSFER_CALL(name, bus), SH3_TRANSFER_CALL(name, slot_bus))
#define SH3_CALL_STEP(name) SH3_STEPS(name, name(cpu, e->op.opcode), name(cpu, e->op.opcode))

    SH3_OPS_HANDLERS(SH3_OPS_STEP)
    SH3_TRANSFER_HANDLERS(SH3_TRANSFER_STEP)
    SH3_SR_HANDLERS(SH3_CALL_STEP)
    SH3_PRIV_FPU_HANDLERS(SH3_CALL_STEP)

undecoded:
    // The first run of this entry since its page was made or its code
    // written: decode it (the fetch) and run it.
    if (!decode(cpu, const_cast<decoded_insn*>(e))) {
        s.pc = e->pc;
        goto outside_pages;
    }
    goto* e->label;

page_end: {
    // Past a page's last instruction: on to the next page (no instruction
    // ran here).
    const uint32_t pc = e->pc;
    e = find(cpu, pc);
    if (!e) {
        s.pc = pc;
        goto outside_pages;
    }
    goto* e->label;
}

jumped:
    // BT, BF or SLEEP moved `pc`.
    if (--icount <= 0) {
        write_back(s, s.pc, e->pc, icount);
        return nullptr;
    }
    SH3_ASK_HOOK(s.pc, e->pc);
    e = find_from(cpu, e, s.pc);
    if (!e) goto outside_pages;
    goto* e->label;

delayed: {
    // A delayed branch: its step's cycle, then the delay slot's copy of
    // its handler, whose step goes on to the branch target.
    if (--icount <= 0) goto leave;
    const decoded_insn* slot = e + 1;
    if (slot->label == &&page_end) slot = find(cpu, slot->pc);
    if (!slot || (slot->label == &&undecoded && !decode(cpu, const_cast<decoded_insn*>(slot)))) {
        // The slot is not in the decoded pages: it runs as a checked step.
        write_back(s, e[1].pc, e->pc, icount);
        goto checked;
    }
    slot_to = s.m_delay;
    s.m_delay = 0;
    target = find_from(cpu, e, slot_to);
    e = slot;
    goto* slot_labels[decode_table.index[e->op.opcode]];
}

delayed_in_slot:
    // A delayed branch in a delay slot: the instruction at the first
    // target is its slot, which runs as a checked step.
    if (--icount <= 0) {
        exit_pc = slot_to;
        goto leave_at;
    }
    write_back(s, slot_to, e->pc, icount);
    goto checked;

target_outside:
    // The branch target is not in the decoded pages.
    s.pc = slot_to;
    s.icount = icount;
    goto checked;

leave:
    write_back(s, e[1].pc, e->pc, icount);
    return nullptr;

leave_at:
    write_back(s, exit_pc, e->pc, icount);
    return nullptr;

outside_pages:
    // No decoded entry for this PC (outside main RAM and ROM, or odd): the
    // fetch may go through the board's handlers, after which an interrupt
    // may be pending, so this instruction runs as a checked step. `pc` is
    // its address.
    s.icount = icount;
    goto checked;

after_called:
    // A called handler changed `pc`, left a delayed branch pending or let
    // an interrupt become pending.
    write_back(s, s.pc, e->pc, icount);
    if (s.m_test_irq && !s.m_delay) check_interrupt(cpu);
    if (--s.icount <= 0) return nullptr;
    if (s.m_delay) goto checked;
    SH3_ASK_HOOK_WRITTEN();
    if (s.m_test_irq) goto checked;
    goto resume;

interrupt:
    // An interrupt may be pending at this boundary (no delayed branch is).
    write_back(s, exit_pc, e->pc, icount);
    check_interrupt(cpu);
    if (--s.icount <= 0) return nullptr;
    SH3_ASK_HOOK_WRITTEN();
    if (s.m_test_irq) goto checked;
    goto resume;

checked:
    // One step at a time with every check of the run loop's contract,
    // until a boundary where the decoded instructions may resume.
    for (;;) {
        s.m_ppc = s.pc & FETCH_MASK;
        const uint16_t opcode = (uint16_t)fetch_slow(cpu, s.pc);
        if (s.m_delay) {
            s.pc = s.m_delay;
            s.m_delay = 0;
        } else {
            s.pc += 2;
        }
        sh3_exec_opcode(cpu, opcode);
        const bool pending = s.m_delay != 0;
        if (s.m_test_irq && !pending) check_interrupt(cpu);
        s.icount -= 1;
        if (s.icount <= 0) return nullptr;
        if (pending) continue;
        SH3_ASK_HOOK_WRITTEN();
        if (reads && !s.m_test_irq) break;
    }

resume:
    // Back to the decoded instructions at a boundary without a pending
    // delay.
    icount = s.icount;
    e = find(cpu, s.pc);
    if (!e) goto checked;
    goto* e->label;
}
#undef SH3_ASK_HOOK
#undef SH3_ASK_HOOK_WRITTEN
#undef SH3_NEXT_INSTRUCTION
#undef SH3_RUN_HANDLER
#undef SH3_FINISH_STEP
#undef SH3_OPS_STEP
#undef SH3_TRANSFER_STEP
#undef SH3_CALL_STEP
#undef SH3_STEPS
#undef SH3_TRANSFER_CALL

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
