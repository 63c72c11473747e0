// The SH-3 as a device: creation and start, reset, the run loop that the
// execution unit calls for every time slice, and the CPU state image.
//
// Run loop contract with the native-code hook (the recompiler): the hook is
// asked only at a boundary where no delayed branch is pending, so a branch
// and its delay slot never straddle compiled code and the interpreter. A
// block it returns runs until its budget is spent or control leaves it,
// keeping `regs` exactly as the interpreter would, and takes interrupts
// itself. Otherwise instructions are interpreted (sh3_interpret), each as
// one step: fetch at pc AND 0x1FFFFFFF, advance pc (to the pending branch
// target, or by 2), execute, then look for an interrupt when one may be
// pending and no delayed branch is, and charge the base cycle; while the
// hook is installed, the interpreter asks it again at every following
// boundary without a pending delayed branch, and a block it gives runs
// before any further instruction. A handler or device that zeroes icount
// mid-instruction (an aborted slice) ends the loop after that instruction.
// The hook and the direct memory path are set only between time slices.
#include "cpu/sh3.h"
#include "cpu/sh3_priv.h"

#include "core/exec_unit.h"
#include "core/scheduler.h"
#include "core/state.h"

#include <cstring>
#include <memory>

namespace {

// Clock defaults for an input clock of 0 or less.
constexpr int32_t DEFAULT_CPU_CLOCK = 200000000;
constexpr int32_t DEFAULT_BUS_CLOCK = 100000000;
constexpr int32_t DEFAULT_PERIPH_CLOCK = 50000000;

// The RTC timer fires once, 1/128 second after each reset.
constexpr emu_time RTC_FIRST_TICK{0, 7812500000000000LL};

void stop_timer(sched_timer* t, int32_t param) {
    if (t) sched_timer_adjust(t, EMU_TIME_NEVER, param, EMU_TIME_NEVER);
}

void stop_all_timers(sh3_cpu* cpu) {
    for (int n = 0; n < 3; n++) stop_timer(cpu->tmu_timers[n], n);
    for (int n = 0; n < 4; n++) stop_timer(cpu->dma_timers[n], n);
    stop_timer(cpu->refresh_timer, 0);
    stop_timer(cpu->rtc_timer, 0);
}

void derive_clocks(sh3_cpu* cpu) {
    const int32_t c = cpu->input_clock;
    if (c <= 0) {
        cpu->cpu_clock = DEFAULT_CPU_CLOCK;
        cpu->bus_clock = DEFAULT_BUS_CLOCK;
        cpu->periph_clock = DEFAULT_PERIPH_CLOCK;
        cpu->slave_mode = 0;
        return;
    }
    const int mode = (cpu->md[2] ? 4 : 0) + (cpu->md[1] ? 2 : 0) + (cpu->md[0] ? 1 : 0);
    switch (mode) {
    case 0: cpu->cpu_clock = c; cpu->bus_clock = c / 4; cpu->periph_clock = c / 4; break;
    case 1: cpu->cpu_clock = c; cpu->bus_clock = c / 6; cpu->periph_clock = c / 6; break;
    case 2:
    case 3: cpu->cpu_clock = c; cpu->bus_clock = c / 3; cpu->periph_clock = c / 6; break;
    case 4:
    case 5: cpu->cpu_clock = c; cpu->bus_clock = c / 2; cpu->periph_clock = c / 4; break;
    default: break;  // 6, 7: unchanged
    }
    cpu->slave_mode = cpu->md[7] == 0 ? 1 : 0;
}

}  // namespace

// ---- creation, start, reset ----

sh3_cpu::~sh3_cpu() { sh3_decoded_free(this); }

void sh3_init(sh3_cpu* cpu) {
    sh3_decoded_free(cpu);
    std::memset(static_cast<void*>(cpu), 0, sizeof *cpu);
    cpu->m_cpu_type = 2;
}

void sh3_start(sh3_cpu* cpu) {
    S_& s = cpu->regs;
    s.pc = s.pr = s.sr = s.mach = s.macl = 0;
    std::memset(s.r, 0, sizeof s.r);
    s.ea = s.pending_irq = s.pending_nmi = 0;
    s.irqline = 0;
    s.evec = s.irqsr = s.target = 0;
    s.internal_irq_level = 0;
    s.icount = 0;
    s.sleep_mode = 0;
    s.arg0 = s.gbr = s.vbr = s.m_delay = 0;

    emu_scheduler* sched = cpu->unit->scheduler;
    for (int n = 0; n < 3; n++) {
        cpu->tmu_timers[n] = emu_sched_alloc_timer(sched, sh3_tmu_timer_cb, cpu, 100 + n);
        stop_timer(cpu->tmu_timers[n], n);
    }
    for (int n = 0; n < 4; n++) {
        cpu->dma_timers[n] = emu_sched_alloc_timer(sched, sh3_dma_timer_cb, cpu, 103 + n);
        stop_timer(cpu->dma_timers[n], n);
    }
    cpu->refresh_timer = emu_sched_alloc_timer(sched, sh3_refresh_timer_cb, cpu, 107);
    stop_timer(cpu->refresh_timer, 0);
    cpu->refresh_base = 0;
    cpu->rtc_timer = emu_sched_alloc_timer(sched, sh3_rtc_tick, cpu, 108);
    stop_timer(cpu->rtc_timer, 0);

    derive_clocks(cpu);
    sh3_default_priorities(cpu);
    cpu->irl_level = 15;
    s.m_test_irq = 0;
}

void sh3_reset(sh3_cpu* cpu) {
    S_& s = cpu->regs;
    sh3_code_changed(cpu);
    // icount, arg0, arg1 and the unused fields from pending_irq to
    // internal_irq_level keep their values.
    s.pr = s.sr = s.mach = s.macl = 0;
    std::memset(s.r, 0, sizeof s.r);
    s.ea = s.gbr = s.vbr = 0;
    s.m_spc = s.m_ssr = 0;
    std::memset(s.m_rbnk, 0, sizeof s.m_rbnk);
    s.m_sgr = 0;
    std::memset(s.m_fr, 0, sizeof s.m_fr);
    std::memset(s.m_xf, 0, sizeof s.m_xf);
    s.m_delay = s.m_cpu_off = s.m_pending_irq = s.m_test_irq = 0;
    s.m_frt_input = 0;

    std::memset(cpu->priority_table, 0, sizeof cpu->priority_table);
    std::memset(cpu->request_flags, 0, sizeof cpu->request_flags);
    std::memset(cpu->irq_line_levels, 0, sizeof cpu->irq_line_levels);
    std::memset(cpu->m_m, 0, sizeof cpu->m_m);
    cpu->tstr = 0;
    std::memset(cpu->tcnt, 0, sizeof cpu->tcnt);
    std::memset(cpu->tcr, 0, sizeof cpu->tcr);
    std::memset(cpu->tcor, 0, sizeof cpu->tcor);
    cpu->tocr = cpu->tcpr2 = 0;
    cpu->ipra = cpu->iprc = 0;
    std::memset(cpu->sar, 0, sizeof cpu->sar);
    std::memset(cpu->dar, 0, sizeof cpu->dar);
    std::memset(cpu->chcr, 0, sizeof cpu->chcr);
    std::memset(cpu->dmatcr, 0, sizeof cpu->dmatcr);
    cpu->dmaor = 0;
    cpu->nmi_level = 0;
    std::memset(cpu->upper_regs, 0, sizeof cpu->upper_regs);
    std::memset(cpu->lower_regs, 0, sizeof cpu->lower_regs);
    cpu->reserved_b = 0;

    stop_all_timers(cpu);
    cpu->refresh_base = 0;

    std::memset(cpu->dma_active, 0, sizeof cpu->dma_active);
    std::memset(cpu->dma_src, 0, sizeof cpu->dma_src);
    std::memset(cpu->dma_dst, 0, sizeof cpu->dma_dst);
    std::memset(cpu->dma_count, 0, sizeof cpu->dma_count);
    std::memset(cpu->dma_unit, 0, sizeof cpu->dma_unit);
    std::memset(cpu->dma_src_mode, 0, sizeof cpu->dma_src_mode);
    std::memset(cpu->dma_dst_mode, 0, sizeof cpu->dma_dst_mode);
    std::memset(cpu->dma_resource, 0, sizeof cpu->dma_resource);
    std::memset(cpu->reserved_c, 0, sizeof cpu->reserved_c);

    sh3_default_priorities(cpu);

    if (cpu->rtc_timer) sched_timer_adjust(cpu->rtc_timer, RTC_FIRST_TICK, 0, EMU_TIME_NEVER);

    s.pc = 0xA0000000;
    s.m_ppc = 0;
    s.r[15] = (uint32_t)cpu->program.read32(cpu->program.user, 4);

    s.sr = 0x700000F0;
    s.m_fpscr = 0x00040001;
    s.m_fpu_sz = s.m_fpu_pr = 0;
    s.m_fpul = s.m_dbr = 0;

    cpu->irl_level = 15;
    cpu->reserved_a = 0xFFFFFFFF;
    s.sleep_mode = 0;
    cpu->mmu_flag = 0;

    for (int n = 0; n < 3; n++) cpu->tcor[n] = cpu->tcnt[n] = 0xFFFFFFFF;
}

// ---- data accesses outside main RAM's direct path ----

uint64_t sh3_read_other8(sh3_cpu* cpu, uint32_t a) {
    if (a < cpu->fast.rom_size) return sh3_image_load<1>(cpu->fast.rom, a);
    return cpu->program.read8(cpu->program.user, a);
}
uint64_t sh3_read_other16(sh3_cpu* cpu, uint32_t a) {
    if (a < cpu->fast.rom_size) return sh3_image_load<2>(cpu->fast.rom, a);
    return cpu->program.read16(cpu->program.user, a);
}
uint64_t sh3_read_other32(sh3_cpu* cpu, uint32_t a) {
    if (a < cpu->fast.rom_size) return sh3_image_load<4>(cpu->fast.rom, a);
    return cpu->program.read32(cpu->program.user, a);
}
void sh3_write_other8(sh3_cpu* cpu, uint32_t a, uint64_t data) {
    cpu->program.write8(cpu->program.user, a, data);
    sh3_note_handler_write(cpu, a);
}
void sh3_write_other16(sh3_cpu* cpu, uint32_t a, uint64_t data) {
    cpu->program.write16(cpu->program.user, a, data);
    sh3_note_handler_write(cpu, a);
}
void sh3_write_other32(sh3_cpu* cpu, uint32_t a, uint64_t data) {
    cpu->program.write32(cpu->program.user, a, data);
    sh3_note_handler_write(cpu, a);
}

// ---- run loop ----

void sh3_run_slice(sh3_cpu* cpu) {
    S_& s = cpu->regs;
    if (s.m_cpu_off) {
        s.icount = 0;
        return;
    }
    // An aborted slice moves the cycles left into the unit's stolen count
    // and zeroes icount, which ends the loop after that step. Those cycles
    // never ran, so the last step's counter gives them back below.
    const int32_t stolen_at_entry = cpu->unit ? cpu->unit->stolen_cycles : 0;
    uint64_t* last_counter = &cpu->interp_cycles;
    while (s.icount > 0) {
        int32_t entry = 0;
        sh3_block_fn block = nullptr;
        if (cpu->block_lookup && s.m_delay == 0) block = cpu->block_lookup(cpu->block_context, s.pc, &entry);
        if (!block) {
            // Interpreted instructions up to the end of the slice or a
            // boundary where the hook gave a block (the interpreter asks
            // it at the boundaries after this one). The per-step cycle
            // counts of the run loop add up to the change of icount.
            last_counter = &cpu->interp_cycles;
            const int32_t before = s.icount;
            block = sh3_interpret(cpu, &entry);
            cpu->interp_cycles += (uint64_t)(int64_t)(before - s.icount);
            if (!block) continue;
        }
        const int32_t before = s.icount;
        block(cpu, &s, entry);
        cpu->block_cycles += (uint64_t)(int64_t)(before - s.icount);
        last_counter = &cpu->block_cycles;
    }
    if (cpu->unit) *last_counter -= (uint64_t)(int64_t)(cpu->unit->stolen_cycles - stolen_at_entry);
}

// ---- CPU state image ----
//
// Pieces, raw little-endian: S_ (388), priority_table (512), request_flags
// (512), irq_line_levels (17), m_m (65536), block A (32 words: timer unit,
// IPRA/IPRC, DMA words, refresh_base), block B (14 words: the remaining
// scalars), the eight DMA channel arrays (16 each), upper_regs (12288),
// lower_regs (16384).

namespace {

constexpr size_t BLOCK_A_WORDS = 32;
constexpr size_t BLOCK_B_WORDS = 14;

void pack_block_a(const sh3_cpu* cpu, uint32_t* w) {
    w[0] = cpu->tstr;
    for (int n = 0; n < 3; n++) {
        w[1 + n] = cpu->tcnt[n];
        w[4 + n] = cpu->tcr[n];
        w[7 + n] = cpu->tcor[n];
    }
    w[10] = cpu->tocr;
    w[11] = cpu->tcpr2;
    w[12] = cpu->ipra;
    w[13] = cpu->iprc;
    for (int n = 0; n < 4; n++) {
        w[14 + n] = cpu->sar[n];
        w[18 + n] = cpu->dar[n];
        w[22 + n] = cpu->chcr[n];
        w[26 + n] = cpu->dmatcr[n];
    }
    w[30] = cpu->dmaor;
    w[31] = cpu->refresh_base;
}

void unpack_block_a(sh3_cpu* cpu, const uint32_t* w) {
    cpu->tstr = w[0];
    for (int n = 0; n < 3; n++) {
        cpu->tcnt[n] = w[1 + n];
        cpu->tcr[n] = w[4 + n];
        cpu->tcor[n] = w[7 + n];
    }
    cpu->tocr = w[10];
    cpu->tcpr2 = w[11];
    cpu->ipra = w[12];
    cpu->iprc = w[13];
    for (int n = 0; n < 4; n++) {
        cpu->sar[n] = w[14 + n];
        cpu->dar[n] = w[18 + n];
        cpu->chcr[n] = w[22 + n];
        cpu->dmatcr[n] = w[26 + n];
    }
    cpu->dmaor = w[30];
    cpu->refresh_base = w[31];
}

void pack_block_b(const sh3_cpu* cpu, uint32_t* w) {
    w[0] = (uint32_t)(int32_t)cpu->nmi_level;
    w[1] = (uint32_t)cpu->irl_level;
    w[2] = cpu->reserved_a;
    w[3] = cpu->reserved_b;
    w[4] = (uint32_t)cpu->slave_mode;
    w[5] = (uint32_t)cpu->cpu_clock;
    w[6] = (uint32_t)cpu->bus_clock;
    w[7] = (uint32_t)cpu->periph_clock;
    for (int n = 0; n < 4; n++) w[8 + n] = cpu->reserved_c[n];
    w[12] = (uint32_t)cpu->exception_taken;
    w[13] = cpu->mmu_flag;
}

void unpack_block_b(sh3_cpu* cpu, const uint32_t* w) {
    cpu->nmi_level = (int8_t)(w[0] & 0xFF);
    cpu->irl_level = (int32_t)w[1];
    cpu->reserved_a = w[2];
    cpu->reserved_b = w[3];
    cpu->slave_mode = (int32_t)w[4];
    cpu->cpu_clock = (int32_t)w[5];
    cpu->bus_clock = (int32_t)w[6];
    cpu->periph_clock = (int32_t)w[7];
    for (int n = 0; n < 4; n++) cpu->reserved_c[n] = w[8 + n];
    cpu->exception_taken = (int32_t)w[12];
    cpu->mmu_flag = w[13] ? 1 : 0;
}

// The DMA channel arrays in image order.
template <typename Cpu, typename Fn>
void for_each_dma_array(Cpu* cpu, Fn fn) {
    fn(cpu->dma_active);
    fn(cpu->dma_src);
    fn(cpu->dma_dst);
    fn(cpu->dma_count);
    fn(cpu->dma_unit);
    fn(cpu->dma_src_mode);
    fn(cpu->dma_dst_mode);
    fn(cpu->dma_resource);
}

// Reads the pieces in order. Once one piece does not fit, every later
// piece is zero-filled as well, so no piece is ever taken from bytes that
// belong to another.
struct piece_reader {
    state_reader* rd;
    bool short_image = false;
    void read(void* dest, size_t count) {
        if (!short_image && rd->size - rd->pos < count) short_image = true;
        if (short_image) {
            std::memset(dest, 0, count);
            rd->failed = 1;
            return;
        }
        state_reader_read(rd, dest, count);
    }
};

// Values that the CPU uses as indices or that would end the process when
// used: the FP mode flags index the FP registers and must agree with
// FPSCR; a requested source that has no INTEVT2 code is fatal on
// acceptance (sources 24-73) or, never accepted, blocks every other
// interrupt (sources 0-23). Nothing in this system requests any of them.
bool image_values_valid(const sh3_cpu* cpu) {
    const S_& s = cpu->regs;
    if (s.m_fpu_pr != (int32_t)((s.m_fpscr & SH3_FPSCR_PR) ? 1 : 0)) return false;
    if (s.m_fpu_sz != (int32_t)((s.m_fpscr & SH3_FPSCR_SZ) ? 1 : 0)) return false;
    for (int i = 0; i < SH3_EXCEPTION_COUNT; i++)
        if (cpu->request_flags[i] && sh3_intevt2_code(i) < 0) return false;
    return true;
}

// The image read into a copy of the CPU. Timers, hook, handlers and the
// unit are not part of the image and stay as the copy took them; the copy
// does not share the decoded instructions.
std::unique_ptr<sh3_cpu> read_image(const sh3_cpu* cpu, state_reader* rd) {
    std::unique_ptr<sh3_cpu> next(new sh3_cpu(*cpu));
    next->decoded = nullptr;
    piece_reader in{rd};
    in.read(&next->regs, sizeof(S_));
    in.read(next->priority_table, sizeof next->priority_table);
    in.read(next->request_flags, sizeof next->request_flags);
    in.read(next->irq_line_levels, sizeof next->irq_line_levels);
    in.read(next->m_m, sizeof next->m_m);
    uint32_t a[BLOCK_A_WORDS];
    in.read(a, sizeof a);
    unpack_block_a(next.get(), a);
    uint32_t b[BLOCK_B_WORDS];
    in.read(b, sizeof b);
    unpack_block_b(next.get(), b);
    for_each_dma_array(next.get(), [&in](uint32_t(&arr)[4]) { in.read(arr, sizeof arr); });
    in.read(next->upper_regs, sizeof next->upper_regs);
    in.read(next->lower_regs, sizeof next->lower_regs);
    return next;
}

}  // namespace

void sh3_save_state(const sh3_cpu* cpu, state_buffer* buf) {
    static_assert(sizeof(S_) + sizeof cpu->priority_table + sizeof cpu->request_flags +
                          sizeof cpu->irq_line_levels + sizeof cpu->m_m + 4 * BLOCK_A_WORDS +
                          4 * BLOCK_B_WORDS + 8 * sizeof cpu->dma_active +
                          sizeof cpu->upper_regs + sizeof cpu->lower_regs ==
                      SH3_STATE_SIZE,
                  "CPU state image size");
    state_buffer_append(buf, &cpu->regs, sizeof(S_));
    state_buffer_append(buf, cpu->priority_table, sizeof cpu->priority_table);
    state_buffer_append(buf, cpu->request_flags, sizeof cpu->request_flags);
    state_buffer_append(buf, cpu->irq_line_levels, sizeof cpu->irq_line_levels);
    state_buffer_append(buf, cpu->m_m, sizeof cpu->m_m);
    uint32_t a[BLOCK_A_WORDS];
    pack_block_a(cpu, a);
    state_buffer_append(buf, a, sizeof a);
    uint32_t b[BLOCK_B_WORDS];
    pack_block_b(cpu, b);
    state_buffer_append(buf, b, sizeof b);
    for_each_dma_array(cpu, [buf](const uint32_t(&arr)[4]) { state_buffer_append(buf, arr, sizeof arr); });
    state_buffer_append(buf, cpu->upper_regs, sizeof cpu->upper_regs);
    state_buffer_append(buf, cpu->lower_regs, sizeof cpu->lower_regs);
}

void sh3_load_state(sh3_cpu* cpu, state_reader* rd) {
    // Loaded into a copy first, so an image that fails validation leaves
    // the CPU as it was. The decoded instructions are forgotten: the state
    // comes with main RAM of its own.
    std::unique_ptr<sh3_cpu> next = read_image(cpu, rd);
    if (!image_values_valid(next.get())) {
        rd->failed = 1;
        return;
    }
    sh3_decoded_code* const decoded = cpu->decoded;
    next->decoded = decoded;
    std::memcpy(static_cast<void*>(cpu), next.get(), sizeof *cpu);
    next->decoded = nullptr;
    sh3_code_changed(cpu);
}

void sh3_check_state(const sh3_cpu* cpu, state_reader* rd) {
    if (!image_values_valid(read_image(cpu, rd).get())) rd->failed = 1;
}
