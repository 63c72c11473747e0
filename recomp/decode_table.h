// The recompiler's opcode tables: the handler table (one row per
// instruction form, each with a C body to paste into a generated module or
// marked interpreter-only), the decode table (one entry per 16-bit opcode:
// the row and its operands) and the branch classifier that tells block
// discovery and the generator how an instruction ends or continues a block.
//
// The opcode-to-row mapping is the interpreter's (sh3_handler_name() gives
// the same name for every opcode) and every body has exactly the
// interpreter handler's semantics and extra cycles.
//
// API (read by the rest of the recompiler):
//   HANDLER_COUNT, handler_row, handler_table[], handler_names[]
//   decode_entry, decode_table[65536], decode_table_ready
//   recomp_decode(opcode)            -> decode_entry (fills the table only)
//   recomp_fill_decode_table()       fills decode_table once per process
//                                    (no-op while decode_table_ready is 1)
//   recomp_find_row(name)            row index of a name, -1 when none
//   branch_kind, branch_info, recomp_classify(opcode)
#pragma once

#include <cstdint>

// ---- the handler table ----

constexpr int HANDLER_COUNT = 209;

struct handler_row {
    const char* name;       // the instruction form, as the interpreter's handler
    int32_t interp_only;    // 1: no body, generated code calls rc_exec
    int32_t nparams;        // 0 to 3
    const char* params[3];  // "n", "m", "i", "d" or "opcode"; null past nparams
    const char* body;       // C statements with @n@/@m@/@i@/@d@/@opcode@/@END@; null when interp_only
};

// Sorted by name in byte order; the index is the row number.
extern const handler_row handler_table[HANDLER_COUNT];
// The same names in the same order.
extern const char* const handler_names[HANDLER_COUNT];

// ---- the decode table ----

struct decode_entry {
    int16_t handler = -1;      // row index; -1 = no row
    int32_t op[3] = {0, 0, 0};  // operands in the order of the row's params; 0 past the count
};

// Process-wide, filled once by recomp_fill_decode_table() (called from
// recomp_create). Until then every entry has handler -1 (no row), so code
// that reads the table or classifies opcodes before a recompiler exists
// must call recomp_fill_decode_table() first.
extern decode_entry decode_table[65536];
extern uint8_t decode_table_ready;

// Decodes one opcode: row (ILLEGAL for unclaimed encodings) and operands.
decode_entry recomp_decode(uint16_t opcode);
// Fills decode_table with recomp_decode for every opcode when
// decode_table_ready is 0, then sets it to 1. Emulation thread only.
void recomp_fill_decode_table();
// The row index of a handler name, -1 when no row has it.
int recomp_find_row(const char* name);

// ---- branch classification ----

enum branch_kind : int32_t {
    BRANCH_NONE = 0,      // continues the block
    BRANCH_COND = 1,      // BT/BF: target or fall-through
    BRANCH_DELAYED = 2,   // BRA/BSR/BT/S/BF/S: PC-relative target after a delay slot
    BRANCH_INDIRECT = 3,  // BRAF/BSRF/JMP/JSR/RTS: register target after a delay slot
    BRANCH_STOP = 4,      // RTE/TRAPA/SLEEP, or an opcode without a row
};

struct branch_info {
    branch_kind kind;
    uint8_t conditional;  // BT/S, BF/S
    uint8_t link;         // BSR, BSRF, JSR
    int32_t disp;         // in instructions; target = address + disp * 2 + 4
};

// Classifies an opcode from its decode_table entry.
branch_info recomp_classify(uint16_t opcode);
