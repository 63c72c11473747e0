// The generated module text: the fixed prelude and a small module byte for
// byte, every exit form on fixture modules, the register-state layout as
// TinyCC sees it, and every handler body compiled (and a few run) by
// TinyCC with stand-in host functions.
#include "cpu/sh3.h"
#include "recomp/decode_table.h"
#include "recomp/generate.h"

#include <gtest/gtest.h>
#include <libtcc.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- stand-in host functions ----

struct host_log {
    int reads = 0, writes = 0, execs = 0, irqs = 0, codews = 0;
    uint32_t last_exec = 0;
};
// Global because the fake_ functions get only the opaque pointer and addresses, and the tests pass
// nullptr as that pointer (D), so the counts cannot travel with it; each run resets them with
// host_log{} first.
host_log hosts;

extern "C" {
// Each read returns a fixed value with the top bit of its width set, so a result shows whether the
// host was reached and how it was extended: MOV.W through rc_rw leaves 0xFFFF8001 in the register.
uint32_t fake_rb(void*, uint32_t) { hosts.reads++; return 0x81; }
uint32_t fake_rw(void*, uint32_t) { hosts.reads++; return 0x8001; }
uint32_t fake_rl(void*, uint32_t) { hosts.reads++; return 0x80000001u; }
void fake_wb(void*, uint32_t, uint32_t) { hosts.writes++; }
void fake_ww(void*, uint32_t, uint32_t) { hosts.writes++; }
void fake_wl(void*, uint32_t, uint32_t) { hosts.writes++; }
// Counts the fallback and keeps the last opcode handed to the interpreter.
void fake_exec(void*, uint32_t op) { hosts.execs++; hosts.last_exec = op; }
void fake_irq(void*) { hosts.irqs++; }
void fake_codew(void*, uint32_t, uint32_t) { hosts.codews++; }
}

// TinyCC error callback: appends each message and a newline to the std::string given as opaque, so
// a test can demand an empty log, warnings included.
void collect_error(void* opaque, const char* msg) {
    *static_cast<std::string*>(opaque) += std::string(msg) + "\n";
}

// A module text compiled in memory with the stand-in host functions.
struct compiled {
    TCCState* s = nullptr;
    std::string errors;
    // Module entry: host pointer D, register state, and k, the index into the module's label table
    // T where execution starts.
    void (*m)(void*, S_*, int) = nullptr;
    // Stores the context and module number into the module's static C and ME, which the DYN
    // dispatcher reads; it must run before m, or C is null there.
    void (*setup)(C_*, uint32_t) = nullptr;

    explicit compiled(const std::string& text) {
        s = tcc_new();
        // On failure both entry points stay null, so ok() reports it.
        if (!s) {
            errors = "no TinyCC state";
            return;
        }
        tcc_set_error_func(s, &errors, collect_error);
        // No C library or headers: the prelude defines every type and declaration the module text
        // uses, so the text compiles on its own.
        tcc_set_options(s, "-nostdlib -nostdinc");
        tcc_set_output_type(s, TCC_OUTPUT_MEMORY);
        // Every rc_ function the prelude declares is bound to a fake before compiling, so
        // relocation resolves them in memory with no linker.
        tcc_add_symbol(s, "rc_rb", (const void*)fake_rb);
        tcc_add_symbol(s, "rc_rw", (const void*)fake_rw);
        tcc_add_symbol(s, "rc_rl", (const void*)fake_rl);
        tcc_add_symbol(s, "rc_wb", (const void*)fake_wb);
        tcc_add_symbol(s, "rc_ww", (const void*)fake_ww);
        tcc_add_symbol(s, "rc_wl", (const void*)fake_wl);
        tcc_add_symbol(s, "rc_exec", (const void*)fake_exec);
        tcc_add_symbol(s, "rc_irq", (const void*)fake_irq);
        tcc_add_symbol(s, "rc_codew", (const void*)fake_codew);
        // A failed compile or relocation returns with m and setup null; the messages are already
        // in errors.
        if (tcc_compile_string(s, text.c_str()) < 0 || tcc_relocate(s, TCC_RELOCATE_AUTO) < 0) return;
        m = reinterpret_cast<void (*)(void*, S_*, int)>(tcc_get_symbol(s, "m"));
        setup = reinterpret_cast<void (*)(C_*, uint32_t)>(tcc_get_symbol(s, "setup"));
    }
    // Deleting the state frees the relocated code, so neither entry point may be called once this
    // object is gone.
    ~compiled() {
        if (s) tcc_delete(s);
    }
    // A text that compiles but lacks either symbol counts as failed.
    bool ok() const { return m && setup; }
};

// A small memory: ROM at 0, RAM at 0x0C000000, both 64 KiB.
struct small_memory {
    // Memory is held in 64-bit words and the macros address bytes as offset ^ 7, so guest byte o
    // sits in bits (7 - (o & 7)) * 8 of word o / 8, which is how the checks below read it back.
    std::vector<uint64_t> rom = std::vector<uint64_t>(0x10000 / 8);
    std::vector<uint64_t> ram = std::vector<uint64_t>(0x10000 / 8);
    // One byte per RAM halfword, nonzero where translated code lies; WB and WW test one entry, WL
    // tests two.
    std::vector<uint8_t> codemap = std::vector<uint8_t>(0x10000 / 2 + 4);
    // One entry per halfword of ROM then RAM, indexed as DYN does: ROM address p gives p >> 1, RAM
    // offset o gives (0x10000 + o) >> 1. All zero, so every dynamic lookup misses and m returns.
    std::vector<uint32_t> dir = std::vector<uint32_t>((0x10000 + 0x10000) / 2);
    // A single entry so C->ents is valid; DYN skips entry 0 because it tests e before reading it.
    std::vector<E_> ents = std::vector<E_>(1);
    C_ ctx{};

    recomp_text_config cfg() const {
        // Same field order as GOLDEN_CFG: ROM, RAM, code map, ROM size, RAM base, RAM size, and
        // the address whose 8-byte group the read macros always send to the host.
        return {rom.data(), ram.data(), codemap.data(), 0x10000, 0x0C000000, 0x10000, 0x0C002310};
    }
    C_* context() {
        // Rebuilt on each call so the pointers follow the vectors' current storage; exit_req
        // starts at 0.
        ctx = {reinterpret_cast<const uint8_t*>(rom.data()), reinterpret_cast<uint8_t*>(ram.data()),
               codemap.data(), dir.data(), ents.data(), 0};
        return &ctx;
    }
};

// Records for fixture modules, classified as discovery would.
insn_record rec(uint32_t addr, uint16_t opcode, uint16_t slot = 0) {
    // Kind, condition, link and displacement come from the real classifier, so exits and candidate
    // labels are chosen as for discovered code.
    const branch_info b = recomp_classify(opcode);
    return {addr, opcode, slot, b.kind, b.conditional, b.link, b.disp};
}

// The text of the record at addr: from its label to the next label or DYN.
std::string record_text(const std::string& module, uint32_t addr) {
    char label[32];
    // Labels are L plus the address in uppercase hex without leading zeros: 0x0C001000 is found as
    // "\nLC001000:\n".
    std::snprintf(label, sizeof label, "\nL%X:\n", addr);
    const size_t at = module.find(label);
    if (at == std::string::npos) return "";
    // A delay slot's body has no label of its own, so it stays inside its branch's text; the text
    // ends at the next label or at DYN, whichever comes first.
    size_t end = module.find("\nL", at + 1);
    const size_t dyn = module.find("\nDYN:\n", at + 1);
    // npos is larger than any position, so a missing DYN never wins; if neither is found, end
    // stays npos and substr takes the rest of the module.
    if (end == std::string::npos || dyn < end) end = dyn;
    // Skips the newline before the label and keeps the one ending the text; returns "" when the
    // label is missing, which the caller asserts against.
    return module.substr(at + 1, end - at);
}

class GenerateText : public ::testing::Test {
protected:
    // Generation looks handlers up through decode_table, so it is filled before each test.
    void SetUp() override { recomp_fill_decode_table(); }
};

// Host addresses are constants the generator writes into the macros and that are never
// dereferenced, so the golden text can spell them out: 4 MiB of ROM, 16 MiB of RAM at 0x0C000000.
const recomp_text_config GOLDEN_CFG = {reinterpret_cast<const void*>(0x7F0000010000ull),
                                       reinterpret_cast<const void*>(0x7F0000020000ull),
                                       reinterpret_cast<const void*>(0x7F0000030000ull),
                                       0x400000, 0x0C000000, 0x01000000, 0x0C002310};

const char GOLDEN_PRELUDE[] = R"(
typedef unsigned char u8; typedef unsigned short u16; typedef unsigned int u32; typedef unsigned long long u64;
typedef signed char s8; typedef short s16; typedef int s32; typedef long long s64;
typedef u8 uint8_t; typedef u16 uint16_t; typedef u32 uint32_t; typedef u64 uint64_t;
typedef s8 int8_t; typedef s16 int16_t; typedef s32 int32_t; typedef s64 int64_t;
#define bool _Bool
#define true 1
#define false 0
struct S_ {
	u32 pc, pr, sr, mach, macl, r[16], ea;
	u32 pending_irq, pending_nmi; s32 irqline; u32 evec, irqsr, target;
	int internal_irq_level, icount; u8 sleep_mode; u32 arg0, arg1, gbr, vbr;
	u32 m_delay, m_ppc, m_spc, m_ssr, m_rbnk[2][8], m_sgr, m_fr[16], m_xf[16];
	u32 m_cpu_off, m_pending_irq, m_test_irq, m_fpscr, m_fpul, m_dbr;
	int m_frt_input, m_fpu_sz, m_fpu_pr;
};
struct E_ { u32 vaddr, module, index; };
struct C_ { const u8 *rom; u8 *ram; const u8 *codemap; const u32 *dir; const struct E_ *ents; volatile s32 exit_req; };
static struct C_ *C;
static u32 ME;
void setup(struct C_ *c, u32 me) { C = c; ME = me; }
u32 rc_rb(void *, u32); u32 rc_rw(void *, u32); u32 rc_rl(void *, u32);
void rc_wb(void *, u32, u32); void rc_ww(void *, u32, u32); void rc_wl(void *, u32, u32);
void rc_exec(void *, u32); void rc_irq(void *); void rc_codew(void *, u32, u32);
#define SH_T 0x00000001
#define SH_S 0x00000002
#define SH_I 0x000000f0
#define SH_Q 0x00000100
#define SH_M 0x00000200
#define SH_FLAGS (SH_M|SH_Q|SH_I|SH_S|SH_T)
#define T_SHIFT 0
#define S_SHIFT 1
#define I_SHIFT 4
#define Q_SHIFT 8
#define M_SHIFT 9
#define REG_N ((opcode >> 8) & 15)
#define REG_M ((opcode >> 4) & 15)
#define BIT(x, n) (((x) >> (n)) & 1)
#define SEXT(v, w) ((s32)((u32)(v) << (32 - (w))) >> (32 - (w)))
static u32 rotl_32(u32 v, int s) { s &= 31; return s ? (v << s) | (v >> (32 - s)) : v; }
static u32 rotr_32(u32 v, int s) { s &= 31; return s ? (v >> s) | (v << (32 - s)) : v; }
#define AM 0x1fffffffu
)";

// The memory macros for GOLDEN_CFG.
const char GOLDEN_MACROS[] =
    "#define RB(a) ({ _ra = (a); _ro = (_ra & AM) - 0xC000000u; if (_ra < 0xe0000000u && _ro < 0x1000000u && (_ro & ~7u) != 0x2310u) _rr = *(const u8 *)(((u8 *)0x7F0000020000ull) + ((_ro & ~0u) ^ 7)); else if (_ra < 0xe0000000u && (_ra & AM) < 0x400000u) _rr = *(const u8 *)(((const u8 *)0x7F0000010000ull) + ((_ra & AM & ~0u) ^ 7)); else { S->pc = PCV; _rr = rc_rb(D, _ra); } _rr; })\n"
    "#define RW(a) ({ _ra = (a); _ro = (_ra & AM) - 0xC000000u; if (_ra < 0xe0000000u && _ro < 0x1000000u && (_ro & ~7u) != 0x2310u) _rr = *(const u16 *)(((u8 *)0x7F0000020000ull) + ((_ro & ~1u) ^ 6)); else if (_ra < 0xe0000000u && (_ra & AM) < 0x400000u) _rr = *(const u16 *)(((const u8 *)0x7F0000010000ull) + ((_ra & AM & ~1u) ^ 6)); else { S->pc = PCV; _rr = rc_rw(D, _ra); } _rr; })\n"
    "#define RL(a) ({ _ra = (a); _ro = (_ra & AM) - 0xC000000u; if (_ra < 0xe0000000u && _ro < 0x1000000u && (_ro & ~7u) != 0x2310u) _rr = *(const u32 *)(((u8 *)0x7F0000020000ull) + ((_ro & ~3u) ^ 4)); else if (_ra < 0xe0000000u && (_ra & AM) < 0x400000u) _rr = *(const u32 *)(((const u8 *)0x7F0000010000ull) + ((_ra & AM & ~3u) ^ 4)); else { S->pc = PCV; _rr = rc_rl(D, _ra); } _rr; })\n"
    "#define WB(a, v) do { _wv = (v); _wa = (a); _wo = ((_wa & AM) - 0xC000000u) & ~0u; if (_wa < 0xe0000000u && _wo < 0x1000000u) { *(u8 *)(((u8 *)0x7F0000020000ull) + (_wo ^ 7)) = (u8)_wv; if (((const u8 *)0x7F0000030000ull)[_wo >> 1]) rc_codew(D, 0xC000000u + _wo, 1); } else { S->pc = PCV; rc_wb(D, _wa, _wv); } } while (0)\n"
    "#define WW(a, v) do { _wv = (v); _wa = (a); _wo = ((_wa & AM) - 0xC000000u) & ~1u; if (_wa < 0xe0000000u && _wo < 0x1000000u) { *(u16 *)(((u8 *)0x7F0000020000ull) + (_wo ^ 6)) = (u16)_wv; if (((const u8 *)0x7F0000030000ull)[_wo >> 1]) rc_codew(D, 0xC000000u + _wo, 2); } else { S->pc = PCV; rc_ww(D, _wa, _wv); } } while (0)\n"
    "#define WL(a, v) do { _wv = (v); _wa = (a); _wo = ((_wa & AM) - 0xC000000u) & ~3u; if (_wa < 0xe0000000u && _wo < 0x1000000u) { *(u32 *)(((u8 *)0x7F0000020000ull) + (_wo ^ 4)) = (u32)_wv; if (((const u8 *)0x7F0000030000ull)[_wo >> 1] | ((const u8 *)0x7F0000030000ull)[(_wo >> 1) + 1]) rc_codew(D, 0xC000000u + _wo, 4); } else { S->pc = PCV; rc_wl(D, _wa, _wv); } } while (0)\n";

// ADD R1,R2 at 0x0C000100; RTS at 0x0C000102 with NOP in its slot. The
// slot steps on from its own address when no branch is pending.
const char GOLDEN_EXAMPLE_M[] = R"(void m(void *D, struct S_ *S, int k)
{
u32 PCV, opcode, _ra, _ro, _rr, _wa, _wo, _wv;
(void)opcode;
static void *const T[] = {
&&LC000100,
&&LC000102,
};
goto *T[k];
LC000100:
{
PCV = 0xC000102;

 S->r[0x2] += S->r[0x1];

E0:;
}
if (S->m_test_irq) { S->pc = 0xC000102; if (!S->m_delay) rc_irq(D); S->m_ppc = 0xC000100; if (--S->icount <= 0) return; goto DYN; }
if (--S->icount <= 0) { S->pc = 0xC000102; S->m_ppc = 0xC000100; return; }
LC000102:
{
PCV = 0xC000104;

 S->m_delay = S->ea = S->pr;
 S->icount -= 1;

E1:;
}
if (S->m_test_irq) { S->pc = 0xC000104; if (!S->m_delay) rc_irq(D); S->m_ppc = 0xC000102; if (--S->icount <= 0) return; goto DYN; }
if (--S->icount <= 0) { S->pc = 0xC000104; S->m_ppc = 0xC000102; return; }
{
if (S->m_delay) { S->pc = S->m_delay; S->m_delay = 0; } else S->pc = 0xC000106;
PCV = S->pc;


E2:;
}
if (S->m_test_irq) { if (!S->m_delay) rc_irq(D); S->m_ppc = 0xC000104; if (--S->icount <= 0) return; goto DYN; }
if (--S->icount <= 0) { S->m_ppc = 0xC000104; return; }
S->m_ppc = 0xC000104; goto DYN;
DYN:
if (S->m_delay) return;
{
u32 a = S->pc, p = a & AM, i, e;
if (p < 0x400000) i = p >> 1;
else if (p - 0xC000000u < 0x1000000u) i = (0x400000 + (p - 0xC000000)) >> 1;
else return;
e = C->dir[i];
if (e && C->ents[e].vaddr == a && C->ents[e].module == ME) goto *T[C->ents[e].index];
}
return;
}
)";

}  // namespace

TEST_F(GenerateText, PreludeIsFixed) {
    // Pins the length as well as the content, so any edit to the prelude must update both.
    EXPECT_EQ(std::strlen(RECOMP_PRELUDE), 1913u);
    EXPECT_STREQ(RECOMP_PRELUDE, GOLDEN_PRELUDE);
}

TEST_F(GenerateText, ExampleModuleByteForByte) {
    // ADD R1,R2, then RTS with NOP in its slot; the whole text must equal prelude, macros and m
    // exactly.
    const std::vector<insn_record> records = {rec(0x0C000100, 0x321C), rec(0x0C000102, 0x000B, 0x0009)};
    const std::string text = recomp_module_text(GOLDEN_CFG, records);
    EXPECT_EQ(text, std::string(GOLDEN_PRELUDE) + GOLDEN_MACROS + GOLDEN_EXAMPLE_M);
}

TEST_F(GenerateText, ReplaceAllScansOnAfterEachReplacement) {
    // The scan resumes after the inserted text: "@n@@n@" gives two replacements, "a" to "aa" does
    // not loop, and an empty pattern leaves the input as it is.
    EXPECT_EQ(recomp_replace_all("@n@ @n@@n@", "@n@", "0x1"), "0x1 0x10x1");
    EXPECT_EQ(recomp_replace_all("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(recomp_replace_all("xyz", "", "q"), "xyz");
}

// Every row of the exit table, on fixture modules.
TEST_F(GenerateText, ExitForms) {
    // Fixture modules sit in RAM here, so their labels read LC001000, LC001002 and so on.
    const uint32_t B = 0x0C001000;
    struct exit_case {
        const char* what;
        std::vector<insn_record> records;
        uint32_t at;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Each case names the records, the address whose text is examined, and substrings that must
    // appear in it and must not.
    const exit_case cases[] = {
        {"body, pc not set, next record follows: falls into the next label",
         {rec(B, 0x7101), rec(B + 2, 0x7201)}, B, {}, {"goto L", "DYN;\n", "return;\n"}},
        {"body, pc not set, next address outside the module",
         {rec(B, 0x7101)}, B,
         {"return; }\nS->pc = 0xC001002; S->m_ppc = 0xC001000; return;\n"},
         {}},
        {"BRA to a record further on: goto its label",
         {rec(B, 0xA001, 0x0009), rec(B + 4, 0x0009), rec(B + 6, 0x0009)}, B,
         {"return; }\ngoto LC001006;\n"}, {"DYN;\n"}},
        {"body that sets pc (MOVA): dynamic exit with a + 2",
         {rec(B, 0xC701), rec(B + 2, 0x0009)}, B,
         {"S->pc = PCV;\n", "if (S->pc == 0xC001002) goto LC001002;\nS->m_ppc = 0xC001000; goto DYN;\n"},
         {}},
        {"interpreter-only (LDC R0,SR): rc_exec, delay test, dynamic exit",
         {rec(B, 0x400E), rec(B + 2, 0x0009)}, B,
         {"PCV = 0xC001002;\nS->pc = PCV;\nrc_exec(D, 0x400E);\n}\n",
          "if (C->exit_req) { S->m_ppc = 0xC001000; return; }\n"
          "if (S->m_delay) { S->m_ppc = 0xC001000; return; }\n"
          "if (S->pc == 0xC001002) goto LC001002;\nS->m_ppc = 0xC001000; goto DYN;\n"},
         {}},
        {"BT: target and fall-through candidates",
         {rec(B, 0x8901), rec(B + 2, 0x0009), rec(B + 6, 0x0009)}, B,
         {"if (S->pc == 0xC001006) goto LC001006;\nif (S->pc == 0xC001002) goto LC001002;\n"
          "S->m_ppc = 0xC001000; goto DYN;\n"},
         {}},
        {"BF to itself: a candidate back to its own label",
         {rec(B, 0x8BFE)}, B,
         {"if (S->pc == 0xC001000) goto LC001000;\nS->m_ppc = 0xC001000; goto DYN;\n"}, {}},
        {"BT/S: slot, then target and a + 4 from the slot",
         {rec(B, 0x8D02, 0x7101), rec(B + 4, 0x0009), rec(B + 8, 0x0009)}, B,
         {"if (S->m_delay) { S->pc = S->m_delay; S->m_delay = 0; } else S->pc = 0xC001004;\n"
          "PCV = S->pc;\n",
          "if (S->pc == 0xC001008) goto LC001008;\nif (S->pc == 0xC001004) goto LC001004;\n"
          "S->m_ppc = 0xC001002; goto DYN;\n"},
         {}},
        {"BRA to itself: goto its own label",
         {rec(B, 0xAFFE, 0x0009)}, B, {"goto LC001000;\n"}, {"DYN;\n"}},
        {"BRA out of the module: pc already set, return",
         {rec(B, 0xA010, 0x0009)}, B, {"return; }\nS->m_ppc = 0xC001002; return;\n"}, {"S->pc = 0xC001024"}},
        {"BRA with an interpreter-only slot: delay test and dynamic exit",
         {rec(B, 0xAFFE, 0x400E)}, B,
         {"PCV = S->pc;\nrc_exec(D, 0x400E);\n}\n",
          "if (S->m_delay) { S->m_ppc = 0xC001002; return; }\n"
          "if (S->pc == 0xC001000) goto LC001000;\nS->m_ppc = 0xC001002; goto DYN;\n"},
         {"S->pc = PCV;\nrc_exec"}},
        {"JSR: slot, then DYN with no candidates",
         {rec(B, 0x410B, 0x0009), rec(B + 4, 0x0009)}, B,
         {"return; }\nS->m_ppc = 0xC001002; goto DYN;\n"}, {"goto LC001004"}},
        {"TRAPA: rc_exec and return to the run loop",
         {rec(B, 0xC312)}, B, {"rc_exec(D, 0xC312);\n", "S->m_ppc = 0xC001000; return;\n"}, {"DYN;\n"}},
        {"a storing instruction tests for an exit request",
         {rec(B, 0x2122), rec(B + 2, 0x0009)}, B,
         {"if (C->exit_req) { S->pc = 0xC001002; S->m_ppc = 0xC001000; return; }\n"}, {}},
        {"a whole-opcode body defines opcode",
         {rec(B, 0x4C1C)}, B, {"opcode = 0x4C1C;\n\n static u32 t0, t1;\n"}, {}},
    };
    for (const exit_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole module is generated and also compiled below, so a fragment that matches but
        // breaks compilation still fails.
        const std::string module = recomp_module_text(GOLDEN_CFG, c.records);
        const std::string text = record_text(module, c.at);
        // An ASSERT here leaves the test, skipping the remaining cases.
        ASSERT_FALSE(text.empty());
        for (const std::string& p : c.present) EXPECT_NE(text.find(p), std::string::npos) << p << "\nin:\n" << text;
        for (const std::string& p : c.absent) EXPECT_EQ(text.find(p), std::string::npos) << p << "\nin:\n" << text;
        compiled tcc(module);
        EXPECT_TRUE(tcc.ok()) << tcc.errors;
    }
}

TEST_F(GenerateText, EndLabelsCountBodiesIncludingSlots) {
    // NOP (E0), BRA (E1) with ADD in its slot (E2), LDC R0,SR (no body), ADD (E3).
    const std::vector<insn_record> records = {rec(0x1000, 0x0009), rec(0x1002, 0xA003, 0x321C),
                                              rec(0x1006, 0x400E), rec(0x1008, 0x321C)};
    // End labels count bodies, so the slot's ADD gets E2 after its BRA's E1 and LDC R0,SR gets
    // none: four bodies give E0 to E3 and no E4.
    const std::string text = recomp_module_text(GOLDEN_CFG, records);
    for (const char* label : {"\nE0:;\n", "\nE1:;\n", "\nE2:;\n", "\nE3:;\n"})
        EXPECT_NE(text.find(label), std::string::npos) << label;
    EXPECT_EQ(text.find("\nE4:;\n"), std::string::npos);
    EXPECT_LT(text.find("\nE1:;\n"), text.find("\nE2:;\n"));
}

TEST_F(GenerateText, TinyccSeesTheRegisterStateLayout) {
    std::string text = RECOMP_PRELUDE;
    // OFF gives each field's offset as TinyCC lays out the structs; comparing with the host's
    // offsetof shows generated code and C++ agree on every field, size and exit_req. The empty m
    // makes ok() true.
    text += "#define OFF(f) ((u32)(unsigned long)&((struct S_ *)0)->f)\n"
            "u32 offsets[] = { OFF(pc), OFF(pr), OFF(sr), OFF(mach), OFF(macl), OFF(r), OFF(ea),\n"
            " OFF(pending_irq), OFF(pending_nmi), OFF(irqline), OFF(evec), OFF(irqsr), OFF(target),\n"
            " OFF(internal_irq_level), OFF(icount), OFF(sleep_mode), OFF(arg0), OFF(arg1), OFF(gbr),\n"
            " OFF(vbr), OFF(m_delay), OFF(m_ppc), OFF(m_spc), OFF(m_ssr), OFF(m_rbnk), OFF(m_sgr),\n"
            " OFF(m_fr), OFF(m_xf), OFF(m_cpu_off), OFF(m_pending_irq), OFF(m_test_irq), OFF(m_fpscr),\n"
            " OFF(m_fpul), OFF(m_dbr), OFF(m_frt_input), OFF(m_fpu_sz), OFF(m_fpu_pr),\n"
            " sizeof(struct S_), sizeof(struct E_), (u32)(unsigned long)&((struct C_ *)0)->exit_req,\n"
            " sizeof(struct C_) };\n"
            "void m(void *D, struct S_ *S, int k) {}\n";
    compiled tcc(text);
    ASSERT_TRUE(tcc.ok()) << tcc.errors;
    // The offsets array is read from the compiled module's own data.
    const uint32_t* got = static_cast<const uint32_t*>(tcc_get_symbol(tcc.s, "offsets"));
    ASSERT_NE(got, nullptr);
    // Same order as the offsets array, compared element by element.
    const size_t want[] = {
        offsetof(S_, pc), offsetof(S_, pr), offsetof(S_, sr), offsetof(S_, mach), offsetof(S_, macl),
        offsetof(S_, r), offsetof(S_, ea), offsetof(S_, pending_irq), offsetof(S_, pending_nmi),
        offsetof(S_, irqline), offsetof(S_, evec), offsetof(S_, irqsr), offsetof(S_, target),
        offsetof(S_, internal_irq_level), offsetof(S_, icount), offsetof(S_, sleep_mode),
        offsetof(S_, arg0), offsetof(S_, arg1), offsetof(S_, gbr), offsetof(S_, vbr),
        offsetof(S_, m_delay), offsetof(S_, m_ppc), offsetof(S_, m_spc), offsetof(S_, m_ssr),
        offsetof(S_, m_rbnk), offsetof(S_, m_sgr), offsetof(S_, m_fr), offsetof(S_, m_xf),
        offsetof(S_, m_cpu_off), offsetof(S_, m_pending_irq), offsetof(S_, m_test_irq),
        offsetof(S_, m_fpscr), offsetof(S_, m_fpul), offsetof(S_, m_dbr), offsetof(S_, m_frt_input),
        offsetof(S_, m_fpu_sz), offsetof(S_, m_fpu_pr), sizeof(S_), sizeof(E_),
        offsetof(C_, exit_req), sizeof(C_)};
    for (size_t i = 0; i < sizeof want / sizeof want[0]; i++) EXPECT_EQ(got[i], want[i]) << "item " << i;
}

// One module per row with a body (a representative opcode, R1/R2 operands
// where it has registers), and one per interpreter-only row: all compile.
TEST_F(GenerateText, EveryRowCompiles) {
    small_memory mem;
    std::vector<bool> seen(HANDLER_COUNT);
    int compiled_rows = 0;
    // Walks all 65536 opcodes, keeping the lowest one for each handler, so each handler is
    // compiled once.
    for (uint32_t op = 0; op < 65536; op++) {
        const int h = decode_table[op].handler;
        if (seen[h]) continue;
        seen[h] = true;
        SCOPED_TRACE(handler_names[h]);
        // A single instruction at 0x0C000100 with NOP (0x0009) as its slot, under the small
        // memory's layout.
        const std::string text = recomp_single_insn_text(mem.cfg(), 0x0C000100, (uint16_t)op, 0x0009);
        compiled tcc(text);
        // On failure, prints the text after the prelude so the faulty body is visible.
        ASSERT_TRUE(tcc.ok()) << tcc.errors << "\n" << text.substr(std::strlen(RECOMP_PRELUDE));
        EXPECT_EQ(tcc.errors, "");  // not even a warning
        compiled_rows++;
    }
    // Equals HANDLER_COUNT only if every handler index is reached by some opcode.
    EXPECT_EQ(compiled_rows, HANDLER_COUNT);
}

// Running compiled text: the example module, a RTS to address 0 (the slot
// steps on from its own address, as in the interpreter), cycle charges and
// the host paths of the memory macros.
TEST_F(GenerateText, CompiledExampleRuns) {
    small_memory mem;
    const std::vector<insn_record> records = {rec(0x0C000100, 0x321C), rec(0x0C000102, 0x000B, 0x0009)};
    compiled tcc(recomp_module_text(mem.cfg(), records));
    ASSERT_TRUE(tcc.ok()) << tcc.errors;
    // Module number 0 and an empty directory: every DYN lookup returns.
    tcc.setup(mem.context(), 0);

    S_ s{};
    s.r[1] = 5;
    s.r[2] = 7;
    s.pr = 0x0C008000;
    s.icount = 100;
    // Entered at k = 0 (ADD): R2 = 5 + 7 = 12; RTS puts PR in m_delay and ea, the NOP slot runs,
    // the pending target becomes pc, and DYN finds no entry for 0x0C008000 and returns.
    tcc.m(nullptr, &s, 0);
    EXPECT_EQ(s.r[2], 12u);
    EXPECT_EQ(s.pc, 0x0C008000u);
    EXPECT_EQ(s.m_delay, 0u);
    EXPECT_EQ(s.ea, 0x0C008000u);
    EXPECT_EQ(s.m_ppc, 0x0C000104u);
    // Four cycles: ADD 1, RTS 1 in its body and 1 at its check, NOP 1.
    EXPECT_EQ(s.icount, 100 - 4);  // ADD 1, RTS 1 + 1, NOP 1

    // Entered at the RTS with PR = 0: no branch is pending after the slot,
    // which then continues from its own address + 2.
    s = S_{};
    s.pc = 0x12345678;  // stale, as it may be inside a module
    s.icount = 100;
    // k = 1 enters at the RTS with PR 0, so m_delay stays 0 and the slot takes the else path to
    // 0x0C000106, overwriting the stale pc.
    tcc.m(nullptr, &s, 1);
    EXPECT_EQ(s.pc, 0x0C000106u);
    EXPECT_EQ(s.m_delay, 0u);

    // Budget used up at the branch: returns with the slot pending.
    s = S_{};
    s.pr = 0x0C008000;
    // With 2 cycles the RTS body leaves 1 and its check reaches 0, so m returns before the slot
    // with pc at the slot, the target still in m_delay and m_ppc at the RTS.
    s.icount = 2;
    tcc.m(nullptr, &s, 1);
    EXPECT_EQ(s.m_delay, 0x0C008000u);
    EXPECT_EQ(s.pc, 0x0C000104u);
    EXPECT_EQ(s.m_ppc, 0x0C000102u);
    EXPECT_EQ(s.icount, 0);

    // A flagged interrupt after ADD: rc_irq, then the dispatcher finds no
    // entry for 0x0C000102 in the (empty) directory and returns.
    hosts = host_log{};
    s = S_{};
    // After ADD the interrupt test sets pc to the next address; with no branch pending rc_irq runs
    // once, the budget drops to 99, and DYN misses and returns.
    s.m_test_irq = 1;
    s.icount = 100;
    tcc.m(nullptr, &s, 0);
    EXPECT_EQ(hosts.irqs, 1);
    EXPECT_EQ(s.pc, 0x0C000102u);
    EXPECT_EQ(s.m_ppc, 0x0C000100u);
    EXPECT_EQ(s.icount, 99);
}

TEST_F(GenerateText, MemoryMacrosRunFastAndHostPaths) {
    small_memory mem;
    // MOV.L @R1,R2 / MOV.B R3,@R4 / MOV.W @R5,R6, then RTS.
    const std::vector<insn_record> records = {rec(0x100, 0x6212), rec(0x102, 0x2430), rec(0x104, 0x6651),
                                              rec(0x106, 0x000B, 0x0009)};
    compiled tcc(recomp_module_text(mem.cfg(), records));
    ASSERT_TRUE(tcc.ok()) << tcc.errors;
    tcc.setup(mem.context(), 0);
    // Word 8 holds RAM bytes 0x40 to 0x47 as 11 22 ... 88 in guest order, so a long read at 0x44
    // gives 0x55667788.
    mem.ram[0x40 / 8] = 0x1122334455667788ull;  // RAM bytes 0x40..0x47
    // ROM bytes 0x200 to 0x207; the word at 0x202 is 0xC3D4, which MOV.W extends to 0xFFFFC3D4.
    mem.rom[0x200 / 8] = 0xA1B2C3D4E5F60718ull;
    // Entry 0x29 covers RAM halfword 0x52, so a byte store there calls rc_codew.
    mem.codemap[0x52 / 2] = 1;  // a translated halfword at RAM + 0x52

    struct run_case {
        uint32_t r1, r4, r5;
        uint32_t want_r2, want_r6, want_ram_word;
        int reads, writes, codews;
    };
    // Case 2: 0x0C002314 lies in the 8 bytes from 0x0C002310, so RL goes to rc_rl, and 0xFFFFFF00
    // is at or above 0xE0000000, so WB goes to rc_wb. Case 3: 0x04000000 is neither ROM nor RAM,
    // so RW goes to rc_rw.
    const run_case cases[] = {
        // RAM read through region bits; byte store into RAM; ROM word read.
        {0xAC000044, 0x0C000050, 0x00000202, 0x55667788, 0xFFFFC3D4, 0x0C, 0, 0, 0},
        // Idle-loop host word and on-chip addresses go to the host; a
        // store into counted code calls rc_codew.
        {0x0C002314, 0xFFFFFF00, 0x0C002310, 0x80000001u, 0xFFFF8001u, 0xFF, 2, 1, 0},
        {0x0C000040, 0x0C000052, 0x04000000, 0x11223344, 0xFFFF8001u, 0x0C, 1, 0, 1},
    };
    for (const run_case& c : cases) {
        hosts = host_log{};
        S_ s{};
        s.r[1] = c.r1;
        s.r[3] = 0x0C;
        s.r[4] = c.r4;
        s.r[5] = c.r5;
        s.pr = 0x0C008000;
        s.icount = 100;
        // All four records run from label 0; the RTS then leaves through DYN, which misses for
        // 0x0C008000.
        tcc.m(nullptr, &s, 0);
        EXPECT_EQ(s.r[2], c.want_r2);
        EXPECT_EQ(s.r[6], c.want_r6);
        EXPECT_EQ(hosts.reads, c.reads);
        EXPECT_EQ(hosts.writes, c.writes);
        EXPECT_EQ(hosts.codews, c.codews);
        if (c.writes == 0) {
            // When no host write happened, the byte at R4's RAM offset must hold R3's low byte,
            // read with the reversed order within the word.
            const uint32_t o = c.r4 - 0x0C000000;
            EXPECT_EQ((mem.ram[o / 8] >> ((7 - (o & 7)) * 8)) & 0xFF, 0x0Cu);
        }
    }
}

// A 32-bit store calls rc_codew when either of its halfwords holds
// translated code; a store elsewhere in the same host word does not.
TEST_F(GenerateText, LongStoreTestsBothHalfwords) {
    small_memory mem;
    // MOV.L R3,@R4 as the only record, at ROM address 0x100.
    compiled tcc(recomp_module_text(mem.cfg(), {rec(0x100, 0x2432)}));  // MOV.L R3,@R4
    ASSERT_TRUE(tcc.ok()) << tcc.errors;
    tcc.setup(mem.context(), 0);
    // WL at 0x60 tests entries 0x30 and 0x31, so marking 0x31 alone must still trigger rc_codew.
    mem.codemap[0x62 / 2] = 1;  // only the second halfword of the long at 0x60
    // 0x60 covers the marked halfword; 0x64 shares host word 0x60 to 0x67 but its halfwords are
    // unmarked; 0x62 is aligned down to 0x60 by WL and counts as well.
    for (const auto& c : {std::pair<uint32_t, int>{0x0C000060, 1}, {0x0C000064, 0}, {0x0C000062, 1}}) {
        hosts = host_log{};
        S_ s{};
        s.r[3] = 0xCAFEF00D;
        s.r[4] = c.first;
        s.icount = 10;
        tcc.m(nullptr, &s, 0);
        EXPECT_EQ(hosts.codews, c.second) << std::hex << c.first;
        // ea keeps the unaligned address, while the store lands at the aligned one.
        EXPECT_EQ(s.ea, c.first);
        // The next address 0x102 has no record, so the module sets pc to it and returns.
        EXPECT_EQ(s.pc, 0x102u);
        const uint32_t o = (c.first - 0x0C000000) & ~3u;
        // The long at aligned offset o is stored at byte o ^ 4 of its host word: offset 0x60 fills
        // the upper 32 bits (shift 32), offset 0x64 the lower (shift 0).
        EXPECT_EQ((uint32_t)(mem.ram[o / 8] >> ((4 - (o & 4)) * 8)), 0xCAFEF00Du);
    }
}
