// The SH-3 recompiler: the record the board owns and its public operations.
//
// Pipeline: the CPU's native-code hook (recomp_lookup) misses a PC and
// queues it; once per frame recomp_service turns up to RECOMP_MAX_BATCH
// queued PCs into one C module (discover.cpp, generate.cpp), hands the
// text to a worker thread that compiles it with TinyCC (tcc_driver.cpp),
// and at a later service joins the worker and installs the module in the
// block directory (recomp_install). RAM writes into translated code kill
// the modules holding it (recomp_invalidate); a loaded state makes every
// module be checked against memory (recomp_revalidate).
//
// Addresses: a is an SH-3 address as reached (region bits kept), p = a &
// 0x1FFFFFFF its physical address. The ROM sits at physical 0, RAM at
// ram_base. One directory slot and one state byte per halfword of ROM and
// RAM: slot(p) = p / 2 in ROM, (rom_size + p - ram_base) / 2 in RAM.
#pragma once

#include "core/mapped.h"
#include "cpu/sh3.h"
#include "recomp/discover.h"
#include "recomp/generate.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct TCCState;
struct translation_job;  // recomp/tcc_driver.h

// ---- limits ----

constexpr size_t RECOMP_MAX_BATCH = 2000;        // misses turned into one module
constexpr size_t RECOMP_MAX_ERROR_TEXT = 2000;   // collected compiler messages

// ---- per-halfword translation state (slot_state) ----
// SLOT_UNTOUCHED, SLOT_UNTRANSLATABLE and SLOT_QUEUED: recomp/discover.h.

// The directory slot was taken over by a translation of the same physical
// code under another region alias. A miss of the displaced alias is not
// queued again (it runs on the interpreter there), so code reached under
// alternating aliases cannot make translation repeat without end. Cleared
// like the other states when a module holding the address is killed.
constexpr uint8_t SLOT_ALIASED = 3;

// A code-map count that reached this value stays there until reset: the
// halfword is then always treated as holding live code.
constexpr uint8_t RECOMP_CODEMAP_SATURATED = 255;

// ---- memory configuration, handed over at every board reset ----

struct recomp_config {
    const uint64_t* rom;   // program ROM, emulated-word layout
    uint32_t rom_size;     // 0x400000
    uint64_t* ram;         // main RAM, emulated-word layout
    uint32_t ram_base;     // 0x0C000000
    uint32_t ram_size;     // 0x01000000
    uint32_t idle_addr;    // physical address of the game's idle-loop word
};

// E_ (directory entry) and C_ (the block handed to every module's setup)
// have the generated prelude's layout: recomp/discover.h, recomp/generate.h.
static_assert(offsetof(C_, exit_req) == 40, "C_ layout");

// One installed module. Dead modules keep their place (their number is
// baked into their code); their TinyCC state is freed at the next service.
struct native_module {
    TCCState* tcc = nullptr;
    sh3_block_fn m = nullptr;
    std::vector<uint32_t> addrs;    // translated instructions, each delay slot after its branch
    std::vector<uint16_t> opcodes;  // the opcode recorded at each of addrs
    std::vector<uint32_t> ram_halfwords;  // physical RAM addresses of addrs, sorted, for write lookups
    uint8_t valid = 0;
};

struct recompiler {
    translation_job* job = nullptr;   // the batch in flight, or null
    std::thread worker;               // compiles job
    std::atomic<uint8_t> job_done{0}; // 1 when the worker has finished job
    uint32_t modules_generated = 0;   // module texts built since creation; never reset

    const uint64_t* rom = nullptr;
    uint32_t rom_size = 0;
    uint64_t* ram = nullptr;
    uint32_t ram_base = 0;
    uint32_t ram_size = 0;
    uint32_t idle_addr = 0;

    C_ ctx{};                         // handed to every module's setup; never moves

    // The directory, the code counts and the slot states start zeroed and
    // are zeroed at every reset without being written: only the pages of
    // code the game reaches are ever touched.
    orb_zeroed_array<uint32_t> dir;   // entry number per slot, 0 = none
    std::vector<E_> ents;             // entry 0 is a dummy
    orb_zeroed_array<uint8_t> codemap;  // live translated halfwords per RAM halfword (ram_size / 2 + 4)
    orb_zeroed_array<uint8_t> slot_state;  // SLOT_* per slot (SLOT_UNTOUCHED is 0)
    std::vector<native_module> modules;
    std::vector<uint32_t> miss_queue;

    uint32_t translated_insns = 0;    // instruction records installed since reset
    uint32_t modules_installed = 0;   // modules installed since reset
};

// The most recently created recompiler: the target of rc_codew.
extern recompiler* current_recompiler;

// ---- address tests and the opcode read (shared with block discovery) ----

inline bool recomp_in_rom(const recompiler* rc, uint32_t p) { return p < rc->rom_size; }
inline bool recomp_in_ram(const recompiler* rc, uint32_t p) { return p - rc->ram_base < rc->ram_size; }
inline bool recomp_in_range(const recompiler* rc, uint32_t p) {
    return recomp_in_rom(rc, p) || recomp_in_ram(rc, p);
}
// Slot of an in-range physical address.
inline uint32_t recomp_slot(const recompiler* rc, uint32_t p) {
    return p < rc->rom_size ? p >> 1 : (rc->rom_size + (p - rc->ram_base)) >> 1;
}
// The halfword now in memory at address a (physical part in range).
inline uint16_t recomp_read_opcode(const recompiler* rc, uint32_t a) {
    const uint32_t p = a & 0x1FFFFFFFu;
    const uint64_t* image = rc->rom;
    uint32_t o = p;
    if (p >= rc->rom_size) {
        image = rc->ram;
        o = p - rc->ram_base;
    }
    return (uint16_t)(image[o >> 3] >> (48 - 16 * ((o >> 1) & 3)));
}

// ---- lifecycle (board reset and teardown) ----

// A new, empty recompiler; fills the process-wide decode table on first use
// and becomes current_recompiler.
recompiler* recomp_create();
// Drops all translated code (recomp_reset) and takes a new memory
// configuration; allocates the directory, state and code-map arrays.
void recomp_configure(recompiler* rc, const recomp_config& config);
// Joins a running worker, drops its job, frees every module, clears the
// directory, states, code map, queue and counters.
void recomp_reset(recompiler* rc);
// Joins a running worker and frees everything.
void recomp_destroy(recompiler* rc);

// ---- translation ----

// Translates the given start addresses at once on this thread, in batches
// of RECOMP_MAX_BATCH. False with the compiler's text in *error when a
// batch failed to compile.
bool recomp_translate_now(recompiler* rc, const std::vector<uint32_t>& addresses, std::string* error);
// End-of-frame service: installs a finished job and starts the next one.
// False with the compiler's text in *error on a compile error.
bool recomp_service(recompiler* rc, std::string* error);
// Blocks until the job in flight, if any, has finished compiling (joins
// its worker); the next recomp_service then installs it. The emulation
// never waits for a compile: this is for a caller that needs translation
// to keep pace with the frames it runs, so that what runs translated at a
// given frame does not depend on how fast the worker was.
void recomp_wait(recompiler* rc);

// ---- the CPU's native-code hook ----

// The compiled entry for pc, with its label index in *entry, or null (then
// the PC is queued once for translation). Clears exit_req.
sh3_block_fn recomp_lookup(recompiler* rc, uint32_t pc, int32_t* entry);
// The hook in the CPU's form, with the recompiler as context.
sh3_block_fn recomp_lookup_hook(void* context, uint32_t pc, int32_t* entry);

// ---- keeping translated code in step with memory ----

// A write of n bytes at physical address a: kills every live module
// holding a translated halfword there.
void recomp_invalidate(recompiler* rc, uint32_t a, uint32_t n);
// After a state load: kills every module whose code differs from memory.
void recomp_revalidate(recompiler* rc);

// ---- internal steps (exposed for tests) ----

bool recomp_translate_batch(recompiler* rc, const std::vector<uint32_t>& batch, std::string* error);
void recomp_worker_main(recompiler* rc, translation_job* job);
void recomp_invalidate_module(recompiler* rc, uint32_t index);
