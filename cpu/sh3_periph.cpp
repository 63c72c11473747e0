// The SH-3's on-chip registers as the game sees them: the upper block at
// 0xFFFFD000 (timer unit, IPRA, event registers, serial status) and the
// lower block at 0x04000000 (INTEVT2, IRR0, IPRC, DMA controller, port data
// and serial registers).
//
// Every access arrives as one 32-bit word with a byte-lane mask. A write
// first merges into its stored word; the register's effect follows. The
// timer unit keeps no running count: a counting channel has a scheduler
// timer armed for its underflow, and its count is derived from the time
// that remains. Auto-request DMA moves the whole block at once on the
// write that starts it and signals its end 2 x count + 1 CPU cycles later.
#include "cpu/sh3.h"
#include "cpu/sh3_priv.h"

#include "core/exec_unit.h"
#include "core/scheduler.h"

namespace {

// Upper block words.
constexpr uint32_t UP_SERIAL_STATUS = 2978;  // 0xFFFFFE88
// Upper-block words are numbered from 0xFFFFD000 in steps of four bytes. 2980 x 4 = 0x2E90, so
// this word sits at 0xFFFFFE90, with TOCR in bits 24-31 and TSTR in bits 8-15.
constexpr uint32_t UP_TOCR_TSTR = 2980;      // 0xFFFFFE90
// Channel n owns three consecutive words from here. Index minus 2981, divided by 3, gives n, and
// the remainder picks TCOR, TCNT or TCR. Index 2986, for example, is offset 5: channel 1,
// remainder 2, so TCR1.
constexpr uint32_t UP_TMU_FIRST = 2981;      // TCOR0, TCNT0, TCR0, TCOR1, ... TCR2
constexpr uint32_t UP_TMU_LAST = 2989;
constexpr uint32_t UP_TCPR2 = 2990;          // 0xFFFFFEB8
constexpr uint32_t UP_ICR0_IPRA = 3000;      // 0xFFFFFEE0
// 3072 words x 4 = 0x3000 bytes, which covers 0xFFFFD000 through 0xFFFFFFFF. Accesses at higher
// indices read 0 and write nothing.
constexpr uint32_t UPPER_WORDS = 3072;

// Lower block words.
constexpr uint32_t LO_IRR0_IRR1 = 1;   // 0x04000004
constexpr uint32_t LO_IPRC = 5;        // 0x04000014
// There are four words per channel from 0x04000020. (index - 8) / 4 is the channel, and the
// remainder picks SAR, DAR, DMATCR or CHCR, so index 15 is CHCR1.
constexpr uint32_t LO_DMA_FIRST = 8;   // SAR0, DAR0, DMATCR0, CHCR0, SAR1, ... CHCR3
constexpr uint32_t LO_DMA_LAST = 23;
// DMAOR lives in the upper half of its word: reads shift it up by 16, and writes pass data and
// mask down by 16.
constexpr uint32_t LO_DMAOR = 24;      // 0x04000060
// The upper half of each word goes to board code 0x80 + 16k and the lower half to 0x88 + 16k,
// where k is the index minus 72. Index 74 uses codes 0xA0 and 0xA8.
constexpr uint32_t LO_PORT_FIRST = 72; // 0x04000120 .. 0x04000130: two ports each
constexpr uint32_t LO_PORT_LAST = 76;
constexpr uint32_t LO_PORT_D0 = 77;    // 0x04000134
constexpr uint32_t LOWER_WORDS = 4096;

// These are byte-lane masks for the four bytes of a word, BYTE3 being bits 24-31. Handlers test
// the access mask against them to tell which registers sharing a word were touched.
constexpr uint32_t BYTE3 = 0xFF000000u, BYTE2 = 0x00FF0000u, BYTE1 = 0x0000FF00u, BYTE0 = 0x000000FFu;

// Timer unit.
constexpr uint32_t TCR_UNF = 0x100;
// tmu_underflow sets UNF and requests the channel's interrupt only when UNIE is set. A TCR write
// withdraws a pending request unless both bits stay set, so clearing UNF acknowledges it.
constexpr uint32_t TCR_UNIE = 0x20;
// Indexed by TCR bits 0-2: code 2 divides the peripheral clock by 64, and codes 5-7 count at the
// undivided clock.
constexpr uint32_t tmu_prescaler[8] = {4, 16, 64, 256, 1024, 1, 1, 1};
// Channel n raises exception source 56 + n, the sources whose levels ipra_write takes from IPRA
// bits 4-15.
constexpr int TMU_SOURCE = 56;

// DMA controller.
constexpr uint32_t CHCR_DE = 0x1, CHCR_TE = 0x2, CHCR_IE = 0x4;
// dma_check starts no channel while NMIF or AE is set. NO_EXTERNAL blocks only the
// external-request set-up.
constexpr uint32_t DMAOR_DME = 0x1, DMAOR_NMIF = 0x2, DMAOR_AE = 0x4, DMAOR_NO_EXTERNAL = 0x8000;
// Transfer unit in bytes, indexed by CHCR bits 3-4.
constexpr uint32_t dma_unit_size[4] = {1, 2, 4, 16};
// Channel n's end raises source 45 + n when its CHCR.IE is set.
constexpr int DMA_SOURCE = 45;

// Bits under mask come from data and the rest from old. For example, old 0x12345678, data
// 0xAABBCCDD and mask 0x0000FF00 give 0x1234CC78.
uint32_t merge(uint32_t old, uint32_t data, uint32_t mask) { return (data & mask) | (old & ~mask); }

// ---- timer unit ----

bool tmu_counting(const sh3_cpu* cpu, int n) { return (cpu->tstr >> n) & 1; }

uint32_t prescaler(uint32_t tcr) { return tmu_prescaler[tcr & 7]; }

// One period of the peripheral clock.
emu_time periph_tick(const sh3_cpu* cpu) {
    const int32_t hz = cpu->periph_clock;
    if (hz <= 0) return EMU_TIME_NEVER;
    // A 1 Hz clock is given as one whole second in the seconds field. Above that, the period is
    // the attosecond quotient: 1,000,000 Hz gives 10^12 attoseconds, one microsecond.
    if (hz == 1) return emu_time{1, 0};
    return emu_time{0, ATTOS_PER_SECOND / hz};
}

// Arms channel n to underflow after tcnt + 1 ticks of its prescaled clock.
void tmu_recompute(sh3_cpu* cpu, int n) {
    // The delay is (tcnt + 1) prescaled ticks: with tcnt 9 and prescaler 4 it is 10 x 4 = 40
    // peripheral ticks. The timer's parameter is n, which sh3_tmu_timer_cb takes as the channel.
    // The timer has no period; tmu_underflow rearms it.
    emu_time tick = periph_tick(cpu);
    emu_time_mul(&tick, prescaler(cpu->tcr[n]));
    emu_time delay = tick;
    emu_time_mul(&delay, cpu->tcnt[n]);
    delay = emu_time_add(delay, tick);
    sched_timer_adjust(cpu->tmu_timers[n], delay, n, EMU_TIME_NEVER);
}

// The count of a counting channel, from the time left to its underflow.
uint32_t tmu_live_count(const sh3_cpu* cpu, int n, uint32_t tcr) {
    // This inverts tmu_recompute: time left x clock / prescaler gives tcnt + 1, so one is taken
    // off. With 40 peripheral ticks left at prescaler 4, it gives 10 - 1 = 9. Fractions are cut
    // toward zero, and with no time left the result is -1, which the casts turn into 0xFFFFFFFF.
    // tcr is a parameter so callers can use the prescaler the timer was armed with.
    const emu_time left = sched_timer_remaining(cpu->tmu_timers[n]);
    const double r = (double)left.seconds + (double)left.attoseconds * 1e-18;
    const double count = r * (double)cpu->periph_clock / (double)prescaler(tcr) - 1.0;
    return (uint32_t)(int64_t)count;
}

void tmu_stop_timer(sh3_cpu* cpu, int n) {
    sched_timer_adjust(cpu->tmu_timers[n], EMU_TIME_NEVER, n, EMU_TIME_NEVER);
}

void tmu_tstr_write(sh3_cpu* cpu, uint32_t v, uint32_t m) {
    // Only bits that are inside the mask and differ from the current TSTR are flipped. With TSTR
    // 0b001 and a write of 0b110 under mask 0xFF, changed is 0b111: channel 0 stops, and channels
    // 1 and 2 start from their stored tcnt.
    const uint32_t changed = (v ^ cpu->tstr) & m;
    cpu->tstr ^= changed;
    // Changed bits 3-7 are stored in tstr but start no channel, since the loop covers only
    // channels 0-2.
    for (int n = 0; n < 3; n++) {
        if (!((changed >> n) & 1)) continue;
        if (tmu_counting(cpu, n)) {
            tmu_recompute(cpu, n);
        } else {
            // The live count must be read before the timer is stopped, because it comes from that
            // timer's remaining time.
            cpu->tcnt[n] = tmu_live_count(cpu, n, cpu->tcr[n]);
            tmu_stop_timer(cpu, n);
        }
    }
}

void tmu_tcr_write(sh3_cpu* cpu, int n, uint32_t d, uint32_t m) {
    const uint32_t old = cpu->tcr[n];
    cpu->tcr[n] = merge(old, d, m);
    if (tmu_counting(cpu, n)) {
        // The running timer was armed with the old prescaler, so the count is read with the old
        // TCR before the channel is rearmed with the new one.
        cpu->tcnt[n] = tmu_live_count(cpu, n, old);
        tmu_recompute(cpu, n);
    }
    // Channel n's pending exception is withdrawn whenever UNF or UNIE ends up clear.
    if ((cpu->tcr[n] & (TCR_UNF | TCR_UNIE)) != (TCR_UNF | TCR_UNIE))
        sh3_withdraw_exception(cpu, TMU_SOURCE + n);
}

void tmu_underflow(sh3_cpu* cpu, int n) {
    // The channel reloads from TCOR and rearms at once, so while it stays armed it repeats every
    // TCOR + 1 prescaled ticks.
    cpu->tcnt[n] = cpu->tcor[n];
    tmu_recompute(cpu, n);
    const uint32_t old = cpu->tcr[n];
    cpu->tcr[n] = old | TCR_UNF;
    // The request depends on UNIE as it was before this underflow; UNF is set either way.
    if (old & TCR_UNIE) sh3_request_exception(cpu, TMU_SOURCE + n);
}

// ---- interrupt priority ----

void set_level(sh3_cpu* cpu, int source, uint32_t level) {
    // Keeps every bit of the entry except 8-15, where the level goes.
    cpu->priority_table[source] = (cpu->priority_table[source] & ~0xFF00u) | ((level & 0xFF) << 8);
}

void ipra_write(sh3_cpu* cpu, uint32_t data, uint32_t mask) {
    // Only the low 16 bits (IPRA) are kept in ipra. Each nibble sets its sources: IPRA 0x1234
    // gives source 56 level 1, 57 level 2, 58 and 59 level 3, and 60-62 level 4.
    const uint32_t m = mask & 0xFFFF;
    cpu->ipra = (cpu->ipra & ~m) | (data & m);
    set_level(cpu, 56, (cpu->ipra >> 12) & 15);  // TMU0
    set_level(cpu, 57, (cpu->ipra >> 8) & 15);   // TMU1
    set_level(cpu, 58, (cpu->ipra >> 4) & 15);   // TMU2
    set_level(cpu, 59, (cpu->ipra >> 4) & 15);   // TMU2 input capture
    for (int s = 60; s <= 62; s++) set_level(cpu, s, cpu->ipra & 15);
    // The interrupt state is re-evaluated only after every level has been rewritten.
    sh3_recompute_irq(cpu);
}

void iprc_write(sh3_cpu* cpu, uint32_t data, uint32_t mask) {
    const uint32_t m = mask & 0xFFFF;
    cpu->iprc = (cpu->iprc & ~m) | (data & m);
    // Nibble k of IPRC sets source 39 + k. IPRC 0x00F0 gives source 40 level 15, and sources 39,
    // 41 and 42 level 0.
    for (int k = 0; k < 4; k++) set_level(cpu, 39 + k, (cpu->iprc >> (4 * k)) & 15);  // IRQ0-IRQ3
    sh3_recompute_irq(cpu);
}

// ---- DMA controller ----

uint32_t chcr_rs(uint32_t chcr) { return (chcr >> 8) & 15; }
// Source mode is in CHCR bits 12-13 and destination mode in bits 14-15. dma_transfer keeps the
// address for 0, increments it for 1, decrements it for 2, and refuses 3.
uint32_t chcr_sm(uint32_t chcr) { return (chcr >> 12) & 3; }
uint32_t chcr_dm(uint32_t chcr) { return (chcr >> 14) & 3; }

// Sizes 4 and 16 both read a longword; dma_move_unit splits 16-byte units into four of them.
uint64_t dma_read(sh3_cpu* cpu, uint32_t size, uint32_t a) {
    const sh3_space& p = cpu->program;
    switch (size) {
    case 1: return p.read8(p.user, a);
    case 2: return p.read16(p.user, a);
    default: return p.read32(p.user, a);
    }
}

void dma_write(sh3_cpu* cpu, uint32_t size, uint32_t a, uint64_t v) {
    const sh3_space& p = cpu->program;
    switch (size) {
    case 1: p.write8(p.user, a, v & 0xFF); break;
    case 2: p.write16(p.user, a, v & 0xFFFF); break;
    default: p.write32(p.user, a, v & 0xFFFFFFFF); break;
    }
    // The unit went through the program handlers and may have landed in main RAM, so decoded
    // instructions at the written address are dropped.
    sh3_note_handler_write(cpu, a);
}

// Moves one unit; a 16-byte unit moves as four longwords.
void dma_move_unit(sh3_cpu* cpu, uint32_t size, uint32_t src, uint32_t dst) {
    if (size == 16) {
        // Each longword is read and written before the next is read, at offsets 0, 4, 8 and 12.
        for (uint32_t i = 0; i < 16; i += 4) dma_write(cpu, 4, dst + i, dma_read(cpu, 4, src + i));
        return;
    }
    dma_write(cpu, size, dst, dma_read(cpu, size, src));
}

// Auto-request transfer: the whole block moves now; the end is signalled
// after 2 x count + 1 cycles.
void dma_transfer(sh3_cpu* cpu, int n) {
    const uint32_t chcr = cpu->chcr[n];
    const uint32_t sm = chcr_sm(chcr), dm = chcr_dm(chcr);
    // Mode 3 on either side leaves the channel as it is: no data moves, no end timer is armed, and
    // dma_active stays clear.
    if (sm == 3 || dm == 3) return;
    // A DMATCR of 0 means 0x1000000 units.
    const uint32_t count = cpu->dmatcr[n] ? cpu->dmatcr[n] : 0x1000000;
    const uint32_t size = dma_unit_size[(chcr >> 3) & 3];

    // The channel is marked active before the move, so dma_check does not start it again until
    // dma_end or a stop clears the flag.
    cpu->dma_active[n] = 1;
    const uint32_t clock = cpu->unit ? cpu->unit->clock : 0;
    // The end comes 2 x count + 1 cycles of the execution unit's clock from now; count 16 gives 33
    // cycles. Without a unit, clock 0 is passed.
    sched_timer_adjust(cpu->dma_timers[n], emu_time_from_ticks(2ull * count + 1, clock), n, EMU_TIME_NEVER);

    // Addresses lose their top three bits and, for units of 2 bytes or more, are aligned down. SAR
    // 0x8C001236 with 4-byte units gives 0x0C001234.
    uint32_t src = cpu->sar[n] & 0x1FFFFFFF;
    uint32_t dst = cpu->dar[n] & 0x1FFFFFFF;
    if (size >= 2) {
        src &= ~(size - 1);
        dst &= ~(size - 1);
    }
    // A decrementing side steps before each unit and an incrementing side after it. Decrementing
    // from 0x1000 with 4-byte units and count 2 reads 0xFFC, then 0xFF8, and leaves 0xFF8.
    for (uint32_t i = 0; i < count; i++) {
        if (sm == 2) src -= size;
        if (dm == 2) dst -= size;
        dma_move_unit(cpu, size, src, dst);
        if (dm == 1) dst += size;
        if (sm == 1) src += size;
    }
    // The new addresses are written back with the original top three bits restored.
    cpu->sar[n] = (cpu->sar[n] & 0xE0000000) | src;
    cpu->dar[n] = (cpu->dar[n] & 0xE0000000) | dst;
    // DMATCR reads 0 as soon as the block has moved, before the end is signalled.
    cpu->dmatcr[n] = 0;
}

void dma_check(sh3_cpu* cpu, int n) {
    const uint32_t chcr = cpu->chcr[n];
    // Nothing starts unless both CHCR.DE and DMAOR.DME are set. Otherwise an active channel is
    // stopped by the else branch.
    if ((chcr & CHCR_DE) && (cpu->dmaor & DMAOR_DME)) {
        const uint32_t rs = chcr_rs(chcr);
        // Resource selects outside 2-6 are ignored; 4-6 are auto-request and 2-3 are external
        // request.
        if (rs < 2 || rs > 6) return;
        // A channel whose TE is still set does not restart until a CHCR write clears TE. An
        // already active channel is left alone.
        if ((chcr & CHCR_TE) || (cpu->dmaor & (DMAOR_NMIF | DMAOR_AE)) || cpu->dma_active[n] == 1) return;
        if (rs >= 4) {
            dma_transfer(cpu, n);
            return;
        }
        // External request: the channel is set up and the board told; no
        // data moves and no end comes until the channel is stopped.
        const uint32_t sm = chcr_sm(chcr), dm = chcr_dm(chcr);
        if ((cpu->dmaor & DMAOR_NO_EXTERNAL) || sm == 3 || dm == 3) return;
        cpu->dma_active[n] = 1;
        cpu->dma_src[n] = cpu->sar[n] & 0x1FFFFFFF;
        cpu->dma_dst[n] = cpu->dar[n] & 0x1FFFFFFF;
        cpu->dma_count[n] = cpu->dmatcr[n] ? cpu->dmatcr[n] : 0x1000000;
        cpu->dma_unit[n] = dma_unit_size[(chcr >> 3) & 3];
        cpu->dma_src_mode[n] = sm;
        cpu->dma_dst_mode[n] = dm;
        cpu->dma_resource[n] = rs;
        // The board is told through io code 0x10, with the channel in the low bits and the
        // resource select from bit 16. Channel 1 with resource 3 writes 0x00030001.
        cpu->io.write32(cpu->io.user, 0x10, (uint32_t)n | (rs << 16));
    } else if (cpu->dma_active[n] == 1) {
        sched_timer_adjust(cpu->dma_timers[n], EMU_TIME_NEVER, n, EMU_TIME_NEVER);
        cpu->dma_active[n] = 0;
    }
}

void dmaor_write(sh3_cpu* cpu, uint32_t d, uint32_t m) {
    uint32_t v = merge(cpu->dmaor, d, m);
    // NMIF and AE can only be cleared by the CPU.
    v &= ~(~cpu->dmaor & (DMAOR_NMIF | DMAOR_AE));
    // With DMAOR at 0x0001, a write of 0x0007 leaves 0x0001, because NMIF and AE were clear before
    // it.
    cpu->dmaor = v;
    // Any DMAOR change can start or stop any channel, so all four are checked.
    for (int n = 0; n < 4; n++) dma_check(cpu, n);
}

void dma_end(sh3_cpu* cpu, int n) {
    // Runs from sh3_dma_timer_cb when the end timer fires. Setting TE keeps dma_check from
    // restarting the channel, and the interrupt is requested only with CHCR.IE.
    cpu->dma_active[n] = 0;
    cpu->dmatcr[n] = 0;
    cpu->chcr[n] |= CHCR_TE;
    if (cpu->chcr[n] & CHCR_IE) sh3_request_exception(cpu, DMA_SOURCE + n);
}

// ---- ports ----

uint64_t io_read(sh3_cpu* cpu, uint32_t code) { return cpu->io.read64(cpu->io.user, code); }
void io_write(sh3_cpu* cpu, uint32_t code, uint64_t v) { cpu->io.write64(cpu->io.user, code, v); }

// Used only in the fatal messages, with the top three bits of PC cleared.
uint32_t fetch_address(const sh3_cpu* cpu) { return cpu->regs.pc & 0x1FFFFFFF; }

}  // namespace

// ---- upper block ----

uint32_t sh3_upper_read(sh3_cpu* cpu, uint32_t index, uint32_t mask) {
    if (index >= UPPER_WORDS) return 0;
    // The serial status word always reads 0x84000000, whatever was written to it.
    if (index == UP_SERIAL_STATUS) return 0x84000000;
    if (index == UP_TOCR_TSTR) {
        // TOCR and TSTR occupy bytes 3 and 1 only, and touching byte 0 or 2 is fatal. Lanes not in
        // the mask read as 0.
        if (mask & (BYTE0 | BYTE2)) sh3_fatal("SH3_TOCR_TSTR_ADDR unused bits accessed (read)\n");
        uint32_t v = 0;
        if (mask & BYTE1) v |= (cpu->tstr & 0xFF) << 8;
        if (mask & BYTE3) v |= (cpu->tocr & 0xFF) << 24;
        return v;
    }
    if (index >= UP_TMU_FIRST && index <= UP_TMU_LAST) {
        const int n = (int)(index - UP_TMU_FIRST) / 3;
        switch ((index - UP_TMU_FIRST) % 3) {
        case 0: return cpu->tcor[n];
        // A counting channel's TCNT comes from its timer. A stopped one returns the count captured
        // when it stopped or last written.
        case 1: return tmu_counting(cpu, n) ? tmu_live_count(cpu, n, cpu->tcr[n]) : cpu->tcnt[n];
        // TCR sits in the upper half, matching the write path's shift by 16.
        default: return cpu->tcr[n] << 16;
        }
    }
    if (index == UP_TCPR2) return cpu->tcpr2;
    // The upper half (ICR0) comes from the stored word and the lower half from ipra.
    if (index == UP_ICR0_IPRA) return (cpu->upper_regs[index] & 0xFFFF0000u) | (cpu->ipra & 0xFFFF);
    // Every other word reads back what was last merged into it.
    return cpu->upper_regs[index];
}

void sh3_upper_write(sh3_cpu* cpu, uint32_t index, uint32_t data, uint32_t mask) {
    if (index >= UPPER_WORDS) return;
    // Every write is stored first, so words with no effect in the branches below still read back
    // what was written.
    cpu->upper_regs[index] = merge(cpu->upper_regs[index], data, mask);
    if (index == UP_TOCR_TSTR) {
        if (mask & BYTE3) cpu->tocr = merge(cpu->tocr, data >> 24, mask >> 24);
        if (mask & BYTE1) tmu_tstr_write(cpu, (data >> 8) & 0xFF, (mask >> 8) & 0xFF);
        // The fatal check comes after TOCR and TSTR have been applied.
        if (mask & (BYTE0 | BYTE2)) sh3_fatal("SH3_TOCR_TSTR_ADDR unused bits accessed (write)\n");
        return;
    }
    if (index >= UP_TMU_FIRST && index <= UP_TMU_LAST) {
        const int n = (int)(index - UP_TMU_FIRST) / 3;
        switch ((index - UP_TMU_FIRST) % 3) {
        case 0:
            // A new TCOR only takes effect at the next underflow reload.
            cpu->tcor[n] = merge(cpu->tcor[n], data, mask);
            break;
        case 1:
            cpu->tcnt[n] = merge(cpu->tcnt[n], data, mask);
            // While the channel counts, the new TCNT takes effect at once through the rearm. While
            // it is stopped, the value waits for the next start.
            if (tmu_counting(cpu, n)) tmu_recompute(cpu, n);
            break;
        default:
            tmu_tcr_write(cpu, n, data >> 16, mask >> 16);
            break;
        }
        return;
    }
    if (index == UP_TCPR2) {
        cpu->tcpr2 = merge(cpu->tcpr2, data, mask);
        return;
    }
    // IPRA is applied only when a lower lane is written; a write to ICR0 alone is just stored.
    if (index == UP_ICR0_IPRA && (mask & 0xFFFF)) ipra_write(cpu, data, mask);
}

// ---- lower block ----

uint32_t sh3_lower_read(sh3_cpu* cpu, uint32_t index, uint32_t mask) {
    if (index >= LOWER_WORDS) return 0;
    const uint32_t word = cpu->lower_regs[index];
    if (index == 0) return word;  // INTEVT2
    if (index == LO_IRR0_IRR1) {
        // The read is fatal only when neither byte 3 (IRR0) nor byte 1 is requested.
        if (!(mask & (BYTE3 | BYTE1)))
            sh3_fatal("'%s' (%08x): unmapped internal read from %08x mask %08x (IRR0/1 unused bits)\n",
                      ":maincpu", fetch_address(cpu), 0x04000004u, mask);
        return word;
    }
    // IPRC always reads as 0; iprc is used only to set levels.
    if (index == LO_IPRC) return 0;
    if (index >= LO_DMA_FIRST && index <= LO_DMA_LAST) {
        const int n = (int)(index - LO_DMA_FIRST) / 4;
        switch ((index - LO_DMA_FIRST) % 4) {
        case 0: return cpu->sar[n];
        case 1: return cpu->dar[n];
        case 2: return cpu->dmatcr[n];
        default: return cpu->chcr[n];
        }
    }
    if (index == LO_DMAOR) return cpu->dmaor << 16;
    if (index >= LO_PORT_FIRST && index <= LO_PORT_LAST) {
        const uint32_t k = index - LO_PORT_FIRST;
        // A mask reaching the upper half reads one byte from code 0x80 + 16k into bits 24-31. Only
        // otherwise is the lower half read: 24 bits from 0x88 + 16k into bits 8-31. A full-word
        // read therefore sees only the upper port.
        if (mask >= 0x10000) return (uint32_t)(io_read(cpu, 0x80 + 16 * k) & 0xFF) << 24;
        if (mask) return (uint32_t)(io_read(cpu, 0x88 + 16 * k) & 0xFFFFFF) << 8;
        return 0;
    }
    if (index == LO_PORT_D0) return mask >= 0x10000 ? (uint32_t)(io_read(cpu, 0xD0) & 0xFF) << 24 : 0;
    switch (index) {  // serial registers
    // Serial words 84-87 (0x04000150-0x0400015C) return their stored word when one of their listed
    // lanes is requested, and 0 otherwise.
    case 84:
    case 85: return (mask & (BYTE3 | BYTE1)) ? word : 0;
    case 86: return (mask & 0xFFFFFF00u) ? word : 0;
    case 87: return (mask & (BYTE3 | 0xFFFFu)) ? word : 0;
    default: return 0;
    }
}

void sh3_lower_write(sh3_cpu* cpu, uint32_t index, uint32_t data, uint32_t mask) {
    if (index >= LOWER_WORDS) return;
    // The write is stored before the register's effect, as in the upper block.
    cpu->lower_regs[index] = merge(cpu->lower_regs[index], data, mask);
    if (index == LO_IRR0_IRR1) {
        // Writing 0 to an IRQ bit of IRR0 releases that line.
        if (mask & BYTE3)
            for (int n = 0; n < 4; n++)
                if (!(data & (1u << (24 + n)))) sh3_set_input(cpu, n, 0);
        // Unused lanes are fatal only after any IRR0 releases have been done.
        if (mask & (BYTE0 | BYTE2))
            sh3_fatal("'%s' (%08x): unmapped internal write to %08x = %08x & %08x (IRR0/1 unused bits)\n",
                      ":maincpu", fetch_address(cpu), 0x04000004u, data, mask);
        return;
    }
    if (index == LO_IPRC) {
        // As with IPRA, only writes to the lower half set levels.
        if (mask & 0xFFFF) iprc_write(cpu, data, mask);
        return;
    }
    if (index >= LO_DMA_FIRST && index <= LO_DMA_LAST) {
        const int n = (int)(index - LO_DMA_FIRST) / 4;
        switch ((index - LO_DMA_FIRST) % 4) {
        // SAR, DAR and DMATCR are only stored; they are read when the channel starts.
        case 0: cpu->sar[n] = merge(cpu->sar[n], data, mask); break;
        case 1: cpu->dar[n] = merge(cpu->dar[n], data, mask); break;
        case 2: cpu->dmatcr[n] = merge(cpu->dmatcr[n], data, mask); break;
        default:
            cpu->chcr[n] = merge(cpu->chcr[n], data, mask);
            // Each CHCR write rechecks the channel. Setting DE may start it, clearing DE stops it,
            // and clearing TE allows a restart.
            dma_check(cpu, n);
            break;
        }
        return;
    }
    if (index == LO_DMAOR) {
        dmaor_write(cpu, data >> 16, mask >> 16);
        return;
    }
    if (index >= LO_PORT_FIRST && index <= LO_PORT_LAST) {
        const uint32_t k = index - LO_PORT_FIRST;
        // Both halves may be written in one access. The upper half sends the top byte to 0x80 +
        // 16k, and the lower half sends only bits 8-15 to 0x88 + 16k.
        if (mask >= 0x10000) io_write(cpu, 0x80 + 16 * k, data >> 24);
        if (mask & 0xFFFF) io_write(cpu, 0x88 + 16 * k, (data >> 8) & 0xFF);
    }
}

// ---- timer callbacks ----

void sh3_tmu_timer_cb(void* user, int32_t param) {
    // param is the channel number armed by tmu_recompute; values outside 0-2 are ignored.
    if (param < 0 || param >= 3) return;
    tmu_underflow(static_cast<sh3_cpu*>(user), param);
}

void sh3_dma_timer_cb(void* user, int32_t param) {
    // param is the DMA channel, 0-3, given when the end timer was armed.
    if (param < 0 || param >= 4) return;
    dma_end(static_cast<sh3_cpu*>(user), param);
}

void sh3_rtc_tick(void*, int32_t) {}

// Any call stops emulation through sh3_fatal.
void sh3_refresh_timer_cb(void*, int32_t) { sh3_fatal("sh4_refresh_timer_callback uses m_m[] with SH3\n"); }
