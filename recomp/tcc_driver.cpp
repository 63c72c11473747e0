// TinyCC driver and module install.
//
// A module text is compiled in memory with libtcc. The compiled code sees
// no library and no header: its prelude declares the nine host functions,
// which are handed to TinyCC by address. libtcc keeps global state, so
// every call into it (compile, relocate, delete) holds tcc_lock; the
// runtime also joins the worker before any TinyCC call on the emulation
// thread, the lock only guards against a caller that forgets.
#include "recomp/tcc_driver.h"

#include <libtcc.h>

#include <algorithm>
#include <mutex>

namespace {

std::mutex tcc_lock;

// libtcc 0.9.27 takes the memory destination as a second argument; the
// one-argument form of later releases is the TCC_RELOCATE_AUTO case.
int relocate_in_memory(TCCState* state) { return tcc_relocate(state, TCC_RELOCATE_AUTO); }

struct host_symbol {
    const char* name;
    const void* address;
};

const host_symbol host_symbols[] = {
    {"rc_rb", (const void*)rc_rb},     {"rc_rw", (const void*)rc_rw},
    {"rc_rl", (const void*)rc_rl},     {"rc_wb", (const void*)rc_wb},
    {"rc_ww", (const void*)rc_ww},     {"rc_wl", (const void*)rc_wl},
    {"rc_exec", (const void*)rc_exec}, {"rc_irq", (const void*)rc_irq},
    {"rc_codew", (const void*)rc_codew},
};

bool is_delayed(const insn_record& r) {
    return r.kind == BRANCH_DELAYED || r.kind == BRANCH_INDIRECT;
}

void codemap_add(recompiler* rc, uint32_t p) {
    if (!recomp_in_ram(rc, p)) return;
    uint8_t& count = rc->codemap[(p - rc->ram_base) >> 1];
    if (count < RECOMP_CODEMAP_SATURATED) count++;
}

}  // namespace

void recomp_tcc_error(void* collector, const char* message) {
    std::string* text = static_cast<std::string*>(collector);
    if (text->size() >= RECOMP_MAX_ERROR_TEXT) return;
    text->append(message);
    text->push_back('\n');
}

void recomp_tcc_delete(TCCState* state) {
    if (!state) return;
    std::lock_guard<std::mutex> hold(tcc_lock);
    tcc_delete(state);
}

bool recomp_compile(translation_job* job) {
    std::lock_guard<std::mutex> hold(tcc_lock);
    TCCState* state = tcc_new();
    if (!state) {
        job->error = "TinyCC could not start";
        return false;
    }
    std::string messages;
    tcc_set_error_func(state, &messages, recomp_tcc_error);
    tcc_set_options(state, "-nostdlib -nostdinc");
    tcc_set_output_type(state, TCC_OUTPUT_MEMORY);
    for (const host_symbol& h : host_symbols) tcc_add_symbol(state, h.name, h.address);

    if (tcc_compile_string(state, job->c_text.c_str()) < 0 || relocate_in_memory(state) < 0) {
        job->error = "TinyCC: " + messages;
        tcc_delete(state);
        return false;
    }
    void* m = tcc_get_symbol(state, "m");
    void* setup = tcc_get_symbol(state, "setup");
    if (!m || !setup) {
        job->error = "TinyCC: no entry symbol";
        tcc_delete(state);
        return false;
    }
    job->m = reinterpret_cast<sh3_block_fn>(m);
    job->setup = reinterpret_cast<void (*)(C_*, uint32_t)>(setup);
    job->tcc = state;
    std::string().swap(job->c_text);
    return true;
}

bool recomp_install(recompiler* rc, translation_job* job) {
    // Memory must still hold what was translated, and no address may
    // already have a live translation under the same address.
    for (const insn_record& r : job->insns) {
        const uint32_t p = r.addr & 0x1FFFFFFFu;
        bool stale = !recomp_in_range(rc, p) || recomp_read_opcode(rc, r.addr) != r.opcode;
        if (!stale && is_delayed(r))
            stale = !recomp_in_range(rc, p + 2) || recomp_read_opcode(rc, p + 2) != r.slot_opcode;
        if (!stale) {
            const uint32_t e = rc->dir[recomp_slot(rc, p)];
            stale = e != 0 && rc->ents[e].vaddr == r.addr;
        }
        if (stale) {
            recomp_tcc_delete(job->tcc);
            job->tcc = nullptr;
            return false;
        }
    }

    const uint32_t number = (uint32_t)rc->modules.size();
    job->setup(&rc->ctx, number);

    native_module mod;
    mod.addrs.reserve(job->insns.size() + 16);
    mod.opcodes.reserve(job->insns.size() + 16);
    for (size_t i = 0; i < job->insns.size(); i++) {
        const insn_record& r = job->insns[i];
        const uint32_t p = r.addr & 0x1FFFFFFFu;
        const uint32_t slot = recomp_slot(rc, p);
        const uint32_t displaced = rc->dir[slot];
        // Another alias of the same physical instruction loses the slot;
        // it is not queued again (see SLOT_ALIASED).
        if (displaced != 0 && rc->ents[displaced].vaddr != r.addr) rc->slot_state[slot] = SLOT_ALIASED;
        rc->ents.push_back({r.addr, number, (uint32_t)i});
        rc->dir[slot] = (uint32_t)(rc->ents.size() - 1);
        mod.addrs.push_back(r.addr);
        mod.opcodes.push_back(r.opcode);
        codemap_add(rc, p);
        if (is_delayed(r)) {
            mod.addrs.push_back(r.addr + 2);
            mod.opcodes.push_back(r.slot_opcode);
            codemap_add(rc, p + 2);
        }
    }
    for (uint32_t a : mod.addrs) {
        const uint32_t p = a & 0x1FFFFFFFu;
        if (recomp_in_ram(rc, p)) mod.ram_halfwords.push_back(p);
    }
    std::sort(mod.ram_halfwords.begin(), mod.ram_halfwords.end());
    mod.ram_halfwords.erase(std::unique(mod.ram_halfwords.begin(), mod.ram_halfwords.end()),
                            mod.ram_halfwords.end());
    rc->ctx.dir = rc->dir.data();
    rc->ctx.ents = rc->ents.data();

    mod.tcc = job->tcc;
    mod.m = job->m;
    mod.valid = 1;
    job->tcc = nullptr;
    rc->modules.push_back(std::move(mod));
    rc->modules_installed += 1;
    rc->translated_insns += (uint32_t)job->insns.size();
    return true;
}
