// Block discovery: from a batch of start addresses, follow straight-line
// code and direct branches through ROM and RAM, fold each delayed branch's
// slot into the branch, stop at code already translated and at spots known
// to be untranslatable, and return the instruction records sorted by
// address. The only lasting effect is SLOT_UNTRANSLATABLE marks.
//
// API, shared with the generator and the runtime:
//   E_                      a block-directory entry (same layout as in the
//                           generated prelude: vaddr, module, index)
//   SLOT_UNTOUCHED/SLOT_UNTRANSLATABLE/SLOT_QUEUED   slot_state values
//   RECOMP_MAX_INSNS        24,000: records after which no new walk starts
//   RECOMP_MAX_WALK         4,096: records after which one walk stops
//   insn_record             one collected instruction
//   recomp_code_view        the memory images, directory and slot states
//                           discovery reads (built from the recompiler)
//   recomp_in_rom/recomp_in_ram/recomp_in_range(view, p)   p = 29-bit address
//   recomp_slot(view, p)    directory / slot_state index of an in-range p
//   recomp_read_opcode(view, a)   the halfword now at SH-3 address a (in range)
//   recomp_discover(view, batch, out records)
//
// Addresses: a is an SH-3 address as reached (region bits kept), p = a &
// 0x1FFFFFFF. ROM sits at physical 0, RAM at ram_base; slots number the ROM
// halfwords first, then the RAM halfwords.
#pragma once

#include "recomp/decode_table.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// ---- directory entry and per-halfword states ----

// One block-directory entry. vaddr 1 marks a dead entry.
struct E_ {
    uint32_t vaddr;   // address as reached (unmasked)
    uint32_t module;  // owning module's index in the module list
    uint32_t index;   // position in that module's label table
};
static_assert(sizeof(E_) == 12, "E_ layout is shared with generated code");

enum : uint8_t {
    SLOT_UNTOUCHED = 0,
    SLOT_UNTRANSLATABLE = 1,
    SLOT_QUEUED = 2,
};

// No walk starts once this many records are collected.
constexpr size_t RECOMP_MAX_INSNS = 24000;
// One walk stops after this many records, so a run into zeroed memory or
// 0xFF padding (opcodes that continue a block) ends with an ordinary exit
// to the next address instead of collecting the whole memory.
constexpr size_t RECOMP_MAX_WALK = 4096;

// ---- instruction records ----

struct insn_record {
    uint32_t addr;          // as reached (not masked)
    uint16_t opcode;
    uint16_t slot_opcode;   // delay slot of BRANCH_DELAYED / BRANCH_INDIRECT, else 0
    int32_t kind;           // branch_kind
    uint8_t conditional;
    uint8_t link;
    int32_t disp;           // in instructions
};

// ---- the memory discovery reads ----

struct recomp_code_view {
    const uint64_t* rom;     // program ROM image, emulated-word layout
    uint32_t rom_size;
    const uint64_t* ram;     // main RAM image, emulated-word layout
    uint32_t ram_base;
    uint32_t ram_size;
    const uint32_t* dir;     // block directory, one entry number per slot
    const E_* ents;          // directory entries (entry 0 is a dummy)
    uint8_t* slot_state;     // parallel to dir; discovery writes SLOT_UNTRANSLATABLE
};

inline bool recomp_in_rom(const recomp_code_view& v, uint32_t p) { return p < v.rom_size; }
inline bool recomp_in_ram(const recomp_code_view& v, uint32_t p) {
    return (uint32_t)(p - v.ram_base) < v.ram_size;
}
inline bool recomp_in_range(const recomp_code_view& v, uint32_t p) {
    return recomp_in_rom(v, p) || recomp_in_ram(v, p);
}
// Slot of an in-range physical address.
inline uint32_t recomp_slot(const recomp_code_view& v, uint32_t p) {
    return p < v.rom_size ? p / 2 : (v.rom_size + (p - v.ram_base)) / 2;
}
// The halfword at SH-3 address a, whose 29-bit address must be in range.
inline uint16_t recomp_read_opcode(const recomp_code_view& v, uint32_t a) {
    const uint32_t p = a & 0x1FFFFFFFu;
    const uint64_t* image = p < v.rom_size ? v.rom : v.ram;
    const uint32_t o = p < v.rom_size ? p : p - v.ram_base;
    return (uint16_t)(image[o / 8] >> (48 - 16 * ((o >> 1) & 3)));
}

// Collects the records reachable from batch into out (cleared first),
// sorted by address.
void recomp_discover(const recomp_code_view& view, const std::vector<uint32_t>& batch,
                     std::vector<insn_record>& out);
