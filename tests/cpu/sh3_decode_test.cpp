// The decode map: every opcode against an independent decoder (the SH
// cross objdump), the names the recompiler shares, and the encodings that
// do nothing.
#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_test_support.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// objdump's text for one instruction, operands reduced to their shape:
// "mov.b r1,@(4,r2)" becomes "mov.b R,@(d,R)".
std::string shape(const std::string& mnemonic, const std::string& ops) {
    // Begins with the mnemonic and a space, so an instruction without operands gives keys such as
    // "nop " in objdump_handlers.
    std::string out = mnemonic + " ";
    for (size_t i = 0; i < ops.size();) {
        const char c = ops[i];
        // Tokens are recognised only at the start of a word, so the r in gbr or sr and digits
        // inside a name are copied as plain text.
        const bool word_start = i == 0 || !std::isalnum((unsigned char)ops[i - 1]);
        // A register is r followed by digits. All the digits are consumed, so r10 gives one R, and
        // a following _bank makes it Rb. For example, "ldc r1,r2_bank" becomes "ldc R,Rb".
        if (c == 'r' && word_start && i + 1 < ops.size() && std::isdigit((unsigned char)ops[i + 1])) {
            i++;
            while (i < ops.size() && std::isdigit((unsigned char)ops[i])) i++;
            if (ops.compare(i, 5, "_bank") == 0) {
                i += 5;
                out += "Rb";
            } else {
                out += "R";
            }
        } else if (c == '#') {
            // An immediate loses its sign and its digits, so #-4 and #127 both become #.
            i++;
            if (i < ops.size() && ops[i] == '-') i++;
            while (i < ops.size() && std::isdigit((unsigned char)ops[i])) i++;
            out += "#";
        } else if (c == '0' && word_start && ops.compare(i, 2, "0x") == 0) {
            // A hex number at the start of a word becomes A; for example, "bra 0x10" gives "bra
            // A".
            i += 2;
            while (i < ops.size() && std::isxdigit((unsigned char)ops[i])) i++;
            out += "A";
        } else if (std::isdigit((unsigned char)c) && word_start) {
            while (i < ops.size() && std::isdigit((unsigned char)ops[i])) i++;
            // Any other decimal number at the start of a word becomes d, as with the 4 in @(4,r2).
            out += "d";
        } else {
            // Punctuation and named registers such as gbr pass through unchanged.
            out += c;
            i++;
        }
    }
    return out;
}

// objdump's instruction shapes and the handler each one is.
std::map<std::string, std::string> objdump_handlers() {
    // Keys are shapes as produced by shape(), and values are the names sh3_handler_name returns. A
    // lookup therefore turns an objdump line into the decoder's own naming.
    std::map<std::string, std::string> t = {
        {"add #,R", "ADDI"}, {"add R,R", "ADD"}, {"addc R,R", "ADDC"}, {"addv R,R", "ADDV"},
        {"and #,R", "ANDI"}, {"and R,R", "AND"}, {"and.b #,@(R,gbr)", "ANDM"},
        {"bf A", "BF"}, {"bf.s A", "BFS"}, {"bt A", "BT"}, {"bt.s A", "BTS"},
        {"bra A", "BRA"}, {"braf R", "BRAF"}, {"bsr A", "BSR"}, {"bsrf R", "BSRF"},
        {"clrmac ", "CLRMAC"}, {"clrs ", "CLRS"}, {"clrt ", "CLRT"},
        {"cmp/eq #,R", "CMPIM"}, {"cmp/eq R,R", "CMPEQ"}, {"cmp/ge R,R", "CMPGE"},
        {"cmp/gt R,R", "CMPGT"}, {"cmp/hi R,R", "CMPHI"}, {"cmp/hs R,R", "CMPHS"},
        {"cmp/pl R", "CMPPL"}, {"cmp/pz R", "CMPPZ"}, {"cmp/str R,R", "CMPSTR"},
        {"div0s R,R", "DIV0S"}, {"div0u ", "DIV0U"}, {"div1 R,R", "DIV1"},
        {"dmuls.l R,R", "DMULS"}, {"dmulu.l R,R", "DMULU"}, {"dt R", "DT"},
        {"exts.b R,R", "EXTSB"}, {"exts.w R,R", "EXTSW"}, {"extu.b R,R", "EXTUB"},
        {"extu.w R,R", "EXTUW"}, {"jmp @R", "JMP"}, {"jsr @R", "JSR"},
        {"ldc R,Rb", "LDCRBANK"}, {"ldc R,gbr", "LDCGBR"}, {"ldc R,spc", "LDCSPC"},
        {"ldc R,sr", "LDCSR"}, {"ldc R,ssr", "LDCSSR"}, {"ldc R,vbr", "LDCVBR"},
        {"ldc.l @R+,Rb", "LDCMRBANK"}, {"ldc.l @R+,gbr", "LDCMGBR"}, {"ldc.l @R+,spc", "LDCMSPC"},
        {"ldc.l @R+,sr", "LDCMSR"}, {"ldc.l @R+,ssr", "LDCMSSR"}, {"ldc.l @R+,vbr", "LDCMVBR"},
        {"lds R,mach", "LDSMACH"}, {"lds R,macl", "LDSMACL"}, {"lds R,pr", "LDSPR"},
        {"lds.l @R+,mach", "LDSMMACH"}, {"lds.l @R+,macl", "LDSMMACL"}, {"lds.l @R+,pr", "LDSMPR"},
        {"ldtlb ", "LDTLB"}, {"mac.l @R+,@R+", "MAC_L"}, {"mac.w @R+,@R+", "MAC_W"},
        {"mov #,R", "MOVI"}, {"mov R,R", "MOV"}, {"mova A,R", "MOVA"}, {"movt R", "MOVT"},
        {"mul.l R,R", "MULL"}, {"muls.w R,R", "MULS"}, {"mulu.w R,R", "MULU"},
        {"neg R,R", "NEG"}, {"negc R,R", "NEGC"}, {"nop ", "NOP"}, {"not R,R", "NOT"},
        {"or #,R", "ORI"}, {"or R,R", "OR"}, {"or.b #,@(R,gbr)", "ORM"}, {"pref @R", "PREFM"},
        {"rotcl R", "ROTCL"}, {"rotcr R", "ROTCR"}, {"rotl R", "ROTL"}, {"rotr R", "ROTR"},
        {"rte ", "RTE"}, {"rts ", "RTS"}, {"sets ", "SETS"}, {"sett ", "SETT"},
        {"shad R,R", "SHAD"}, {"shal R", "SHAL"}, {"shar R", "SHAR"}, {"shld R,R", "SHLD"},
        {"shll R", "SHLL"}, {"shll2 R", "SHLL2"}, {"shll8 R", "SHLL8"}, {"shll16 R", "SHLL16"},
        {"shlr R", "SHLR"}, {"shlr2 R", "SHLR2"}, {"shlr8 R", "SHLR8"}, {"shlr16 R", "SHLR16"},
        {"sleep ", "SLEEP"},
        {"stc Rb,R", "STCRBANK"}, {"stc gbr,R", "STCGBR"}, {"stc spc,R", "STCSPC"},
        {"stc sr,R", "STCSR"}, {"stc ssr,R", "STCSSR"}, {"stc vbr,R", "STCVBR"},
        {"stc.l Rb,@-R", "STCMRBANK"}, {"stc.l gbr,@-R", "STCMGBR"}, {"stc.l spc,@-R", "STCMSPC"},
        {"stc.l sr,@-R", "STCMSR"}, {"stc.l ssr,@-R", "STCMSSR"}, {"stc.l vbr,@-R", "STCMVBR"},
        {"sts mach,R", "STSMACH"}, {"sts macl,R", "STSMACL"}, {"sts pr,R", "STSPR"},
        {"sts.l mach,@-R", "STSMMACH"}, {"sts.l macl,@-R", "STSMMACL"}, {"sts.l pr,@-R", "STSMPR"},
        {"sub R,R", "SUB"}, {"subc R,R", "SUBC"}, {"subv R,R", "SUBV"},
        {"swap.b R,R", "SWAPB"}, {"swap.w R,R", "SWAPW"}, {"tas.b @R", "TAS"}, {"trapa #", "TRAPA"},
        {"tst #,R", "TSTI"}, {"tst R,R", "TST"}, {"tst.b #,@(R,gbr)", "TSTM"},
        {"xor #,R", "XORI"}, {"xor R,R", "XOR"}, {"xor.b #,@(R,gbr)", "XORM"}, {"xtrct R,R", "XTRCT"},
    };
    // The eleven mov addressing forms are built for each size. The handler name is MOV, then the
    // size letter, then a form suffix, so "mov.w @(d,R),R" maps to MOVWL4 and "mov.l R,@-R" to
    // MOVLM.
    const char* sizes[3][2] = {{"b", "B"}, {"w", "W"}, {"l", "L"}};
    for (auto& sz : sizes) {
        const std::string m = std::string("mov.") + sz[0] + " ", h = std::string("MOV") + sz[1];
        t[m + "@(R,R),R"] = h + "L0";
        t[m + "@(d,R),R"] = h + "L4";
        t[m + "@(d,gbr),R"] = h + "LG";
        t[m + "@R+,R"] = h + "P";
        t[m + "@R,R"] = h + "L";
        t[m + "R,@(R,R)"] = h + "S0";
        t[m + "R,@(d,R)"] = h + "S4";
        t[m + "R,@(d,gbr)"] = h + "SG";
        t[m + "R,@-R"] = h + "M";
        t[m + "R,@R"] = h + "S";
        t[m + "A,R"] = h + "I";
    }
    return t;
}

// The opcodes where our decoder and objdump's SH-3 mode (which shows them
// as ".word") are expected to differ, as (encoding pattern, our handler).
struct expected_difference {
    // Sixteen characters, with index 0 being bit 15. Letters such as x, n and m all leave their
    // bit free.
    const char* pattern;  // bit 15 first; '0'/'1' fixed, anything else free
    const char* handler;
};
// Consulted only where objdump printed .word, so an entry never excuses a disagreement between two
// real decodings. The all-x ILLEGAL entry covers every encoding that both decoders leave
// undecoded.
const expected_difference expected_differences[] = {
    // Mirrors: bits that our decoder ignores and objdump requires to be 0.
    {"0000xxxxx0001000", "CLRT"}, {"0000xxxxx0011000", "SETT"}, {"0000xxxxx0101000", "CLRMAC"},
    {"0000xxxxx1001000", "CLRS"}, {"0000xxxxx1011000", "SETS"}, {"0000xxxxx0111000", "LDTLB"},
    {"0000xxxxxx001001", "NOP"}, {"0000xxxxxx011001", "DIV0U"}, {"0000nnnnxx101001", "MOVT"},
    {"0000xxxxxx001011", "RTS"}, {"0000xxxxxx011011", "SLEEP"}, {"0000xxxxxx101011", "RTE"},
    {"0000nnnn10001010", "STSMACH"}, {"0000nnnn10011010", "STSMACL"}, {"0000nnnn10101010", "STSPR"},
    {"0100nnnnxx000000", "SHLL"}, {"0100nnnnxx000001", "SHLR"}, {"0100nnnnxx000100", "ROTL"},
    {"0100nnnnxx000101", "ROTR"}, {"0100nnnnxx001000", "SHLL2"}, {"0100nnnnxx001001", "SHLR2"},
    {"0100mmmmxx001011", "JSR"}, {"0100nnnnxx010000", "DT"}, {"0100nnnnxx010001", "CMPPZ"},
    {"0100nnnnxx010101", "CMPPL"}, {"0100nnnnxx011000", "SHLL8"}, {"0100nnnnxx011001", "SHLR8"},
    {"0100nnnnxx011011", "TAS"}, {"0100nnnnxx100000", "SHAL"}, {"0100nnnnxx100001", "SHAR"},
    {"0100nnnnxx100100", "ROTCL"}, {"0100nnnnxx100101", "ROTCR"}, {"0100nnnnxx101000", "SHLL16"},
    {"0100nnnnxx101001", "SHLR16"}, {"0100mmmmxx101011", "JMP"},
    // SH-4 additions that objdump's SH-3 mode does not know.
    {"0000nnnnx0111010", "STCSGR"}, {"0000nnnnx1111010", "STCDBR"}, {"0000nnnnx1011010", "STSFPUL"},
    {"0000nnnnx1101010", "STSFPSCR"}, {"0000nnnn11000011", "MOVCAL"},
    {"0100nnnn00110010", "STCMSGR"}, {"0100nnnn11110010", "STCMDBR"},
    {"0100nnnn01010010", "STSMFPUL"}, {"0100nnnn01100010", "STSMFPSCR"},
    {"0100mmmm01010110", "LDSMFPUL"}, {"0100mmmm01100110", "LDSMFPSCR"},
    {"0100mmmm11110110", "LDCMDBR"}, {"0100mmmm01011010", "LDSFPUL"},
    {"0100mmmm01101010", "LDSFPSCR"}, {"0100mmmm11111010", "LDCDBR"},
    {"1111xxxxxxxx0000", "FADD"}, {"1111xxxxxxxx0001", "FSUB"}, {"1111xxxxxxxx0010", "FMUL"},
    {"1111xxxxxxxx0011", "FDIV"}, {"1111xxxxxxxx0100", "FCMP_EQ"}, {"1111xxxxxxxx0101", "FCMP_GT"},
    {"1111xxxxxxxx0110", "FMOVS0FR"}, {"1111xxxxxxxx0111", "FMOVFRS0"},
    {"1111xxxxxxxx1000", "FMOVMRFR"}, {"1111xxxxxxxx1001", "FMOVMRIFR"},
    {"1111xxxxxxxx1010", "FMOVFRMR"}, {"1111xxxxxxxx1011", "FMOVFRMDR"},
    {"1111xxxxxxxx1100", "FMOVFR"}, {"1111xxxxxxxx1110", "FMAC"},
    {"1111xxxx00001101", "FSTS"}, {"1111xxxx00011101", "FLDS"}, {"1111xxxx00101101", "FLOAT"},
    {"1111xxxx00111101", "FTRC"}, {"1111xxxx01001101", "FNEG"}, {"1111xxxx01011101", "FABS"},
    {"1111xxxx01101101", "FSQRT"}, {"1111xxxx01111101", "FSRRA"}, {"1111xxxx10001101", "FLDI0"},
    {"1111xxxx10011101", "FLDI1"}, {"1111xxxx10101101", "FCNVSD"}, {"1111xxxx10111101", "FCNVDS"},
    {"1111xxxx11101101", "FIPR"}, {"1111xxx011111101", "FSSCA"}, {"1111xx0111111101", "FTRV"},
    {"1111001111111101", "FSCHG"}, {"1111101111111101", "FRCHG"},
    // Encodings that do nothing here.
    {"xxxxxxxxxxxxxxxx", "ILLEGAL"}, {"0000xxxx10010011", "TODO"}, {"0000xxxx10100011", "TODO"},
    {"0000xxxx10110011", "TODO"}, {"1111xxxxxxxx1111", "dbreak"}, {"1111xxxx11001101", "dbreak"},
    {"1111xxxx11011101", "dbreak"}, {"1111011111111101", "dbreak"}, {"1111111111111101", "dbreak"},
};

// Checks each fixed bit of op against the pattern, from bit 15 down. For example, 0x0088 (0000
// 0000 1000 1000) fits 0000xxxxx0001000 because its set bit 7 lies under an x, which makes it a
// CLRT mirror.
bool matches(const char* pattern, uint16_t op) {
    for (int bit = 0; bit < 16; bit++) {
        const char c = pattern[bit];
        const int v = (op >> (15 - bit)) & 1;
        if ((c == '0' && v != 0) || (c == '1' && v != 1)) return false;
    }
    return true;
}

TEST(Sh3Decode, EveryOpcodeAgreesWithObjdumpExceptTheListedDifferences) {
    // Skipped rather than failed when the cross objdump is not installed.
    if (!orb_test::have_program("sh4-linux-gnu-objdump")) GTEST_SKIP() << "sh4-linux-gnu-objdump missing";
    orb_test::temp_dir dir;
    std::vector<uint8_t> image;
    // Writes every 16-bit value big-endian, so opcode op sits at byte address 2 * op, and -EB
    // makes objdump read it the same way.
    for (unsigned op = 0; op < 65536; op++) {
        image.push_back((uint8_t)(op >> 8));
        image.push_back((uint8_t)op);
    }
    orb_test::write_file(dir.file("all.bin"), image);
    // -m sh3 selects the SH-3 instruction set, so encodings beyond it come out as .word.
    ASSERT_EQ(0, orb_test::run_command("sh4-linux-gnu-objdump -D -b binary -m sh3 -EB " + dir.file("all.bin") +
                                       " > " + dir.file("all.txt")));

    std::vector<std::string> theirs(65536);
    const auto table = objdump_handlers();
    std::ifstream in(dir.file("all.txt"));
    std::string line;
    int seen = 0;
    // Each disassembly line is split on tabs into address, bytes, mnemonic and operands. Lines
    // with fewer than three fields or no colon in the first field are skipped.
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string part;
        while (std::getline(ss, part, '\t')) f.push_back(part);
        if (f.size() < 3 || f[0].find(':') == std::string::npos) continue;
        // The address is the hex before the colon, and halving it gives the opcode.
        const unsigned long addr = std::stoul(f[0].substr(0, f[0].find(':')), nullptr, 16);
        ASSERT_LT(addr / 2, 65536u);
        // objdump pads the mnemonic with trailing spaces, which are stripped so that the table
        // keys match.
        std::string mnemonic = f[2];
        while (!mnemonic.empty() && mnemonic.back() == ' ') mnemonic.pop_back();
        std::string name;
        // An encoding objdump cannot decode is recorded as .word, whatever value it shows.
        if (mnemonic.rfind(".word", 0) == 0) {
            name = ".word";
        } else {
            const auto it = table.find(shape(mnemonic, f.size() > 3 ? f[3] : ""));
            // A shape missing from the table fails at once, so the table must cover every form
            // objdump prints.
            ASSERT_NE(it, table.end()) << "unknown objdump form: " << line;
            name = it->second;
        }
        theirs[addr / 2] = name;
        seen++;
    }
    // Exactly one decoded line is expected for each of the 65536 opcodes.
    ASSERT_EQ(seen, 65536);

    int failures = 0, illegal = 0;
    for (unsigned op = 0; op < 65536; op++) {
        const std::string ours = sh3_handler_name((uint16_t)op);
        if (ours == "ILLEGAL") illegal++;
        // Equal names need nothing more. A mismatch is excused only when objdump showed .word and
        // a listed pattern for the decoder's handler matches the opcode.
        if (ours == theirs[op]) continue;
        bool listed = false;
        if (theirs[op] == ".word")
            for (const auto& d : expected_differences)
                if (ours == d.handler && matches(d.pattern, (uint16_t)op)) listed = true;
        // Every unexcused mismatch is counted, but only the first 20 are reported.
        if (!listed && ++failures <= 20)
            ADD_FAILURE() << std::hex << "opcode 0x" << op << ": ours " << ours << ", objdump " << theirs[op];
    }
    EXPECT_EQ(failures, 0);
    // Pins how many of the 65536 encodings the decoder treats as ILLEGAL.
    EXPECT_EQ(illegal, 4608);
}

// The names the recompiler's decode table gives, including the no-op
// encodings, and the handler actually dispatched.
TEST(Sh3Decode, NamesAndMirrors) {
    const struct {
        uint16_t op;
        const char* name;
    } cases[] = {
        {0x0009, "NOP"},      {0x0028, "CLRMAC"},   {0x00A8, "CLRMAC"},  {0x0068, "ILLEGAL"},
        {0x00E8, "ILLEGAL"},  {0x0038, "LDTLB"},    {0x00B8, "LDTLB"},   {0x0093, "TODO"},
        {0x00A3, "TODO"},     {0x00B3, "TODO"},     {0x0083, "PREFM"},   {0x00C3, "MOVCAL"},
        {0xF3FD, "FSCHG"},    {0xFBFD, "FRCHG"},    {0xF7FD, "dbreak"},  {0xFFFD, "dbreak"},
        {0xF1FD, "FTRV"},     {0xF0FD, "FSSCA"},    {0xF2FD, "FSSCA"},   {0xF0CD, "dbreak"},
        {0xC300, "TRAPA"},    {0x8200, "ILLEGAL"},  {0x8A00, "ILLEGAL"}, {0x8E00, "ILLEGAL"},
        {0x407A, "ILLEGAL"},  {0x4042, "ILLEGAL"},  {0x0088, "CLRT"},    {0x00C8, "CLRS"},
        {0x40A0, "SHAL"},     {0x4050, "DT"},       {0x0000, "ILLEGAL"}, {0xFFFF, "dbreak"},
        {0x2003, "ILLEGAL"},  {0x3001, "ILLEGAL"},  {0x4F8E, "LDCRBANK"}, {0x4C0D, "SHLD"},
    };
    for (const auto& c : cases) EXPECT_STREQ(sh3_handler_name(c.op), c.name) << std::hex << c.op;

    // Mirrors must dispatch to the very same handler as their canonical form. 0x0088 is CLRT with
    // bit 7 set, 0x40A0 is SHAL with bit 7 set, and 0x4050 is DT with bit 6 set.
    EXPECT_EQ(sh3_handler_for(0x0088), &CLRT);
    EXPECT_EQ(sh3_handler_for(0x00C8), &CLRS);
    EXPECT_EQ(sh3_handler_for(0x40A0), &SHAL);
    EXPECT_EQ(sh3_handler_for(0x4050), &DT);
    EXPECT_EQ(sh3_handler_for(0x300C), &ADD);
    EXPECT_EQ(sh3_handler_for(0xF3FD), &FSCHG);
}

// A no-op encoding costs the base cycle and changes nothing else, not
// even ea, and touches no memory.
TEST(Sh3Decode, NoOpEncodingsChangeOnlyIcountAndPc) {
    for (uint16_t op : {0x0000, 0xFFFF, 0x2003, 0x3001, 0x4042, 0x0093, 0x0038, 0x8200}) {
        sh3_test::test_cpu t;
        S_& s = t.regs();
        uint8_t* raw = reinterpret_cast<uint8_t*>(&s);
        // Fills every byte of the register struct with the pattern i*37+11, so a write by the
        // handler to almost any field shows in the final memcmp.
        for (size_t i = 0; i < sizeof s; i++) raw[i] = (uint8_t)(i * 37 + 11);
        s.pc = 0x1000;
        // m_delay is cleared so the instruction runs outside a delay slot. With icount at 100, one
        // base cycle leaves 99.
        s.m_delay = 0;
        s.icount = 100;
        t.mem.code(0x1000, {op});
        S_ before = s;
        // From here on, any memory access logged while stepping fails the test.
        t.mem.logging = true;
        sh3_test::step(t);
        EXPECT_TRUE(t.mem.log.empty()) << std::hex << op;
        EXPECT_EQ(s.icount, 99) << std::hex << op;
        EXPECT_EQ(s.pc, 0x1002u);
        // pc, icount and m_ppc are the only fields allowed to change. Restoring them lets the
        // memcmp prove every other byte, ea included, is untouched.
        s.pc = before.pc;
        s.icount = before.icount;
        s.m_ppc = before.m_ppc;
        EXPECT_EQ(0, std::memcmp(&s, &before, sizeof s)) << std::hex << op;
    }
}

}  // namespace
