// Whole-machine state and rewind snapshots.
//
// Layout of a state blob (little-endian, no padding): "CV1K", format 1,
// build tag, ROM version and fingerprint; the scheduler (base time, the
// pending flag, minimum quantum, quanta); the execution unit and its 35
// input lines; the spin trigger counter; the 16 persistent timers in the
// board's order; the active timer list as positions in that order (-1 and
// a record for a one-shot timer); the CPU, RTC9701, NAND, YMZ770 and
// blitter images; in a full state main RAM packed with zlib; the non-zero
// 64 KiB pages of cache RAM; the board's own fields.
//
// Loading reads and checks the whole blob before it changes anything, and
// then applies it in a step that cannot fail: a refused state, full or in
// a rewind snapshot, leaves the machine exactly as it was, without a
// backup of the machine being taken first.
#include "board/machine_state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "blitter/worker.h"
#include "recomp/recomp.h"

namespace {

const char STATE_MAGIC[4] = {'C', 'V', '1', 'K'};
constexpr size_t TILE_BYTES = 32 * 32 * sizeof(vram_pixel);

template <typename T>
void put(state_buffer* buf, T v) {
    state_buffer_put(buf, v);
}

template <typename T>
T get(state_reader* rd) {
    T v{};
    state_reader_get(rd, &v);
    return v;
}

emu_time get_time(state_reader* rd) {
    emu_time t;
    state_reader_time(rd, &t);
    return t;
}

uint32_t read_u32_at(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A time the scheduler can hold: normalised and not negative, or never.
bool time_ok(emu_time t) {
    if (emu_time_is_never(t)) return t.seconds == EMU_NEVER_SECONDS && t.attoseconds == 0;
    return t.seconds >= 0 && t.attoseconds >= 0 && t.attoseconds < ATTOS_PER_SECOND;
}

int64_t attos_between(emu_time later, emu_time earlier) {
    const emu_time d = emu_time_sub(later, earlier);
    if (d.seconds >= 2) return 2 * ATTOS_PER_SECOND;
    if (d.seconds <= -2) return -2 * ATTOS_PER_SECOND;
    return int64_t(d.seconds) * ATTOS_PER_SECOND + d.attoseconds;
}

// ---- the parts of the scheduler, read whole before any is applied ----

struct saved_timer {
    uint8_t enabled;
    int32_t param;
    emu_time period, start, expire;
};

struct saved_one_shot {
    int32_t id;
    int32_t param;
    emu_time start, expire;
    uint8_t enabled;
};

struct saved_active {
    int32_t position;  // in the board's timers, or -1
    saved_one_shot one_shot;
};

struct saved_scheduler {
    emu_time base_time;
    uint8_t suspend_changes_pending;
    int64_t min_quantum;
    std::vector<sched_quantum> quanta;
    uint32_t suspend, next_suspend;
    uint8_t eat, next_eat;
    uint64_t total_cycles;
    emu_time local_time;
    int32_t slice_cycles, stolen_cycles, wait_trigger;
    exec_input_line lines[EXEC_LINE_COUNT];
    int32_t trigger_counter;
    std::vector<saved_timer> timers;
    std::vector<saved_active> active;
};

bool read_scheduler(const cv1k_board* b, state_reader* rd, saved_scheduler* s) {
    s->base_time = get_time(rd);
    s->suspend_changes_pending = get<uint8_t>(rd);
    s->min_quantum = get<int64_t>(rd);
    const uint32_t q = get<uint32_t>(rd);
    if (rd->failed || q < 1 || q > BOARD_STATE_MAX_QUANTA) return false;
    if (!time_ok(s->base_time) || emu_time_is_never(s->base_time) || s->min_quantum <= 0) return false;
    s->quanta.resize(q);
    for (sched_quantum& quantum : s->quanta) {
        quantum.requested = get<int64_t>(rd);
        quantum.actual = get<int64_t>(rd);
        quantum.expire = get_time(rd);
        if (quantum.requested <= 0 || quantum.actual < s->min_quantum || quantum.actual > ATTOS_PER_SECOND ||
            !time_ok(quantum.expire))
            return false;
    }

    s->suspend = get<uint32_t>(rd);
    s->next_suspend = get<uint32_t>(rd);
    s->eat = get<uint8_t>(rd);
    s->next_eat = get<uint8_t>(rd);
    s->total_cycles = get<uint64_t>(rd);
    s->local_time = get_time(rd);
    s->slice_cycles = get<int32_t>(rd);
    s->stolen_cycles = get<int32_t>(rd);
    s->wait_trigger = get<int32_t>(rd);
    // The unit's local time stays within a slice of base time; far from it,
    // the next slice would be granted a meaningless number of cycles.
    if (!time_ok(s->local_time) || emu_time_is_never(s->local_time) ||
        std::abs(attos_between(s->local_time, s->base_time)) > ATTOS_PER_SECOND || s->eat > 1 || s->next_eat > 1)
        return false;
    for (int i = 0; i < EXEC_LINE_COUNT; i++) {
        exec_input_line& l = s->lines[i];
        l.number = i;
        l.stored_vector = get<int32_t>(rd);
        l.current_vector = get<int32_t>(rd);
        l.state = get<uint8_t>(rd);
        l.queue_length = get<int32_t>(rd);
        for (int32_t& entry : l.queue) entry = get<int32_t>(rd);
        if (l.queue_length < 0 || l.queue_length > EXEC_QUEUE_SIZE) {
            l.queue_length = 0;
            return false;
        }
        if (l.state > LINE_HOLD) return false;
        for (int32_t k = 0; k < l.queue_length; k++)
            if ((l.queue[k] & 0xFF) > LINE_HOLD) return false;
    }
    s->trigger_counter = get<int32_t>(rd);

    const uint32_t k = get<uint32_t>(rd);
    if (rd->failed || k != b->timers.size()) return false;
    s->timers.resize(k);
    for (uint32_t i = 0; i < k; i++) {
        saved_timer& t = s->timers[i];
        t.enabled = get<uint8_t>(rd);
        t.param = get<int32_t>(rd);
        t.period = get_time(rd);
        t.start = get_time(rd);
        t.expire = get_time(rd);
        // Periods are fixed by the wiring (20 ms for sound, a second for the
        // clock, none for the others): a state can't change them.
        if (t.enabled > 1 || !time_ok(t.start) || !time_ok(t.expire) ||
            !emu_time_eq(t.period, b->timers[i]->period))
            return false;
    }

    const uint32_t m = get<uint32_t>(rd);
    if (rd->failed || m > BOARD_STATE_MAX_ACTIVE) return false;
    std::vector<uint8_t> named(k, 0);
    s->active.resize(m);
    emu_time previous = EMU_TIME_ZERO;
    for (uint32_t i = 0; i < m; i++) {
        saved_active& a = s->active[i];
        a.position = get<int32_t>(rd);
        if (rd->failed) return false;
        emu_time expire;
        if (a.position >= 0) {
            if (uint32_t(a.position) >= k || named[a.position]) return false;  // a timer listed twice would loop
            named[a.position] = 1;
            const saved_timer& t = s->timers[a.position];
            if (!t.enabled || emu_time_is_never(t.expire)) return false;
            expire = t.expire;
        } else {
            a.position = -1;
            saved_one_shot& o = a.one_shot;
            o.id = get<int32_t>(rd);
            o.param = get<int32_t>(rd);
            o.start = get_time(rd);
            o.expire = get_time(rd);
            o.enabled = get<uint8_t>(rd);
            // Only input-line changes are armed as one-shot timers; their
            // parameter is the line.
            if (rd->failed || o.id != EXEC_LINE_TIMER_ID || o.param < 0 || o.param >= EXEC_LINE_COUNT ||
                o.enabled != 1 || !time_ok(o.start) || !time_ok(o.expire) || emu_time_is_never(o.expire))
                return false;
            expire = o.expire;
        }
        // The list is kept in expiry order and nothing in it is overdue.
        if (emu_time_lt(expire, s->base_time) || (i > 0 && emu_time_lt(expire, previous))) return false;
        previous = expire;
    }
    // Every armed persistent timer is in the active list, and only those.
    for (uint32_t i = 0; i < k; i++) {
        const bool armed = s->timers[i].enabled && !emu_time_is_never(s->timers[i].expire);
        if (armed != bool(named[i])) return false;
    }
    return !rd->failed;
}

void apply_scheduler(cv1k_board* b, const saved_scheduler& s) {
    emu_scheduler* sched = &b->scheduler;
    sched->base_time = s.base_time;
    sched->suspend_changes_pending = s.suspend_changes_pending;
    sched->min_quantum = s.min_quantum;
    sched->quanta = s.quanta;

    exec_unit* u = &b->unit;
    u->suspend = s.suspend;
    u->next_suspend = s.next_suspend;
    u->eat = s.eat;
    u->next_eat = s.next_eat;
    u->total_cycles = s.total_cycles;
    u->local_time = s.local_time;
    u->slice_cycles = s.slice_cycles;
    u->stolen_cycles = s.stolen_cycles;
    u->wait_trigger = s.wait_trigger;
    std::copy(std::begin(s.lines), std::end(s.lines), std::begin(u->lines));
    exec_trigger_counter_set(s.trigger_counter & 0xFF);

    // Old one-shot timers go back to the pool; both lists are rebuilt.
    std::vector<sched_timer*> old_one_shots;
    for (sched_timer* t = sched->active_head; t; t = t->next)
        if (t->one_shot) old_one_shots.push_back(t);
    for (sched_timer* t : old_one_shots) emu_sched_release_one_shot(sched, t);
    for (size_t i = 0; i < b->timers.size(); i++) {
        sched_timer* t = b->timers[i];
        const saved_timer& st = s.timers[i];
        t->enabled = st.enabled;
        t->param = st.param;
        t->period = st.period;
        t->start = st.start;
        t->expire = st.expire;
        t->next = t->prev = nullptr;
    }
    sched->active_head = nullptr;
    sched->inactive_head = nullptr;
    std::vector<uint8_t> named(b->timers.size(), 0);
    for (const saved_active& a : s.active)
        if (a.position >= 0) named[a.position] = 1;
    for (size_t i = 0; i < b->timers.size(); i++) {
        if (named[i]) continue;
        sched_timer* t = b->timers[i];
        t->in_active_list = 0;
        t->next = sched->inactive_head;
        if (sched->inactive_head) sched->inactive_head->prev = t;
        sched->inactive_head = t;
    }
    sched_timer* tail = nullptr;
    for (const saved_active& a : s.active) {
        sched_timer* t;
        if (a.position >= 0) {
            t = b->timers[a.position];
        } else {
            t = emu_sched_take_one_shot(sched);
            t->id = a.one_shot.id;
            t->param = a.one_shot.param;
            t->start = a.one_shot.start;
            t->expire = a.one_shot.expire;
            t->enabled = a.one_shot.enabled;
            t->callback = board_input_queue_timer;
            t->user = &b->unit;
        }
        t->in_active_list = 1;
        t->prev = tail;
        t->next = nullptr;
        if (tail)
            tail->next = t;
        else
            sched->active_head = t;
        tail = t;
    }
}

void write_scheduler(cv1k_board* b, state_buffer* buf) {
    const emu_scheduler& sched = b->scheduler;
    state_buffer_time(buf, sched.base_time);
    put<uint8_t>(buf, sched.suspend_changes_pending);
    put<int64_t>(buf, sched.min_quantum);
    put<uint32_t>(buf, uint32_t(sched.quanta.size()));
    for (const sched_quantum& q : sched.quanta) {
        put<int64_t>(buf, q.requested);
        put<int64_t>(buf, q.actual);
        state_buffer_time(buf, q.expire);
    }
    const exec_unit& u = b->unit;
    put<uint32_t>(buf, u.suspend);
    put<uint32_t>(buf, u.next_suspend);
    put<uint8_t>(buf, u.eat);
    put<uint8_t>(buf, u.next_eat);
    put<uint64_t>(buf, u.total_cycles);
    state_buffer_time(buf, u.local_time);
    put<int32_t>(buf, u.slice_cycles);
    put<int32_t>(buf, u.stolen_cycles);
    put<int32_t>(buf, u.wait_trigger);
    for (const exec_input_line& l : u.lines) {
        put<int32_t>(buf, l.stored_vector);
        put<int32_t>(buf, l.current_vector);
        put<uint8_t>(buf, l.state);
        put<int32_t>(buf, l.queue_length);
        for (int32_t entry : l.queue) put<int32_t>(buf, entry);
    }
    put<int32_t>(buf, exec_trigger_counter_get());
    put<uint32_t>(buf, uint32_t(b->timers.size()));
    for (const sched_timer* t : b->timers) {
        put<uint8_t>(buf, t->enabled);
        put<int32_t>(buf, t->param);
        state_buffer_time(buf, t->period);
        state_buffer_time(buf, t->start);
        state_buffer_time(buf, t->expire);
    }
    uint32_t m = 0;
    for (const sched_timer* t = sched.active_head; t; t = t->next) m++;
    put<uint32_t>(buf, m);
    for (const sched_timer* t = sched.active_head; t; t = t->next) {
        int32_t position = -1;
        for (size_t i = 0; i < b->timers.size(); i++)
            if (b->timers[i] == t) position = int32_t(i);
        put<int32_t>(buf, position);
        if (position < 0) {
            put<int32_t>(buf, t->id);
            put<int32_t>(buf, t->param);
            state_buffer_time(buf, t->start);
            state_buffer_time(buf, t->expire);
            put<uint8_t>(buf, t->enabled);
        }
    }
}

// Returns every changed NAND block to the ROM set's image (0xFF where the
// image is shorter) and clears its flag, so the loaded state's blocks are
// the only changed ones.
void nand_return_changed_blocks(cv1k_board* b) {
    nand_flash& nand = b->nand;
    const size_t bb = nand_block_bytes(&nand);
    const std::vector<uint8_t>& image = b->rom.nand_image;
    for (size_t block = 0; block < nand.dirty.size(); block++) {
        if (!nand.dirty[block]) continue;
        const size_t from = block * bb;
        if (from + bb > nand.flash_data.size()) continue;
        const size_t have = image.size() > from ? std::min(bb, image.size() - from) : 0;
        uint8_t* block_data = nand.flash_data.data() + from;
        if (have) std::memcpy(block_data, image.data() + from, have);
        std::memset(block_data + have, 0xFF, bb - have);
        nand.dirty[block] = 0;
    }
}

void write_header(const cv1k_board* b, state_buffer* buf) {
    state_buffer_append(buf, STATE_MAGIC, 4);
    put<uint32_t>(buf, BOARD_STATE_FORMAT);
    put<uint32_t>(buf, BOARD_STATE_BUILD_TAG);
    put<int32_t>(buf, b->rom.version);
    put<uint32_t>(buf, b->rom.fingerprint);
}

inline vram_pixel* tile_row(ep1c12_blitter* blitter, uint32_t tile, int row) {
    const uint32_t tx = tile & 255, ty = tile >> 8;
    return blitter->vram.pixels + (size_t(ty) * 32 + row) * VRAM_WIDTH + size_t(tx) * 32;
}

inline vram_pixel* baseline_row(cv1k_board* b, uint32_t tile, int row) {
    const uint32_t tx = tile & 255, ty = tile >> 8;
    return b->rewind_vram_baseline.data() + (size_t(ty) * 32 + row) * VRAM_WIDTH + size_t(tx) * 32;
}

}  // namespace

void board_input_queue_timer(void* user, int32_t param) {
    exec_unit_drain_line(static_cast<exec_unit*>(user), param);
}

// ---- writing ----

bool board_state_write(cv1k_board* b, state_buffer* buf, bool rewind, blit_compress_fn compress) {
    bool ok = true;
    buf->data.reserve(buf->data.size() + (2u << 20));
    write_header(b, buf);
    write_scheduler(b, buf);
    sh3_save_state(&b->cpu, buf);
    rtc9701_save_state(&b->rtc, buf);
    nand_save_state(&b->nand, buf);
    ymz770_save_state(&b->ymz, buf);
    if (!blit_save_state(&b->blitter, buf, !rewind, compress)) ok = false;
    if (!rewind) {
        const size_t bound = orb_compress_bound(BOARD_RAM_SIZE);
        std::unique_ptr<uint8_t[]> packed(new uint8_t[bound]);  // not zeroed: only the packed part is kept
        size_t p = bound;
        if (b->ram.size() != BOARD_RAM_WORDS || !compress(packed.get(), &p, b->ram.data(), BOARD_RAM_SIZE, 1)) {
            p = 0;
            ok = false;
        }
        put<uint32_t>(buf, uint32_t(p));
        state_buffer_append(buf, packed.get(), p);
    }
    std::vector<uint32_t> pages;
    const uint8_t* cache = reinterpret_cast<const uint8_t*>(b->cache_ram.data());
    constexpr size_t page_words = BOARD_CACHE_PAGE_BYTES / 8;
    for (uint32_t page = 0; page < BOARD_CACHE_PAGES && !b->cache_ram.empty(); page++) {
        const uint64_t* w = b->cache_ram.data() + size_t(page) * page_words;
        uint64_t any = 0;
        for (size_t i = 0; i < page_words; i++) any |= w[i];
        if (any) pages.push_back(page);
    }
    put<uint32_t>(buf, uint32_t(pages.size()));
    for (uint32_t page : pages) {
        put<uint32_t>(buf, page);
        state_buffer_append(buf, cache + size_t(page) * BOARD_CACHE_PAGE_BYTES, BOARD_CACHE_PAGE_BYTES);
    }
    put<uint32_t>(buf, b->input_bits);
    put<uint8_t>(buf, b->blitter_port_byte);
    put<uint32_t>(buf, uint32_t(b->serial_last));
    state_buffer_append(buf, b->serial_lines, 3);
    put<uint32_t>(buf, b->nvram_changes);
    put<uint32_t>(buf, b->sound_clock.rate);
    put<int64_t>(buf, b->sound_clock.attos_per_sample);
    put<int32_t>(buf, b->sound_clock.seconds);
    put<uint32_t>(buf, b->sound_clock.index);
    put<int64_t>(buf, b->sound_clock.total);
    state_buffer_time(buf, b->vblank_start_time);
    state_buffer_time(buf, b->vblank_end_time);
    put<uint64_t>(buf, b->frame_count);
    return ok;
}

bool board_save_state(cv1k_board* b, std::vector<uint8_t>* out, blit_compress_fn compress) {
    state_buffer buf;
    if (!board_state_write(b, &buf, false, compress)) {
        out->clear();
        return false;
    }
    out->swap(buf.data);
    return true;
}

// ---- reading ----

bool board_state_check(const cv1k_board* b, const uint8_t* blob, size_t size) {
    if (!blob || size < BOARD_STATE_HEADER) return false;
    if (std::memcmp(blob, STATE_MAGIC, 4) != 0) return false;
    if (read_u32_at(blob + 4) != BOARD_STATE_FORMAT || read_u32_at(blob + 8) != BOARD_STATE_BUILD_TAG) return false;
    return int32_t(read_u32_at(blob + 12)) == b->rom.version && read_u32_at(blob + 16) == b->rom.fingerprint;
}

namespace {

// A state blob read and checked whole, before anything of the machine
// changes. The small parts are held parsed; the device images are found
// again at their places in the blob (their loads read them a second time,
// which can no longer fail); the NAND blocks and cache pages are copied
// from the blob once, when applied. Main RAM and the video-RAM tiles can
// only be checked by unpacking them: they are unpacked here, once, and
// copied into place when applied.
struct staged_state {
    saved_scheduler sched;
    uint64_t cpu = 0, rtc = 0, nand = 0, ymz = 0;  // where each device image starts
    blit_state_image blitter;
    std::unique_ptr<uint64_t[]> ram;                 // full mode: main RAM, unpacked
    std::vector<std::pair<uint32_t, uint64_t>> cache_pages;  // index, where its bytes start
    uint32_t input_bits = 0;
    uint8_t blitter_port_byte = 0;
    uint8_t serial_last = 0;
    uint8_t serial_lines[3] = {};
    uint32_t nvram_changes = 0;
    sample_clock sound_clock;
    emu_time vblank_start_time, vblank_end_time;
    uint64_t frame_count = 0;
};

// Reads and checks a blob (header already checked) without changing the
// machine: every refusal of the format and of each device's load.
bool stage_state(const cv1k_board* b, state_reader* rd, bool rewind, staged_state* s) {
    rd->pos = std::min<uint64_t>(rd->size, rd->pos + BOARD_STATE_HEADER);
    if (!read_scheduler(b, rd, &s->sched)) return false;

    s->cpu = rd->pos;
    sh3_check_state(&b->cpu, rd);
    s->rtc = rd->pos;
    rtc9701_check_state(&b->rtc, rd);
    s->nand = rd->pos;
    if (!rd->failed) nand_check_state(&b->nand, rd);
    s->ymz = rd->pos;
    if (!rd->failed) ymz770_check_state(&b->ymz, rd);
    if (!rd->failed) blit_read_state(&b->blitter, rd, !rewind, &s->blitter);
    if (rd->failed) return false;

    if (!rewind) {
        const uint32_t p = get<uint32_t>(rd);
        if (rd->failed || p == 0 || p > rd->size - rd->pos || b->ram.size() != BOARD_RAM_WORDS) return false;
        s->ram.reset(new uint64_t[BOARD_RAM_WORDS]);  // not zeroed: the stream must fill it whole
        size_t out = BOARD_RAM_SIZE;
        if (!orb_uncompress(reinterpret_cast<uint8_t*>(s->ram.get()), &out, rd->data + rd->pos, p) ||
            out != BOARD_RAM_SIZE)
            return false;
        rd->pos += p;
    }

    if (b->cache_ram.size() != BOARD_CACHE_RAM_SIZE / 8) return false;
    const uint32_t c = get<uint32_t>(rd);
    for (uint32_t i = 0; i < c && !rd->failed; i++) {
        const uint32_t page = get<uint32_t>(rd);
        if (rd->failed) break;
        if (page >= BOARD_CACHE_PAGES || rd->size - rd->pos < BOARD_CACHE_PAGE_BYTES) {
            rd->failed = 1;
            break;
        }
        s->cache_pages.push_back({page, rd->pos});
        rd->pos += BOARD_CACHE_PAGE_BYTES;
    }

    s->input_bits = get<uint32_t>(rd);
    s->blitter_port_byte = get<uint8_t>(rd);
    s->serial_last = uint8_t(get<uint32_t>(rd));
    state_reader_read(rd, s->serial_lines, 3);
    s->nvram_changes = get<uint32_t>(rd);
    sample_clock& clock = s->sound_clock;
    clock.rate = get<uint32_t>(rd);
    clock.attos_per_sample = get<int64_t>(rd);
    clock.seconds = get<int32_t>(rd);
    clock.index = get<uint32_t>(rd);
    clock.total = get<int64_t>(rd);
    // The board runs its sound at one rate; a position outside the second
    // or before time began can't have been saved.
    if (clock.rate != BOARD_SAMPLE_RATE || clock.attos_per_sample != ATTOS_PER_SECOND / BOARD_SAMPLE_RATE ||
        clock.index >= clock.rate || clock.seconds < 0 || clock.total < 0)
        rd->failed = 1;
    s->vblank_start_time = get_time(rd);
    s->vblank_end_time = get_time(rd);
    s->frame_count = get<uint64_t>(rd);
    for (uint8_t line : s->serial_lines)
        if (line > 1) rd->failed = 1;
    if (!time_ok(s->vblank_start_time) || !time_ok(s->vblank_end_time)) rd->failed = 1;

    if (rd->failed) return false;
    return rewind || rd->pos == rd->size;
}

// Puts a staged state into the machine. Every check has passed: nothing
// here can fail, and the device loads read what their checks have read.
void apply_state(cv1k_board* b, const uint8_t* blob, uint64_t size, staged_state* s) {
    current_board = b;
    apply_scheduler(b, s->sched);
    state_reader device = state_reader_make(blob, size);
    device.pos = s->cpu;
    sh3_load_state(&b->cpu, &device);
    device.pos = s->rtc;
    rtc9701_load_state(&b->rtc, &device);
    nand_return_changed_blocks(b);
    device.pos = s->nand;
    nand_load_state(&b->nand, &device);
    device.pos = s->ymz;
    ymz770_load_state(&b->ymz, &device);
    blit_apply_state(&b->blitter, s->blitter);
    // In place: the CPU, the recompiler and the blitter hold main RAM's address.
    if (s->ram) std::memcpy(b->ram.data(), s->ram.get(), BOARD_RAM_SIZE);

    std::fill(b->cache_ram.begin(), b->cache_ram.end(), 0);
    uint8_t* cache = reinterpret_cast<uint8_t*>(b->cache_ram.data());
    for (const auto& [page, at] : s->cache_pages)
        std::memcpy(cache + size_t(page) * BOARD_CACHE_PAGE_BYTES, blob + at, BOARD_CACHE_PAGE_BYTES);

    b->input_bits = s->input_bits;
    b->blitter_port_byte = s->blitter_port_byte;
    b->serial_last = s->serial_last;
    std::memcpy(b->serial_lines, s->serial_lines, 3);
    b->nvram_changes = s->nvram_changes;
    b->sound_clock = s->sound_clock;
    b->vblank_start_time = s->vblank_start_time;
    b->vblank_end_time = s->vblank_end_time;
    b->frame_count = s->frame_count;

    emu_sched_rebuild_exec_list(&b->scheduler);
    b->scheduler.executing = nullptr;
    b->scheduler.firing_timer = nullptr;
}

}  // namespace

bool board_state_read(cv1k_board* b, state_reader* rd, bool rewind) {
    staged_state s;
    if (!stage_state(b, rd, rewind, &s)) return false;
    apply_state(b, rd->data, rd->size, &s);
    if (!rewind && b->recompiler) recomp_revalidate(b->recompiler);
    return true;
}

bool board_state_load(cv1k_board* b, const uint8_t* blob, size_t size) {
    if (!board_state_check(b, blob, size)) return false;
    state_reader rd = state_reader_make(blob, size);
    if (!board_state_read(b, &rd, false)) return false;
    b->rewind_baseline_valid = 0;
    board_render_screen(b);  // the loaded moment's picture, not the one before the load
    return true;
}

// ---- rewind ----

namespace {

void make_baseline(cv1k_board* b) {
    blit_wait_idle(&b->blitter);
    b->rewind_ram_baseline = b->ram;
    b->rewind_vram_baseline.assign(b->blitter.vram.pixels, b->blitter.vram.pixels + VRAM_PIXELS);
    std::fill(b->blitter.dirty_tiles.begin(), b->blitter.dirty_tiles.end(), 0);
    b->rewind_baseline_valid = 1;
}

// The page and tile deltas after the state in a snapshot, checked whole:
// counts, indexes in range and every entry complete.
bool deltas_ok(const state_reader& at) {
    state_reader rd = at;
    const uint32_t n = get<uint32_t>(&rd);
    if (rd.failed || n > BOARD_REWIND_PAGES) return false;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t page = get<uint32_t>(&rd);
        if (rd.failed || page >= BOARD_REWIND_PAGES || rd.size - rd.pos < BOARD_REWIND_PAGE_BYTES) return false;
        rd.pos += BOARD_REWIND_PAGE_BYTES;
    }
    const uint32_t t = get<uint32_t>(&rd);
    if (rd.failed || t > uint32_t(BLIT_TILE_COUNT)) return false;
    for (uint32_t i = 0; i < t; i++) {
        const uint32_t tile = get<uint32_t>(&rd);
        if (rd.failed || tile >= uint32_t(BLIT_TILE_COUNT) || rd.size - rd.pos < TILE_BYTES) return false;
        rd.pos += TILE_BYTES;
    }
    return true;
}

}  // namespace

void board_rewind_capture(cv1k_board* b, std::vector<uint8_t>* out, blit_compress_fn compress) {
    out->clear();
    if (b->ram.size() != BOARD_RAM_WORDS || !b->blitter.vram.pixels) return;
    if (!b->rewind_baseline_valid) make_baseline(b);
    blit_wait_idle(&b->blitter);

    state_buffer buf;
    if (!board_state_write(b, &buf, true, compress)) {
        b->rewind_baseline_valid = 0;
        return;
    }

    const uint8_t* ram = reinterpret_cast<const uint8_t*>(b->ram.data());
    uint8_t* base = reinterpret_cast<uint8_t*>(b->rewind_ram_baseline.data());
    std::vector<uint32_t> pages;
    for (uint32_t page = 0; page < BOARD_REWIND_PAGES; page++) {
        const size_t o = size_t(page) * BOARD_REWIND_PAGE_BYTES;
        if (std::memcmp(ram + o, base + o, BOARD_REWIND_PAGE_BYTES) != 0) pages.push_back(page);
    }
    put<uint32_t>(&buf, uint32_t(pages.size()));
    for (uint32_t page : pages) {
        const size_t o = size_t(page) * BOARD_REWIND_PAGE_BYTES;
        put<uint32_t>(&buf, page);
        state_buffer_append(&buf, base + o, BOARD_REWIND_PAGE_BYTES);
        std::memcpy(base + o, ram + o, BOARD_REWIND_PAGE_BYTES);
    }

    std::vector<uint32_t> tiles;
    dirty_tile_map& map = b->blitter.dirty_tiles;
    for (uint32_t tile = 0; tile < map.size(); tile++)
        if (map[tile]) tiles.push_back(tile);
    put<uint32_t>(&buf, uint32_t(tiles.size()));
    for (uint32_t tile : tiles) {
        put<uint32_t>(&buf, tile);
        for (int row = 0; row < 32; row++) state_buffer_append(&buf, baseline_row(b, tile, row), 32 * sizeof(vram_pixel));
        for (int row = 0; row < 32; row++)
            std::memcpy(baseline_row(b, tile, row), tile_row(&b->blitter, tile, row), 32 * sizeof(vram_pixel));
        map[tile] = 0;
    }

    // A snapshot that can't be packed is lost; the baseline has already
    // moved on, so the history can't go on from it.
    const size_t raw = buf.data.size();
    const size_t bound = orb_compress_bound(raw);
    std::unique_ptr<uint8_t[]> packed_bytes(new uint8_t[bound]);  // not zeroed: only the packed part is kept
    size_t packed = bound;
    if (raw > BOARD_REWIND_MAX_RAW || !compress(packed_bytes.get(), &packed, buf.data.data(), raw, 1)) {
        b->rewind_baseline_valid = 0;
        return;
    }
    const uint32_t raw32 = uint32_t(raw), packed32 = uint32_t(packed);
    out->resize(8 + packed);
    std::memcpy(out->data(), &raw32, 4);
    std::memcpy(out->data() + 4, &packed32, 4);
    std::memcpy(out->data() + 8, packed_bytes.get(), packed);
}

bool board_rewind_restore(cv1k_board* b, const uint8_t* blob, size_t size, bool apply_undo) {
    if (!blob || size < 8 || !b->rewind_baseline_valid) return false;
    const uint32_t raw = read_u32_at(blob), packed = read_u32_at(blob + 4);
    if (size - 8 < packed || raw > BOARD_REWIND_MAX_RAW || raw < BOARD_STATE_HEADER) return false;
    std::vector<uint8_t> content(raw);
    size_t got = raw;
    if (!orb_uncompress(content.data(), &got, blob + 8, packed) || got != raw) return false;
    if (!board_state_check(b, content.data(), content.size())) return false;

    // The state and the deltas after it are checked whole before anything
    // changes.
    state_reader rd = state_reader_make(content.data(), content.size());
    staged_state staged;
    if (!stage_state(b, &rd, true, &staged) || !deltas_ok(rd)) return false;
    blit_wait_idle(&b->blitter);
    apply_state(b, content.data(), content.size(), &staged);

    // In place: the CPU, the recompiler and the blitter hold main RAM's address.
    std::copy(b->rewind_ram_baseline.begin(), b->rewind_ram_baseline.end(), b->ram.begin());
    dirty_tile_map& map = b->blitter.dirty_tiles;
    for (uint32_t tile = 0; tile < map.size(); tile++) {
        if (!map[tile]) continue;
        for (int row = 0; row < 32; row++)
            std::memcpy(tile_row(&b->blitter, tile, row), baseline_row(b, tile, row), 32 * sizeof(vram_pixel));
        map[tile] = 0;
    }

    uint8_t* base = reinterpret_cast<uint8_t*>(b->rewind_ram_baseline.data());
    const uint32_t n = get<uint32_t>(&rd);
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t page = get<uint32_t>(&rd);
        if (apply_undo)
            state_reader_read(&rd, base + size_t(page) * BOARD_REWIND_PAGE_BYTES, BOARD_REWIND_PAGE_BYTES);
        else
            rd.pos += BOARD_REWIND_PAGE_BYTES;
    }
    const uint32_t t = get<uint32_t>(&rd);
    for (uint32_t i = 0; i < t; i++) {
        const uint32_t tile = get<uint32_t>(&rd);
        if (!apply_undo) {
            rd.pos += TILE_BYTES;
            continue;
        }
        for (int row = 0; row < 32; row++)
            state_reader_read(&rd, baseline_row(b, tile, row), 32 * sizeof(vram_pixel));
        map[tile] = 1;
    }
    if (b->recompiler) recomp_revalidate(b->recompiler);
    board_render_screen(b);
    return !rd.failed;
}
