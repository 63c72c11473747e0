// The per-frame service with its compile worker: queueing across a
// service, batch splitting, compile errors, installs refused because the
// code changed during the compile, reset during a compile, and freeing of
// dead modules. Waiting for a job joins its worker, never times it.
#include "recomp/recomp.h"
#include "tests/recomp/support/rc_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using rc_test::machine;
using rc_test::wait_for_job;

struct service_fixture : ::testing::Test {
    machine mach;
    recompiler* rc = nullptr;
    std::string error;
    int32_t k = 0;
    void SetUp() override {
        mach.attach_recompiler();
        rc = mach.rc;
        // Routines of "add #1,r0; rts; nop" every 8 bytes from 0x0C010000.
        for (uint32_t a = 0x0C010000; a < 0x0C018000; a += 8) mach.load16(a, {0x7001, 0x000B, 0x0009});
    }
    bool service() { return recomp_service(rc, &error); }
};

TEST_F(service_fixture, MissQueuedOnceThenAgainWhileItsJobCompiles) {
    for (int i = 0; i < 5; i++) EXPECT_EQ(recomp_lookup(rc, 0x0C010000, &k), nullptr);
    EXPECT_EQ(rc->miss_queue.size(), 1u);
    ASSERT_TRUE(service());
    ASSERT_NE(rc->job, nullptr);
    EXPECT_TRUE(rc->miss_queue.empty());
    // Taken by the service: queued again on the next miss.
    EXPECT_EQ(recomp_lookup(rc, 0x0C010000, &k), nullptr);
    EXPECT_EQ(rc->miss_queue.size(), 1u);
    wait_for_job(rc);
    ASSERT_TRUE(service());  // installs, then finds the queued PC translated
    EXPECT_EQ(rc->job, nullptr);
    EXPECT_EQ(rc->modules_installed, 1u);
    EXPECT_TRUE(rc->miss_queue.empty());
    EXPECT_NE(recomp_lookup(rc, 0x0C010000, &k), nullptr);
}

TEST_F(service_fixture, ManyMissesAreSplitIntoBatchesOf2000) {
    std::vector<uint32_t> pcs;
    for (uint32_t i = 0; i < 2500; i++) pcs.push_back(0x0C010000 + 8 * (i % 4096) + (i >= 4096 ? 2 : 0));
    for (uint32_t pc : pcs) recomp_lookup(rc, pc, &k);
    ASSERT_EQ(rc->miss_queue.size(), 2500u);
    ASSERT_TRUE(service());
    ASSERT_NE(rc->job, nullptr);
    EXPECT_EQ(rc->job->insns.size(), 2000u * 2);  // ADD and RTS of each routine
    EXPECT_EQ(rc->miss_queue, std::vector<uint32_t>(pcs.begin() + 2000, pcs.end()));
    // The 500 left wait still queued: missing them again queues nothing,
    // however often. A taken miss is queued again, behind them.
    for (int round = 0; round < 3; round++)
        for (size_t i = 2000; i < pcs.size(); i++) recomp_lookup(rc, pcs[i], &k);
    EXPECT_EQ(rc->miss_queue.size(), 500u);
    recomp_lookup(rc, pcs[0], &k);
    ASSERT_EQ(rc->miss_queue.size(), 501u);
    EXPECT_EQ(rc->miss_queue.back(), pcs[0]);
    wait_for_job(rc);
    ASSERT_TRUE(service());
    EXPECT_EQ(rc->modules_installed, 1u);
    ASSERT_NE(rc->job, nullptr);
    EXPECT_EQ(rc->job->insns.size(), 500u * 2);  // the repeat adds no record
    EXPECT_TRUE(rc->miss_queue.empty());
    wait_for_job(rc);
    ASSERT_TRUE(service());
    EXPECT_EQ(rc->modules_installed, 2u);
    EXPECT_EQ(rc->translated_insns, 5000u);
    for (uint32_t pc : pcs) EXPECT_NE(recomp_lookup(rc, pc, &k), nullptr);
}

// Misses beyond a batch wait over several services without being queued
// again, even when their code is translated meanwhile and then killed by
// a write: the queue holds each address once.
TEST_F(service_fixture, WaitingMissesStayQueuedOnceAcrossServicesAndKills) {
    std::vector<uint32_t> pcs;
    for (uint32_t i = 0; i < 4500; i++) pcs.push_back(0x0C010000 + 8 * (i % 4096) + (i >= 4096 ? 2 : 0));
    for (uint32_t pc : pcs) recomp_lookup(rc, pc, &k);
    ASSERT_TRUE(service());  // batch 1: pcs[0..2000)
    ASSERT_EQ(rc->miss_queue.size(), 2500u);
    // While batch 1 compiles, pcs[5] runs again: queued behind the rest.
    recomp_lookup(rc, pcs[5], &k);
    ASSERT_EQ(rc->miss_queue.size(), 2501u);
    wait_for_job(rc);
    ASSERT_TRUE(service());  // installs batch 1, takes pcs[2000..4000)
    ASSERT_EQ(rc->modules_installed, 1u);
    EXPECT_EQ(rc->miss_queue.size(), 501u);
    EXPECT_NE(recomp_lookup(rc, pcs[5], &k), nullptr);  // translated, and still waiting
    // A write into pcs[5]'s routine kills batch 1's module; the address
    // runs on the interpreter until its turn and is not queued again.
    mach.space_write(pcs[5], 2, 0x7002);
    ASSERT_EQ(rc->modules[0].valid, 0);
    for (int round = 0; round < 3; round++)
        for (uint32_t pc : pcs) recomp_lookup(rc, pc, &k);
    // Queued once each: the waiting ones, then the taken ones (batch 1's
    // killed starts, batch 2's compiling ones) in the order they missed.
    EXPECT_EQ(std::count(rc->miss_queue.begin(), rc->miss_queue.end(), pcs[5]), 1);
    std::vector<uint32_t> expected(pcs.begin() + 4000, pcs.end());
    expected.push_back(pcs[5]);
    for (size_t i = 0; i < 4000; i++)
        if (i != 5) expected.push_back(pcs[i]);
    EXPECT_EQ(rc->miss_queue, expected);
    const std::vector<uint32_t> waiting = rc->miss_queue;
    for (uint32_t pc : waiting) EXPECT_EQ(rc->slot_state[recomp_slot(rc, pc & 0x1FFFFFFF)], SLOT_QUEUED);
    wait_for_job(rc);
}

TEST_F(service_fixture, DebugVariableListsTheTakenMisses) {
    for (uint32_t i = 0; i < 10; i++) recomp_lookup(rc, 0x8C010000 + 8 * i, &k);
    setenv("CV1K_RECOMP_DEBUG", "", 1);
    testing::internal::CaptureStderr();
    const bool ok = service();
    const std::string text = testing::internal::GetCapturedStderr();
    unsetenv("CV1K_RECOMP_DEBUG");
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, "translate 10 misses: 8C010000 8C010008 8C010010 8C010018 8C010020 8C010028 8C010030 8C010038\n");
    wait_for_job(rc);
}

TEST_F(service_fixture, CompileErrorIsReported) {
    translation_job* job = new translation_job();
    job->c_text = "void setup(void) {}\nvoid m(void) { not C at all }\n";
    rc->job = job;
    rc->job_done.exchange(0);
    rc->worker = std::thread(recomp_worker_main, rc, job);
    wait_for_job(rc);
    recomp_lookup(rc, 0x0C010000, &k);
    EXPECT_FALSE(service());
    EXPECT_EQ(error.compare(0, 8, "TinyCC: "), 0) << error;
    EXPECT_EQ(rc->job, nullptr);
    EXPECT_EQ(rc->job_done.load(), 0);
    EXPECT_EQ(rc->miss_queue.size(), 1u);  // the service ended at the error
}

TEST_F(service_fixture, InstallRefusedWhenTheCodeChangedDuringTheCompile) {
    recomp_lookup(rc, 0x8C010000, &k);
    ASSERT_TRUE(service());
    ASSERT_NE(rc->job, nullptr);
    mach.space_write(0x0C010000, 2, 0x7005);  // add #5,r0: not yet counted code
    wait_for_job(rc);
    EXPECT_TRUE(service());  // a refused install is silent
    EXPECT_EQ(rc->modules_installed, 0u);
    EXPECT_TRUE(rc->modules.empty());
    // The CPU misses it again and the new code is translated.
    EXPECT_EQ(recomp_lookup(rc, 0x8C010000, &k), nullptr);
    ASSERT_TRUE(service());
    wait_for_job(rc);
    ASSERT_TRUE(service());
    ASSERT_EQ(rc->modules_installed, 1u);
    EXPECT_EQ(rc->modules[0].opcodes[0], 0x7005);
}

TEST_F(service_fixture, ResetDuringACompileJoinsTheWorkerAndDropsTheJob) {
    for (uint32_t a = 0x0C010000; a < 0x0C010000 + 8 * 2000; a += 8) recomp_lookup(rc, a, &k);
    ASSERT_TRUE(service());
    ASSERT_NE(rc->job, nullptr);
    const uint32_t generated = rc->modules_generated;
    recomp_reset(rc);
    EXPECT_EQ(rc->job, nullptr);
    EXPECT_FALSE(rc->worker.joinable());
    EXPECT_EQ(rc->job_done.load(), 0);
    EXPECT_TRUE(rc->modules.empty());
    EXPECT_EQ(rc->modules_generated, generated);
    EXPECT_TRUE(service());
    EXPECT_EQ(rc->modules_installed, 0u);
    // Destruction with a job in flight joins it as well.
    recomp_lookup(rc, 0x0C010000, &k);
    ASSERT_TRUE(service());
    ASSERT_NE(rc->job, nullptr);
    recomp_destroy(rc);
    mach.rc = nullptr;
    mach.cpu->block_lookup = nullptr;
    EXPECT_EQ(current_recompiler, nullptr);
}

TEST_F(service_fixture, DeadModulesAreFreedAtTheNextService) {
    std::string err;
    ASSERT_TRUE(recomp_translate_now(rc, {0x0C010000}, &err)) << err;
    ASSERT_TRUE(recomp_translate_now(rc, {0x0C010008}, &err)) << err;
    mach.space_write(0x0C010002, 2, 0x000B);  // same value, still a code write
    ASSERT_EQ(rc->modules[0].valid, 0);
    EXPECT_NE(rc->modules[0].tcc, nullptr);  // may still be running
    ASSERT_TRUE(service());
    EXPECT_EQ(rc->modules[0].tcc, nullptr);
    EXPECT_EQ(rc->modules[0].m, nullptr);
    EXPECT_TRUE(rc->modules[0].addrs.empty());
    EXPECT_NE(rc->modules[1].tcc, nullptr);
}

TEST_F(service_fixture, WhileAJobCompilesTheServiceDoesNothingElse) {
    std::string err;
    ASSERT_TRUE(recomp_translate_now(rc, {0x0C010000}, &err)) << err;
    recomp_invalidate(rc, 0x0C010000, 2);
    ASSERT_EQ(rc->modules[0].valid, 0);
    recomp_lookup(rc, 0x0C010008, &k);
    // A job whose compile has not finished (no thread needed to show it).
    translation_job* pending = new translation_job();
    rc->job = pending;
    rc->job_done.exchange(0);
    EXPECT_TRUE(service());
    EXPECT_EQ(rc->job, pending);
    EXPECT_NE(rc->modules[0].tcc, nullptr);
    EXPECT_EQ(rc->miss_queue.size(), 1u);
    rc->job = nullptr;
    delete pending;
    EXPECT_TRUE(service());
    EXPECT_EQ(rc->modules[0].tcc, nullptr);
    EXPECT_TRUE(rc->miss_queue.empty());
    wait_for_job(rc);
}

// Frames of a program through the hook: misses, service, install, until
// the whole program runs natively.
TEST_F(service_fixture, FramesEndUpRunningTranslatedCode) {
    // bsr to each of 16 routines, then loop: mov #16,r1; L: bsr R; nop; dt r1; bf L ...
    machine interp;
    std::vector<uint16_t> main_loop;
    for (int i = 0; i < 16; i++) {
        // bsr to routine i placed at 0x0C010000 + 8 i from 0x0C000100 + 4 i
        const uint32_t from = 0x0C000100 + 4 * i, to = 0x0C010000 + 8 * i;
        const int32_t disp = (int32_t)(to - (from + 4)) / 2;
        main_loop.push_back((uint16_t)(0xB000 | (disp & 0xFFF)));
        main_loop.push_back(0x0009);
    }
    const uint32_t loop_at = 0x0C000100 + 4 * 16;
    main_loop.push_back((uint16_t)(0xA000 | ((0x0C000100 - (loop_at + 4)) / 2 & 0xFFF)));
    main_loop.push_back(0x0009);
    for (uint32_t a = 0x0C010000; a < 0x0C010080; a += 8) interp.load16(a, {0x7001, 0x000B, 0x0009});
    interp.load16(0x0C000100, main_loop);
    mach.load16(0x0C000100, main_loop);
    for (machine* m : {&interp, &mach}) m->cpu->regs.pc = 0x8C000100;
    uint64_t native_before = 0;
    for (int frame = 0; frame < 12; frame++) {
        interp.run(5000);
        mach.run(5000);
        ASSERT_EQ(std::memcmp(&interp.cpu->regs, &mach.cpu->regs, sizeof(S_)), 0) << frame;
        wait_for_job(rc);
        ASSERT_TRUE(service()) << error;
        if (frame == 10) native_before = mach.cpu->block_cycles;
    }
    EXPECT_EQ(mach.cpu->block_cycles - native_before, 5000u);
}

}  // namespace
