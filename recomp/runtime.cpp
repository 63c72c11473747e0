// Recompiler runtime: the block directory, the miss queue, the per-frame
// service with its one compile job on a worker thread, invalidation and
// revalidation.
//
// Contract with the CPU: recomp_lookup is asked at every instruction
// boundary without a pending delayed branch. A hit hands back a module's
// entry function and label index; the module runs until its budget is
// spent, control leaves it, or exit_req is set by the host because a
// write may have killed translated code. A miss queues the PC once; the
// interpreter runs it meanwhile.
//
// The miss queue holds each address at most once: a slot whose address
// waits in miss_queue is SLOT_QUEUED until the service takes it into a
// batch, and killing a module does not clear that mark. The service takes
// at most RECOMP_MAX_BATCH addresses a frame; the rest wait in order, so
// the queue never holds more than the distinct addresses missed.
//
// Threads: everything here runs on the emulation thread except
// recomp_worker_main, which only compiles its job and then sets job_done.
// The emulation thread joins the worker before it touches the job again,
// and before a reset or destruction, so TinyCC is never entered twice.
#include "recomp/recomp.h"

#include "recomp/decode_table.h"
#include "recomp/generate.h"
#include "recomp/tcc_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

recompiler* current_recompiler = nullptr;

namespace {

void join_worker(recompiler* rc) {
    if (rc->worker.joinable()) rc->worker.join();
}

// Joins a running worker and drops its job without installing it.
void drop_job(recompiler* rc) {
    join_worker(rc);
    if (rc->job) {
        recomp_tcc_delete(rc->job->tcc);
        delete rc->job;
        rc->job = nullptr;
    }
    rc->job_done.exchange(0);
}

void free_modules(recompiler* rc) {
    for (native_module& mod : rc->modules) recomp_tcc_delete(mod.tcc);
    rc->modules.clear();
}

// p: a physical RAM address. A binary search, as a write into code asks
// this of every live module.
bool module_holds(const native_module& mod, uint32_t p) {
    return std::binary_search(mod.ram_halfwords.begin(), mod.ram_halfwords.end(), p);
}

}  // namespace

// ---- lifecycle ----

recompiler* recomp_create() {
    recompiler* rc = new recompiler();
    if (!decode_table_ready) recomp_fill_decode_table();
    current_recompiler = rc;
    return rc;
}

void recomp_configure(recompiler* rc, const recomp_config& config) {
    recomp_reset(rc);
    rc->rom = config.rom;
    rc->rom_size = config.rom_size;
    rc->ram = config.ram;
    rc->ram_base = config.ram_base;
    rc->ram_size = config.ram_size;
    rc->idle_addr = config.idle_addr;

    const uint32_t slots = (config.rom_size + config.ram_size) / 2;
    // Zeroed by the reset above when the sizes stay.
    if (rc->dir.size() != slots) rc->dir.assign_zeros(slots);
    if (rc->slot_state.size() != slots) rc->slot_state.assign_zeros(slots);
    if (rc->codemap.size() != config.ram_size / 2 + 4) rc->codemap.assign_zeros(config.ram_size / 2 + 4);
    rc->ents.assign(1, E_{0, 0, 0});

    rc->ctx.rom = reinterpret_cast<const uint8_t*>(config.rom);
    rc->ctx.ram = reinterpret_cast<uint8_t*>(config.ram);
    rc->ctx.codemap = rc->codemap.data();
    rc->ctx.dir = rc->dir.data();
    rc->ctx.ents = rc->ents.data();
    rc->ctx.exit_req = 0;
}

void recomp_reset(recompiler* rc) {
    drop_job(rc);
    free_modules(rc);
    rc->dir.zero();
    rc->slot_state.zero();
    rc->codemap.zero();
    rc->ents.assign(1, E_{0, 0, 0});
    rc->ctx.ents = rc->ents.data();
    rc->miss_queue.clear();
    rc->translated_insns = 0;
    rc->modules_installed = 0;
}

void recomp_destroy(recompiler* rc) {
    if (!rc) return;
    drop_job(rc);
    free_modules(rc);
    if (current_recompiler == rc) current_recompiler = nullptr;
    delete rc;
}

// ---- the hook ----

sh3_block_fn recomp_lookup(recompiler* rc, uint32_t pc, int32_t* entry) {
    rc->ctx.exit_req = 0;
    if (pc & 1) return nullptr;
    const uint32_t p = pc & 0x1FFFFFFFu;
    if (!recomp_in_range(rc, p)) return nullptr;
    const uint32_t slot = recomp_slot(rc, p);
    const uint32_t e = rc->dir[slot];
    if (e != 0 && rc->ents[e].vaddr == pc) {
        *entry = (int32_t)rc->ents[e].index;
        return rc->modules[rc->ents[e].module].m;
    }
    if (rc->slot_state[slot] != SLOT_UNTOUCHED) return nullptr;
    rc->slot_state[slot] = SLOT_QUEUED;
    rc->miss_queue.push_back(pc);
    return nullptr;
}

sh3_block_fn recomp_lookup_hook(void* context, uint32_t pc, int32_t* entry) {
    return recomp_lookup(static_cast<recompiler*>(context), pc, entry);
}

// ---- translation ----

void recomp_worker_main(recompiler* rc, translation_job* job) {
    recomp_compile(job);
    rc->job_done.exchange(1);
}

bool recomp_translate_batch(recompiler* rc, const std::vector<uint32_t>& batch, std::string* error) {
    translation_job job;
    if (!recomp_generate(rc, batch, &job)) return true;
    if (!recomp_compile(&job)) {
        if (error) *error = job.error;
        return false;
    }
    recomp_install(rc, &job);
    return true;
}

bool recomp_translate_now(recompiler* rc, const std::vector<uint32_t>& addresses, std::string* error) {
    for (size_t first = 0; first < addresses.size(); first += RECOMP_MAX_BATCH) {
        const size_t last = std::min(addresses.size(), first + RECOMP_MAX_BATCH);
        const std::vector<uint32_t> batch(addresses.begin() + first, addresses.begin() + last);
        if (!recomp_translate_batch(rc, batch, error)) return false;
    }
    return true;
}

bool recomp_service(recompiler* rc, std::string* error) {
    if (rc->job) {
        if (rc->job_done.load() != 1) return true;
        join_worker(rc);
        translation_job* job = rc->job;
        rc->job = nullptr;
        const std::string text = job->error;
        if (text.empty()) recomp_install(rc, job);
        recomp_tcc_delete(job->tcc);  // set only when the install did not take it
        delete job;
        rc->job_done.exchange(0);
        if (!text.empty()) {
            if (error) *error = text;
            return false;
        }
    }

    // Dead modules may have run during the frame; their code goes now.
    for (native_module& mod : rc->modules) {
        if (mod.valid || !mod.tcc) continue;
        recomp_tcc_delete(mod.tcc);
        mod.tcc = nullptr;
        mod.m = nullptr;
        std::vector<uint32_t>().swap(mod.addrs);
        std::vector<uint16_t>().swap(mod.opcodes);
        std::vector<uint32_t>().swap(mod.ram_halfwords);
    }

    if (rc->miss_queue.empty()) return true;
    // The batch is the first RECOMP_MAX_BATCH misses in miss order. The
    // rest wait in the queue for the next service and stay SLOT_QUEUED, so
    // that missing them again does not queue them twice.
    const size_t count = std::min(rc->miss_queue.size(), RECOMP_MAX_BATCH);
    const std::vector<uint32_t> taken(rc->miss_queue.begin(), rc->miss_queue.begin() + long(count));
    rc->miss_queue.erase(rc->miss_queue.begin(), rc->miss_queue.begin() + long(count));
    if (std::getenv("CV1K_RECOMP_DEBUG")) {
        std::fprintf(stderr, "translate %zu misses:", taken.size());
        for (size_t i = 0; i < taken.size() && i < 8; i++) std::fprintf(stderr, " %08X", taken[i]);
        std::fprintf(stderr, "\n");
    }
    // Taken misses can be queued again while their job compiles; the job
    // then finds them translated.
    for (uint32_t pc : taken) {
        const uint32_t p = pc & 0x1FFFFFFFu;
        uint8_t& state = rc->slot_state[recomp_slot(rc, p)];
        if (state == SLOT_QUEUED) state = SLOT_UNTOUCHED;
    }

    translation_job* job = new translation_job();
    if (!recomp_generate(rc, taken, job)) {
        delete job;
        return true;
    }
    rc->job = job;
    rc->job_done.exchange(0);
    rc->worker = std::thread(recomp_worker_main, rc, job);
    return true;
}

void recomp_wait(recompiler* rc) { join_worker(rc); }

// ---- invalidation ----

void recomp_invalidate_module(recompiler* rc, uint32_t index) {
    native_module& mod = rc->modules[index];
    mod.valid = 0;
    for (uint32_t q : mod.addrs) {
        const uint32_t p = q & 0x1FFFFFFFu;
        const uint32_t slot = recomp_slot(rc, p);
        const uint32_t e = rc->dir[slot];
        if (e != 0 && rc->ents[e].module == index) {
            rc->dir[slot] = 0;
            rc->ents[e].vaddr = 1;
        }
        if (recomp_in_ram(rc, p)) {
            // A saturated count no longer knows how many modules hold the
            // halfword: it stays, and writes there keep invalidating.
            uint8_t& count = rc->codemap[(p - rc->ram_base) >> 1];
            if (count != 0 && count != RECOMP_CODEMAP_SATURATED) count--;
        }
        // An address still waiting in miss_queue stays marked as queued.
        if (rc->slot_state[slot] != SLOT_QUEUED) rc->slot_state[slot] = SLOT_UNTOUCHED;
    }
}

void recomp_invalidate(recompiler* rc, uint32_t a, uint32_t n) {
    const uint32_t first = a & ~1u;
    const uint32_t last = (a + n - 1) & ~1u;
    if (last < first) return;
    bool killed = false;
    for (uint32_t h = first;; h += 2) {
        const uint32_t o = h - rc->ram_base;
        if (o < rc->ram_size && rc->codemap[o >> 1] != 0) {
            for (uint32_t i = 0; i < rc->modules.size(); i++) {
                native_module& mod = rc->modules[i];
                if (mod.valid == 1 && module_holds(mod, h)) {
                    recomp_invalidate_module(rc, i);
                    killed = true;
                }
            }
        }
        if (h >= last) break;
    }
    if (killed) rc->ctx.exit_req = 1;
}

void recomp_revalidate(recompiler* rc) {
    for (uint32_t i = 0; i < rc->modules.size(); i++) {
        const native_module& mod = rc->modules[i];
        if (mod.valid != 1) continue;
        for (size_t k = 0; k < mod.addrs.size(); k++) {
            if (recomp_read_opcode(rc, mod.addrs[k]) != mod.opcodes[k]) {
                recomp_invalidate_module(rc, i);
                break;
            }
        }
    }
    rc->ctx.exit_req = 1;
}
