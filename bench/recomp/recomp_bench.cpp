// Recompiler benchmarks, each against the interpreter in the same run:
// emulated instructions per second on CPU-heavy loops (ALU work, RAM
// traffic, calls; ALU work without a dependency chain and a NOP loop show
// what bounds the gain), the share of cycles run in translated code after
// warm-up, the time to translate one batch of 2,000 misses (the text is
// generated on the emulation thread, the compile runs on the worker), and
// a loop over many translated routines (code footprint).
#include "recomp/recomp.h"
#include "tests/recomp/support/rc_machine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using rc_test::machine;

struct workload {
    const char* name;
    std::vector<uint16_t> code;  // at 0x8C010000, loops forever
    double insns_per_cycle;      // of the steady-state loop
};

// Appends "bf top" and "bra 0; nop" (back to the start of the code).
void close_loop(std::vector<uint16_t>& c, size_t top) {
    c.push_back((uint16_t)(0x8B00 | (((int)top - (int)(c.size() + 2)) & 0xFF)));
    c.push_back((uint16_t)(0xA000 | ((0 - (int)(c.size() + 2)) & 0xFFF)));
    c.push_back(0x0009);
}

// ALU: 16 register operations, dt, bf (taken: 3 cycles) per pass.
workload alu_loop() {
    std::vector<uint16_t> c = {0xE700};  // mov #0,r7: 256 passes
    const size_t top = c.size();
    const uint16_t body[] = {0x310C, 0x321C, 0x332C, 0x343C, 0x2419, 0x251A, 0x4100, 0x4201,
                             0x362E, 0x6363, 0x7105, 0x2528, 0x4524, 0x6697, 0x340C, 0x2209};
    for (uint16_t op : body) c.push_back(op);
    c.push_back(0x4710);  // dt r7
    close_loop(c, top);
    return {"alu", c, 18.0 / 20.0};
}

// RAM: walk a 256-word array (r8), storing and reloading a running total (r9).
workload ram_loop() {
    std::vector<uint16_t> c = {0xE700, 0x6383};  // mov #0,r7; mov r8,r3
    const size_t top = c.size();
    const uint16_t body[] = {
        0x6136,  // mov.l @r3+,r1
        0x321C,  // add r1,r2
        0x2922,  // mov.l r2,@r9
        0x5491,  // mov.l @(4,r9),r4
        0x354C,  // add r4,r5
        0x4710,  // dt r7
    };
    for (uint16_t op : body) c.push_back(op);
    close_loop(c, top);
    return {"ram", c, 7.0 / 9.0};
}

// Calls: bsr to a small function and back, 4 calls per pass.
workload call_loop() {
    std::vector<uint16_t> c;
    const size_t top = c.size();
    for (int i = 0; i < 4; i++) {
        c.push_back(0xB000);  // bsr f (fixed below)
        c.push_back(0x7101);  // add #1,r1 (slot)
    }
    c.push_back((uint16_t)(0xA000 | (((int)top - (int)(c.size() + 2)) & 0xFFF)));
    c.push_back(0x0009);
    const size_t f = c.size();
    c.push_back(0x322C);  // f: add r2,r2
    c.push_back(0x6323);  // mov r2,r3
    c.push_back(0x000B);  // rts
    c.push_back(0x7201);  // add #1,r2 (slot)
    for (int i = 0; i < 4; i++) {
        const int disp = (int)f - (2 * i + 2);
        c[2 * i] = (uint16_t)(0xB000 | (disp & 0xFFF));
    }
    // per pass: 4 x (bsr 2 + slot 1 + add 1 + mov 1 + rts 2 + slot 1) + bra 2 + nop 1
    return {"call", c, (4.0 * 6 + 2) / (4.0 * 8 + 3)};
}

// ALU work without a chain: 16 additions into eight registers, each
// depending only on r0 and on itself eight instructions back. Against
// "alu" (every instruction uses the previous one's result) this shows what
// the registers living in *S cost: translated code stores every result and
// loads it back for the next instruction, so a dependent instruction waits
// for the store to reach the load.
workload alu_independent_loop() {
    std::vector<uint16_t> c = {0xE700};
    const size_t top = c.size();
    const uint16_t adds[] = {0x310C, 0x320C, 0x330C, 0x340C, 0x350C, 0x360C, 0x3B0C, 0x3C0C};
    for (int pass = 0; pass < 2; pass++)
        for (uint16_t op : adds) c.push_back(op);
    c.push_back(0x4710);  // dt r7
    close_loop(c, top);
    return {"alu_independent", c, 18.0 / 20.0};
}

// The floor of translated code: 16 NOPs, dt, bf per pass. A NOP's text is
// only the part every translated instruction carries (the PCV store, the
// interrupt-flag test and the cycle count kept in *S), so no translated
// instruction runs faster than this; its ratio to the interpreter on the
// other loops bounds what translation can gain.
workload nop_loop() {
    std::vector<uint16_t> c = {0xE700};
    const size_t top = c.size();
    for (int i = 0; i < 16; i++) c.push_back(0x0009);
    c.push_back(0x4710);  // dt r7
    close_loop(c, top);
    return {"nop", c, 18.0 / 20.0};
}

constexpr int32_t FRAME_CYCLES = 102400000 / 60;

void setup_machine(machine& m, const workload& w) {
    m.load16(0x0C010000, w.code);
    S_& s = m.cpu->regs;
    s.pc = 0x8C010000;
    s.sr = 0x400000F0;
    s.r[8] = 0x8C080000;
    s.r[9] = 0x8C0C0000;
    m.record = false;
}

// Runs frames with the service until everything reached is translated.
void warm_up(machine& m) {
    for (int frame = 0; frame < 20; frame++) {
        m.run(FRAME_CYCLES / 10);
        rc_test::wait_for_job(m.rc);
        std::string error;
        recomp_service(m.rc, &error);
    }
}

// Runs a frame on the interpreter and a frame of translated code in turn,
// timing each, so that changes in the host's speed during the run (other
// load, clock changes) reach both modes alike and their ratio holds.
// Reports each mode's emulated rate (instructions per second when
// insns_per_cycle is known, cycles per second otherwise), the speed-up and
// the share of the translated side's cycles run in translated code.
void run_paired(benchmark::State& state, machine& interp, machine& native, double insns_per_cycle) {
    using clock = std::chrono::steady_clock;
    double seconds[2] = {0, 0};
    uint64_t cycles[2] = {0, 0};
    machine* sides[2] = {&interp, &native};
    const uint64_t block0 = native.cpu->block_cycles, interp0 = native.cpu->interp_cycles;
    for (auto _ : state) {
        for (int k = 0; k < 2; k++) {
            const clock::time_point t0 = clock::now();
            sides[k]->run(FRAME_CYCLES);
            seconds[k] += std::chrono::duration<double>(clock::now() - t0).count();
            cycles[k] += (uint64_t)(FRAME_CYCLES - sides[k]->cpu->regs.icount);
        }
    }
    const char* unit = insns_per_cycle > 0 ? "insn/s" : "cycles/s";
    const double scale = insns_per_cycle > 0 ? insns_per_cycle : 1.0;
    const double rate[2] = {(double)cycles[0] * scale / seconds[0], (double)cycles[1] * scale / seconds[1]};
    state.counters[std::string("interp_") + unit] = rate[0];
    state.counters[std::string("native_") + unit] = rate[1];
    state.counters["speedup"] = rate[1] / rate[0];
    const double block = (double)(native.cpu->block_cycles - block0);
    const double stepped = (double)(native.cpu->interp_cycles - interp0);
    state.counters["native_share"] = block / (block + stepped);
}

void BM_Speedup(benchmark::State& state, workload (*make)()) {
    const workload w = make();
    machine interp, native;
    setup_machine(interp, w);
    setup_machine(native, w);
    native.attach_recompiler();
    warm_up(native);
    run_paired(state, interp, native, w.insns_per_cycle);
}

BENCHMARK_CAPTURE(BM_Speedup, alu, alu_loop)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Speedup, ram, ram_loop)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Speedup, call, call_loop)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Speedup, alu_independent, alu_independent_loop)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Speedup, nop, nop_loop)->Unit(benchmark::kMillisecond);

// ---- one batch of 2,000 misses ----

// 2,000 routines of 12 instructions (ALU work, loads and stores through
// r9, a conditional branch) ending in rts, one miss at each.
std::vector<uint32_t> load_routines(machine& m) {
    std::vector<uint32_t> starts;
    const uint16_t body[] = {0x6193, 0x7104, 0x5212, 0x321C, 0x8901, 0x7301, 0x1123,
                             0x2239, 0x4200, 0x6023, 0x000B, 0x0009};
    for (uint32_t i = 0; i < RECOMP_MAX_BATCH; i++) {
        const uint32_t a = 0x0C200000 + i * 32;
        m.load16(a, std::vector<uint16_t>(std::begin(body), std::end(body)));
        starts.push_back(0x8C200000 + i * 32);
    }
    return starts;
}

rc_test::layout big_layout() {
    rc_test::layout l;
    l.rom_size = 0x400000;
    l.ram_size = 0x1000000;
    return l;
}

// The emulation thread's share: discovery and the C text.
void BM_BatchGenerate(benchmark::State& state) {
    machine m(big_layout());
    m.attach_recompiler();
    const std::vector<uint32_t> starts = load_routines(m);
    size_t bytes = 0;
    for (auto _ : state) {
        translation_job job;
        recomp_generate(m.rc, starts, &job);
        bytes = job.c_text.size();
        benchmark::DoNotOptimize(job.c_text.data());
    }
    state.counters["text_bytes"] = (double)bytes;
}
BENCHMARK(BM_BatchGenerate)->Unit(benchmark::kMillisecond);

// The worker's share: TinyCC compiling the text in memory.
void BM_BatchCompile(benchmark::State& state) {
    machine m(big_layout());
    m.attach_recompiler();
    const std::vector<uint32_t> starts = load_routines(m);
    translation_job proto;
    recomp_generate(m.rc, starts, &proto);
    for (auto _ : state) {
        translation_job job;
        job.c_text = proto.c_text;
        if (!recomp_compile(&job)) state.SkipWithError(job.error.c_str());
        recomp_tcc_delete(job.tcc);
    }
    state.counters["records"] = (double)proto.insns.size();
}
BENCHMARK(BM_BatchCompile)->Unit(benchmark::kMillisecond);

// A main loop calling the first N of the 2,000 routines in turn through a
// table: many modules, reached by JSR; translated after warm-up through
// misses and the per-frame service.
void setup_routines(machine& m, size_t count) {
    m.record = false;
    const std::vector<uint32_t> starts = load_routines(m);
    for (size_t i = 0; i < count; i++) m.poke(0x0C300000 + 4 * (uint32_t)i, 4, starts[i]);
    // top0: mov r10,r8; mov r11,r7; top: mov.l @r8+,r1; jsr @r1; nop; dt r7; bf top; bra top0; nop
    m.load16(0x0C010000, {0x68A3, 0x67B3, 0x6186, 0x410B, 0x0009, 0x4710, 0x8BFA, 0xAFF7, 0x0009});
    S_& s = m.cpu->regs;
    s.pc = 0x8C010000;
    s.sr = 0x400000F0;
    s.r[9] = 0x8C400000;
    s.r[10] = 0x8C300000;
    s.r[11] = (uint32_t)count;
}

void BM_Speedup_routines(benchmark::State& state) {
    machine interp(big_layout()), native(big_layout());
    setup_routines(interp, (size_t)state.range(0));
    setup_routines(native, (size_t)state.range(0));
    native.attach_recompiler();
    warm_up(native);
    run_paired(state, interp, native, 0);
}
// Argument: how many of the routines the loop calls (code footprint).
BENCHMARK(BM_Speedup_routines)->Arg(50)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
