// The module generator: turns one batch of start addresses into the C text
// of one module (fixed prelude, six memory macros specialised for this
// recompiler's memory, and the entry function `m` with one label per
// instruction and exits that jump inside the module or return to the run
// loop). The text is compiled by TinyCC elsewhere (tcc_driver).
//
// API:
//   C_                         the context block modules read (host side of
//                              the prelude's struct C_)
//   RECOMP_PRELUDE             the fixed prelude text (1,913 bytes)
//   recomp_text_config         what the memory macros and the dispatcher embed
//   recomp_module_writer       emitter state for one module text
//   recomp_emit_read_macro / recomp_emit_write_macro / recomp_emit_insn /
//   recomp_emit_static_exit / recomp_emit_dynamic_exit / recomp_replace_all
//   recomp_module_text(cfg, records)        whole module text for sorted records
//   recomp_single_insn_text(cfg, addr, opcode, slot_opcode)
//                              a one-record module (for differential tests):
//                              the record is classified from the opcode; a
//                              delayed or indirect branch takes slot_opcode
//   recomp_dump_path(dir, number)           "<dir>/module<number>.c"
//   recomp_dump_module(number, text)        writes the file when
//                              CV1K_RECOMP_DUMP is set and not empty
//   recomp_generate(recompiler, batch, job) discovery + text into the job
#pragma once

#include "recomp/discover.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct recompiler;
struct translation_job;

// The context block, written by the host and read by generated code.
struct C_ {
    const uint8_t* rom;
    uint8_t* ram;
    const uint8_t* codemap;
    const uint32_t* dir;
    const E_* ents;
    volatile int32_t exit_req;
};

extern const char RECOMP_PRELUDE[];

// The memory a module's macros and dispatcher are specialised for. The
// three images must not move while a module compiled against them lives.
struct recomp_text_config {
    const void* rom;          // ROM image host address
    const void* ram;          // RAM image host address
    const void* codemap;      // code-map array host address
    uint32_t rom_size;
    uint32_t ram_base;
    uint32_t ram_size;
    uint32_t idle_addr;       // physical address of the idle-loop word
};

struct recomp_prepared_body;  // one opcode's handler body, operands filled in

// The text being written: append-only, appending inline. A batch of 2,000
// misses writes about a million small pieces, and the generic string
// append (an out-of-line call with its own checks per piece) was most of
// the emulation thread's share of a translation.
class recomp_text_out {
public:
    // Makes room for n more bytes without growing.
    void reserve(size_t n) {
        if (buf_.size() - len_ < n) grow(n);
    }
    void append(const char* s, size_t n) {
        reserve(n);
        std::memcpy(&buf_[len_], s, n);
        len_ += n;
    }
    recomp_text_out& operator+=(const std::string& s) {
        append(s.data(), s.size());
        return *this;
    }
    recomp_text_out& operator+=(const char* s) {
        append(s, std::strlen(s));
        return *this;
    }
    recomp_text_out& operator+=(char c) {
        append(&c, 1);
        return *this;
    }
    // The text written so far; the buffer is left empty.
    std::string take();

private:
    void grow(size_t n);
    std::string buf_;  // its size is the room; len_ bytes are written
    size_t len_ = 0;
};

// Emitter state for one module text.
struct recomp_module_writer {
    recomp_text_out text;
    recomp_text_config cfg;
    std::vector<uint32_t> addrs;  // the records' addresses, ascending
    uint32_t end_labels = 0;      // next "E" number
    uint32_t next = 0xFFFFFFFFu;  // address of the record after the one being written
    std::unordered_map<uint16_t, std::unique_ptr<recomp_prepared_body>> bodies;  // by opcode

    recomp_module_writer();
    ~recomp_module_writer();
    bool in_module(uint32_t a) const;
};

// name: "RB", "RW" or "RL" / "WB", "WW" or "WL".
void recomp_emit_read_macro(recomp_module_writer& w, const char* name);
void recomp_emit_write_macro(recomp_module_writer& w, const char* name);
// Instruction text and epilogue for the instruction at a with opcode o;
// slot mode: a is a delay slot. Returns whether the text set S->pc.
bool recomp_emit_insn(recomp_module_writer& w, uint32_t a, uint16_t o, bool slot_mode);
// Exit from the instruction at f to t, known at translation time. next is
// the address of the following record (0xFFFFFFFF after the last).
void recomp_emit_static_exit(recomp_module_writer& w, uint32_t f, uint32_t t, uint32_t next,
                             bool pc_set);
// Exit through S->pc: direct jumps for the candidates in the module, else DYN.
void recomp_emit_dynamic_exit(recomp_module_writer& w, uint32_t f,
                              const std::vector<uint32_t>& candidates);
// Replaces every occurrence of pattern, scanning on after each replacement.
std::string recomp_replace_all(std::string text, const std::string& pattern,
                               const std::string& replacement);

// The whole module text for records sorted by address (not empty).
std::string recomp_module_text(const recomp_text_config& cfg,
                               const std::vector<insn_record>& records);
// A module of the one instruction at addr (a differential test's unit).
std::string recomp_single_insn_text(const recomp_text_config& cfg, uint32_t addr,
                                    uint16_t opcode, uint16_t slot_opcode);

// Dumped module files.
std::string recomp_dump_path(const std::string& dir, uint32_t number);
// When CV1K_RECOMP_DUMP is set and not empty, writes text to
// recomp_dump_path(value, number) in one write; failures are silent.
void recomp_dump_module(uint32_t number, const std::string& text);

// Discovery, then the text: false when nothing was collected (the job is
// untouched); otherwise the job holds the records and the text,
// modules_generated has grown by 1 and the text may have been dumped.
bool recomp_generate(recompiler* rc, const std::vector<uint32_t>& batch, translation_job* job);
