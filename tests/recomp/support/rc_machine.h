// A small SH-3 machine for recompiler tests: ROM and RAM images in the
// emulated-word layout, a CPU whose program space is routed here, and,
// when attached, a recompiler with its lookup installed as the CPU's
// native-code hook. Accesses that neither translated code nor the
// interpreter satisfy from the RAM/ROM images (device addresses, ROM
// writes, reads of the idle-loop host word) are recorded in `trace` with
// the PC the CPU showed at the time, so that the two execution modes can
// be compared access by access. RAM writes that hit counted code call
// recomp_invalidate, as the board's write handlers do.
#pragma once

#include "cpu/sh3.h"
#include "recomp/recomp.h"
#include "recomp/tcc_driver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rc_test {

struct access {
    char kind;      // 'r' or 'w'
    uint8_t size;   // bytes
    uint32_t address;
    uint64_t data;
    uint32_t pc;    // regs.pc at the time of the access

    bool operator==(const access& o) const {
        return kind == o.kind && size == o.size && address == o.address && data == o.data && pc == o.pc;
    }
};
std::string describe(const access& a);

struct layout {
    uint32_t rom_size = 0x80000;
    uint32_t ram_base = 0x0C000000;
    uint32_t ram_size = 0x100000;
    uint32_t idle_offset = 0x2310;
};

// The value a device read returns: a function of the address and size only.
uint64_t device_value(uint32_t address, int size);

struct machine {
    layout lay;
    std::vector<uint64_t> rom, ram;
    std::unique_ptr<sh3_cpu> cpu;
    recompiler* rc = nullptr;  // owned; null for a pure interpreter
    const uint8_t* codemap = nullptr;  // the recompiler's code counts, once attached
    std::vector<access> trace;
    bool record = true;

    explicit machine(const layout& l = layout());
    ~machine();
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;

    uint32_t idle_addr() const { return lay.ram_base + lay.idle_offset; }
    bool in_ram(uint32_t p) const { return p - lay.ram_base < lay.ram_size; }
    bool in_rom(uint32_t p) const { return p < lay.rom_size; }

    // Image access by physical (or unmasked) address, big-endian items.
    uint64_t peek(uint32_t address, int size) const;
    void poke(uint32_t address, int size, uint64_t value);
    // Copies big-endian bytes (an assembled program) to an address.
    void load(uint32_t address, const std::vector<uint8_t>& bytes);
    void load16(uint32_t address, const std::vector<uint16_t>& opcodes);

    // Creates and configures a recompiler over this machine's images and
    // installs its lookup as the CPU's hook.
    void attach_recompiler();
    // Gives the CPU the direct path to the ROM and RAM images, as the board
    // does: the idle-loop word and the writes to translated code go to the
    // handlers.
    void attach_direct_path();
    recomp_config config() const;
    recomp_text_config text_config() const;

    // Runs one time slice of `budget` cycles.
    void run(int32_t budget);

    // The program-space handlers (folded addresses).
    uint64_t space_read(uint32_t address, int size);
    void space_write(uint32_t address, int size, uint64_t data);
};

// The fields in which two register states differ ("" when equal).
std::string regs_diff(const S_& a, const S_& b);

// Compiles records (sorted, addresses unique) into one module and installs
// it. Returns "" on success, else the compile error or "rejected".
std::string install_records(recompiler* rc, const recomp_text_config& cfg,
                            const std::vector<insn_record>& records);
// A record for the instruction at addr, classified from its opcode.
insn_record make_record(uint32_t addr, uint16_t opcode, uint16_t slot_opcode);

// Waits until a started job has finished compiling (joins its worker).
void wait_for_job(recompiler* rc);

}  // namespace rc_test
