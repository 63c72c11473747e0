// TinyCC driver, module install and the host functions that compiled code
// calls.
//
// recomp_compile turns a module text into code in memory (on the worker
// thread, or on the emulation thread for a synchronous translation);
// recomp_install, on the emulation thread, checks that memory still holds
// the translated code and enters the module into the block directory.
// libtcc keeps global state: every call into it goes through this file,
// under one process-wide lock.
#pragma once

#include "recomp/discover.h"
#include "recomp/recomp.h"

#include <cstdint>
#include <string>
#include <vector>

// One batch on its way from text to module. Owns its TinyCC state until
// install hands it to a module or deletes it.
struct translation_job {
    std::vector<insn_record> insns;  // sorted by address
    std::string c_text;              // released after a successful compile
    TCCState* tcc = nullptr;
    sh3_block_fn m = nullptr;
    void (*setup)(C_* c, uint32_t me) = nullptr;
    std::string error;               // empty when there was no error
};

// ---- compile and install ----

// Compiles job->c_text; fills tcc, m and setup, or error ("TinyCC could not
// start", "TinyCC: " + the compiler's messages, "TinyCC: no entry symbol").
// Returns true on success.
bool recomp_compile(translation_job* job);
// TinyCC's error callback: appends message + "\n" to the std::string at
// collector while it is shorter than RECOMP_MAX_ERROR_TEXT.
void recomp_tcc_error(void* collector, const char* message);
// Installs a compiled job; false (and the job's TinyCC state deleted) when
// memory no longer holds the translated code or an address already has a
// live translation.
bool recomp_install(recompiler* rc, translation_job* job);
// Deletes a TinyCC state (null does nothing), under the libtcc lock.
void recomp_tcc_delete(TCCState* state);

// ---- host functions (called by compiled code; D is the sh3_cpu) ----

extern "C" {
uint32_t rc_rb(void* D, uint32_t a);
uint32_t rc_rw(void* D, uint32_t a);
uint32_t rc_rl(void* D, uint32_t a);
void rc_wb(void* D, uint32_t a, uint32_t v);
void rc_ww(void* D, uint32_t a, uint32_t v);
void rc_wl(void* D, uint32_t a, uint32_t v);
void rc_exec(void* D, uint32_t opcode);
void rc_irq(void* D);
void rc_codew(void* D, uint32_t a, uint32_t n);
}
