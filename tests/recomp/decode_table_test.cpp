// The recompiler's decode table against the interpreter's decoder, the
// handler table's shape, the encoding edge cases, the branch classifier
// and the conventions that the generator relies on in the template bodies.
#include "cpu/sh3.h"
#include "recomp/decode_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Fixture whose SetUp fills the decode table before every test that uses it, so those tests never
// see the unfilled image.
class DecodeTable : public ::testing::Test {
protected:
    void SetUp() override { recomp_fill_decode_table(); }
};

std::string name_of(uint16_t op) {
    // handler indexes handler_names and handler_table alike; -1 marks an entry with no row.
    const int16_t h = decode_table[op].handler;
    // A negative index yields "(none)" instead of reading handler_names at -1.
    return h < 0 ? std::string("(none)") : std::string(handler_names[h]);
}

// Collects the names of the handler_table rows that pred accepts; a set, so comparisons ignore row
// order.
std::set<std::string> rows_where(bool (*pred)(const handler_row&)) {
    std::set<std::string> out;
    for (const handler_row& r : handler_table) {
        if (pred(r)) out.insert(r.name);
    }
    return out;
}

}  // namespace

// Before it is filled (this runs first in the process) no entry has a row.
TEST(DecodeTableImage, StartsWithoutRows) {
    // The table is shared by the whole process and every fixture test fills it, so this check
    // holds only when it runs first; otherwise the test skips rather than fails.
    if (decode_table_ready) GTEST_SKIP() << "already filled in this process";
    // 65536 covers every 16-bit opcode.
    for (uint32_t op = 0; op < 65536; op++) ASSERT_EQ(decode_table[op].handler, -1) << op;
    recomp_fill_decode_table();
    EXPECT_EQ(decode_table_ready, 1);
    // The entry for 0x321C (ADD, per EncodingEdgeCases) is kept to confirm that a second fill
    // leaves it unchanged.
    const decode_entry before = decode_table[0x321C];
    recomp_fill_decode_table();  // a second call changes nothing
    EXPECT_EQ(decode_table[0x321C].handler, before.handler);
}

TEST_F(DecodeTable, EveryOpcodeReachesTheInterpretersHandler) {
    ASSERT_EQ(decode_table_ready, 1);
    int mismatches = 0;
    for (uint32_t op = 0; op < 65536; op++) {
        ASSERT_GE(decode_table[op].handler, 0) << std::hex << op;
        if (name_of((uint16_t)op) != sh3_handler_name((uint16_t)op)) {
            // Only the first nine mismatches are reported one by one, so a broken table does not
            // flood the log; the final count still includes them all.
            if (++mismatches < 10) {
                ADD_FAILURE() << std::hex << "0x" << op << ": " << name_of((uint16_t)op) << " vs "
                              << sh3_handler_name((uint16_t)op);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(DecodeTable, RowCountsOrderAndParameters) {
    int bodies = 0, interp = 0;
    for (int i = 0; i < HANDLER_COUNT; i++) {
        const handler_row& r = handler_table[i];
        // handler_table and handler_names run in the same order, and the names strictly increase
        // under strcmp, so no name appears twice.
        EXPECT_STREQ(r.name, handler_names[i]);
        if (i > 0) {
            EXPECT_LT(std::strcmp(handler_names[i - 1], handler_names[i]), 0) << r.name;
        }
        // recomp_find_row maps a name back to its index; an unknown name gives -1, as checked
        // below.
        EXPECT_EQ(recomp_find_row(r.name), i);
        // A row is interpreter-only exactly when it has no template body.
        EXPECT_EQ(r.interp_only != 0, r.body == nullptr) << r.name;
        (r.interp_only ? interp : bodies)++;
        ASSERT_GE(r.nparams, 0);
        ASSERT_LE(r.nparams, 3);
        // Parameter slots past nparams must be null; used slots name an operand field n, m, i or
        // d, or the whole opcode.
        for (int k = 0; k < 3; k++) {
            if (k >= r.nparams) {
                EXPECT_EQ(r.params[k], nullptr) << r.name;
                continue;
            }
            const std::string p = r.params[k];
            EXPECT_TRUE(p == "n" || p == "m" || p == "i" || p == "d" || p == "opcode") << r.name;
        }
    }
    // 142 rows with bodies plus 67 interpreter-only rows means that, when both hold, HANDLER_COUNT
    // is 209, since each row is counted once.
    EXPECT_EQ(bodies, 142);
    EXPECT_EQ(interp, 67);
    // "dbreak" is lower case, so under strcmp it sorts after every upper-case name and ends the
    // table.
    EXPECT_STREQ(handler_names[HANDLER_COUNT - 1], "dbreak");
    EXPECT_EQ(recomp_find_row("NOSUCH"), -1);

    // Interpreter-only: every F row, the system rows and the moves of the
    // banked, status and FPU registers; STCSR and STCMSR carry bodies.
    std::set<std::string> expect_interp = {
        "ILLEGAL", "LDTLB", "PREFM", "RTE", "SLEEP", "TODO", "TRAPA", "dbreak",
        "LDCDBR", "LDCMDBR", "LDCMRBANK", "LDCMSPC", "LDCMSR", "LDCMSSR", "LDCRBANK", "LDCSPC",
        "LDCSR", "LDCSSR", "LDSFPSCR", "LDSFPUL", "LDSMFPSCR", "LDSMFPUL", "STCDBR", "STCMDBR",
        "STCMRBANK", "STCMSGR", "STCMSPC", "STCMSSR", "STCRBANK", "STCSGR", "STCSPC", "STCSSR",
        "STSFPSCR", "STSFPUL", "STSMFPSCR", "STSMFPUL"};
    // The 36 names listed above contain no F rows, so the total of 67 requires exactly 31 rows
    // whose names start with F.
    for (const handler_row& r : handler_table) {
        if (r.name[0] == 'F') expect_interp.insert(r.name);
    }
    EXPECT_EQ(expect_interp.size(), 67u);
    // Set equality: the interpreter-only rows must be exactly these names, no more and no fewer.
    EXPECT_EQ(rows_where([](const handler_row& r) { return r.interp_only != 0; }), expect_interp);
    for (const handler_row& r : handler_table) {
        if (!r.interp_only) continue;
        const std::string n = r.name;
        // These five interpreter-only rows take no operands; every other one takes the whole
        // opcode, except TRAPA, which takes its immediate i.
        if (n == "FRCHG" || n == "FSCHG" || n == "ILLEGAL" || n == "RTE" || n == "SLEEP") {
            EXPECT_EQ(r.nparams, 0) << n;
        } else {
            ASSERT_EQ(r.nparams, 1) << n;
            EXPECT_STREQ(r.params[0], n == "TRAPA" ? "i" : "opcode") << n;
        }
    }
}

// Each opcode that lands on ILLEGAL must have a zero first operand; exactly 4608 opcodes are
// expected to land there.
TEST_F(DecodeTable, UnclaimedEncodingsSelectIllegal) {
    int illegal = 0;
    for (uint32_t op = 0; op < 65536; op++) {
        if (name_of((uint16_t)op) == "ILLEGAL") {
            illegal++;
            EXPECT_EQ(decode_table[op].op[0], 0);
        }
    }
    EXPECT_EQ(illegal, 4608);
}

TEST_F(DecodeTable, EncodingEdgeCases) {
    struct edge {
        uint16_t op;
        const char* name;
        // Expected operand values in the row's parameter order; any slot not listed must be zero.
        std::vector<int32_t> operands;  // row's operands in order (rest 0)
    };
    const edge cases[] = {
        {0x0009, "NOP", {}},
        {0x0028, "CLRMAC", {}},
        {0x00A8, "CLRMAC", {}},
        {0x0068, "ILLEGAL", {}},
        {0x00E8, "ILLEGAL", {}},
        {0x0000, "ILLEGAL", {}},
        {0x2003, "ILLEGAL", {}},
        {0x3001, "ILLEGAL", {}},
        {0x407A, "ILLEGAL", {}},
        {0x0038, "LDTLB", {0x0038}},
        {0x00B8, "LDTLB", {0x00B8}},
        {0x0093, "TODO", {0x0093}},
        {0x00A3, "TODO", {0x00A3}},
        {0x00B3, "TODO", {0x00B3}},
        {0x0083, "PREFM", {0x0083}},
        {0x00C3, "MOVCAL", {0x00C3}},
        {0xF3FD, "FSCHG", {}},
        {0xFBFD, "FRCHG", {}},
        {0xF7FD, "dbreak", {}},
        {0xFFFD, "dbreak", {}},
        {0xF12F, "dbreak", {0xF12F}},
        {0xF5CD, "dbreak", {0xF5CD}},
        {0xF5DD, "dbreak", {0xF5DD}},
        {0xF1FD, "FTRV", {0xF1FD}},
        {0xF0FD, "FSSCA", {0xF0FD}},
        {0xF2FD, "FSSCA", {0xF2FD}},
        {0xC300, "TRAPA", {0}},
        {0xC3A5, "TRAPA", {0xA5}},
        {0x8200, "ILLEGAL", {}},
        {0x8A00, "ILLEGAL", {}},
        {0x8E00, "ILLEGAL", {}},
        // Operand order: MOVBL4 m,d; MOVBS4 d,n; MOVLL4/MOVLS4 m,d,n.
        {0x847B, "MOVBL4", {0x7, 0xB}},
        {0x807B, "MOVBS4", {0xB, 0x7}},
        {0x5A3C, "MOVLL4", {0x3, 0xC, 0xA}},
        {0x1A3C, "MOVLS4", {0x3, 0xC, 0xA}},
        {0x321C, "ADD", {0x1, 0x2}},
        {0x7E80, "ADDI", {0x80, 0xE}},
        {0x9A12, "MOVWI", {0x12, 0xA}},
        {0xAFFE, "BRA", {0xFFE}},
        {0x4E0B, "JSR", {0xE}},
        {0x4C1C, "SHAD", {0x4C1C}},
        {0x0048, "CLRS", {0x0048}},
        {0x0002 | 0x500, "STCSR", {0x5}},
        {0x0AF2, "STCRBANK", {0x0AF2}},
    };
    for (const edge& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.op);
        EXPECT_EQ(name_of(c.op), c.name);
        const handler_row& row = handler_table[decode_table[c.op].handler];
        // Interpreter-only rows skip the count check: 0xF7FD selects dbreak, whose parameter is
        // the opcode, yet the expected operands are empty, so its entry's operands are all zero.
        if (!row.interp_only) {
            EXPECT_EQ(row.nparams, (int)c.operands.size());
        }
        // All three slots are compared, so unused ones must be zero; for example, 0x321C ADD gives
        // 1 and 2 and a zero third slot.
        for (int k = 0; k < 3; k++) {
            const int32_t want = k < (int)c.operands.size() ? c.operands[k] : 0;
            EXPECT_EQ(decode_table[c.op].op[k], want) << "operand " << k;
        }
    }
}

TEST_F(DecodeTable, BranchClassification) {
    struct cls {
        uint16_t op;
        branch_kind kind;
        int conditional, link, disp;
    };
    // Displacements are the sign-extended immediate fields: 0x8BFE gives 0xFE, which is -2; 0xB800
    // gives the 12-bit 0x800, which is -2048; 0xA7FF gives 0x7FF, which is 2047.
    const cls cases[] = {
        {0x8BFE, BRANCH_COND, 0, 0, -2},      // BF -2: target is itself
        {0x8905, BRANCH_COND, 0, 0, 5},       // BT
        {0x8D80, BRANCH_DELAYED, 1, 0, -128}, // BT/S
        {0x8F7F, BRANCH_DELAYED, 1, 0, 127},  // BF/S
        {0xAFFE, BRANCH_DELAYED, 0, 0, -2},   // BRA -2
        {0xA7FF, BRANCH_DELAYED, 0, 0, 2047},
        {0xB800, BRANCH_DELAYED, 0, 1, -2048},  // BSR
        {0x0123, BRANCH_INDIRECT, 0, 0, 0},   // BRAF
        {0x442B, BRANCH_INDIRECT, 0, 0, 0},   // JMP
        {0x000B, BRANCH_INDIRECT, 0, 0, 0},   // RTS
        {0x0103, BRANCH_INDIRECT, 0, 1, 0},   // BSRF
        {0x440B, BRANCH_INDIRECT, 0, 1, 0},   // JSR
        {0x002B, BRANCH_STOP, 0, 0, 0},       // RTE
        {0xC312, BRANCH_STOP, 0, 0, 0},       // TRAPA
        {0x001B, BRANCH_STOP, 0, 0, 0},       // SLEEP
        {0x0000, BRANCH_NONE, 0, 0, 0},       // ILLEGAL continues the block
        {0x400E, BRANCH_NONE, 0, 0, 0},       // LDC R0,SR
        {0x321C, BRANCH_NONE, 0, 0, 0},
    };
    for (const cls& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.op);
        const branch_info b = recomp_classify(c.op);
        EXPECT_EQ(b.kind, c.kind);
        EXPECT_EQ(b.conditional, c.conditional);
        EXPECT_EQ(b.link, c.link);
        EXPECT_EQ(b.disp, c.disp);
    }
}

// Not a fixture test, so it uses whatever state the table is in; it clears one entry so that
// handler -1 classifies as BRANCH_STOP, then restores the entry for later tests in the process.
TEST(DecodeClassifier, OpcodeWithoutRowStops) {
    // A table entry without a row (as in the table's initial image).
    const decode_entry saved = decode_table[0x0009];
    decode_table[0x0009].handler = -1;
    EXPECT_EQ(recomp_classify(0x0009).kind, BRANCH_STOP);
    decode_table[0x0009] = saved;
}

// The generator inspects the substituted bodies: these properties decide
// where it stores pc, tests for an exit request and defines `opcode`.
TEST_F(DecodeTable, BodyConventions) {
    // with(piece) names every row whose body contains piece; interpreter-only rows have null
    // bodies and are skipped.
    auto with = [](const char* piece) {
        std::set<std::string> out;
        for (const handler_row& r : handler_table) {
            if (r.body && std::strstr(r.body, piece)) out.insert(r.name);
        }
        return out;
    };
    // Exactly the branches plus MOVA, MOVLI and MOVWI mention S->pc in their bodies.
    EXPECT_EQ(with("S->pc"), (std::set<std::string>{"BF", "BFS", "BRA", "BRAF", "BSR", "BSRF", "BT",
                                                   "BTS", "JSR", "MOVA", "MOVLI", "MOVWI"}));
    // Writers are rows whose body calls WB(, WW( or WL(, gathered across the three widths.
    std::set<std::string> writers = with("WB(");
    for (const std::string& n : with("WW(")) writers.insert(n);
    for (const std::string& n : with("WL(")) writers.insert(n);
    EXPECT_EQ(writers, (std::set<std::string>{
                           "ANDM", "MOVBM", "MOVBS", "MOVBS0", "MOVBS4", "MOVBSG", "MOVCAL",
                           "MOVLM", "MOVLS", "MOVLS0", "MOVLS4", "MOVLSG", "MOVWM", "MOVWS",
                           "MOVWS0", "MOVWS4", "MOVWSG", "ORM", "STCMGBR", "STCMSR", "STCMVBR",
                           "STSMMACH", "STSMMACL", "STSMPR", "TAS", "XORM"}));
    // Only MOVCAL, SHAD and SHLD may use REG_ names or the raw opcode in their bodies.
    std::set<std::string> whole = with("REG_");
    for (const std::string& n : with("opcode")) whole.insert(n);
    EXPECT_EQ(whole, (std::set<std::string>{"MOVCAL", "SHAD", "SHLD"}));
    EXPECT_TRUE(with("@opcode@").empty());
    EXPECT_TRUE(with("@END@").empty());

    // Fields a body may reach through S->; each use is read to the end of its identifier, so
    // "S->m_delay = 1" yields m_delay.
    const std::set<std::string> fields = {"r", "sr", "pc", "pr", "ea", "gbr", "vbr",
                                          "mach", "macl", "m_delay", "icount"};
    for (const handler_row& r : handler_table) {
        if (!r.body) continue;
        SCOPED_TRACE(r.name);
        const std::string body = r.body;
        for (size_t at = body.find("S->"); at != std::string::npos; at = body.find("S->", at + 1)) {
            size_t end = at + 3;
            while (end < body.size() && (isalnum((unsigned char)body[end]) || body[end] == '_')) end++;
            EXPECT_TRUE(fields.count(body.substr(at + 3, end - at - 3))) << body.substr(at, end - at);
        }
        // Placeholders come in @name@ pairs, and each must name one of this row's own parameters;
        // an unpaired @ fails the assert, and at jumps to the closing @ so it is not read as an
        // opening one.
        for (size_t at = body.find('@'); at != std::string::npos; at = body.find('@', at + 1)) {
            const size_t end = body.find('@', at + 1);
            ASSERT_NE(end, std::string::npos);
            const std::string name = body.substr(at + 1, end - at - 1);
            bool known = false;
            for (int k = 0; k < r.nparams; k++) known |= name == r.params[k];
            EXPECT_TRUE(known) << name;
            at = end;
        }
        // Temporaries are declared static and assigned separately.
        for (size_t at = body.find("static "); at != std::string::npos; at = body.find("static ", at + 1))
            EXPECT_EQ(body.substr(at, body.find(';', at) - at).find('='), std::string::npos);
    }
    // The post-increment loads skip the increment when n equals m.
    for (const char* n : {"MOVBP", "MOVWP", "MOVLP"})
        EXPECT_NE(std::strstr(handler_table[recomp_find_row(n)].body, "if (@n@ != @m@)"), nullptr);
}

// Extra cycles a body charges beyond the base cycle, as the interpreter.
TEST_F(DecodeTable, ExtraCycles) {
    // Rows missing from this map must charge no extra cycles at all.
    const std::map<std::string, int> extra = {
        {"BSRF", 1}, {"MULL", 1}, {"RTS", 1}, {"MAC_L", 2}, {"BRAF", 1}, {"DMULU", 1},
        {"DMULS", 1}, {"STCMSR", 1}, {"JSR", 1}, {"MAC_W", 2}, {"STCMGBR", 1}, {"LDCMGBR", 2},
        {"TAS", 3}, {"STCMVBR", 1}, {"LDCMVBR", 2}, {"BT", 2}, {"BF", 2}, {"BTS", 1}, {"BFS", 1},
        {"BRA", 1}, {"BSR", 1}, {"ORI", 2}, {"TSTM", 2}, {"ANDM", 2}, {"XORM", 2}};
    for (const handler_row& r : handler_table) {
        if (!r.body) continue;
        SCOPED_TRACE(r.name);
        const std::string body = r.body;
        const std::string piece = "S->icount -= ";
        int total = 0;
        // Adds up every "S->icount -= k" in the body, with stoi reading k after the piece; a body
        // charging 1 twice totals 2.
        for (size_t at = body.find(piece); at != std::string::npos; at = body.find(piece, at + 1))
            total += std::stoi(body.substr(at + piece.size()));
        const auto it = extra.find(r.name);
        EXPECT_EQ(total, it == extra.end() ? 0 : it->second);
    }
}
