// Differential tests of the interpreter against qemu-sh4eb in user mode.
//
// A batch of cases becomes one big-endian SH-4 program, assembled and linked
// at test time. Every case loads a full register state from its init record
// (R0-R15, PR, MACH, MACL, GBR, FPUL, FPSCR, all 32 FP registers, T and S),
// runs its instructions, and stores the whole state into its own 352-byte
// record in .data: R0-R15, T (through MOVT), MACH, MACL, GBR, PR, FPUL,
// FPSCR, FR0-15 and XF0-15 of the banks then selected, a probe word that
// exposes whether Q equals M (a DIV1 step), and 32 words of scratch memory
// that the case's loads and stores work on. GBR points at the record while
// a case runs so that R0 can be saved first without another register.
//
// qemu runs the program and writes every record to stdout with the write
// system call; the interpreter runs the same image from the same addresses
// in a flat test memory until it reaches that system call, and the records
// must agree word for word (FPSCR without its flag, cause and enable bits,
// which this FPU does not model).
//
// qemu 7.2 is wrong in places, and the design deliberately differs from
// hardware in others. Those instructions stay out of the random batches and
// are checked against the design's own values on the interpreter alone
// (ExpectedDifferences below):
//  - ADDV does not write Rn; SUBV sets T wrongly; ROTL/ROTR never set T.
//  - MAC.W reads 32-bit words; MAC.W and MAC.L saturation with S = 1, and
//    MAC.L @Rn+,@Rn+ with one register, differ from the manual.
//  - DIV1 Rn,Rn, and DIV1 by zero while Q = M, differ from the manual.
//  - A new qemu process starts with FPSCR.PR = 1: every case sets FPSCR.
//  - Privileged instructions kill a user-mode process: the SSR/SPC/SGR/DBR
//    and banked-register moves are checked on the interpreter alone.
//  - The FPSCR flag and cause bits are not compared.
//  - FMAC is fused in qemu; here the product is rounded first.
//  - FTRC of NaN and of values too large gives 0x7FFFFFFF in qemu for
//    positive ones; here every such value gives 0x80000000.
//  - FDIV by zero and FSQRT of a negative value write Inf/NaN in qemu; here
//    they leave the register unchanged.
//  - qemu 7.2 has no FSCA, FSRRA, FIPR or FTRV, and refuses FRCHG and
//    FSCHG while PR = 1 and MOVA or MOV.L @(disp,PC) in a delay slot.
//  - FSQRT in double precision takes the single-precision root here.
//  - FCNVDS with a rounding mode other than nearest also cuts the low word
//    of its source register to three bits here.
//  - Kept on purpose: MAC.L with S = 1 and its saturation values
//    (0x00008000 for the negative limit); a delayed branch to address 0
//    acting as no branch, which user mode cannot show either; the default
//    levels of the DMA-end interrupt sources, which have no user-mode
//    counterpart at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/sh3.h"
#include "tests/cpu/support/sh3_test_support.h"
#include "tests/support/fixture.h"

namespace {

// ---- program layout ----

constexpr uint32_t TEXT_BASE = 0x00400000;
constexpr uint32_t DATA_BASE = 0x00480000;
constexpr uint32_t MEM_END = 0x00500000;
// The instruction after the initial BRA: the write/exit system calls.
constexpr uint32_t DONE_PC = TEXT_BASE + 4;

constexpr uint32_t REC_SIZE = 352;
constexpr uint32_t SCRATCH_OFFSET = 224;
constexpr int SCRATCH_WORDS = 32;
constexpr int REC_WORDS = REC_SIZE / 4;

// Word indices in a record.
enum {
    W_R0 = 0,
    W_T = 16,
    W_MACH = 17,
    W_MACL = 18,
    W_GBR = 19,
    W_PR = 20,
    W_FPUL = 21,
    W_FPSCR = 22,
    W_FR = 23,
    W_XF = 39,
    W_QM = 55,
    W_MEM = 56,
};

// FPSCR bits compared: RM, DN, PR, SZ, FR.
constexpr uint32_t FPSCR_COMPARED = 0x003C0003;

std::string word_name(int w) {
    char buf[32];
    if (w < 16)
        std::snprintf(buf, sizeof buf, "R%d", w);
    else if (w >= W_FR && w < W_XF)
        std::snprintf(buf, sizeof buf, "FR%d", w - W_FR);
    else if (w >= W_XF && w < W_QM)
        std::snprintf(buf, sizeof buf, "XF%d", w - W_XF);
    else if (w >= W_MEM)
        std::snprintf(buf, sizeof buf, "mem+%d", (w - W_MEM) * 4);
    else {
        static const char* const names[] = {"T", "MACH", "MACL", "GBR", "PR", "FPUL", "FPSCR"};
        if (w == W_QM)
            return "Q==M probe";
        return names[w - W_T];
    }
    return buf;
}

// The register state a case starts from. fr is the bank that FR0-15 name
// while FPSCR.FR = 0 and xf the other one, both as architectural words
// (with PR = 1, DRk is fr[k] high word : fr[k + 1] low word).
struct cpu_init {
    uint32_t r[16] = {};
    uint32_t pr = 0, mach = 0, macl = 0, fpul = 0, fpscr = 0;
    bool t = false, s = false;
    uint32_t fr[16] = {}, xf[16] = {};
    uint32_t mem[SCRATCH_WORDS] = {};
};

struct diff_case {
    std::string name;
    std::string body;  // instructions under test, one per line
    cpu_init init;
    uint32_t record = 0;  // address of the case's record
    uint32_t scratch() const { return record + SCRATCH_OFFSET; }
};

// A random source with the values that find faults mixed in.
class operand_source {
public:
    explicit operand_source(uint32_t seed) : rng_(seed) {}

    uint32_t word() {
        static const uint32_t edges[] = {0,          1,          2,          0x7F,       0x80,
                                         0xFF,       0x7FFF,     0x8000,     0xFFFF,     0x10000,
                                         0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF,
                                         0xFFFF8000, 0xFFFFFF80, 0x00FF00FF, 0x12345678, 0xC0000000};
        if (rng_() % 3 == 0)
            return edges[rng_() % (sizeof edges / sizeof edges[0])];
        return static_cast<uint32_t>(rng_());
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
    bool coin() { return rng_() & 1; }
    int reg() { return static_cast<int>(below(16)); }
    // Two different registers.
    std::pair<int, int> two_regs() {
        int a = reg(), b = reg();
        while (b == a) b = reg();
        return {a, b};
    }

    // A finite single, NaN-free; exponent range limited by max_exp
    // (unbiased), with zeros, ones and denormals mixed in.
    uint32_t single(int max_exp = 40) {
        static const uint32_t edges[] = {0x00000000, 0x80000000, 0x3F800000, 0xBF800000,
                                         0x00800000, 0x00000001, 0x807FFFFF, 0x4B000000,
                                         0x3F000000, 0x7F7FFFFF};
        uint32_t pick = below(8);
        if (pick == 0) {
            uint32_t e = edges[below(sizeof edges / sizeof edges[0])];
            if (max_exp >= 128 || (e & 0x7F800000) <= static_cast<uint32_t>(127 + max_exp) << 23)
                return e;
        }
        int exp = static_cast<int>(below(2 * max_exp + 1)) - max_exp;
        uint32_t bits = (static_cast<uint32_t>(exp + 127) << 23) | (static_cast<uint32_t>(rng_()) & 0x7FFFFF);
        return bits | (coin() ? 0x80000000u : 0);
    }
    uint64_t dbl(int max_exp = 60) {
        int exp = static_cast<int>(below(2 * max_exp + 1)) - max_exp;
        uint64_t mant = (static_cast<uint64_t>(rng_()) << 32 | rng_()) & 0xFFFFFFFFFFFFFull;
        if (below(8) == 0)
            mant &= 0xFFFFFFFF00000000ull;  // short mantissas convert exactly
        uint64_t bits = (static_cast<uint64_t>(exp + 1023) << 52) | mant;
        return bits | (coin() ? 0x8000000000000000ull : 0);
    }

private:
    std::mt19937 rng_;
};

// A batch of cases that runs as one program.
class batch {
public:
    explicit batch(uint32_t seed) : src(seed) { cases.reserve(4096); }

    // Adds a case with a random register state, FPSCR = 0 (single
    // precision, round to nearest, no denormal flush) and random scratch
    // memory; the caller then adjusts what the case needs.
    diff_case& add(const std::string& name, const std::string& body) {
        diff_case c;
        c.name = name;
        c.body = body;
        c.record = DATA_BASE + static_cast<uint32_t>(cases.size()) * REC_SIZE;
        for (auto& r : c.init.r) r = src.word();
        c.init.pr = src.word();
        c.init.mach = src.word();
        c.init.macl = src.word();
        c.init.fpul = src.word();
        c.init.t = src.coin();
        c.init.s = src.coin();
        for (auto& f : c.init.fr) f = src.single(20);
        for (auto& f : c.init.xf) f = src.single(20);
        for (auto& m : c.init.mem) m = src.word();
        cases.push_back(c);
        return cases.back();
    }

    operand_source src;
    std::vector<diff_case> cases;
};

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// ---- program text ----

// Loads a case's state from the init record at R14 (layout: PR, R14,
// R0-R13, R15, MACH, MACL, GBR, FPUL, FPSCR, 16 + 16 FP words). PR and R14
// are loaded by the caller after the return.
const char* const SETUP_ROUTINE = R"(
setup:
	mov	#0,r0
	lds	r0,fpscr
	mov	r14,r1
	add	#88,r1
	.irp	k,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
	fmov.s	@r1+,fr\k
	.endr
	frchg
	.irp	k,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
	fmov.s	@r1+,fr\k
	.endr
	frchg
	mov	r14,r1
	add	#64,r1
	mov.l	@(0,r1),r15
	mov.l	@(4,r1),r0
	lds	r0,mach
	mov.l	@(8,r1),r0
	lds	r0,macl
	mov.l	@(12,r1),r0
	ldc	r0,gbr
	mov.l	@(16,r1),r0
	lds	r0,fpul
	mov.l	@(20,r1),r0
	lds	r0,fpscr
	.irp	k,0,1,2,3,4,5,6,7,8,9,10,11,12,13
	mov.l	@((\k+2)*4,r14),r\k
	.endr
	rts
	nop
)";

// Stores a case's state into the record at GBR; R0 and PR are stored by
// the caller before the call.
const char* const DUMP_ROUTINE = R"(
dump:
	movt	r0
	mov.l	r0,@(64,gbr)
	stc	gbr,r0
	.irp	k,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
	mov.l	r\k,@(\k*4,r0)
	.endr
	mov	r0,r1
	add	#64,r1
	sts	mach,r2
	mov.l	r2,@(4,r1)
	sts	macl,r2
	mov.l	r2,@(8,r1)
	stc	gbr,r2
	mov.l	r2,@(12,r1)
	sts	fpul,r2
	mov.l	r2,@(20,r1)
	sts	fpscr,r2
	mov.l	r2,@(24,r1)
	mov.l	.Lfr_bit,r3
	and	r2,r3
	lds	r3,fpscr
	add	#92,r1
	.irp	k,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0
	fmov.s	fr\k,@-r1
	.endr
	frchg
	add	#64,r1
	add	#64,r1
	.irp	k,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0
	fmov.s	fr\k,@-r1
	.endr
	frchg
	mov	#1,r1
	mov	#0,r2
	div1	r1,r2
	mov	#55,r3
	shll2	r3
	mov.l	r2,@(r0,r3)
	rts
	nop
	.align	2
.Lfr_bit:
	.long	0x00200000
)";

std::string program_text(const std::vector<diff_case>& cases) {
    std::ostringstream s;
    s << "\t.text\n\t.global _start\n_start:\n\tbra\tmain\n\tnop\n"
      << "done:\n\tmov\t#4,r3\n\tmov\t#1,r4\n\tmov.l\t.Lrecords,r5\n\tmov.l\t.Lsize,r6\n\ttrapa\t#0x17\n"
      << "\tmov\t#1,r3\n\tmov\t#0,r4\n\ttrapa\t#0x17\n"
      << "\t.align\t2\n.Lrecords:\n\t.long\trecords\n.Lsize:\n\t.long\t" << cases.size() * REC_SIZE << "\n"
      << SETUP_ROUTINE << DUMP_ROUTINE << "\t.align\t2\nmain:\n";
    for (size_t k = 0; k < cases.size(); k++) {
        const diff_case& c = cases[k];
        s << ".Lcase" << k << ":\t! " << c.name << "\n"
          << "\tmov.l\t.Lc" << k << "_i,r14\n\tmov.l\t.Lc" << k << "_s,r13\n\tjsr\t@r13\n\tnop\n"
          << "\tlds.l\t@r14+,pr\n\tmov.l\t@r14,r14\n"
          << (c.init.s ? "\tsets\n" : "\tclrs\n") << (c.init.t ? "\tsett\n" : "\tclrt\n")
          << c.body << "\n"
          << "\tmov.l\tr0,@(0,gbr)\n\tsts\tpr,r0\n\tmov.l\tr0,@(80,gbr)\n"
          << "\tmov.l\t.Lc" << k << "_d,r0\n\tjsr\t@r0\n\tnop\n"
          << "\tmov.l\t.Lc" << k << "_n,r0\n\tjmp\t@r0\n\tnop\n"
          << "\t.align\t2\n"
          << ".Lc" << k << "_i:\t.long\t.Linit" << k << "\n"
          << ".Lc" << k << "_s:\t.long\tsetup\n"
          << ".Lc" << k << "_d:\t.long\tdump\n"
          << ".Lc" << k << "_n:\t.long\t.Lcase" << k + 1 << "\n";
    }
    s << ".Lcase" << cases.size() << ":\n\tmov.l\t.Ldone,r0\n\tjmp\t@r0\n\tnop\n\t.align\t2\n.Ldone:\t.long\tdone\n";
    for (size_t k = 0; k < cases.size(); k++) {
        const cpu_init& in = cases[k].init;
        std::vector<uint32_t> words = {in.pr, in.r[14]};
        for (int i = 0; i < 14; i++) words.push_back(in.r[i]);
        words.insert(words.end(), {in.r[15], in.mach, in.macl, cases[k].record, in.fpul, in.fpscr});
        words.insert(words.end(), in.fr, in.fr + 16);
        words.insert(words.end(), in.xf, in.xf + 16);
        s << ".Linit" << k << ":\n";
        for (uint32_t w : words) s << "\t.long\t" << w << "\n";
    }
    s << "\t.data\n\t.align\t2\nrecords:\n";
    for (const diff_case& c : cases) {
        s << "\t.space\t" << SCRATCH_OFFSET << "\n";
        for (uint32_t w : c.init.mem) s << "\t.long\t" << w << "\n";
    }
    return s.str();
}

// ---- building and running ----

struct program {
    std::string error;  // empty when it built
    std::string elf;
    std::vector<uint8_t> text, data;
};

program build(const orb_test::temp_dir& dir, const std::vector<diff_case>& cases) {
    program p;
    std::string src = dir.file("prog.s");
    std::string text = program_text(cases);
    orb_test::write_file(src, std::vector<uint8_t>(text.begin(), text.end()));
    p.elf = dir.file("prog.elf");
    std::string log = dir.file("build.log");
    std::string cmd = "sh4-linux-gnu-as --big --isa=sh4a -o " + dir.file("prog.o") + " " + src + " >" + log +
                      " 2>&1 && sh4-linux-gnu-ld -EB -Ttext=" + hex(TEXT_BASE) + " -Tdata=" + hex(DATA_BASE) +
                      " -e _start -o " + p.elf + " " + dir.file("prog.o") + " >>" + log +
                      " 2>&1 && sh4-linux-gnu-objcopy -O binary -j .text " + p.elf + " " + dir.file("text.bin") +
                      " && sh4-linux-gnu-objcopy -O binary -j .data " + p.elf + " " + dir.file("data.bin");
    if (orb_test::run_command(cmd) != 0) {
        std::vector<uint8_t> msg = orb_test::read_file(log);
        p.error = "assembling the test program failed:\n" + std::string(msg.begin(), msg.end());
        return p;
    }
    p.text = orb_test::read_file(dir.file("text.bin"));
    p.data = orb_test::read_file(dir.file("data.bin"));
    if (TEXT_BASE + p.text.size() > DATA_BASE || DATA_BASE + p.data.size() > MEM_END)
        p.error = "test program too large";
    return p;
}

// The records as qemu wrote them, or an error text.
std::string run_qemu(const orb_test::temp_dir& dir, const program& p, size_t count, std::vector<uint8_t>* out) {
    std::string path = dir.file("qemu.out");
    std::string cmd = "qemu-sh4eb " + p.elf + " >" + path + " 2>" + dir.file("qemu.err");
    int rc = orb_test::run_command(cmd);
    if (rc != 0) {
        std::vector<uint8_t> err = orb_test::read_file(dir.file("qemu.err"));
        return "qemu-sh4eb exited with status " + std::to_string(rc) + ":\n" + std::string(err.begin(), err.end());
    }
    *out = orb_test::read_file(path);
    if (out->size() != count * REC_SIZE)
        return "qemu-sh4eb wrote " + std::to_string(out->size()) + " bytes, expected " +
               std::to_string(count * REC_SIZE);
    return "";
}

// Runs the program on the interpreter until it reaches the system calls.
// The test memory mirrors 1 MiB, which holds the text and the data apart.
std::string run_ours(const program& p, std::vector<uint8_t>* out) {
    sh3_test::test_cpu t;
    t.mem.load(TEXT_BASE, p.text);
    t.mem.load(DATA_BASE, p.data);
    S_& regs = t.regs();
    regs.pc = TEXT_BASE;
    regs.sr = 0x700000F0;
    regs.m_fpscr = 0x00040001;
    if (sh3_test::run_to(t, DONE_PC, 20000000) < 0)
        return "the interpreter did not reach the end of the program";
    out->resize(p.data.size());
    for (size_t i = 0; i < p.data.size(); i++)
        (*out)[i] = static_cast<uint8_t>(t.mem.get(DATA_BASE + static_cast<uint32_t>(i), 1));
    return "";
}

uint32_t record_word(const std::vector<uint8_t>& records, size_t k, int w) {
    size_t at = k * REC_SIZE + static_cast<size_t>(w) * 4;
    return static_cast<uint32_t>(records[at]) << 24 | records[at + 1] << 16 | records[at + 2] << 8 | records[at + 3];
}

// Runs a batch on qemu and on the interpreter and reports every case whose
// records differ.
void expect_same_as_qemu(const batch& b) {
    if (!orb_test::have_program("qemu-sh4eb"))
        GTEST_SKIP() << "qemu-sh4eb is not installed";
    orb_test::temp_dir dir;
    program p = build(dir, b.cases);
    ASSERT_EQ(p.error, "");
    std::vector<uint8_t> theirs, ours;
    std::string error = run_qemu(dir, p, b.cases.size(), &theirs);
    ASSERT_EQ(error, "");
    error = run_ours(p, &ours);
    ASSERT_EQ(error, "");
    ASSERT_EQ(ours.size(), theirs.size());

    int reported = 0;
    for (size_t k = 0; k < b.cases.size(); k++) {
        std::string diffs;
        for (int w = 0; w < REC_WORDS; w++) {
            uint32_t q = record_word(theirs, k, w), o = record_word(ours, k, w);
            uint32_t mask = w == W_FPSCR ? FPSCR_COMPARED : 0xFFFFFFFF;
            if ((q ^ o) & mask)
                diffs += "  " + word_name(w) + ": qemu " + hex(q) + ", interpreter " + hex(o) + "\n";
        }
        if (diffs.empty())
            continue;
        if (++reported > 20) {
            ADD_FAILURE() << "more cases differ";
            break;
        }
        ADD_FAILURE() << "case " << b.cases[k].name << " differs:\n" << b.cases[k].body << "\n" << diffs;
    }
}

// Runs a batch on the interpreter only and hands back its records.
std::vector<uint8_t> run_interpreter_only(const batch& b) {
    orb_test::temp_dir dir;
    program p = build(dir, b.cases);
    EXPECT_EQ(p.error, "");
    std::vector<uint8_t> ours;
    if (!p.error.empty())
        return ours;
    std::string error = run_ours(p, &ours);
    EXPECT_EQ(error, "");
    return ours;
}

std::string reg(int r) { return "r" + std::to_string(r); }
std::string line(const std::string& op, const std::string& operands) { return "\t" + op + "\t" + operands + "\n"; }

// ---- integer batches ----

TEST(QemuDiff, ArithmeticLogicAndCompares) {
    batch b(0x5EED0001);
    static const char* const two_reg[] = {
        "add",    "addc",   "sub",    "subc",   "neg",    "negc",   "and",    "or",     "xor",
        "not",    "tst",    "cmp/eq", "cmp/hs", "cmp/ge", "cmp/hi", "cmp/gt", "cmp/str", "extu.b",
        "extu.w", "exts.b", "exts.w", "swap.b", "swap.w", "xtrct",  "mov",    "div0s"};
    for (const char* op : two_reg) {
        for (int i = 0; i < 8; i++) {
            auto [m, n] = b.src.two_regs();
            if (i == 0) m = n;
            b.add(op, line(op, reg(m) + "," + reg(n)));
        }
    }
    // cmp/str with one byte equal, in each position.
    for (int byte = 0; byte < 4; byte++) {
        diff_case& c = b.add("cmp/str byte", line("cmp/str", "r1,r2"));
        uint32_t mask = 0xFFu << (8 * byte);
        c.init.r[2] = ((c.init.r[1] ^ 0x5A5A5A5Au) & ~mask) | (c.init.r[1] & mask);
    }
    static const char* const imm_ops[] = {"add", "mov"};
    for (const char* op : imm_ops)
        for (int i = 0; i < 6; i++)
            b.add(op, line(op, "#" + std::to_string(static_cast<int>(b.src.below(256)) - 128) + "," + reg(b.src.reg())));
    static const char* const r0_imm_ops[] = {"cmp/eq", "and", "or", "xor", "tst"};
    for (const char* op : r0_imm_ops) {
        for (int i = 0; i < 6; i++) {
            int imm = static_cast<int>(b.src.below(256));
            if (std::string(op) == "cmp/eq") imm -= 128;
            diff_case& c = b.add(op, line(op, "#" + std::to_string(imm) + ",r0"));
            if (i == 0) c.init.r[0] = static_cast<uint32_t>(imm);
        }
    }
    static const char* const one_reg[] = {"dt", "cmp/pz", "cmp/pl", "movt"};
    for (const char* op : one_reg)
        for (int i = 0; i < 6; i++) {
            int n = b.src.reg();
            diff_case& c = b.add(op, line(op, reg(n)));
            if (i == 0) c.init.r[n] = 1;
        }
    static const char* const no_operand[] = {"sett", "clrt", "clrmac", "nop"};
    for (const char* op : no_operand) b.add(op, line(op, ""));
    expect_same_as_qemu(b);
}

TEST(QemuDiff, ShiftsAndRotates) {
    batch b(0x5EED0002);
    // ROTL and ROTR are left out: qemu never sets T for them.
    static const char* const one_reg[] = {"shll",  "shal",  "shlr",  "shar",  "rotcl",  "rotcr",
                                          "shll2", "shll8", "shll16", "shlr2", "shlr8", "shlr16"};
    for (const char* op : one_reg)
        for (int i = 0; i < 6; i++) b.add(op, line(op, reg(b.src.reg())));
    static const uint32_t counts[] = {0, 1, 31, 32, 0x1F, 0x20, 0xFFFFFFE0, 0xFFFFFFFF, 0xFFFFFFE1,
                                      0x80000000, 0x7FFFFFFF, 0xFFFFFFF0, 16, 0x41};
    for (const char* op : {"shad", "shld"}) {
        for (uint32_t count : counts) {
            for (int sign = 0; sign < 2; sign++) {
                diff_case& c = b.add(op, line(op, "r1,r2"));
                c.init.r[1] = count;
                c.init.r[2] = sign ? (c.init.r[2] | 0x80000000u) : (c.init.r[2] & 0x7FFFFFFFu);
            }
        }
        for (int i = 0; i < 10; i++) {
            auto [m, n] = b.src.two_regs();
            b.add(op, line(op, reg(m) + "," + reg(n)));
        }
        b.add(op, line(op, "r3,r3"));
    }
    expect_same_as_qemu(b);
}

TEST(QemuDiff, MultiplyAndMac) {
    batch b(0x5EED0003);
    static const char* const ops[] = {"mul.l", "muls.w", "mulu.w", "dmuls.l", "dmulu.l"};
    for (const char* op : ops)
        for (int i = 0; i < 12; i++) {
            auto [m, n] = b.src.two_regs();
            if (i == 0) m = n;
            b.add(op, line(op, reg(m) + "," + reg(n)));
        }
    // MAC.L with S = 0 over two or four word pairs (saturation and one
    // register for both operands are checked against the design elsewhere).
    for (int i = 0; i < 16; i++) {
        int count = i % 2 ? 4 : 1;
        std::string body;
        for (int j = 0; j < count; j++) body += line("mac.l", "@r4+,@r5+");
        diff_case& c = b.add("mac.l x" + std::to_string(count), body);
        c.init.s = false;
        c.init.r[4] = c.scratch();
        c.init.r[5] = c.scratch() + 64;
    }
    for (int i = 0; i < 2; i++) {
        diff_case& c = b.add("clrmac; mac.l", line("clrmac", "") + line("mac.l", "@r6+,@r7+"));
        c.init.s = false;
        c.init.r[6] = c.scratch() + 8;
        c.init.r[7] = c.scratch() + 100;
    }
    expect_same_as_qemu(b);
}

// Division routines: DIV0U or DIV0S, then 32 steps of ROTCL + DIV1, the
// quotient in the low register. Divisors are never zero here (see the
// expected differences).
TEST(QemuDiff, DivisionSteps) {
    batch b(0x5EED0004);
    auto routine = [](const char* start) {
        std::string body = line(start, std::string(start) == "div0s" ? "r1,r2" : "");
        body += "\t.rept\t32\n" + line("rotcl", "r3") + line("div1", "r1,r2") + "\t.endr\n" + line("rotcl", "r3");
        return body;
    };
    static const uint32_t divisors[] = {1, 2, 3, 7, 10, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x10000};
    for (const char* start : {"div0u", "div0s"}) {
        for (uint32_t d : divisors) {
            diff_case& c = b.add(std::string(start) + " boundary", routine(start));
            c.init.r[1] = d;
        }
        for (int i = 0; i < 30; i++) {
            diff_case& c = b.add(std::string(start) + " random", routine(start));
            while (c.init.r[1] == 0) c.init.r[1] = b.src.word();
            if (std::string(start) == "div0u" && i % 2 == 0) {
                // A quotient that fits: high dividend below the divisor.
                c.init.r[2] = c.init.r[1] > 1 ? b.src.below(c.init.r[1]) : 0;
            } else if (i % 2 == 0) {
                c.init.r[2] = (c.init.r[3] & 0x80000000u) ? 0xFFFFFFFFu : 0;  // sign extension
            }
        }
    }
    // Single steps from every combination of Q, M and T that DIV0S can set.
    for (int i = 0; i < 40; i++) {
        std::string body = line("div0s", "r4,r5") + line("div1", "r1,r2");
        if (i % 4 == 3) body += line("div1", "r1,r2") + line("div1", "r6,r7");
        diff_case& c = b.add("div0s + div1", body);
        while (c.init.r[1] == 0) c.init.r[1] = b.src.word();
        while (c.init.r[6] == 0) c.init.r[6] = b.src.word();
    }
    expect_same_as_qemu(b);
}

// ---- data transfer ----

TEST(QemuDiff, DataTransfer) {
    batch b(0x5EED0005);
    const char* const sizes[] = {".b", ".w", ".l"};
    for (int z = 0; z < 3; z++) {
        std::string mov = std::string("mov") + sizes[z];
        uint32_t size = 1u << z;
        for (int i = 0; i < 4; i++) {
            auto [m, n] = b.src.two_regs();
            uint32_t offset = b.src.below(64 / size) * size;
            diff_case& load = b.add(mov + " @rm,rn", line(mov, "@" + reg(m) + "," + reg(n)));
            load.init.r[m] = load.scratch() + offset;
            diff_case& store = b.add(mov + " rm,@rn", line(mov, reg(m) + ",@" + reg(n)));
            store.init.r[n] = store.scratch() + offset;
            // Pre-decrement and post-increment, with n = m once each.
            int m2 = i == 0 ? n : m;
            diff_case& push = b.add(mov + " rm,@-rn", line(mov, reg(m2) + ",@-" + reg(n)));
            push.init.r[n] = push.scratch() + offset + size;
            diff_case& pop = b.add(mov + " @rm+,rn", line(mov, "@" + reg(m) + "+," + reg(i == 0 ? m : n)));
            pop.init.r[m] = pop.scratch() + offset;
            // Indexed by R0.
            if (m != 0 && n != 0) {
                diff_case& s0 = b.add(mov + " rm,@(r0,rn)", line(mov, reg(m) + ",@(r0," + reg(n) + ")"));
                s0.init.r[n] = s0.scratch() + offset - s0.init.r[0];
                diff_case& l0 = b.add(mov + " @(r0,rm),rn", line(mov, "@(r0," + reg(m) + ")," + reg(n)));
                l0.init.r[m] = l0.scratch() + offset - l0.init.r[0];
            }
            // Displacement forms.
            uint32_t disp = b.src.below(16) * size;
            if (z < 2) {
                diff_case& s4 = b.add(mov + " r0,@(disp,rn)", line(mov, "r0,@(" + std::to_string(disp) + "," + reg(n == 0 ? 1 : n) + ")"));
                s4.init.r[n == 0 ? 1 : n] = s4.scratch() + offset;
                diff_case& l4 = b.add(mov + " @(disp,rm),r0", line(mov, "@(" + std::to_string(disp) + "," + reg(m) + "),r0"));
                l4.init.r[m] = l4.scratch() + offset;
            } else {
                diff_case& s4 = b.add(mov + " rm,@(disp,rn)", line(mov, reg(m) + ",@(" + std::to_string(disp) + "," + reg(n) + ")"));
                s4.init.r[n] = s4.scratch() + offset;
                diff_case& l4 = b.add(mov + " @(disp,rm),rn", line(mov, "@(" + std::to_string(disp) + "," + reg(m) + ")," + reg(n)));
                l4.init.r[m] = l4.scratch() + offset;
            }
            // GBR-relative: GBR is the record, the scratch words start at 224.
            uint32_t gdisp = SCRATCH_OFFSET + b.src.below(z == 0 ? 32 : 64 / size) * size;
            b.add(mov + " r0,@(disp,gbr)", line(mov, "r0,@(" + std::to_string(gdisp) + ",gbr)"));
            b.add(mov + " @(disp,gbr),r0", line(mov, "@(" + std::to_string(gdisp) + ",gbr),r0"));
        }
    }
    // PC-relative loads and MOVA, at both alignments of the instruction.
    for (int pad = 0; pad < 2; pad++) {
        std::string lead = pad ? line("nop", "") : "";
        std::string body = lead + line("mov.l", "1f,r3") + line("mov.w", "2f,r4") + line("mova", "1f,r0") +
                           line("bra", "3f") + line("nop", "") + "\t.align\t2\n1:\t.long\t0x89ABCDEF\n2:\t.word\t0x8765\n\t.word\t0x4321\n3:\n";
        b.add("pc-relative", body);
    }
    // Immediate moves of every sign.
    b.add("mov #imm", line("mov", "#-128,r1") + line("mov", "#127,r2") + line("mov", "#-1,r3"));
    // System-register moves.
    for (int i = 0; i < 3; i++) {
        auto [m, n] = b.src.two_regs();
        b.add("lds/sts", line("lds", reg(m) + ",mach") + line("lds", reg(n) + ",macl") + line("sts", "mach," + reg(n)) +
                             line("lds", reg(n) + ",pr") + line("sts", "pr," + reg(m)) + line("stc", "gbr," + reg(m)));
        diff_case& pop = b.add("lds.l @rm+", line("lds.l", "@r4+,mach") + line("lds.l", "@r4+,macl") + line("lds.l", "@r4+,pr"));
        pop.init.r[4] = pop.scratch() + 8;
        diff_case& push = b.add("sts.l @-rn", line("sts.l", "mach,@-r5") + line("sts.l", "macl,@-r5") + line("sts.l", "pr,@-r5") +
                                                   line("stc.l", "gbr,@-r5"));
        push.init.r[5] = push.scratch() + 64;
        // LDC to GBR must leave GBR at the record for the dump.
        diff_case& gbr = b.add("ldc gbr", line("ldc", "r6,gbr") + line("ldc.l", "@r7+,gbr"));
        gbr.init.r[6] = gbr.record;
        gbr.init.r[7] = gbr.scratch() + 12;
        gbr.init.mem[3] = gbr.record;
    }
    // Byte read-modify-write.
    for (int i = 0; i < 6; i++) {
        diff_case& tas = b.add("tas.b", line("tas.b", "@r2"));
        tas.init.r[2] = tas.scratch() + b.src.below(32);
        if (i == 0) tas.init.mem[0] = 0;
        if (i < 2) tas.init.r[2] = tas.scratch();
        for (const char* op : {"and.b", "or.b", "xor.b", "tst.b"}) {
            diff_case& c = b.add(op, line(op, "#" + std::to_string(b.src.below(256)) + ",@(r0,gbr)"));
            c.init.r[0] = SCRATCH_OFFSET + b.src.below(SCRATCH_WORDS * 4);
        }
    }
    expect_same_as_qemu(b);
}

// ---- branches and delay slots ----

TEST(QemuDiff, BranchesAndDelaySlots) {
    batch b(0x5EED0006);
    const std::string tail = "\tadd\t#1,r2\n\tadd\t#2,r2\n1:\tadd\t#4,r2\n2:\n";
    for (int t = 0; t < 2; t++) {
        for (const char* op : {"bt", "bf", "bt/s", "bf/s"}) {
            diff_case& c = b.add(op, line(op, "1f") + tail);
            c.init.t = t;
        }
    }
    b.add("bra", line("bra", "1f") + tail);
    // MOVA and MOV.L @(disp,PC) in a delay slot raise a slot-illegal
    // exception under qemu; the interpreter's tests cover them.
    b.add("bsr + rts", line("bsr", "1f") + line("add", "#8,r3") + line("bra", "2f") + line("add", "#16,r3") +
                            "1:\tadd\t#32,r3\n" + line("rts", "") + line("add", "#64,r3") + "2:\n");
    b.add("jmp", line("mova", "1f,r0") + line("jmp", "@r0") + line("add", "#1,r2") + line("add", "#2,r2") +
                     "\t.align\t2\n1:\tadd\t#4,r2\n");
    b.add("jsr + rts", line("mova", "1f,r0") + line("jsr", "@r0") + line("add", "#1,r2") + line("bra", "2f") +
                           line("add", "#8,r2") + "\t.align\t2\n1:\tsts\tpr,r9\n" + line("rts", "") + line("add", "#2,r2") + "2:\n");
    b.add("braf", line("mov", "#2,r1") + line("braf", "r1") + line("add", "#1,r2") + line("add", "#2,r2") +
                      line("add", "#4,r2") + line("add", "#8,r2"));
    b.add("bsrf", line("mov", "#4,r1") + line("bsrf", "r1") + line("add", "#1,r2") + line("bra", "2f") + line("add", "#16,r2") +
                      line("add", "#2,r2") + line("rts", "") + line("add", "#4,r2") + "2:\n");
    // A counted loop: DT + BF/S with work in the slot.
    diff_case& loop = b.add("dt loop", "1:\tdt\tr1\n\tbf/s\t1b\n\tadd\t#3,r2\n");
    loop.init.r[1] = 9;
    expect_same_as_qemu(b);
}

// ---- floating point ----

uint32_t fpscr_bits(bool pr, bool sz, bool fr) {
    return (pr ? SH3_FPSCR_PR : 0) | (sz ? SH3_FPSCR_SZ : 0) | (fr ? SH3_FPSCR_FR : 0);
}

TEST(QemuDiff, FpuSinglePrecision) {
    batch b(0x5EED0007);
    for (const char* op : {"fadd", "fsub", "fmul", "fdiv", "fcmp/eq", "fcmp/gt"}) {
        for (int i = 0; i < 14; i++) {
            int m = b.src.reg(), n = b.src.reg();
            diff_case& c = b.add(op, line(op, "fr" + std::to_string(m) + ",fr" + std::to_string(n)));
            c.init.fr[m] = b.src.single(i < 10 ? 20 : 127);
            if (i % 3 == 0 && n != m)
                c.init.fr[n] = c.init.fr[m] ^ (i % 2 ? 0x80000000u : 0);
            if (std::string(op) == "fdiv")
                while ((c.init.fr[m] & 0x7FFFFFFF) == 0) c.init.fr[m] = b.src.single(20);
            c.init.fpscr = i == 13 ? SH3_FPSCR_FR : 0;
            if (c.init.fpscr) std::swap(c.init.fr, c.init.xf);
        }
    }
    for (int i = 0; i < 8; i++) {
        int n = b.src.reg();
        for (const char* op : {"fneg", "fabs", "fldi0", "fldi1", "fsqrt"}) {
            diff_case& c = b.add(op, line(op, "fr" + std::to_string(n)));
            if (std::string(op) == "fsqrt") c.init.fr[n] &= 0x7FFFFFFF;
        }
    }
    // FLOAT, FTRC within range, FLDS/FSTS, FPUL moves.
    for (int i = 0; i < 12; i++) {
        int n = b.src.reg();
        b.add("float", line("float", "fpul,fr" + std::to_string(n)));
        diff_case& c = b.add("ftrc", line("ftrc", "fr" + std::to_string(n) + ",fpul"));
        c.init.fr[n] = b.src.single(30);
        b.add("flds/fsts", line("flds", "fr" + std::to_string(n) + ",fpul") + line("fsts", "fpul,fr" + std::to_string((n + 5) & 15)));
    }
    expect_same_as_qemu(b);
}

TEST(QemuDiff, FpuDoublePrecision) {
    batch b(0x5EED0008);
    auto set_dr = [](cpu_init& in, int k, uint64_t d) {
        in.fr[k] = static_cast<uint32_t>(d >> 32);
        in.fr[k + 1] = static_cast<uint32_t>(d);
    };
    for (const char* op : {"fadd", "fsub", "fmul", "fdiv", "fcmp/eq", "fcmp/gt"}) {
        for (int i = 0; i < 12; i++) {
            int m = 2 * static_cast<int>(b.src.below(8)), n = 2 * static_cast<int>(b.src.below(8));
            diff_case& c = b.add(std::string(op) + " dr", line(op, "dr" + std::to_string(m) + ",dr" + std::to_string(n)));
            c.init.fpscr = SH3_FPSCR_PR;
            for (int k = 0; k < 16; k += 2) set_dr(c.init, k, b.src.dbl(i < 9 ? 60 : 1000));
            if (i % 4 == 0 && n != m) {
                c.init.fr[n] = c.init.fr[m] ^ (i % 8 ? 0x80000000u : 0);
                c.init.fr[n + 1] = c.init.fr[m + 1];
            }
        }
    }
    for (int i = 0; i < 6; i++) {
        int n = 2 * static_cast<int>(b.src.below(8));
        // FSQRT in double precision takes a single-precision root here.
        for (const char* op : {"fneg", "fabs"}) {
            diff_case& c = b.add(std::string(op) + " dr", line(op, "dr" + std::to_string(n)));
            c.init.fpscr = SH3_FPSCR_PR;
            set_dr(c.init, n, b.src.dbl());
        }
        diff_case& fl = b.add("float dr", line("float", "fpul,dr" + std::to_string(n)));
        fl.init.fpscr = SH3_FPSCR_PR;
        diff_case& tr = b.add("ftrc dr", line("ftrc", "dr" + std::to_string(n) + ",fpul"));
        tr.init.fpscr = SH3_FPSCR_PR;
        set_dr(tr.init, n, b.src.dbl(30));
        diff_case& sd = b.add("fcnvsd", line("fcnvsd", "fpul,dr" + std::to_string(n)));
        sd.init.fpscr = SH3_FPSCR_PR;
        sd.init.fpul = b.src.single(100);
        diff_case& ds = b.add("fcnvds", line("fcnvds", "dr" + std::to_string(n) + ",fpul"));
        ds.init.fpscr = SH3_FPSCR_PR;
        set_dr(ds.init, n, b.src.dbl(i < 4 ? 100 : 200));
    }
    expect_same_as_qemu(b);
}

// FMOV in all its forms, with single words (SZ = 0) and pairs (SZ = 1),
// from both banks and with PR set and clear.
TEST(QemuDiff, FpuMoves) {
    batch b(0x5EED0009);
    auto fname = [](bool sz, int k) {
        if (!sz) return "fr" + std::to_string(k);
        return (k & 1 ? "xd" : "dr") + std::to_string(k & 0xE);
    };
    for (int i = 0; i < 24; i++) {
        bool sz = i % 2, pr = (i / 2) % 2, fr = (i / 4) % 2;
        uint32_t fpscr = fpscr_bits(pr, sz, fr);
        int m = b.src.reg(), n = b.src.reg();
        uint32_t step = sz ? 8 : 4;
        uint32_t offset = b.src.below(8) * 8;
        std::string fm = fname(sz, m), fn = fname(sz, n);
        auto add = [&](const std::string& name, const std::string& body) -> diff_case& {
            diff_case& c = b.add(name + (sz ? " sz" : "") + (pr ? " pr" : "") + (fr ? " fr" : ""), body);
            c.init.fpscr = fpscr;
            return c;
        };
        add("fmov reg", line("fmov", fm + "," + fn));
        diff_case& ld = add("fmov @rm", line("fmov", "@r3," + fn));
        ld.init.r[3] = ld.scratch() + offset;
        diff_case& ldi = add("fmov @rm+", line("fmov", "@r3+," + fn));
        ldi.init.r[3] = ldi.scratch() + offset;
        diff_case& ld0 = add("fmov @(r0,rm)", line("fmov", "@(r0,r3)," + fn));
        ld0.init.r[3] = ld0.scratch() + offset - ld0.init.r[0];
        diff_case& st = add("fmov rm,@rn", line("fmov", fm + ",@r4"));
        st.init.r[4] = st.scratch() + offset;
        diff_case& std_ = add("fmov rm,@-rn", line("fmov", fm + ",@-r4"));
        std_.init.r[4] = std_.scratch() + offset + step;
        diff_case& st0 = add("fmov rm,@(r0,rn)", line("fmov", fm + ",@(r0,r4)"));
        st0.init.r[4] = st0.scratch() + offset - st0.init.r[0];
    }
    expect_same_as_qemu(b);
}

// Bank and pair exchanges: LDS to FPSCR changing FR, PR and SZ from every
// starting combination, FRCHG, FSCHG, and the FPSCR and FPUL moves.
TEST(QemuDiff, FpscrBankAndPairSwaps) {
    batch b(0x5EED000A);
    for (uint32_t from = 0; from < 8; from++) {
        for (uint32_t to = 0; to < 8; to++) {
            diff_case& c = b.add("lds fpscr " + std::to_string(from) + "->" + std::to_string(to),
                                 line("lds", "r1,fpscr") + line("sts", "fpscr,r2"));
            c.init.fpscr = fpscr_bits(from & 1, from & 2, from & 4);
            c.init.r[1] = fpscr_bits(to & 1, to & 2, to & 4) | (to == 7 ? 0x00040001u : 0);
        }
        // FRCHG and FSCHG with PR = 1 raise an exception under qemu.
        if (!(from & 1)) {
            diff_case& ch = b.add("frchg", line("frchg", "") + line("fmov", "fr1,fr2") + line("frchg", ""));
            ch.init.fpscr = fpscr_bits(false, from & 2, from & 4);
            diff_case& sc = b.add("fschg", line("fschg", "") + line("sts", "fpscr,r3"));
            sc.init.fpscr = fpscr_bits(false, from & 2, from & 4);
        }
        // Writes through a changed bank, then back.
        diff_case& wr = b.add("lds fpscr + fldi1", line("lds", "r1,fpscr") + line("fldi1", "fr3") + line("fldi0", "fr8") +
                                                         line("lds", "r2,fpscr"));
        wr.init.fpscr = fpscr_bits(from & 1, from & 2, from & 4);
        wr.init.r[1] = fpscr_bits(false, false, !(from & 4));
        wr.init.r[2] = wr.init.fpscr;
    }
    for (int i = 0; i < 4; i++) {
        diff_case& c = b.add("fpul/fpscr memory", line("lds.l", "@r4+,fpul") + line("lds.l", "@r4+,fpscr") +
                                                      line("sts.l", "fpul,@-r5") + line("sts.l", "fpscr,@-r5") +
                                                      line("sts", "fpul,r6") + line("lds", "r7,fpul"));
        c.init.r[4] = c.scratch();
        c.init.mem[1] = fpscr_bits(i & 1, i & 2, i & 1);
        c.init.r[5] = c.scratch() + 64;
    }
    expect_same_as_qemu(b);
}

// ---- what qemu cannot check: the design's own values ----

TEST(ExpectedDifferences, OverflowAndRotateFlags) {
    batch b(1);
    diff_case& addv = b.add("addv", line("addv", "r5,r4"));
    addv.init.r[4] = 0x7FFFFFFF;
    addv.init.r[5] = 1;
    diff_case& addv2 = b.add("addv no overflow", line("addv", "r5,r4"));
    addv2.init.r[4] = 1;
    addv2.init.r[5] = 2;
    diff_case& subv = b.add("subv", line("subv", "r5,r4"));
    subv.init.r[4] = 0x80000000;
    subv.init.r[5] = 1;
    diff_case& subv2 = b.add("subv no overflow", line("subv", "r5,r4"));
    subv2.init.r[4] = 0x80000000;
    subv2.init.r[5] = 0x80000000;
    diff_case& rotl = b.add("rotl", line("rotl", "r8"));
    rotl.init.r[8] = 0xFFFFFFFF;
    diff_case& rotr = b.add("rotr", line("rotr", "r8"));
    rotr.init.r[8] = 0x00000001;
    std::vector<uint8_t> rec = run_interpreter_only(b);
    ASSERT_FALSE(rec.empty());
    EXPECT_EQ(record_word(rec, 0, W_R0 + 4), 0x80000000u);
    EXPECT_EQ(record_word(rec, 0, W_T), 1u);
    EXPECT_EQ(record_word(rec, 1, W_R0 + 4), 3u);
    EXPECT_EQ(record_word(rec, 1, W_T), 0u);
    EXPECT_EQ(record_word(rec, 2, W_R0 + 4), 0x7FFFFFFFu);
    EXPECT_EQ(record_word(rec, 2, W_T), 1u);
    EXPECT_EQ(record_word(rec, 3, W_R0 + 4), 0u);
    EXPECT_EQ(record_word(rec, 3, W_T), 0u);
    EXPECT_EQ(record_word(rec, 4, W_R0 + 8), 0xFFFFFFFFu);
    EXPECT_EQ(record_word(rec, 4, W_T), 1u);
    EXPECT_EQ(record_word(rec, 5, W_R0 + 8), 0x80000000u);
    EXPECT_EQ(record_word(rec, 5, W_T), 1u);
}

TEST(ExpectedDifferences, MacSaturationAndOperands) {
    batch b(2);
    // MAC.W reads halfwords: 0x7FFF x 0x0002 and -1 x 3.
    diff_case& macw = b.add("mac.w", line("mac.w", "@r4+,@r5+") + line("mac.w", "@r4+,@r5+"));
    macw.init.s = false;
    macw.init.mach = 0;
    macw.init.macl = 0;
    macw.init.r[4] = macw.scratch();
    macw.init.r[5] = macw.scratch() + 4;
    macw.init.mem[0] = 0x7FFFFFFF;  // halfwords 0x7FFF, 0xFFFF
    macw.init.mem[1] = 0x00020003;  // halfwords 0x0002, 0x0003
    // MAC.W with S = 1 saturates MACL only: 0x7FFFFFFF + 1.
    diff_case& sat_w = b.add("mac.w s=1", line("mac.w", "@r4+,@r5+"));
    sat_w.init.s = true;
    sat_w.init.mach = 0x12345678;
    sat_w.init.macl = 0x7FFFFFFF;
    sat_w.init.r[4] = sat_w.scratch();
    sat_w.init.r[5] = sat_w.scratch() + 4;
    sat_w.init.mem[0] = 0x00010000;
    sat_w.init.mem[1] = 0x00010000;
    // MAC.L with S = 1: the negative limit stores 0x00008000 in MACH.
    diff_case& sat_neg = b.add("mac.l s=1 negative", line("mac.l", "@r4+,@r5+"));
    sat_neg.init.s = true;
    sat_neg.init.mach = 0;
    sat_neg.init.macl = 0;
    sat_neg.init.r[4] = sat_neg.scratch();
    sat_neg.init.r[5] = sat_neg.scratch() + 4;
    sat_neg.init.mem[0] = 0x80000000;  // -2^31 x (2^31 - 1)
    sat_neg.init.mem[1] = 0x7FFFFFFF;
    diff_case& sat_pos = b.add("mac.l s=1 positive", line("mac.l", "@r4+,@r5+"));
    sat_pos.init.s = true;
    sat_pos.init.mach = 0x00007FFF;
    sat_pos.init.macl = 0xFFFFFFFF;
    sat_pos.init.r[4] = sat_pos.scratch();
    sat_pos.init.r[5] = sat_pos.scratch() + 4;
    sat_pos.init.mem[0] = 1;
    sat_pos.init.mem[1] = 1;
    // MAC.L @R4+,@R4+ reads two consecutive words.
    diff_case& same = b.add("mac.l same register", line("mac.l", "@r4+,@r4+"));
    same.init.s = false;
    same.init.mach = 0;
    same.init.macl = 0;
    same.init.r[4] = same.scratch();
    same.init.mem[0] = 3;
    same.init.mem[1] = 5;
    std::vector<uint8_t> rec = run_interpreter_only(b);
    ASSERT_FALSE(rec.empty());
    // 0x7FFF * 2 + (-1) * 3 = 0xFFFB.
    EXPECT_EQ(record_word(rec, 0, W_MACL), 0x0000FFFBu);
    EXPECT_EQ(record_word(rec, 0, W_MACH), 0u);
    EXPECT_EQ(record_word(rec, 0, W_R0 + 4), b.cases[0].scratch() + 4);
    EXPECT_EQ(record_word(rec, 1, W_MACL), 0x7FFFFFFFu);
    EXPECT_EQ(record_word(rec, 1, W_MACH), 0x12345678u);
    EXPECT_EQ(record_word(rec, 2, W_MACH), 0x00008000u);
    EXPECT_EQ(record_word(rec, 2, W_MACL), 0u);
    EXPECT_EQ(record_word(rec, 3, W_MACH), 0x00007FFFu);
    EXPECT_EQ(record_word(rec, 3, W_MACL), 0xFFFFFFFFu);
    EXPECT_EQ(record_word(rec, 4, W_MACL), 15u);
    EXPECT_EQ(record_word(rec, 4, W_R0 + 4), b.cases[4].scratch() + 8);
}

TEST(ExpectedDifferences, Div1SameRegisterAndZeroDivisor) {
    batch b(3);
    // DIV1 R2,R2 with Q = M = 0, T = 1: R2 = (R2 << 1 | 1) - that value.
    diff_case& same = b.add("div1 same register", line("div0u", "") + line("sett", "") + line("div1", "r2,r2"));
    same.init.r[2] = 0x40000001;
    // DIV1 by zero with Q = M: the shifted dividend stays, T = 1.
    diff_case& zero = b.add("div1 zero divisor", line("div0u", "") + line("div1", "r1,r2"));
    zero.init.r[1] = 0;
    zero.init.r[2] = 0x80000003;
    zero.init.t = true;
    std::vector<uint8_t> rec = run_interpreter_only(b);
    ASSERT_FALSE(rec.empty());
    // Step 1: Q = 0, R2 = 0x80000003; step 2: R2 - R2 = 0, no borrow.
    EXPECT_EQ(record_word(rec, 0, W_R0 + 2), 0u);
    EXPECT_EQ(record_word(rec, 0, W_T), 1u);
    // Q := 1 (bit 31), R2 := 0x00000006 | T(0) after DIV0U, minus 0.
    EXPECT_EQ(record_word(rec, 1, W_R0 + 2), 0x00000006u);
    EXPECT_EQ(record_word(rec, 1, W_T), 0u);
}

float bits_float(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

TEST(ExpectedDifferences, FpuDesignValues) {
    batch b(4);
    // FMAC rounds the product first: (1 + 2^-12)^2 - (1 + 2^-11) is 0, not 2^-24.
    diff_case& fmac = b.add("fmac", line("fmac", "fr0,fr1,fr2"));
    fmac.init.fr[0] = 0x3F800800;
    fmac.init.fr[1] = 0x3F800800;
    fmac.init.fr[2] = 0xBF801000;
    // FTRC of NaN and of out-of-range values, single and double.
    const uint32_t singles[] = {0x7FC00000, 0x7F800001, 0x501502F9, 0xD01502F9, 0x4F000000, 0xCF000000, 0x7F800000};
    for (uint32_t s : singles) {
        diff_case& c = b.add("ftrc", line("ftrc", "fr5,fpul"));
        c.init.fr[5] = s;
    }
    diff_case& ftrc_d = b.add("ftrc dr", line("ftrc", "dr4,fpul"));
    ftrc_d.init.fpscr = SH3_FPSCR_PR;
    ftrc_d.init.fr[4] = 0x41E00000;  // 2^31 exactly
    ftrc_d.init.fr[5] = 0;
    diff_case& ftrc_d2 = b.add("ftrc dr low", line("ftrc", "dr4,fpul"));
    ftrc_d2.init.fpscr = SH3_FPSCR_PR;
    ftrc_d2.init.fr[4] = 0xC1E00000;  // -2^31 - 1
    ftrc_d2.init.fr[5] = 0x00200000;
    // FDIV by -0 and FSQRT of a negative value change nothing.
    diff_case& fdiv = b.add("fdiv by zero", line("fdiv", "fr1,fr2"));
    fdiv.init.fr[1] = 0x80000000;
    fdiv.init.fr[2] = 0x40400000;
    diff_case& fsqrt = b.add("fsqrt negative", line("fsqrt", "fr3"));
    fsqrt.init.fr[3] = 0xC0800000;
    // FSCA and FSRRA.
    diff_case& fsca = b.add("fsca", line("fsca", "fpul,dr6"));
    fsca.init.fpul = 0x00014000;  // bits above 15 ignored: a quarter turn
    diff_case& fsrra = b.add("fsrra", line("fsrra", "fr7"));
    fsrra.init.fr[7] = 0x40800000;  // 4
    // FCNVDS with round-to-zero cuts the low word to its top three bits.
    diff_case& cnv = b.add("fcnvds rm=1", line("fcnvds", "dr8,fpul"));
    cnv.init.fpscr = SH3_FPSCR_PR | 1;
    cnv.init.fr[8] = 0x3FF00000;
    cnv.init.fr[9] = 0xF0000000;
    // Flags and cause bits stay as written: an inexact division sets nothing.
    diff_case& inexact = b.add("inexact", line("fdiv", "fr1,fr2"));
    inexact.init.fr[1] = 0x40400000;
    inexact.init.fr[2] = 0x3F800000;
    // FIPR sums p3 + ((p1 + p0) + p2): 2^24 + 1 + 1 - 2^24 gives 0.
    diff_case& fipr = b.add("fipr", line("fipr", "fv0,fv4"));
    const uint32_t fv0[] = {0x4B800000, 0x3F800000, 0x3F800000, 0xCB800000};
    for (int i = 0; i < 4; i++) {
        fipr.init.fr[i] = fv0[i];
        fipr.init.fr[4 + i] = 0x3F800000;
    }
    // FTRV with XMTRX = 2 x identity plus element (0, 3) = 1, FV8 = (1, 2, 3, 4).
    diff_case& ftrv = b.add("ftrv", line("ftrv", "xmtrx,fv8"));
    for (int i = 0; i < 16; i++) ftrv.init.xf[i] = i % 5 == 0 ? 0x40000000 : 0;
    ftrv.init.xf[12] = 0x3F800000;
    const uint32_t fv8[] = {0x3F800000, 0x40000000, 0x40400000, 0x40800000};
    for (int i = 0; i < 4; i++) ftrv.init.fr[8 + i] = fv8[i];
    // FSQRT in double precision: the single-precision root of 2, widened.
    diff_case& sqrt_d = b.add("fsqrt dr", line("fsqrt", "dr2"));
    sqrt_d.init.fpscr = SH3_FPSCR_PR;
    sqrt_d.init.fr[2] = 0x40000000;
    sqrt_d.init.fr[3] = 0;
    // FRCHG with PR = 1 exchanges the banks like any other.
    diff_case& frchg = b.add("frchg pr=1", line("frchg", ""));
    frchg.init.fpscr = SH3_FPSCR_PR;
    std::vector<uint8_t> rec = run_interpreter_only(b);
    ASSERT_FALSE(rec.empty());
    size_t k = 0;
    EXPECT_EQ(record_word(rec, k++, W_FR + 2), 0u);
    for (uint32_t s : singles) EXPECT_EQ(record_word(rec, k++, W_FPUL), 0x80000000u) << hex(s);
    EXPECT_EQ(record_word(rec, k++, W_FPUL), 0x80000000u);
    EXPECT_EQ(record_word(rec, k++, W_FPUL), 0x80000000u);
    EXPECT_EQ(record_word(rec, k++, W_FR + 2), 0x40400000u);
    EXPECT_EQ(record_word(rec, k++, W_FR + 3), 0xC0800000u);
    float sine = bits_float(record_word(rec, k, W_FR + 6)), cosine = bits_float(record_word(rec, k, W_FR + 7));
    k++;
    EXPECT_NEAR(sine, 1.0f, 1e-6f);
    EXPECT_NEAR(cosine, 0.0f, 1e-6f);
    EXPECT_EQ(record_word(rec, k++, W_FR + 7), 0x3F000000u);  // 1 / sqrt(4)
    // 1 + 15 x 2^-24 keeps 1 + 7 x 2^-23, and FR9 (the low word) is cut too.
    EXPECT_EQ(record_word(rec, k, W_FPUL), 0x3F800007u);
    EXPECT_EQ(record_word(rec, k++, W_FR + 9), 0xE0000000u);
    EXPECT_EQ(record_word(rec, k, W_FPSCR), 0u);
    EXPECT_EQ(record_word(rec, k++, W_FR + 2), 0x3EAAAAABu);
    EXPECT_EQ(record_word(rec, k++, W_FR + 7), 0u);
    const uint32_t transformed[] = {0x40C00000, 0x40800000, 0x40C00000, 0x41000000};  // 6, 4, 6, 8
    for (int i = 0; i < 4; i++) EXPECT_EQ(record_word(rec, k, W_FR + 8 + i), transformed[i]) << i;
    k++;
    EXPECT_EQ(record_word(rec, k, W_FR + 2), 0x3FF6A09Eu);
    EXPECT_EQ(record_word(rec, k++, W_FR + 3), 0x60000000u);
    EXPECT_EQ(record_word(rec, k, W_FPSCR), SH3_FPSCR_PR | SH3_FPSCR_FR);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(record_word(rec, k, W_FR + i), b.cases[k].init.xf[i]) << i;
        EXPECT_EQ(record_word(rec, k, W_XF + i), b.cases[k].init.fr[i]) << i;
    }
}

// The control-register and banked-register moves kill a user-mode process
// under qemu; here they run through the decoder like any instruction.
TEST(ExpectedDifferences, PrivilegedMoves) {
    batch b(5);
    b.add("ssr/spc/dbr", line("ldc", "r1,ssr") + line("ldc", "r2,spc") + line("ldc", "r3,dbr") + line("stc", "ssr,r4") +
                             line("stc", "spc,r5") + line("stc", "dbr,r6") + line("stc", "sgr,r7"));
    // R3_BANK is the bank not selected (bank 0 here: SR.RB = 1 throughout).
    diff_case& bank = b.add("banked", line("ldc", "r1,r3_bank") + line("stc", "r3_bank,r8") + line("stc.l", "r3_bank,@-r9") +
                                          line("ldc.l", "@r10+,r4_bank") + line("stc", "r4_bank,r11"));
    bank.init.r[9] = bank.scratch() + 16;
    bank.init.r[10] = bank.scratch() + 32;
    bank.init.mem[8] = 0xCAFEF00D;
    diff_case& mem = b.add("ldc.l/stc.l", line("ldc.l", "@r1+,ssr") + line("ldc.l", "@r1+,spc") + line("ldc.l", "@r1+,dbr") +
                                              line("stc.l", "ssr,@-r2") + line("stc.l", "spc,@-r2") + line("stc.l", "dbr,@-r2") +
                                              line("stc.l", "sgr,@-r2"));
    mem.init.r[1] = mem.scratch();
    mem.init.r[2] = mem.scratch() + 64;
    mem.init.mem[0] = 0x11111111;
    mem.init.mem[1] = 0x22222222;
    mem.init.mem[2] = 0x33333333;
    // A delayed branch to address 0 is the same as no branch pending: the
    // instruction after the slot runs next.
    diff_case& zero = b.add("jmp to 0", line("mov", "#0,r1") + line("jmp", "@r1") + line("add", "#1,r2") + line("add", "#2,r2"));
    zero.init.r[2] = 0;
    std::vector<uint8_t> rec = run_interpreter_only(b);
    ASSERT_FALSE(rec.empty());
    const cpu_init& in0 = b.cases[0].init;
    EXPECT_EQ(record_word(rec, 0, W_R0 + 4), in0.r[1]);
    EXPECT_EQ(record_word(rec, 0, W_R0 + 5), in0.r[2]);
    EXPECT_EQ(record_word(rec, 0, W_R0 + 6), in0.r[3]);
    EXPECT_EQ(record_word(rec, 0, W_R0 + 7), 0u);  // SGR: no exception was taken
    const cpu_init& in1 = b.cases[1].init;
    EXPECT_EQ(record_word(rec, 1, W_R0 + 8), in1.r[1]);
    EXPECT_EQ(record_word(rec, 1, W_R0 + 9), b.cases[1].scratch() + 12);
    EXPECT_EQ(record_word(rec, 1, W_MEM + 3), in1.r[1]);
    EXPECT_EQ(record_word(rec, 1, W_R0 + 10), b.cases[1].scratch() + 36);
    EXPECT_EQ(record_word(rec, 1, W_R0 + 11), 0xCAFEF00Du);
    EXPECT_EQ(record_word(rec, 2, W_R0 + 1), b.cases[2].scratch() + 12);
    EXPECT_EQ(record_word(rec, 2, W_R0 + 2), b.cases[2].scratch() + 48);
    EXPECT_EQ(record_word(rec, 2, W_MEM + 15), 0x11111111u);
    EXPECT_EQ(record_word(rec, 2, W_MEM + 14), 0x22222222u);
    EXPECT_EQ(record_word(rec, 2, W_MEM + 13), 0x33333333u);
    EXPECT_EQ(record_word(rec, 2, W_MEM + 12), 0u);
    EXPECT_EQ(record_word(rec, 3, W_R0 + 2), 3u);
}

}  // namespace
