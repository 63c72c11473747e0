// TinyCC driver: compile results and error texts, the host functions, and
// module install (stale code, duplicate addresses, aliases, code map).
#include "recomp/recomp.h"
#include "recomp/tcc_driver.h"
#include "tests/recomp/support/rc_machine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The smallest text with both entry symbols.
const char* const minimal_module =
    "struct C_; static struct C_ *C; static unsigned ME;\n"
    "void setup(struct C_ *c, unsigned me) { C = c; ME = me; }\n"
    "void m(void *D, int *S, int k) { (void)D; S[29] -= k; }\n";

TEST(TccCompile, ValidTextGivesEntryPointsAndReleasesTheText) {
    translation_job job;
    job.c_text = minimal_module;
    ASSERT_TRUE(recomp_compile(&job)) << job.error;
    EXPECT_TRUE(job.error.empty());
    ASSERT_NE(job.tcc, nullptr);
    ASSERT_NE(job.m, nullptr);
    ASSERT_NE(job.setup, nullptr);
    EXPECT_TRUE(job.c_text.empty());
    EXPECT_EQ(job.c_text.capacity(), std::string().capacity());
    // The compiled code runs: icount (word 29 of S_) drops by k.
    S_ regs{};
    regs.icount = 10;
    job.m(nullptr, &regs, 3);
    EXPECT_EQ(regs.icount, 7);
    recomp_tcc_delete(job.tcc);
}

TEST(TccCompile, ErrorsAndMissingEntriesAreReported) {
    struct bad_case {
        const char* text;
        const char* exact;  // whole error text, or null: only the "TinyCC: " structure is checked
    };
    const bad_case cases[] = {
        {"void setup(void) {}\nvoid m(void) { this is not C; }\n", nullptr},
        {"void setup(void) {}\nvoid m(void) { undeclared_symbol_xyz(); }\n", nullptr},  // link error
        {"void setup(void) {}\n", "TinyCC: no entry symbol"},
        {"void m(void) {}\n", "TinyCC: no entry symbol"},
    };
    for (const bad_case& c : cases) {
        translation_job job;
        job.c_text = c.text;
        EXPECT_FALSE(recomp_compile(&job)) << c.text;
        EXPECT_EQ(job.tcc, nullptr);
        EXPECT_EQ(job.m, nullptr);
        if (c.exact) {
            EXPECT_EQ(job.error, c.exact);
        } else {
            ASSERT_GT(job.error.size(), 9u) << c.text;
            EXPECT_EQ(job.error.compare(0, 8, "TinyCC: "), 0) << job.error;
            EXPECT_EQ(job.error.back(), '\n') << job.error;
        }
    }
}

TEST(TccCompile, CollectedMessagesStopAfterTheCap) {
    // The collector itself: appends while shorter than the cap, so the text
    // may pass it by one message.
    std::string text;
    const std::string message(300, 'w');
    for (int i = 0; i < 20; i++) recomp_tcc_error(&text, message.c_str());
    EXPECT_EQ(text.size(), 7u * 301u);  // 6 x 301 = 1806 < 2000 < 2107
    for (size_t i = 300; i < text.size(); i += 301) EXPECT_EQ(text[i], '\n');

    // Through TinyCC: many warnings, then an error.
    std::string source = "void setup(void) {}\nvoid m(void) {\n";
    for (int i = 0; i < 400; i++) source += "int *p" + std::to_string(i) + " = 12345;\n";
    source += "syntax error here\n}\n";
    translation_job job;
    job.c_text = source;
    EXPECT_FALSE(recomp_compile(&job));
    ASSERT_EQ(job.error.compare(0, 8, "TinyCC: "), 0);
    EXPECT_GT(job.error.size(), RECOMP_MAX_ERROR_TEXT);
    EXPECT_LT(job.error.size(), RECOMP_MAX_ERROR_TEXT + 8 + 400);
    EXPECT_EQ(job.error.back(), '\n');
}

// ---- host functions ----

TEST(HostFunctions, MemoryCallsGoThroughTheProgramSpaceMasked) {
    rc_test::machine mach;
    mach.poke(0x0C000100, 4, 0x11223344);
    void* D = mach.cpu.get();
    EXPECT_EQ(rc_rb(D, 0xAC000101), 0x22u);
    EXPECT_EQ(rc_rw(D, 0x8C000102), 0x3344u);
    EXPECT_EQ(rc_rl(D, 0x0C000100), 0x11223344u);
    rc_wb(D, 0x0C000100, 0x1FF);
    rc_ww(D, 0xAC000102, 0xABCDE);
    EXPECT_EQ(mach.peek(0x0C000100, 4), 0xFF22BCDEu);
    rc_wl(D, 0x10000000, 0xDEADBEEF);
    rc_wl(D, 0xFFFFD004, 7);  // on-chip addresses stay unfolded
    ASSERT_EQ(mach.trace.size(), 2u);
    EXPECT_EQ(mach.trace[0].address, 0x10000000u);
    EXPECT_EQ(mach.trace[1].address, 0xFFFFD004u);
    EXPECT_EQ(rc_rl(D, 0x30000000), (uint32_t)rc_test::device_value(0x10000000, 4));
}

TEST(HostFunctions, ExecRunsOneInstructionWithOnlyItsExtraCycles) {
    rc_test::machine mach;
    S_& s = mach.cpu->regs;
    s.r[1] = 5;
    s.r[2] = 7;
    s.icount = 10;
    rc_exec(mach.cpu.get(), 0x10000 | 0x321C);  // ADD R1,R2, high bits ignored
    EXPECT_EQ(s.r[2], 12u);
    EXPECT_EQ(s.icount, 10);
    s.r[3] = 0x0C000200;
    rc_exec(mach.cpu.get(), 0x431B);  // TAS.B @R3: 3 extra cycles
    EXPECT_EQ(s.icount, 7);
}

TEST(HostFunctions, IrqAcceptsTheHighestRequestOrNothing) {
    rc_test::machine mach;
    sh3_cpu* cpu = mach.cpu.get();
    S_& s = cpu->regs;
    s.sr = 0x40000000;  // privileged, unblocked, mask 0
    s.pc = 0x0C001000;
    s.vbr = 0x0C000000;
    cpu->exception_taken = 7;
    const S_ before = s;
    rc_irq(cpu);  // nothing requested
    EXPECT_EQ(cpu->exception_taken, 0);
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);

    // Only negative priority words: nothing either.
    cpu->request_flags[41] = 1;
    cpu->priority_table[41] = 0x80000000u;
    rc_irq(cpu);
    EXPECT_EQ(s.pc, 0x0C001000u);

    // A real request: taken to VBR + 0x600.
    sh3_default_priorities(cpu);
    cpu->request_flags[41] = 0;
    sh3_request_exception(cpu, 41);  // IRL line 2
    rc_irq(cpu);
    EXPECT_EQ(s.pc, 0x0C000600u);
    EXPECT_EQ(s.m_spc, 0x0C001000u);
    EXPECT_EQ(cpu->exception_taken, 1);
}

TEST(HostFunctions, CodeWriteWithoutRecompilerDoesNothing) {
    recompiler* saved = current_recompiler;
    current_recompiler = nullptr;
    rc_codew(nullptr, 0x0C000000, 4);
    current_recompiler = saved;
}

// ---- install ----

struct install_fixture : ::testing::Test {
    rc_test::machine mach;
    recompiler* rc = nullptr;
    void SetUp() override {
        mach.attach_recompiler();
        rc = mach.rc;
    }
    uint8_t count_at(uint32_t p) { return rc->codemap[(p - 0x0C000000) / 2]; }
    // ADD R1,R2; RTS; NOP at a.
    std::vector<insn_record> add_rts(uint32_t a) {
        mach.load16(a, {0x321C, 0x000B, 0x0009});
        return {rc_test::make_record(a, 0x321C, 0), rc_test::make_record(a + 2, 0x000B, 0x0009)};
    }
    translation_job compiled(const std::vector<insn_record>& records) {
        translation_job job;
        job.insns = records;
        job.c_text = recomp_module_text(mach.text_config(), records);
        EXPECT_TRUE(recomp_compile(&job)) << job.error;
        return job;
    }
};

TEST_F(install_fixture, AcceptedModuleFillsDirectoryCodeMapAndCounters) {
    const auto records = add_rts(0x8C000100);
    translation_job job = compiled(records);
    ASSERT_TRUE(recomp_install(rc, &job));
    EXPECT_EQ(job.tcc, nullptr);  // handed to the module
    ASSERT_EQ(rc->modules.size(), 1u);
    const native_module& mod = rc->modules[0];
    EXPECT_EQ(mod.valid, 1);
    EXPECT_EQ(mod.addrs, (std::vector<uint32_t>{0x8C000100, 0x8C000102, 0x8C000104}));
    EXPECT_EQ(mod.opcodes, (std::vector<uint16_t>{0x321C, 0x000B, 0x0009}));
    EXPECT_EQ(rc->ents.size(), 3u);  // dummy + two records; the slot has none
    EXPECT_EQ(count_at(0x0C000100), 1);
    EXPECT_EQ(count_at(0x0C000104), 1);
    EXPECT_EQ(count_at(0x0C000106), 0);
    EXPECT_EQ(rc->modules_installed, 1u);
    EXPECT_EQ(rc->translated_insns, 2u);
    EXPECT_EQ(rc->ctx.ents, rc->ents.data());
    int32_t k = -1;
    EXPECT_EQ(recomp_lookup(rc, 0x8C000102, &k), mod.m);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(recomp_lookup(rc, 0x8C000104, &k), nullptr);  // delay slot: no entry
}

TEST_F(install_fixture, StaleCodeOrDuplicateAddressRejectsTheWholeModule) {
    struct reject_case {
        const char* what;
        uint32_t poke_at;  // 0: none
        bool duplicate;
    };
    const reject_case cases[] = {
        {"instruction overwritten", 0x0C000102, false},
        {"delay slot overwritten", 0x0C000104, false},
        {"address already translated", 0, true},
    };
    uint32_t base = 0x0C000200;
    for (const reject_case& c : cases) {
        const auto records = add_rts(base);
        if (c.duplicate) {
            ASSERT_EQ(rc_test::install_records(rc, mach.text_config(), {records[1]}), "");
        }
        translation_job job = compiled(records);
        if (c.poke_at) mach.poke(base + (c.poke_at - 0x0C000100), 2, 0x6013);
        const size_t modules = rc->modules.size(), ents = rc->ents.size();
        EXPECT_FALSE(recomp_install(rc, &job)) << c.what;
        EXPECT_EQ(job.tcc, nullptr);
        EXPECT_EQ(rc->modules.size(), modules) << c.what;
        EXPECT_EQ(rc->ents.size(), ents) << c.what;
        base += 0x100;
    }
}

TEST_F(install_fixture, AliasTakesTheSlotAndTheEarlierModuleStaysLive) {
    ASSERT_EQ(rc_test::install_records(rc, mach.text_config(), add_rts(0x0C000300)), "");
    ASSERT_EQ(rc_test::install_records(rc, mach.text_config(), add_rts(0xAC000300)), "");
    int32_t k;
    EXPECT_EQ(recomp_lookup(rc, 0xAC000300, &k), rc->modules[1].m);
    EXPECT_EQ(rc->modules[0].valid, 1);
    EXPECT_EQ(count_at(0x0C000300), 2);
    // The displaced alias misses without being queued again.
    EXPECT_EQ(recomp_lookup(rc, 0x0C000300, &k), nullptr);
    EXPECT_TRUE(rc->miss_queue.empty());
}

TEST_F(install_fixture, CodeMapCountSaturatesInsteadOfWrapping) {
    // 300 live modules holding one RAM halfword (reached under several
    // region aliases; the directory slot is cleared before each install so
    // that the same alias can be installed again).
    const uint32_t p = 0x0C000400;
    mach.load16(p, {0x0009, 0x000B, 0x0009});
    for (int i = 0; i < 300; i++) {
        const uint32_t alias = p | ((uint32_t)(i % 7) << 29);
        insn_record r = rc_test::make_record(alias, 0x0009, 0);
        const uint32_t slot = recomp_slot(rc, p);
        rc->dir[slot] = 0;  // let the same alias be installed again
        ASSERT_EQ(rc_test::install_records(rc, mach.text_config(), {r}), "") << i;
    }
    EXPECT_EQ(count_at(p), RECOMP_CODEMAP_SATURATED);
    // Killing modules leaves a saturated count, so writes keep invalidating.
    recomp_invalidate(rc, p, 2);
    EXPECT_EQ(count_at(p), RECOMP_CODEMAP_SATURATED);
    for (const native_module& mod : rc->modules) EXPECT_EQ(mod.valid, 0);
    EXPECT_EQ(rc->ctx.exit_req, 1);
    // A later module at the same halfword is still killed by a write.
    rc->dir[recomp_slot(rc, p)] = 0;
    ASSERT_EQ(rc_test::install_records(rc, mach.text_config(), {rc_test::make_record(p, 0x0009, 0)}), "");
    rc->ctx.exit_req = 0;
    rc_ww(mach.cpu.get(), p, 0x0009);
    EXPECT_EQ(rc->modules.back().valid, 0);
}

}  // namespace
