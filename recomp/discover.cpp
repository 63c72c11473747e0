// Block discovery. A worklist (used as a stack) of start addresses; each
// popped address starts a walk that collects instructions until a block
// ends, code already translated under the same address or an
// untranslatable spot is met, or the walk reaches RECOMP_MAX_WALK records.
// Conditional branches push their target and go on; delayed branches fold
// their slot into the record, push their target (and their return address
// when they link or are conditional) and end the walk.
#include "recomp/discover.h"

#include <algorithm>
#include <unordered_set>

void recomp_discover(const recomp_code_view& view, const std::vector<uint32_t>& batch,
                     std::vector<insn_record>& out) {
    out.clear();
    std::vector<uint32_t> work;
    std::unordered_set<uint32_t> collected;
    for (uint32_t a : batch) {
        if ((a & 1) == 0 && recomp_in_range(view, a & 0x1FFFFFFFu)) work.push_back(a);
    }
    while (!work.empty() && out.size() < RECOMP_MAX_INSNS) {
        uint32_t a = work.back();
        work.pop_back();
        if (!recomp_in_range(view, a & 0x1FFFFFFFu)) continue;
        size_t walked = 0;
        for (;;) {
            const uint32_t p = a & 0x1FFFFFFFu;
            if (!recomp_in_range(view, p + 2)) break;
            if (collected.count(a)) break;
            const uint32_t slot = recomp_slot(view, p);
            const uint32_t e = view.dir[slot];
            if (e != 0 && view.ents[e].vaddr == a) break;
            if (view.slot_state[slot] == SLOT_UNTRANSLATABLE) break;
            const uint16_t opcode = recomp_read_opcode(view, a);
            if (decode_table[opcode].handler < 0) {
                view.slot_state[slot] = SLOT_UNTRANSLATABLE;
                break;
            }
            const branch_info b = recomp_classify(opcode);
            uint16_t slot_opcode = 0;
            if (b.kind == BRANCH_DELAYED || b.kind == BRANCH_INDIRECT) {
                slot_opcode = recomp_read_opcode(view, p + 2);
                if (decode_table[slot_opcode].handler < 0 ||
                    recomp_classify(slot_opcode).kind != BRANCH_NONE) {
                    view.slot_state[slot] = SLOT_UNTRANSLATABLE;
                    break;
                }
            }
            collected.insert(a);
            out.push_back({a, opcode, slot_opcode, b.kind, b.conditional, b.link, b.disp});
            walked++;
            const uint32_t target = a + (uint32_t)b.disp * 2 + 4;
            if (b.kind == BRANCH_COND) {
                work.push_back(target);
            } else if (b.kind == BRANCH_DELAYED) {
                work.push_back(target);
                if (b.conditional || b.link) work.push_back(a + 4);
                break;
            } else if (b.kind == BRANCH_INDIRECT) {
                if (b.link) work.push_back(a + 4);
                break;
            } else if (b.kind == BRANCH_STOP) {
                break;
            }
            // A walk through memory that never ends a block (zeroed RAM,
            // 0xFF padding) stops here; its last record exits to a + 2.
            if (walked >= RECOMP_MAX_WALK) break;
            a += 2;
            if (!recomp_in_range(view, a & 0x1FFFFFFFu)) break;
        }
    }
    std::sort(out.begin(), out.end(),
              [](const insn_record& x, const insn_record& y) { return x.addr < y.addr; });
}
