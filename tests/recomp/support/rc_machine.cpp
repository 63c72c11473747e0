/*
 * Implements the test machine, whose program-space callbacks in the CPU route every access to
 * space_read and space_write. Those serve RAM and ROM from 64-bit word images through image_get
 * and image_put, and answer any other address with device_value. When record is set, they append
 * device accesses, ROM writes and idle-word reads to trace. RAM writes that touch code counted in
 * the recompiler's codemap call recomp_invalidate. attach_recompiler must run before text_config,
 * which dereferences rc. The remaining helpers build and install instruction records, describe
 * accesses and list differences between two register states.
 */
#include "tests/recomp/support/rc_machine.h"
#include "tests/support/word_image.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace rc_test {

namespace {

// One instantiation per access size, so that plain function pointers fit the CPU's handler table;
// user is the machine passed as context at construction.
template <int Size>
uint64_t read_fn(void* user, uint32_t address) {
    return static_cast<machine*>(user)->space_read(address, Size);
}
template <int Size>
void write_fn(void* user, uint32_t address, uint64_t data) {
    static_cast<machine*>(user)->space_write(address, Size, data);
}
// I/O space reads as zero and drops writes, and nothing here is traced.
uint64_t io_read(void*, uint32_t) { return 0; }
void io_write(void*, uint32_t, uint64_t) {}

// Size 8 is handled apart because shifting a 64-bit value by 64 is undefined; size 2 gives 0xFFFF.
uint64_t size_mask(int size) { return size == 8 ? ~0ull : (1ull << (8 * size)) - 1; }

using orb_test::image_get;
using orb_test::image_put;

}  // namespace

// A 4-byte read prints as, for example, "r32 10000000 = 1 (pc 8C000100)", with the size shown in
// bits.
std::string describe(const access& a) {
    char text[96];
    std::snprintf(text, sizeof text, "%c%d %08X = %llX (pc %08X)", a.kind, a.size * 8, a.address,
                  (unsigned long long)a.data, a.pc);
    return text;
}

// The value depends on nothing but its inputs, so the interpreter and the translated code read
// identical device values; it is masked to the access size.
uint64_t device_value(uint32_t address, int size) {
    uint64_t h = (uint64_t)address * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    h += (uint64_t)size * 0x632BE59BD9B4E019ull;
    h ^= h >> 32;
    return h & size_mask(size);
}

// Images are counted in 64-bit words: the default 0x80000-byte ROM is 0x10000 words.
machine::machine(const layout& l)
    : lay(l), rom(l.rom_size / 8), ram(l.ram_size / 8), cpu(new sh3_cpu()) {
    sh3_init(cpu.get());
    cpu->program = {this, read_fn<1>, read_fn<2>, read_fn<4>, read_fn<8>,
                    write_fn<1>, write_fn<2>, write_fn<4>, write_fn<8>};
    cpu->io = {this, io_read, io_read, io_read, io_read, io_write, io_write, io_write, io_write};
    sh3_default_priorities(cpu.get());
    S_& s = cpu->regs;
    // 0xA0000000 folds to physical 0, the start of ROM.
    s.pc = 0xA0000000;
    s.sr = 0x700000F0;
    s.m_fpscr = 0x00040001;
}

// The machine owns rc, so code that destroys it directly must set rc to null first, or it is
// destroyed twice.
machine::~machine() { recomp_destroy(rc); }

uint64_t machine::peek(uint32_t address, int size) const {
    // Masking to 29 bits lets 0x8C010000 and 0x0C010000 reach the same RAM word; any address
    // outside both images reads 0.
    const uint32_t p = address & 0x1FFFFFFFu;
    if (in_ram(p)) return image_get(ram, p - lay.ram_base, size);
    if (in_rom(p)) return image_get(rom, p, size);
    return 0;
}

// Unlike space_write, poke never consults the codemap, so loading over translated code does not
// invalidate it.
void machine::poke(uint32_t address, int size, uint64_t value) {
    const uint32_t p = address & 0x1FFFFFFFu;
    if (in_ram(p)) image_put(ram, p - lay.ram_base, size, value);
    else if (in_rom(p)) image_put(rom, p, size, value);
}

void machine::load(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) poke(address + (uint32_t)i, 1, bytes[i]);
}

void machine::load16(uint32_t address, const std::vector<uint16_t>& opcodes) {
    for (size_t i = 0; i < opcodes.size(); i++) poke(address + 2 * (uint32_t)i, 2, opcodes[i]);
}

recomp_config machine::config() const {
    // The const_cast is needed because config is const, yet the recompiler receives a writable RAM
    // pointer.
    return {rom.data(), lay.rom_size, const_cast<uint64_t*>(ram.data()), lay.ram_base, lay.ram_size, idle_addr()};
}

recomp_text_config machine::text_config() const {
    // This dereferences rc, so it is valid only after attach_recompiler.
    return {rom.data(), ram.data(), rc->codemap.data(), lay.rom_size, lay.ram_base, lay.ram_size, idle_addr()};
}

void machine::attach_recompiler() {
    // A second call keeps the existing recompiler and only configures it again.
    if (!rc) rc = recomp_create();
    recomp_configure(rc, config());
    codemap = rc->codemap.data();
    cpu->block_lookup = recomp_lookup_hook;
    cpu->block_context = rc;
}

void machine::attach_direct_path() {
    sh3_fast_memory& f = cpu->fast;
    f.rom = rom.data();
    f.rom_size = lay.rom_size;
    f.ram = ram.data();
    f.ram_base = lay.ram_base;
    f.ram_size = lay.ram_size;
    // Aligned down to the 8-byte host word that holds the idle address.
    f.idle_word = idle_addr() & ~7u;
    f.codemap = &codemap;
}

void machine::run(int32_t budget) {
    cpu->regs.icount = budget;
    sh3_run_slice(cpu.get());
}

uint64_t machine::space_read(uint32_t address, int size) {
    // No masking happens here, unlike peek: callers pass folded addresses. Because in_ram
    // subtracts unsigned values, an address below ram_base wraps to a large number and fails the
    // check.
    const uint32_t p = address;
    // Accesses are aligned down to their size, as the memory map does.
    const uint32_t aligned = p & ~(uint32_t)(size - 1);
    uint64_t v;
    bool logged = true;
    if (in_ram(p)) {
        v = image_get(ram, aligned - lay.ram_base, size);
        // Of the RAM reads, only those of the idle word are logged: with the default layout, any
        // byte from 0x0C002310 to 0x0C002317.
        logged = (p & ~7u) == idle_addr();
    } else if (in_rom(p)) {
        v = image_get(rom, aligned, size);
        logged = false;
    } else {
        v = device_value(p, size);
    }
    if (logged && record) trace.push_back({'r', (uint8_t)size, p, v, cpu->regs.pc});
    return v;
}

void machine::space_write(uint32_t address, int size, uint64_t data) {
    const uint32_t p = address;
    const uint32_t aligned = p & ~(uint32_t)(size - 1);
    // A 2-byte write of 0x12345 stores only 0x2345.
    data &= size_mask(size);
    if (in_ram(p)) {
        const uint32_t o = aligned - lay.ram_base;
        image_put(ram, o, size, data);
        if (rc && !rc->codemap.empty()) {
            bool code = false;
            // The codemap holds one count per halfword, so a 4-byte write at RAM offset 0x10
            // checks entries 8 and 9. Any write into counted code invalidates it, even one that
            // leaves the value unchanged.
            for (uint32_t h = 0; h < (uint32_t)size; h += 2) code |= rc->codemap[(o + h) >> 1] != 0;
            if (code) recomp_invalidate(rc, aligned, (uint32_t)size);
        }
        return;
    }
    // Device and ROM writes are only traced, and the ROM image stays unchanged.
    if (record) trace.push_back({'w', (uint8_t)size, p, data, cpu->regs.pc});
}

// Compares the two states 4 bytes at a time and prints each difference as, for example, " pc
// 8C000100/8C000104", naming known offsets and otherwise falling back to word@offset.
std::string regs_diff(const S_& a, const S_& b) {
    static const struct {
        size_t offset;
        const char* name;
    } named[] = {{offsetof(S_, pc), "pc"},         {offsetof(S_, pr), "pr"},
                 {offsetof(S_, sr), "sr"},         {offsetof(S_, mach), "mach"},
                 {offsetof(S_, macl), "macl"},     {offsetof(S_, ea), "ea"},
                 {offsetof(S_, icount), "icount"}, {offsetof(S_, gbr), "gbr"},
                 {offsetof(S_, vbr), "vbr"},       {offsetof(S_, m_delay), "m_delay"},
                 {offsetof(S_, m_ppc), "m_ppc"},   {offsetof(S_, m_spc), "m_spc"},
                 {offsetof(S_, m_ssr), "m_ssr"},   {offsetof(S_, m_test_irq), "m_test_irq"},
                 {offsetof(S_, m_fpscr), "m_fpscr"}, {offsetof(S_, m_fpul), "m_fpul"}};
    std::string out;
    const uint8_t* pa = reinterpret_cast<const uint8_t*>(&a);
    const uint8_t* pb = reinterpret_cast<const uint8_t*>(&b);
    for (size_t off = 0; off < sizeof(S_); off += 4) {
        uint32_t va, vb;
        std::memcpy(&va, pa + off, 4);
        std::memcpy(&vb, pb + off, 4);
        if (va == vb) continue;
        std::string name = "word@" + std::to_string(off);
        for (const auto& n : named)
            if (n.offset == off) name = n.name;
        // Offsets inside the 16-word r array become r0 to r15, overriding any name matched above.
        if (off >= offsetof(S_, r) && off < offsetof(S_, r) + 64) name = "r" + std::to_string((off - offsetof(S_, r)) / 4);
        char text[80];
        std::snprintf(text, sizeof text, " %s %08X/%08X", name.c_str(), va, vb);
        out += text;
    }
    return out;
}

std::string install_records(recompiler* rc, const recomp_text_config& cfg,
                            const std::vector<insn_record>& records) {
    // The job is local, so the compiled text and its error are gone once this returns; only what
    // recomp_install keeps in rc remains.
    translation_job job;
    job.insns = records;
    job.c_text = recomp_module_text(cfg, records);
    if (!recomp_compile(&job)) return job.error;
    if (!recomp_install(rc, &job)) return "rejected";
    return "";
}

insn_record make_record(uint32_t addr, uint16_t opcode, uint16_t slot_opcode) {
    const branch_info b = recomp_classify(opcode);
    insn_record r{};
    r.addr = addr;
    r.opcode = opcode;
    r.kind = b.kind;
    r.conditional = b.conditional;
    r.link = b.link;
    r.disp = b.disp;
    // Only delayed and indirect branches keep a slot opcode; other records store 0, whatever the
    // caller passes.
    r.slot_opcode = (b.kind == BRANCH_DELAYED || b.kind == BRANCH_INDIRECT) ? slot_opcode : 0;
    return r;
}

// Blocks until the worker has finished rather than polling with a timeout.
void wait_for_job(recompiler* rc) { recomp_wait(rc); }

}  // namespace rc_test
