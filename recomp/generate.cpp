// The module generator. A module text is: the fixed prelude (types, the
// register-state and context structs, host-function declarations, SR
// constants and helpers), six memory macros with this recompiler's RAM,
// ROM and code-map addresses compiled in, and one entry function
//
//   void m(void *D, struct S_ *S, int k)
//
// that enters at label T[k] and holds every collected instruction as a
// label "L<addr>", the instruction's C text, an epilogue (one cycle,
// interrupt test, exit request after writes) and its exit: a direct goto
// when the next address is known and in the module, a short comparison
// chain on S->pc for conditional targets, and otherwise the dispatcher DYN,
// which looks S->pc up in the block directory and continues only inside
// this module. S->pc is stored only where the text leaves the module or a
// body needs it; every other register lives in *S throughout, so the run
// loop sees exactly the interpreter's state whenever the module returns.
#include "recomp/generate.h"

#include "recomp/recomp.h"
#include "recomp/tcc_driver.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

const char RECOMP_PRELUDE[] =
    "\n"
    "typedef unsigned char u8; typedef unsigned short u16; typedef unsigned int u32; typedef unsigned long long u64;\n"
    "typedef signed char s8; typedef short s16; typedef int s32; typedef long long s64;\n"
    "typedef u8 uint8_t; typedef u16 uint16_t; typedef u32 uint32_t; typedef u64 uint64_t;\n"
    "typedef s8 int8_t; typedef s16 int16_t; typedef s32 int32_t; typedef s64 int64_t;\n"
    "#define bool _Bool\n"
    "#define true 1\n"
    "#define false 0\n"
    "struct S_ {\n"
    "\tu32 pc, pr, sr, mach, macl, r[16], ea;\n"
    "\tu32 pending_irq, pending_nmi; s32 irqline; u32 evec, irqsr, target;\n"
    "\tint internal_irq_level, icount; u8 sleep_mode; u32 arg0, arg1, gbr, vbr;\n"
    "\tu32 m_delay, m_ppc, m_spc, m_ssr, m_rbnk[2][8], m_sgr, m_fr[16], m_xf[16];\n"
    "\tu32 m_cpu_off, m_pending_irq, m_test_irq, m_fpscr, m_fpul, m_dbr;\n"
    "\tint m_frt_input, m_fpu_sz, m_fpu_pr;\n"
    "};\n"
    "struct E_ { u32 vaddr, module, index; };\n"
    "struct C_ { const u8 *rom; u8 *ram; const u8 *codemap; const u32 *dir; const struct E_ *ents; volatile s32 exit_req; };\n"
    "static struct C_ *C;\n"
    "static u32 ME;\n"
    "void setup(struct C_ *c, u32 me) { C = c; ME = me; }\n"
    "u32 rc_rb(void *, u32); u32 rc_rw(void *, u32); u32 rc_rl(void *, u32);\n"
    "void rc_wb(void *, u32, u32); void rc_ww(void *, u32, u32); void rc_wl(void *, u32, u32);\n"
    "void rc_exec(void *, u32); void rc_irq(void *); void rc_codew(void *, u32, u32);\n"
    "#define SH_T 0x00000001\n"
    "#define SH_S 0x00000002\n"
    "#define SH_I 0x000000f0\n"
    "#define SH_Q 0x00000100\n"
    "#define SH_M 0x00000200\n"
    "#define SH_FLAGS (SH_M|SH_Q|SH_I|SH_S|SH_T)\n"
    "#define T_SHIFT 0\n"
    "#define S_SHIFT 1\n"
    "#define I_SHIFT 4\n"
    "#define Q_SHIFT 8\n"
    "#define M_SHIFT 9\n"
    "#define REG_N ((opcode >> 8) & 15)\n"
    "#define REG_M ((opcode >> 4) & 15)\n"
    "#define BIT(x, n) (((x) >> (n)) & 1)\n"
    "#define SEXT(v, w) ((s32)((u32)(v) << (32 - (w))) >> (32 - (w)))\n"
    "static u32 rotl_32(u32 v, int s) { s &= 31; return s ? (v << s) | (v >> (32 - s)) : v; }\n"
    "static u32 rotr_32(u32 v, int s) { s &= 31; return s ? (v >> s) | (v << (32 - s)) : v; }\n"
    "#define AM 0x1fffffffu\n";

namespace {

constexpr uint32_t ADDR_MASK = 0x1FFFFFFFu;

// Appends v in upper-case hex digits, no prefix (as "%X").
void put_hex(recomp_text_out& t, uint32_t v) {
    char buf[8];
    int n = 8;
    do {
        buf[--n] = "0123456789ABCDEF"[v & 15];
        v >>= 4;
    } while (v);
    t.append(buf + n, (size_t)(8 - n));
}
// Appends v in decimal.
void put_dec(recomp_text_out& t, uint32_t v) {
    char buf[10];
    int n = 10;
    do {
        buf[--n] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    t.append(buf + n, (size_t)(10 - n));
}
// hex(v): upper-case digits, no prefix.
std::string hex(uint32_t v) {
    recomp_text_out t;
    put_hex(t, v);
    return t.take();
}
// Appends a, then v in hex, then b. The pieces are literals: their lengths
// are known at compile time, which keeps this hot path free of strlen.
template <size_t N, size_t M>
void put(recomp_text_out& t, const char (&a)[N], uint32_t v, const char (&b)[M]) {
    t.append(a, N - 1);
    put_hex(t, v);
    t.append(b, M - 1);
}
// cu(v): "0x%Xu".
std::string cu(uint32_t v) { return "0x" + hex(v) + "u"; }
// ptr(q): "0x%llXull".
std::string ptr(const void* q) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llXull", (unsigned long long)(uintptr_t)q);
    return buf;
}

struct macro_shape {
    const char* name;
    const char* type;
    const char* mask;
    const char* xor_;
    const char* function;
    const char* size;
};

const macro_shape MACROS[6] = {
    {"RB", "u8", "~0u", "7", "rc_rb", ""},   {"RW", "u16", "~1u", "6", "rc_rw", ""},
    {"RL", "u32", "~3u", "4", "rc_rl", ""},  {"WB", "u8", "~0u", "7", "rc_wb", "1"},
    {"WW", "u16", "~1u", "6", "rc_ww", "2"}, {"WL", "u32", "~3u", "4", "rc_wl", "4"},
};

const macro_shape& shape_of(const char* name) {
    for (const macro_shape& s : MACROS) {
        if (std::strcmp(s.name, name) == 0) return s;
    }
    return MACROS[0];
}

bool contains(const std::string& text, const char* piece) {
    return text.find(piece) != std::string::npos;
}

}  // namespace

bool recomp_module_writer::in_module(uint32_t a) const {
    // Most exits test the following record's address (never odd, unlike
    // the sentinel after the last record, so the sentinel never matches).
    return a == next || std::binary_search(addrs.begin(), addrs.end(), a);
}

std::string recomp_replace_all(std::string text, const std::string& pattern,
                               const std::string& replacement) {
    if (pattern.empty()) return text;
    size_t at = 0;
    while ((at = text.find(pattern, at)) != std::string::npos) {
        text.replace(at, pattern.size(), replacement);
        at += replacement.size();
    }
    return text;
}

// ---- memory macros ----

void recomp_emit_read_macro(recomp_module_writer& w, const char* name) {
    const macro_shape& s = shape_of(name);
    const recomp_text_config& c = w.cfg;
    const std::string ramp = "((u8 *)" + ptr(c.ram) + ")";
    const std::string romp = "((const u8 *)" + ptr(c.rom) + ")";
    w.text += std::string("#define ") + s.name + "(a) ({ _ra = (a); _ro = (_ra & AM) - " +
              cu(c.ram_base) + "; if (_ra < 0xe0000000u && _ro < " + cu(c.ram_size) +
              " && (_ro & ~7u) != " + cu(c.idle_addr - c.ram_base) + ") _rr = *(const " + s.type +
              " *)(" + ramp + " + ((_ro & " + s.mask + ") ^ " + s.xor_ +
              ")); else if (_ra < 0xe0000000u && (_ra & AM) < " + cu(c.rom_size) +
              ") _rr = *(const " + s.type + " *)(" + romp + " + ((_ra & AM & " + s.mask + ") ^ " +
              s.xor_ + ")); else { S->pc = PCV; _rr = " + s.function + "(D, _ra); } _rr; })\n";
}

void recomp_emit_write_macro(recomp_module_writer& w, const char* name) {
    const macro_shape& s = shape_of(name);
    const recomp_text_config& c = w.cfg;
    const std::string ramp = "((u8 *)" + ptr(c.ram) + ")";
    const std::string cmp = "((const u8 *)" + ptr(c.codemap) + ")";
    std::string test = cmp + "[_wo >> 1]";
    if (std::strcmp(s.name, "WL") == 0) test += " | " + cmp + "[(_wo >> 1) + 1]";
    w.text += std::string("#define ") + s.name + "(a, v) do { _wv = (v); _wa = (a); _wo = ((_wa & AM) - " +
              cu(c.ram_base) + ") & " + s.mask + "; if (_wa < 0xe0000000u && _wo < " +
              cu(c.ram_size) + ") { *(" + s.type + " *)(" + ramp + " + (_wo ^ " + s.xor_ +
              ")) = (" + s.type + ")_wv; if (" + test + ") rc_codew(D, " + cu(c.ram_base) +
              " + _wo, " + s.size + "); } else { S->pc = PCV; " + s.function +
              "(D, _wa, _wv); } } while (0)\n";
}

// ---- one instruction ----

// A handler body with the operands of one opcode filled in and its @END@
// marks still in place, and what the instruction text around it needs.
// Modules repeat opcodes a lot, so each opcode's body is prepared once per
// module text.
struct recomp_prepared_body {
    std::string text;
    bool has_end;       // holds @END@
    bool uses_pc;       // reads or writes S->pc
    bool uses_opcode;   // needs the opcode variable
    bool writes;        // stores through WB/WW/WL
};

namespace {

const recomp_prepared_body& prepared_body(recomp_module_writer& w, uint16_t o) {
    auto found = w.bodies.find(o);
    if (found != w.bodies.end()) return *found->second;
    const decode_entry& e = decode_table[o];
    const handler_row& row = handler_table[e.handler];
    std::unique_ptr<recomp_prepared_body> b(new recomp_prepared_body());
    std::string body = row.body;
    for (int k = 0; k < row.nparams; k++) {
        body = recomp_replace_all(body, std::string("@") + row.params[k] + "@",
                                  "0x" + hex((uint32_t)e.op[k]));
    }
    b->has_end = contains(body, "@END@");
    b->uses_pc = contains(body, "S->pc");
    b->uses_opcode = contains(body, "opcode") || contains(body, "REG_");
    b->writes = contains(body, "WB(") || contains(body, "WW(") || contains(body, "WL(");
    b->text = std::move(body);
    return *w.bodies.emplace(o, std::move(b)).first->second;
}

// Appends body with every @END@ replaced by "E<number>".
void put_body(recomp_text_out& t, const std::string& body, uint32_t number) {
    static const char MARK[] = "@END@";
    const size_t mark_size = sizeof MARK - 1;
    size_t from = 0, at;
    while ((at = body.find(MARK, from)) != std::string::npos) {
        t.append(body.data() + from, at - from);
        t += 'E';
        put_dec(t, number);
        from = at + mark_size;
    }
    t.append(body.data() + from, body.size() - from);
}

}  // namespace

void recomp_text_out::grow(size_t n) {
    buf_.resize(std::max(len_ + n, 2 * buf_.size()));
}

std::string recomp_text_out::take() {
    buf_.resize(len_);
    len_ = 0;
    return std::move(buf_);
}

recomp_module_writer::recomp_module_writer() = default;
recomp_module_writer::~recomp_module_writer() = default;

bool recomp_emit_insn(recomp_module_writer& w, uint32_t a, uint16_t o, bool slot_mode) {
    recomp_text_out& t = w.text;
    const decode_entry& e = decode_table[o];
    const handler_row& row = handler_table[e.handler];
    bool pc_set = false;
    bool writing = false;

    t += "{\n";
    if (!slot_mode) {
        put(t, "PCV = 0x", a + 2, ";\n");
    } else {
        // With no branch pending (a conditional branch not taken, or a
        // return or jump to address 0) the slot steps on from its own
        // address, as the interpreter does; S->pc itself may be stale here.
        put(t, "if (S->m_delay) { S->pc = S->m_delay; S->m_delay = 0; } else S->pc = 0x", a + 2,
            ";\nPCV = S->pc;\n");
        pc_set = true;
    }
    if (row.interp_only) {
        if (!slot_mode) {
            t += "S->pc = PCV;\n";
            pc_set = true;
        }
        put(t, "rc_exec(D, 0x", o, ");\n");
        writing = true;
    } else {
        const recomp_prepared_body& body = prepared_body(w, o);
        const uint32_t end_label = w.end_labels++;
        if (!slot_mode && body.uses_pc) {
            t += "S->pc = PCV;\n";
            pc_set = true;
        }
        if (body.uses_opcode) put(t, "opcode = 0x", o, ";\n");
        if (body.has_end)
            put_body(t, body.text, end_label);
        else
            t += body.text;
        t += "\nE";
        put_dec(t, end_label);
        t += ":;\n";
        writing = body.writes;
    }
    t += "}\n";

    const uint32_t am = a & ADDR_MASK;
    // r: the PC store the exits need when the text has not set S->pc.
    const auto put_r = [&] {
        if (!pc_set) put(t, "S->pc = 0x", a + 2, "; ");
    };
    t += "if (S->m_test_irq) { ";
    put_r();
    put(t, "if (!S->m_delay) rc_irq(D); S->m_ppc = 0x", am,
        "; if (--S->icount <= 0) return; goto DYN; }\n");
    t += "if (--S->icount <= 0) { ";
    put_r();
    put(t, "S->m_ppc = 0x", am, "; return; }\n");
    if (writing) {
        t += "if (C->exit_req) { ";
        put_r();
        put(t, "S->m_ppc = 0x", am, "; return; }\n");
    }
    return pc_set;
}

// ---- exits ----

void recomp_emit_static_exit(recomp_module_writer& w, uint32_t f, uint32_t t, uint32_t next,
                             bool pc_set) {
    if (w.in_module(t)) {
        if (t != next) put(w.text, "goto L", t, ";\n");
        return;
    }
    if (!pc_set) put(w.text, "S->pc = 0x", t, "; ");
    put(w.text, "S->m_ppc = 0x", f & ADDR_MASK, "; return;\n");
}

namespace {

void emit_dynamic_exit(recomp_module_writer& w, uint32_t f, const uint32_t* candidates,
                       size_t count) {
    for (size_t i = 0; i < count; i++) {
        const uint32_t c = candidates[i];
        if (!w.in_module(c)) continue;
        put(w.text, "if (S->pc == 0x", c, ") goto L");
        put(w.text, "", c, ";\n");
    }
    put(w.text, "S->m_ppc = 0x", f & ADDR_MASK, "; goto DYN;\n");
}

}  // namespace

void recomp_emit_dynamic_exit(recomp_module_writer& w, uint32_t f,
                              const std::vector<uint32_t>& candidates) {
    emit_dynamic_exit(w, f, candidates.data(), candidates.size());
}

namespace {

bool interp_only(uint16_t opcode) { return handler_table[decode_table[opcode].handler].interp_only != 0; }

// The delay slot of the branch at a, folded into the branch's text.
void emit_slot_part(recomp_module_writer& w, uint32_t a, uint16_t slot_opcode) {
    recomp_emit_insn(w, a + 2, slot_opcode, true);
    if (interp_only(slot_opcode))
        put(w.text, "if (S->m_delay) { S->m_ppc = 0x", (a + 2) & ADDR_MASK, "; return; }\n");
}

void emit_dynamic_exit(recomp_module_writer& w, uint32_t f, uint32_t c) {
    emit_dynamic_exit(w, f, &c, 1);
}
void emit_dynamic_exit(recomp_module_writer& w, uint32_t f, uint32_t c0, uint32_t c1) {
    const uint32_t c[2] = {c0, c1};
    emit_dynamic_exit(w, f, c, 2);
}

void emit_record(recomp_module_writer& w, const insn_record& r, uint32_t next) {
    const uint32_t a = r.addr;
    const uint32_t target = a + (uint32_t)r.disp * 2 + 4;
    w.next = next;
    put(w.text, "L", a, ":\n");
    const bool pc_set = recomp_emit_insn(w, a, r.opcode, false);
    switch (r.kind) {
    case BRANCH_NONE:
        if (interp_only(r.opcode)) {
            put(w.text, "if (S->m_delay) { S->m_ppc = 0x", a & ADDR_MASK, "; return; }\n");
            emit_dynamic_exit(w, a, a + 2);
        } else if (!pc_set) {
            recomp_emit_static_exit(w, a, a + 2, next, false);
        } else {
            emit_dynamic_exit(w, a, a + 2);
        }
        break;
    case BRANCH_COND:
        emit_dynamic_exit(w, a, target, a + 2);
        break;
    case BRANCH_DELAYED:
        emit_slot_part(w, a, r.slot_opcode);
        if (r.conditional)
            emit_dynamic_exit(w, a + 2, target, a + 4);
        else if (!interp_only(r.slot_opcode))
            recomp_emit_static_exit(w, a + 2, target, next, true);
        else
            emit_dynamic_exit(w, a + 2, target);
        break;
    case BRANCH_INDIRECT:
        emit_slot_part(w, a, r.slot_opcode);
        emit_dynamic_exit(w, a + 2, nullptr, 0);
        break;
    default:  // BRANCH_STOP
        put(w.text, "S->m_ppc = 0x", a & ADDR_MASK, "; return;\n");
        break;
    }
}

void emit_dispatcher(recomp_module_writer& w) {
    const recomp_text_config& c = w.cfg;
    const std::string rom = hex(c.rom_size), base = hex(c.ram_base), size = hex(c.ram_size);
    w.text += "DYN:\nif (S->m_delay) return;\n{\nu32 a = S->pc, p = a & AM, i, e;\n";
    w.text += "if (p < 0x" + rom + ") i = p >> 1;\n";
    w.text += "else if (p - 0x" + base + "u < 0x" + size + "u) i = (0x" + rom + " + (p - 0x" + base +
              ")) >> 1;\n";
    w.text +=
        "else return;\ne = C->dir[i];\n"
        "if (e && C->ents[e].vaddr == a && C->ents[e].module == ME) goto *T[C->ents[e].index];\n"
        "}\nreturn;\n}\n";
}

}  // namespace

// ---- whole modules ----

std::string recomp_module_text(const recomp_text_config& cfg,
                               const std::vector<insn_record>& records) {
    recomp_module_writer w;
    w.cfg = cfg;
    w.addrs.reserve(records.size());
    for (const insn_record& r : records) w.addrs.push_back(r.addr);
    w.text.reserve(sizeof RECOMP_PRELUDE + 4096 + 600 * records.size());
    w.text += RECOMP_PRELUDE;
    recomp_emit_read_macro(w, "RB");
    recomp_emit_read_macro(w, "RW");
    recomp_emit_read_macro(w, "RL");
    recomp_emit_write_macro(w, "WB");
    recomp_emit_write_macro(w, "WW");
    recomp_emit_write_macro(w, "WL");
    w.text += "void m(void *D, struct S_ *S, int k)\n{\n";
    w.text += "u32 PCV, opcode, _ra, _ro, _rr, _wa, _wo, _wv;\n(void)opcode;\nstatic void *const T[] = {\n";
    for (const insn_record& r : records) put(w.text, "&&L", r.addr, ",\n");
    w.text += "};\ngoto *T[k];\n";
    for (size_t i = 0; i < records.size(); i++) {
        const uint32_t next = i + 1 < records.size() ? records[i + 1].addr : 0xFFFFFFFFu;
        emit_record(w, records[i], next);
    }
    emit_dispatcher(w);
    return w.text.take();
}

std::string recomp_single_insn_text(const recomp_text_config& cfg, uint32_t addr,
                                    uint16_t opcode, uint16_t slot_opcode) {
    recomp_fill_decode_table();
    const branch_info b = recomp_classify(opcode);
    const bool has_slot = b.kind == BRANCH_DELAYED || b.kind == BRANCH_INDIRECT;
    const insn_record r{addr,   opcode, has_slot ? slot_opcode : (uint16_t)0, b.kind,
                        b.conditional, b.link, b.disp};
    return recomp_module_text(cfg, {r});
}

// ---- dumps ----

std::string recomp_dump_path(const std::string& dir, uint32_t number) {
    return dir + "/module" + std::to_string(number) + ".c";
}

void recomp_dump_module(uint32_t number, const std::string& text) {
    const char* dir = std::getenv("CV1K_RECOMP_DUMP");
    // An empty value counts as unset: it would name the file-system root.
    if (!dir || !*dir) return;
    FILE* f = std::fopen(recomp_dump_path(dir, number).c_str(), "w");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// ---- the recompiler's entry point ----

bool recomp_generate(recompiler* rc, const std::vector<uint32_t>& batch, translation_job* job) {
    const recomp_code_view view{rc->rom,      rc->rom_size,   rc->ram,
                                rc->ram_base, rc->ram_size,   rc->dir.data(),
                                rc->ents.data(), rc->slot_state.data()};
    std::vector<insn_record> records;
    recomp_discover(view, batch, records);
    if (records.empty()) return false;
    const uint32_t number = rc->modules_generated + rc->modules_installed;
    rc->modules_generated++;
    const recomp_text_config cfg{rc->rom,      rc->ram,      rc->codemap.data(), rc->rom_size,
                                 rc->ram_base, rc->ram_size, rc->idle_addr};
    std::string text = recomp_module_text(cfg, records);
    recomp_dump_module(number, text);
    job->insns = std::move(records);
    job->c_text = std::move(text);
    return true;
}
