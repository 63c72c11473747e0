// Opcode decoding for the recompiler and the branch classifier.
//
// The decoder is a list of encodings, one line per encoding: 16 pattern
// characters (bit 15 first; 0/1 fixed, n/m register fields, i immediate,
// d displacement, x any), the row it selects and the operands in the row's
// order ("opcode" is the whole opcode). The encodings do not overlap, so an
// opcode matches at most one line; an opcode that matches none selects
// ILLEGAL. The table is built once per process by matching every opcode.
#include "recomp/decode_table.h"

#include <cstring>
#include <vector>

// Every entry starts without a row until the table is filled.
decode_entry decode_table[65536];
// Set to 1 only after the loop in recomp_fill_decode_table has written all 65,536 entries, so a
// table that is only partly filled is never marked ready; while it is 0 the fill runs again.
uint8_t decode_table_ready = 0;

namespace {

// One line of the decoder list: `pattern` is read with character k standing for bit 15 - k, `row`
// is resolved to a row index by recomp_find_row, and each entry of `operands` is either "opcode"
// or a letter that also appears in `pattern`.
struct encoding {
    const char* pattern;
    const char* row;
    const char* operands;  // comma-separated, empty for none
};

// Several lines may name the same row; each of them then decodes to that one row. A row name that
// handler_names lacks resolves to -1, so that entry keeps handler -1 and recomp_classify treats it
// as BRANCH_STOP.
const encoding encodings[] = {
    {"0000nnnn00000010", "STCSR", "n"},
    {"0000mmmm00000011", "BSRF", "m"},
    {"0000nnnnmmmm0100", "MOVBS0", "m,n"},
    {"0000nnnnmmmm0101", "MOVWS0", "m,n"},
    {"0000nnnnmmmm0110", "MOVLS0", "m,n"},
    {"0000nnnnmmmm0111", "MULL", "m,n"},
    {"0000xxxxx0001000", "CLRT", ""},
    {"0000xxxxxx001001", "NOP", ""},
    {"0000nnnnx0001010", "STSMACH", "n"},
    {"0000xxxxxx001011", "RTS", ""},
    {"0000nnnnmmmm1100", "MOVBL0", "m,n"},
    {"0000nnnnmmmm1101", "MOVWL0", "m,n"},
    {"0000nnnnmmmm1110", "MOVLL0", "m,n"},
    {"0000nnnnmmmm1111", "MAC_L", "m,n"},
    {"0000nnnn00010010", "STCGBR", "n"},
    {"0000xxxxx0011000", "SETT", ""},
    {"0000xxxxxx011001", "DIV0U", ""},
    {"0000nnnnx0011010", "STSMACL", "n"},
    {"0000xxxxxx011011", "SLEEP", ""},
    {"0000nnnn00100010", "STCVBR", "n"},
    {"0000mmmm00100011", "BRAF", "m"},
    {"0000xxxxx0101000", "CLRMAC", ""},
    {"0000nnnnxx101001", "MOVT", "n"},
    {"0000nnnnx0101010", "STSPR", "n"},
    {"0000xxxxxx101011", "RTE", ""},
    {"0000xxxx00110010", "STCSSR", "opcode"},
    {"0000xxxxx0111000", "LDTLB", "opcode"},
    {"0000xxxxx0111010", "STCSGR", "opcode"},
    {"0000xxxx01000010", "STCSPC", "opcode"},
    {"0000xxxxx1001000", "CLRS", "opcode"},
    {"0000xxxxx1011000", "SETS", "opcode"},
    {"0000xxxxx1011010", "STSFPUL", "opcode"},
    {"0000xxxxx1101010", "STSFPSCR", "opcode"},
    {"0000xxxxx1111010", "STCDBR", "opcode"},
    {"0000xxxx1xxx0010", "STCRBANK", "opcode"},
    {"0000xxxx10000011", "PREFM", "opcode"},
    {"0000xxxx10010011", "TODO", "opcode"},
    {"0000xxxx10100011", "TODO", "opcode"},
    {"0000xxxx10110011", "TODO", "opcode"},
    {"0000xxxx11000011", "MOVCAL", "opcode"},
    {"0001nnnnmmmmdddd", "MOVLS4", "m,d,n"},
    {"0010nnnnmmmm0000", "MOVBS", "m,n"},
    {"0010nnnnmmmm0001", "MOVWS", "m,n"},
    {"0010nnnnmmmm0010", "MOVLS", "m,n"},
    {"0010nnnnmmmm0100", "MOVBM", "m,n"},
    {"0010nnnnmmmm0101", "MOVWM", "m,n"},
    {"0010nnnnmmmm0110", "MOVLM", "m,n"},
    {"0010nnnnmmmm0111", "DIV0S", "m,n"},
    {"0010nnnnmmmm1000", "TST", "m,n"},
    {"0010nnnnmmmm1001", "AND", "m,n"},
    {"0010nnnnmmmm1010", "XOR", "m,n"},
    {"0010nnnnmmmm1011", "OR", "m,n"},
    {"0010nnnnmmmm1100", "CMPSTR", "m,n"},
    {"0010nnnnmmmm1101", "XTRCT", "m,n"},
    {"0010nnnnmmmm1110", "MULU", "m,n"},
    {"0010nnnnmmmm1111", "MULS", "m,n"},
    {"0011nnnnmmmm0000", "CMPEQ", "m,n"},
    {"0011nnnnmmmm0010", "CMPHS", "m,n"},
    {"0011nnnnmmmm0011", "CMPGE", "m,n"},
    {"0011nnnnmmmm0100", "DIV1", "m,n"},
    {"0011nnnnmmmm0101", "DMULU", "m,n"},
    {"0011nnnnmmmm0110", "CMPHI", "m,n"},
    {"0011nnnnmmmm0111", "CMPGT", "m,n"},
    {"0011nnnnmmmm1000", "SUB", "m,n"},
    {"0011nnnnmmmm1010", "SUBC", "m,n"},
    {"0011nnnnmmmm1011", "SUBV", "m,n"},
    {"0011nnnnmmmm1100", "ADD", "m,n"},
    {"0011nnnnmmmm1101", "DMULS", "m,n"},
    {"0011nnnnmmmm1110", "ADDC", "m,n"},
    {"0011nnnnmmmm1111", "ADDV", "m,n"},
    {"0100nnnnxx000000", "SHLL", "n"},
    {"0100nnnnxx000001", "SHLR", "n"},
    {"0100nnnn00000010", "STSMMACH", "n"},
    {"0100nnnn00000011", "STCMSR", "n"},
    {"0100nnnnxx000100", "ROTL", "n"},
    {"0100nnnnxx000101", "ROTR", "n"},
    {"0100mmmm00000110", "LDSMMACH", "m"},
    {"0100xxxx00000111", "LDCMSR", "opcode"},
    {"0100nnnnxx001000", "SHLL2", "n"},
    {"0100nnnnxx001001", "SHLR2", "n"},
    {"0100mmmm00001010", "LDSMACH", "m"},
    {"0100mmmmxx001011", "JSR", "m"},
    {"0100xxxxxxxx1100", "SHAD", "opcode"},
    {"0100xxxxxxxx1101", "SHLD", "opcode"},
    {"0100xxxx00001110", "LDCSR", "opcode"},
    {"0100nnnnmmmm1111", "MAC_W", "m,n"},
    {"0100nnnnxx010000", "DT", "n"},
    {"0100nnnnxx010001", "CMPPZ", "n"},
    {"0100nnnn00010010", "STSMMACL", "n"},
    {"0100nnnn00010011", "STCMGBR", "n"},
    {"0100nnnnxx010101", "CMPPL", "n"},
    {"0100mmmm00010110", "LDSMMACL", "m"},
    {"0100mmmm00010111", "LDCMGBR", "m"},
    {"0100nnnnxx011000", "SHLL8", "n"},
    {"0100nnnnxx011001", "SHLR8", "n"},
    {"0100mmmm00011010", "LDSMACL", "m"},
    {"0100nnnnxx011011", "TAS", "n"},
    {"0100mmmm00011110", "LDCGBR", "m"},
    {"0100nnnnxx100000", "SHAL", "n"},
    {"0100nnnnxx100001", "SHAR", "n"},
    {"0100nnnn00100010", "STSMPR", "n"},
    {"0100nnnn00100011", "STCMVBR", "n"},
    {"0100nnnnxx100100", "ROTCL", "n"},
    {"0100nnnnxx100101", "ROTCR", "n"},
    {"0100mmmm00100110", "LDSMPR", "m"},
    {"0100mmmm00100111", "LDCMVBR", "m"},
    {"0100nnnnxx101000", "SHLL16", "n"},
    {"0100nnnnxx101001", "SHLR16", "n"},
    {"0100mmmm00101010", "LDSPR", "m"},
    {"0100mmmmxx101011", "JMP", "m"},
    {"0100mmmm00101110", "LDCVBR", "m"},
    {"0100xxxx00110010", "STCMSGR", "opcode"},
    {"0100xxxx00110011", "STCMSSR", "opcode"},
    {"0100xxxx00110111", "LDCMSSR", "opcode"},
    {"0100xxxx00111110", "LDCSSR", "opcode"},
    {"0100xxxx01000011", "STCMSPC", "opcode"},
    {"0100xxxx01000111", "LDCMSPC", "opcode"},
    {"0100xxxx01001110", "LDCSPC", "opcode"},
    {"0100xxxx01010010", "STSMFPUL", "opcode"},
    {"0100xxxx01010110", "LDSMFPUL", "opcode"},
    {"0100xxxx01011010", "LDSFPUL", "opcode"},
    {"0100xxxx01100010", "STSMFPSCR", "opcode"},
    {"0100xxxx01100110", "LDSMFPSCR", "opcode"},
    {"0100xxxx01101010", "LDSFPSCR", "opcode"},
    {"0100xxxx1xxx0011", "STCMRBANK", "opcode"},
    {"0100xxxx1xxx0111", "LDCMRBANK", "opcode"},
    {"0100xxxx1xxx1110", "LDCRBANK", "opcode"},
    {"0100xxxx11110010", "STCMDBR", "opcode"},
    {"0100xxxx11110110", "LDCMDBR", "opcode"},
    {"0100xxxx11111010", "LDCDBR", "opcode"},
    {"0101nnnnmmmmdddd", "MOVLL4", "m,d,n"},
    {"0110nnnnmmmm0000", "MOVBL", "m,n"},
    {"0110nnnnmmmm0001", "MOVWL", "m,n"},
    {"0110nnnnmmmm0010", "MOVLL", "m,n"},
    {"0110nnnnmmmm0011", "MOV", "m,n"},
    {"0110nnnnmmmm0100", "MOVBP", "m,n"},
    {"0110nnnnmmmm0101", "MOVWP", "m,n"},
    {"0110nnnnmmmm0110", "MOVLP", "m,n"},
    {"0110nnnnmmmm0111", "NOT", "m,n"},
    {"0110nnnnmmmm1000", "SWAPB", "m,n"},
    {"0110nnnnmmmm1001", "SWAPW", "m,n"},
    {"0110nnnnmmmm1010", "NEGC", "m,n"},
    {"0110nnnnmmmm1011", "NEG", "m,n"},
    {"0110nnnnmmmm1100", "EXTUB", "m,n"},
    {"0110nnnnmmmm1101", "EXTUW", "m,n"},
    {"0110nnnnmmmm1110", "EXTSB", "m,n"},
    {"0110nnnnmmmm1111", "EXTSW", "m,n"},
    {"0111nnnniiiiiiii", "ADDI", "i,n"},
    {"10000000nnnndddd", "MOVBS4", "d,n"},
    {"10000001nnnndddd", "MOVWS4", "d,n"},
    {"10000100mmmmdddd", "MOVBL4", "m,d"},
    {"10000101mmmmdddd", "MOVWL4", "m,d"},
    {"10001000iiiiiiii", "CMPIM", "i"},
    {"10001001dddddddd", "BT", "d"},
    {"10001011dddddddd", "BF", "d"},
    {"10001101dddddddd", "BTS", "d"},
    {"10001111dddddddd", "BFS", "d"},
    {"1001nnnndddddddd", "MOVWI", "d,n"},
    {"1010dddddddddddd", "BRA", "d"},
    {"1011dddddddddddd", "BSR", "d"},
    {"11000000dddddddd", "MOVBSG", "d"},
    {"11000001dddddddd", "MOVWSG", "d"},
    {"11000010dddddddd", "MOVLSG", "d"},
    {"11000011iiiiiiii", "TRAPA", "i"},
    {"11000100dddddddd", "MOVBLG", "d"},
    {"11000101dddddddd", "MOVWLG", "d"},
    {"11000110dddddddd", "MOVLLG", "d"},
    {"11000111dddddddd", "MOVA", "d"},
    {"11001000iiiiiiii", "TSTI", "i"},
    {"11001001iiiiiiii", "ANDI", "i"},
    {"11001010iiiiiiii", "XORI", "i"},
    {"11001011iiiiiiii", "ORI", "i"},
    {"11001100iiiiiiii", "TSTM", "i"},
    {"11001101iiiiiiii", "ANDM", "i"},
    {"11001110iiiiiiii", "XORM", "i"},
    {"11001111iiiiiiii", "ORM", "i"},
    {"1101nnnndddddddd", "MOVLI", "d,n"},
    {"1110nnnniiiiiiii", "MOVI", "i,n"},
    {"1111xxxxxxxx0000", "FADD", "opcode"},
    {"1111xxxxxxxx0001", "FSUB", "opcode"},
    {"1111xxxxxxxx0010", "FMUL", "opcode"},
    {"1111xxxxxxxx0011", "FDIV", "opcode"},
    {"1111xxxxxxxx0100", "FCMP_EQ", "opcode"},
    {"1111xxxxxxxx0101", "FCMP_GT", "opcode"},
    {"1111xxxxxxxx0110", "FMOVS0FR", "opcode"},
    {"1111xxxxxxxx0111", "FMOVFRS0", "opcode"},
    {"1111xxxxxxxx1000", "FMOVMRFR", "opcode"},
    {"1111xxxxxxxx1001", "FMOVMRIFR", "opcode"},
    {"1111xxxxxxxx1010", "FMOVFRMR", "opcode"},
    {"1111xxxxxxxx1011", "FMOVFRMDR", "opcode"},
    {"1111xxxxxxxx1100", "FMOVFR", "opcode"},
    {"1111xxxx00001101", "FSTS", "opcode"},
    {"1111xxxxxxxx1110", "FMAC", "opcode"},
    {"1111xxxxxxxx1111", "dbreak", "opcode"},
    {"1111xxxx00011101", "FLDS", "opcode"},
    {"1111xxxx00101101", "FLOAT", "opcode"},
    {"1111xxxx00111101", "FTRC", "opcode"},
    {"1111xxxx01001101", "FNEG", "opcode"},
    {"1111xxxx01011101", "FABS", "opcode"},
    {"1111xxxx01101101", "FSQRT", "opcode"},
    {"1111xxxx01111101", "FSRRA", "opcode"},
    {"1111xxxx10001101", "FLDI0", "opcode"},
    {"1111xxxx10011101", "FLDI1", "opcode"},
    {"1111xxxx10101101", "FCNVSD", "opcode"},
    {"1111xxxx10111101", "FCNVDS", "opcode"},
    {"1111xxxx11001101", "dbreak", "opcode"},
    {"1111xxxx11011101", "dbreak", "opcode"},
    {"1111xxxx11101101", "FIPR", "opcode"},
    {"1111xxx011111101", "FSSCA", "opcode"},
    {"1111xx0111111101", "FTRV", "opcode"},
    {"1111001111111101", "FSCHG", ""},
    {"1111011111111101", "dbreak", ""},
    {"1111101111111101", "FRCHG", ""},
    {"1111111111111101", "dbreak", ""},
};

// Mask and value of the fixed bits of a pattern.
void fixed_bits(const char* pattern, uint16_t* mask, uint16_t* value) {
    *mask = 0;
    *value = 0;
    // Walks the pattern from its first character, which is bit 15. For example, "0000nnnn00000010"
    // gives mask 0xF0FF and value 0x0002, so an opcode matches when (opcode & 0xF0FF) == 0x0002.
    for (int k = 0; k < 16; k++) {
        const uint16_t bit = (uint16_t)(0x8000u >> k);
        if (pattern[k] == '0' || pattern[k] == '1') {
            *mask |= bit;
            if (pattern[k] == '1') *value |= bit;
        }
    }
}

// The bits of the field named by letter, as an unsigned number.
int32_t field(const char* pattern, char letter, uint16_t opcode) {
    // Starts at 0, so a letter that the pattern lacks gives 0.
    int32_t v = 0;
    for (int k = 0; k < 16; k++) {
        // Every character equal to `letter` shifts in that opcode bit, high bit first, so fields
        // need not be contiguous. For "0001nnnnmmmmdddd" and opcode 0x1234, n = 2, m = 3 and d =
        // 4. The value is never sign-extended here; recomp_classify does that for branch
        // displacements.
        if (pattern[k] == letter) v = (v << 1) | ((opcode >> (15 - k)) & 1);
    }
    return v;
}

}  // namespace

// Binary search over handler_names, which is correct only because the names are sorted in strcmp
// (byte) order. Every call costs about log2(209), or eight, comparisons.
int recomp_find_row(const char* name) {
    int lo = 0, hi = HANDLER_COUNT - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = std::strcmp(handler_names[mid], name);
        if (c == 0) return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // Also returned when the name is an empty string or is missing from the table.
    return -1;
}

namespace {

// Each encoding's fixed bits and handler row, worked out once: filling the
// table decodes all 65,536 opcodes, and parsing every pattern and looking
// every row name up again for each of them made that take most of a second.
struct encoding_key {
    // An opcode matches when (opcode & mask) == value.
    uint16_t mask, value;
    // Index into handler_table, or -1 when the row name was not found.
    int16_t row;
};
// Number of lines in the decoder list; it also sizes and bounds encoding_keys().
constexpr size_t ENCODING_COUNT = sizeof encodings / sizeof encodings[0];

// The vector is a function-local static, built the first time this is called and kept for the life
// of the process, so the returned pointer stays valid. The index into it matches the index into
// encodings.
const encoding_key* encoding_keys() {
    static const std::vector<encoding_key> keys = [] {
        std::vector<encoding_key> k(ENCODING_COUNT);
        for (size_t i = 0; i < ENCODING_COUNT; i++) {
            fixed_bits(encodings[i].pattern, &k[i].mask, &k[i].value);
            k[i].row = (int16_t)recomp_find_row(encodings[i].row);
        }
        return k;
    }();
    return keys.data();
}

}  // namespace

// Tries every encoding in list order and returns at the first match. Because the encodings do not
// overlap, that is the only match. `e` starts with handler -1 and all operands 0, so operands past
// the count stay 0.
decode_entry recomp_decode(uint16_t opcode) {
    decode_entry e{};
    const encoding_key* keys = encoding_keys();
    for (size_t i = 0; i < ENCODING_COUNT; i++) {
        if ((opcode & keys[i].mask) != keys[i].value) continue;
        const encoding& enc = encodings[i];
        e.handler = keys[i].row;
        int count = 0;
        // Splits the operand string on commas and stops after three operands. An empty string
        // gives no operands.
        for (const char* s = enc.operands; *s && count < 3;) {
            const char* end = std::strchr(s, ',');
            const size_t len = end ? (size_t)(end - s) : std::strlen(s);
            // The token "opcode" stores the whole opcode; any other token is looked up by its
            // first character. For example, "m,d,n" on 0x1234 gives op = {3, 4, 2}.
            if (len == 6 && std::strncmp(s, "opcode", 6) == 0)
                e.op[count++] = opcode;
            else
                e.op[count++] = field(enc.pattern, s[0], opcode);
            // Steps past the token, and past its comma when one follows.
            s += len + (end ? 1 : 0);
        }
        return e;
    }
    // No encoding matched, so the opcode gets the ILLEGAL row. That name is looked up on every
    // such call; if it were missing, handler would be -1.
    e.handler = (int16_t)recomp_find_row("ILLEGAL");
    return e;
}

// Returns at once once the table is ready, so repeated calls cost one test.
void recomp_fill_decode_table() {
    if (decode_table_ready) return;
    // The counter is 32-bit: a uint16_t counter would wrap from 65535 to 0 and never end the loop.
    for (uint32_t op = 0; op < 65536; op++) decode_table[op] = recomp_decode((uint16_t)op);
    // Set only after every entry is written.
    decode_table_ready = 1;
}

namespace {

// What a handler row means for control flow, found once by name.
struct branch_shape {
    // How the instruction affects where control goes next.
    branch_kind kind;
    // 1 for the delayed conditional forms (BT/S, BF/S), which fall through to a + 4 when not
    // taken.
    uint8_t conditional;
    // 1 when the branch saves a return address; discovery then also queues a + 4.
    uint8_t link;
    // 8 for BT/BF/BT/S/BF/S and 12 for BRA/BSR, the widths of their "d" fields in the encodings
    // list.
    uint8_t disp_bits;  // width of the displacement operand, 0 when none
};

// Compares `name` against fixed names. Any row not listed here, ILLEGAL included, continues the
// block as BRANCH_NONE.
branch_shape shape_of_row(const char* name) {
    auto is = [name](const char* s) { return std::strcmp(name, s) == 0; };
    if (is("BT") || is("BF")) return {BRANCH_COND, 0, 0, 8};
    if (is("BTS") || is("BFS")) return {BRANCH_DELAYED, 1, 0, 8};
    if (is("BRA")) return {BRANCH_DELAYED, 0, 0, 12};
    if (is("BSR")) return {BRANCH_DELAYED, 0, 1, 12};
    if (is("BRAF") || is("JMP") || is("RTS")) return {BRANCH_INDIRECT, 0, 0, 0};
    if (is("BSRF") || is("JSR")) return {BRANCH_INDIRECT, 0, 1, 0};
    if (is("RTE") || is("TRAPA") || is("SLEEP")) return {BRANCH_STOP, 0, 0, 0};
    return {BRANCH_NONE, 0, 0, 0};
}

// One shape per handler row, in row order, so `branch_shapes()[row]` is indexed like
// handler_table. It is built once, on first use.
const branch_shape* branch_shapes() {
    static const std::vector<branch_shape> shapes = [] {
        std::vector<branch_shape> v;
        for (int row = 0; row < HANDLER_COUNT; row++) v.push_back(shape_of_row(handler_names[row]));
        return v;
    }();
    return shapes.data();
}

}  // namespace

// Reads decode_table, so the result is only meaningful after recomp_fill_decode_table; before
// that, every handler is -1.
branch_info recomp_classify(uint16_t opcode) {
    const decode_entry& e = decode_table[opcode];
    // An opcode with no row ends the block.
    if (e.handler < 0) return {BRANCH_STOP, 0, 0, 0};
    const branch_shape& s = branch_shapes()[e.handler];
    int32_t disp = 0;
    if (s.disp_bits) {
        const uint32_t sign = 1u << (s.disp_bits - 1);
        // op[0] holds the raw, unsigned "d" field, because every row that has disp_bits lists "d"
        // as its first operand.
        const uint32_t x = (uint32_t)e.op[0] & ((sign << 1) - 1);
        // Sign-extends the field. For BRA with d = 0xFFE: sign = 0x800, (0x7FE - 0x800) = -2, so
        // the target is a - 4 + 4 = a, a branch to itself. For BT with d = 0x80 the displacement
        // is -128.
        disp = (int32_t)((x ^ sign) - sign);
    }
    return {s.kind, s.conditional, s.link, disp};
}
