// The board object: construction, the wiring rebuilt at every reset, the
// frame loop with its vblank, line and sound timers, the screen render and
// the per-frame recompiler service.
//
// A reset is a power-on: a fresh scheduler, fresh timers, fresh device
// records; only the two RAM buffers (zeroed), the ROM images, the
// recompiler object and the choice of translation survive it. The order
// in which timers are created is the order the machine state stores them
// in, so it is fixed: sound, spin trigger, the CPU's nine, the clock's
// tick, vblank, vblank end, line, and the blitter's busy timer.
#include "board/board.h"

#include <ctime>

#include "blitter/worker.h"
#include "core/mapped.h"
#include "recomp/recomp.h"

cv1k_board* current_board = nullptr;

// ---- the sample clock ----

void sample_clock_set_rate(sample_clock* clock, uint32_t rate) {
    const uint32_t old_rate = clock->rate;
    clock->rate = rate;
    clock->attos_per_sample = rate == 0 ? ATTOS_PER_SECOND : (ATTOS_PER_SECOND + rate - 1) / rate;
    if (old_rate == 0 || rate == 0) {
        clock->index = 0;
    } else {
        uint64_t index = uint64_t(clock->index) * rate / old_rate;
        clock->index = index < rate ? uint32_t(index) : rate - 1;
    }
}

// ---- registered thunks: each acts on current_board ----

static void board_cpu_execute(void*) { sh3_run_slice(&current_board->cpu); }
static void board_cpu_set_input(void*, int32_t line, int32_t level) {
    sh3_set_input(&current_board->cpu, line, level);
}
static void board_cpu_reset(void*) { sh3_reset(&current_board->cpu); }

static void board_on_vblank(cv1k_board* board);
static void board_on_line_timer(cv1k_board* board);

static void board_sound_timer(void*, int32_t) { board_update_sound(current_board); }
static void board_trigger_timer(void*, int32_t param) { exec_unit_trigger(&current_board->unit, param); }
static void board_rtc_timer(void*, int32_t) { rtc9701_tick(&current_board->rtc); }
static void board_vblank_timer(void*, int32_t) { board_on_vblank(current_board); }
static void board_vblank_end_timer(void*, int32_t) {}
static void board_line_timer(void*, int32_t) { board_on_line_timer(current_board); }
static void board_sound_stream(void*) { board_update_sound(current_board); }

uint32_t board_blitter_port_read(void*, uint32_t, uint32_t, ep1c12_blitter*) {
    return current_board->blitter_port_byte;
}

sh3_block_fn board_recomp_lookup(void* rc, uint32_t pc, int32_t* entry) {
    return recomp_lookup(static_cast<recompiler*>(rc), pc, entry);
}

sched_timer_fn board_resolve_timer_callback(int32_t, void** user) {
    *user = current_board;
    return nullptr;
}

// ---- lifecycle ----

void board_construct(cv1k_board* board) {
    board->rewind_ram_baseline.clear();
    board->rewind_vram_baseline.clear();
    board->rewind_baseline_valid = 0;
    board->recompiler_wanted = 1;
    emu_sched_init(&board->scheduler);
    sh3_init(&board->cpu);
    board->unit = exec_unit{};
    board->rtc = rtc9701_clock{};
    board->nand = nand_flash{};
    board->ymz = ymz770_sound{};
    board->ymz.output_rate = BOARD_SAMPLE_RATE;
    board->serial_lines[0] = 0;
    board->serial_lines[1] = 0;
    board->serial_lines[2] = 1;
    blit_init(&board->blitter);
    board->screen_pixels.assign(size_t(BOARD_SCREEN_WIDTH) * BOARD_SCREEN_HEIGHT, 0);
    board->screen.pixels = board->screen_pixels.data();
    board->screen.width = BOARD_SCREEN_WIDTH;
    board->screen.height = BOARD_SCREEN_HEIGHT;
    board->screen.pitch = BOARD_SCREEN_WIDTH;
    current_board = board;
}

void board_destroy(cv1k_board* board) {
    if (current_board == board) current_board = nullptr;
    blit_worker_stop(&board->blitter);
    board->timers.clear();
    std::vector<uint64_t>().swap(board->cache_ram);
    std::vector<uint64_t>().swap(board->ram);
    blit_init(&board->blitter);
    ymz770_destroy(&board->ymz);
    nand_destroy(&board->nand);
    emu_sched_destroy(&board->scheduler);
    board->rom = loaded_rom{};
    board->recompiler_error.clear();
    if (board->recompiler) {
        recomp_destroy(board->recompiler);
        board->recompiler = nullptr;
    }
    board->codemap = nullptr;
    board->cpu.block_lookup = nullptr;
    board->cpu.block_context = nullptr;
    std::vector<uint32_t>().swap(board->framebuffer);
    std::vector<float>().swap(board->frame_samples);
    std::vector<uint32_t>().swap(board->screen_pixels);
    board->screen = blit_bitmap{};
    std::vector<uint64_t>().swap(board->rewind_ram_baseline);
    std::vector<vram_pixel>().swap(board->rewind_vram_baseline);
    board->rewind_baseline_valid = 0;
}

bool board_load_rom_set(cv1k_board* board, int version, const char* path, std::string* message) {
    if (board->recompiler) {
        if (board->cpu.block_context == board->recompiler) {
            board->cpu.block_lookup = nullptr;
            board->cpu.block_context = nullptr;
        }
        recomp_destroy(board->recompiler);
        board->recompiler = nullptr;
        board->codemap = nullptr;
    }
    board->recompiler_ready = 0;
    return romset_load(version, path, &board->rom, message);
}

// ---- timing ----

emu_time board_time_until(const cv1k_board* board, int64_t t) {
    const emu_time diff = emu_time_sub(emu_sched_now(&board->scheduler), board->vblank_start_time);
    int64_t cur;
    if (diff.seconds == 0)
        cur = diff.attoseconds;
    else if (diff.seconds == -1)
        cur = diff.attoseconds - ATTOS_PER_SECOND;
    else if (diff.seconds > 0)
        cur = ATTOS_PER_SECOND;
    else
        cur = -ATTOS_PER_SECOND;
    if (t <= cur + board->pixel_period / 2) t += board->frame_period;
    while (t <= cur) t += board->frame_period;
    return emu_time{0, t - cur};
}

static sched_timer* board_add_timer(cv1k_board* board, sched_timer_fn callback, int32_t id) {
    sched_timer* timer = emu_sched_alloc_timer(&board->scheduler, callback, board, id);
    board->timers.push_back(timer);
    return timer;
}

// Builds the scheduler, its timers and every device record from scratch.
static void board_setup_devices(cv1k_board* board, const uint8_t* eeprom, size_t eeprom_size) {
    current_board = board;
    emu_scheduler* sched = &board->scheduler;
    emu_sched_init(sched);
    board->timers.clear();

    board->sound_timer = board_add_timer(board, board_sound_timer, BOARD_TIMER_SOUND);
    sched_timer_adjust(board->sound_timer, emu_time{0, BOARD_SOUND_PERIOD}, 0, emu_time{0, BOARD_SOUND_PERIOD});

    exec_unit* unit = &board->unit;
    *unit = exec_unit{};
    exec_unit_init(unit, sched, "maincpu", BOARD_CPU_CLOCK);
    unit->icount_ptr = &board->cpu.regs.icount;
    unit->run_fn = board_cpu_execute;
    unit->set_line_fn = board_cpu_set_input;
    unit->reset_fn = board_cpu_reset;
    unit->callback_context = board;
    unit->spin_timer = board_add_timer(board, board_trigger_timer, BOARD_TIMER_TRIGGER);

    sh3_cpu* cpu = &board->cpu;
    sh3_init(cpu);
    cpu->unit = unit;
    board_fill_program_space(&cpu->program);
    board_fill_io_space(&cpu->io);
    // The interpreter reaches ROM and main RAM directly; the idle-loop word
    // and writes to counted code still come through the handlers above.
    cpu->fast.rom = board->rom.program.data();
    cpu->fast.rom_size = uint32_t(board->rom.program.size() * 8);
    cpu->fast.ram = board->ram.data();
    cpu->fast.ram_base = BOARD_RAM_BASE;
    cpu->fast.ram_size = uint32_t(board->ram.size() * 8);
    cpu->fast.idle_word = BOARD_RAM_BASE + board->idle_ram_offset;
    cpu->fast.codemap = &board->codemap;
    static const int32_t mode_pins[8] = {0, 0, 0, 0, 0, 1, 0, 1};
    for (int i = 0; i < 8; i++) cpu->md[i] = mode_pins[i];
    cpu->input_clock = BOARD_CPU_CLOCK;
    sh3_start(cpu);
    for (sched_timer* t : cpu->tmu_timers) board->timers.push_back(t);
    for (sched_timer* t : cpu->dma_timers) board->timers.push_back(t);
    board->timers.push_back(cpu->refresh_timer);
    board->timers.push_back(cpu->rtc_timer);

    board->rtc = rtc9701_clock{};
    rtc9701_start_timer(&board->rtc, board_add_timer(board, board_rtc_timer, BOARD_TIMER_RTC), 0x8000);
    rtc9701_eeprom_load(&board->rtc, eeprom, eeprom ? eeprom_size : 0);

    // The chip's record starts afresh, but its image buffer stays with the
    // board: the image is copied over it in place, so a reset does not
    // allocate (and touch) another 132 MB.
    std::vector<uint8_t> flash = std::move(board->nand.flash_data);
    nand_destroy(&board->nand);
    board->nand = nand_flash{};
    board->nand.flash_data = std::move(flash);
    nand_set_geometry(&board->nand);
    nand_load_image(&board->nand, board->rom.nand_image.data(), board->rom.nand_image.size());

    board->frame_period = BOARD_FRAME_PERIOD;
    board->line_period = BOARD_LINE_PERIOD;
    board->pixel_period = BOARD_PIXEL_PERIOD;
    board->vblank_length = 0;
    board->vblank_timer = board_add_timer(board, board_vblank_timer, BOARD_TIMER_VBLANK);
    board->vblank_end_timer = board_add_timer(board, board_vblank_end_timer, BOARD_TIMER_VBLANK_END);
    board->line_timer = board_add_timer(board, board_line_timer, BOARD_TIMER_LINE);

    board->vblank_start_time = EMU_TIME_ZERO;
    sched_timer_adjust(board->vblank_timer, board_time_until(board, 0), 0, EMU_TIME_NEVER);
    sched_timer_adjust(board->line_timer, board_time_until(board, BOARD_FIRST_VISIBLE_LINE * board->line_period), 0,
                       EMU_TIME_NEVER);
    board->vblank_end_time = emu_time{0, board->vblank_length};

    ymz770_destroy(&board->ymz);
    board->ymz = ymz770_sound{};
    board->ymz.output_rate = BOARD_SAMPLE_RATE;
    board->ymz.stream_callback = board_sound_stream;
    board->ymz.stream_user = board;
    ymz770_start(&board->ymz, board->rom.sound_rom.data(), board->rom.sound_rom.size());

    board->sound_clock = sample_clock{BOARD_SAMPLE_RATE, ATTOS_PER_SECOND / BOARD_SAMPLE_RATE, 0, 0, 0};

    ep1c12_blitter* blitter = &board->blitter;
    blit_worker_stop(blitter);
    blit_init(blitter);
    blitter->port_read_cb = board_blitter_port_read;
    blitter->port_read_ctx = board;
    blitter->ram_size = BOARD_RAM_SIZE;
    blitter->ram_mask = BOARD_RAM_SIZE - 1;
    blit_start(blitter, sched);
    board->timers.push_back(blitter->busy_timer);

    emu_sched_rebuild_exec_list(sched);
    emu_sched_add_quantum(sched, ATTOS_PER_SECOND / 60, EMU_TIME_NEVER);
}

// ---- the NAND-change record ----

static void put_u32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; i++) out->push_back(uint8_t(v >> (8 * i)));
}

static uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static uint32_t changed_blocks(const nand_flash& nand) {
    uint32_t n = 0;
    for (uint8_t d : nand.dirty) n += d ? 1 : 0;
    return n;
}

size_t board_nand_changes_size(const cv1k_board* board) {
    return 4 + size_t(changed_blocks(board->nand)) * (4 + nand_block_bytes(&board->nand));
}

void board_export_nand_changes(const cv1k_board* board, std::vector<uint8_t>* out) {
    const nand_flash& nand = board->nand;
    const size_t block_bytes = nand_block_bytes(&nand);
    out->clear();
    out->reserve(board_nand_changes_size(board));
    put_u32(out, changed_blocks(nand));
    for (size_t block = 0; block < nand.dirty.size(); block++) {
        if (!nand.dirty[block]) continue;
        put_u32(out, uint32_t(block));
        const uint8_t* data = nand.flash_data.data() + block * block_bytes;
        out->insert(out->end(), data, data + block_bytes);
    }
}

// "1 block", "2 blocks".
static std::string count_of(size_t n, const char* thing) {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// Entries are applied in order while they are whole. Reading stops at an
// index outside the erase blocks, at a block an earlier entry already set,
// or at an entry cut short; a cut-short block is left as it is (filling it
// would save the damage for good). A record that is not taken whole says
// why: what was skipped would be lost if the file it came from were
// replaced by what was taken.
bool board_apply_nand_changes(cv1k_board* board, const uint8_t* record, size_t length, std::string* fault) {
    std::string why;
    if (record && length > 0 && length < 4) {
        why = "the NAND record has " + count_of(length, "byte") + ", too few for its count";
    } else if (record && length >= 4) {
        nand_flash& nand = board->nand;
        const size_t block_bytes = nand_block_bytes(&nand);
        const uint32_t n = get_u32(record);
        // The entry (1-based) that set each block, 0 for none yet: this
        // program never writes a block twice, so a repeat is damage, and
        // taking it would silently drop the earlier entry's block.
        std::vector<uint32_t> set_by(nand.dirty.size(), 0);
        size_t pos = 4;
        for (uint32_t i = 0; i < n; i++) {
            if (length - pos < 4) {
                why = length == pos ? "the NAND record's count is " + std::to_string(n) + ", but it holds only " +
                                          count_of(i, "block")
                                    : "NAND block entry " + std::to_string(i + 1) + " is cut short: " +
                                          std::to_string(length - pos) + " of the 4 bytes of its index";
                break;
            }
            const uint32_t block = get_u32(record + pos);
            pos += 4;
            if (block >= nand.dirty.size()) {
                why = "NAND block entry " + std::to_string(i + 1) + " names block " + std::to_string(block) +
                      ", past the last of " + std::to_string(nand.dirty.size()) + " erase blocks";
                break;
            }
            if (set_by[block]) {
                why = "NAND block entry " + std::to_string(i + 1) + " names block " + std::to_string(block) +
                      ", which entry " + std::to_string(set_by[block]) + " already set";
                break;
            }
            if (length - pos < block_bytes) {
                why = "NAND block entry " + std::to_string(i + 1) + " (block " + std::to_string(block) +
                      ") is cut short: " + std::to_string(length - pos) + " of " + std::to_string(block_bytes) +
                      " bytes";
                break;
            }
            std::copy(record + pos, record + pos + block_bytes, nand.flash_data.begin() + block * block_bytes);
            nand.dirty[block] = 1;
            set_by[block] = i + 1;
            pos += block_bytes;
        }
        if (why.empty() && pos != length)
            why = "the NAND record's count is " + std::to_string(n) + ", but " + count_of(length - pos, "byte") +
                  (length - pos == 1 ? " is" : " are") + " left after its blocks";
    }
    if (fault) *fault = why;
    return why.empty();
}

void board_copy_ram_big_endian(const cv1k_board* board, std::vector<uint8_t>* out) {
    out->resize(BOARD_RAM_SIZE);
    uint8_t* p = out->data();
    for (uint32_t w = 0; w < BOARD_RAM_WORDS; w++) {
        const uint64_t v = board->ram.empty() ? 0 : board->ram[w];
        for (int i = 0; i < 8; i++) *p++ = uint8_t(v >> (56 - 8 * i));
    }
}

// ---- power-on ----

static void board_set_clock_from_host(cv1k_board* board) {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    rtc9701_set_time(&board->rtc, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday + 1,
                     local.tm_hour, local.tm_min, local.tm_sec);
}

void board_reset(cv1k_board* board, const uint8_t* eeprom, size_t eeprom_size, const uint8_t* nand_changes,
                 size_t nand_changes_size, std::string* nand_fault) {
    // Allocated zeroed at the first reset, zeroed again at every later one.
    static_assert(BOARD_CACHE_RAM_SIZE == BOARD_RAM_SIZE, "both RAMs are sized alike below");
    for (std::vector<uint64_t>* memory : {&board->ram, &board->cache_ram}) {
        if (memory->empty()) {
            memory->reserve(BOARD_RAM_WORDS);
            orb_advise_huge(memory->data(), BOARD_RAM_SIZE);
            memory->resize(BOARD_RAM_WORDS);
        } else {
            std::fill(memory->begin(), memory->end(), 0);
        }
    }

    board->frame_count = 0;
    board->nvram_changes = 0;
    board->serial_last = 0;
    board->serial_lines[0] = 0;
    board->serial_lines[1] = 0;
    board->serial_lines[2] = 1;
    const rom_set_info* info = romset_by_index(board->rom.version);
    board->idle_ram_offset = info ? info->idle_ram_offset : 0;
    board->idle_pc = info ? info->idle_pc : 0;
    board->framebuffer.assign(size_t(BOARD_SCREEN_WIDTH) * BOARD_SCREEN_HEIGHT, 0);
    exec_trigger_counter_set(0);

    board_setup_devices(board, eeprom, eeprom_size);
    board_apply_nand_changes(board, nand_changes, nand_changes_size, nand_fault);
    board_set_clock_from_host(board);

    exec_unit_pre_reset(&board->unit);
    sh3_reset(&board->cpu);
    exec_unit_post_reset(&board->unit);
    rtc9701_start(&board->rtc);
    nand_reset(&board->nand);
    ymz770_reset(&board->ymz);
    board->blitter.ram = board->ram.data();
    blit_reset(&board->blitter);

    board->cpu.block_lookup = nullptr;
    board->cpu.block_context = nullptr;

    if (board->recompiler_wanted && !board->recompiler_ready) {
        if (!board->recompiler) board->recompiler = recomp_create();
        board->recompiler_error.clear();
    }
    if (board->recompiler_wanted && board->recompiler) {
        recomp_config config{};
        config.rom = board->rom.program.data();
        config.rom_size = ROM_PROGRAM_SIZE;
        config.ram = board->ram.data();
        config.ram_base = BOARD_RAM_BASE;
        config.ram_size = BOARD_RAM_SIZE;
        config.idle_addr = BOARD_RAM_BASE + board->idle_ram_offset;
        recomp_configure(board->recompiler, config);
        std::string error;
        board->recompiler_ready = recomp_translate_now(board->recompiler, {BOARD_RESET_VECTOR}, &error) ? 1 : 0;
        if (!board->recompiler_ready) board->recompiler_error = error;
    }

    board->codemap = nullptr;
    if (board->recompiler_wanted && board->recompiler_ready) {
        board->codemap = board->recompiler->codemap.data();
        board->cpu.block_lookup = board_recomp_lookup;
        board->cpu.block_context = board->recompiler;
    }
}

// ---- the frame ----

// A frame ends with the slice whose timers fired the vblank, so between
// frames (where states and rewind snapshots are taken) video RAM and the
// display scroll are as the vblank found them: a restored machine renders
// the very picture it showed.
void board_render_screen(cv1k_board* board) {
    const size_t n = board->screen_pixels.size();
    if (board->frame_count == 0) {
        board->framebuffer.assign(n, 0);  // no vblank since the reset: black
        return;
    }
    blit_copy_screen(&board->blitter, &board->screen,
                     blit_rect{0, BOARD_SCREEN_WIDTH - 1, 0, BOARD_SCREEN_HEIGHT - 1});
    board->framebuffer.resize(n);
    for (size_t i = 0; i < n; i++) board->framebuffer[i] = board->screen_pixels[i] & 0xFFFFFF;
}

static void board_on_vblank(cv1k_board* board) {
    const emu_time now = emu_sched_now(&board->scheduler);
    board->vblank_start_time = now;
    board->vblank_end_time = emu_time_add(now, emu_time{0, board->vblank_length});
    board->frame_count++;
    board_render_screen(board);
    const uint32_t no_irq = SUSPEND_HALT | SUSPEND_RESET | SUSPEND_DISABLE | SUSPEND_CLOCK;
    if (!(board->unit.next_suspend & no_irq)) exec_unit_set_line(&board->unit, 2, LINE_HOLD);
    sched_timer_adjust(board->vblank_timer, board_time_until(board, 0), 0, EMU_TIME_NEVER);
    board->frame_done = 1;
}

static void board_on_line_timer(cv1k_board* board) {
    sched_timer_adjust(board->line_timer, board_time_until(board, BOARD_FIRST_VISIBLE_LINE * board->line_period), 0,
                       EMU_TIME_NEVER);
}

// The samples due are the sample instants before now not yet produced.
// The count is bounded by what two sound-timer periods can hold: pulls come
// at least every period, so only a damaged clock position can ask for
// more, and that gap is counted in sound_gap_samples instead of allocated.
void board_update_sound(cv1k_board* board) {
    sample_clock& clock = board->sound_clock;
    if (clock.rate == 0 || clock.attos_per_sample <= 0) return;
    const emu_time now = emu_sched_now(&board->scheduler);
    if (now.seconds < clock.seconds) return;
    if (now.seconds == clock.seconds && int64_t(clock.index) * clock.attos_per_sample >= now.attoseconds) return;
    int64_t k = (now.attoseconds + clock.attos_per_sample - 1) / clock.attos_per_sample;
    if (now.seconds == clock.seconds && int64_t(clock.index) >= k) return;
    int64_t count = (int64_t(now.seconds) - clock.seconds) * clock.rate + k - clock.index;
    int32_t seconds = now.seconds;
    if (k >= clock.rate) {
        k -= clock.rate;
        seconds += 1;
    }
    clock.seconds = seconds;
    clock.index = uint32_t(k);
    const int64_t limit = 2 * (BOARD_SOUND_PERIOD / clock.attos_per_sample + 1);
    if (count > limit) {
        board->sound_gap_samples += uint64_t(count - limit);
        count = limit;
    }
    clock.total += count;
    if (count <= 0) return;
    std::vector<float> left(size_t(count), 0.0f), right(size_t(count), 0.0f);
    ymz770_generate(&board->ymz, left.data(), right.data(), int(count));
    board->frame_samples.insert(board->frame_samples.end(), right.begin(), right.end());
}

static void board_service_recompiler(cv1k_board* board) {
    if (!board->cpu.block_lookup || !board->recompiler) return;
    recompiler* rc = board->recompiler;
    if (rc->miss_queue.empty() && !rc->job) return;
    std::string error;
    if (!recomp_service(rc, &error)) {
        board->recompiler_error = error;
        board->recompiler_ready = 0;
        board->recompiler_wanted = 0;
        board->cpu.block_lookup = nullptr;
        board->cpu.block_context = nullptr;
    }
}

void board_run_frame(cv1k_board* board) {
    current_board = board;
    board->frame_done = 0;
    board->frame_samples.clear();
    while (!board->frame_done) emu_sched_run_slice(&board->scheduler);
    board_service_recompiler(board);
}
