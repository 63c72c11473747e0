// The whole text of a large fixed module stays byte for byte what it was
// when it was checked by compiling and differential runs: one record for
// every decodable opcode (each handler with every operand value, every exit
// form, targets inside and outside the module). The fingerprint guards
// rewrites of the text builder made for speed.
#include "recomp/decode_table.h"
#include "recomp/generate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// FNV-1a, 64 bits.
uint64_t fingerprint(const std::string& text) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

std::vector<insn_record> every_opcode() {
    recomp_fill_decode_table();
    std::vector<insn_record> records;
    uint32_t a = 0x8C000000;
    for (uint32_t op = 0; op < 0x10000; op++) {
        if (decode_table[op].handler < 0) continue;
        const branch_info b = recomp_classify((uint16_t)op);
        const bool has_slot = b.kind == BRANCH_DELAYED || b.kind == BRANCH_INDIRECT;
        // Slots cycle through a few non-branch opcodes, one of them run by
        // the interpreter (ldc r0,sr).
        static const uint16_t slots[] = {0x0009, 0x7101, 0x2122, 0x400E};
        const uint16_t slot = has_slot ? slots[(op >> 4) & 3] : 0;
        records.push_back({a, (uint16_t)op, slot, b.kind, b.conditional, b.link, b.disp});
        a += has_slot ? 4 : 2;
    }
    return records;
}

TEST(GenerateBatchText, EveryOpcodeModuleIsUnchanged) {
    const recomp_text_config cfg{reinterpret_cast<const void*>(0x7F0000100000ull),
                                 reinterpret_cast<const void*>(0x7F0000200000ull),
                                 reinterpret_cast<const void*>(0x7F0000300000ull),
                                 0x400000, 0x0C000000, 0x1000000, 0x0C002310};
    const std::vector<insn_record> records = every_opcode();
    ASSERT_GT(records.size(), 60000u);
    const std::string text = recomp_module_text(cfg, records);
    EXPECT_EQ(text.size(), 27040443u);
    EXPECT_EQ(fingerprint(text), 0xC09FC4E934C658ull);
}

}  // namespace
