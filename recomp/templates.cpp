// The handler table: one row per instruction form, sorted by name, each
// either a C body that generated modules paste in (after replacing the
// operand placeholders) or interpreter-only (the module calls rc_exec).
//
// Every body does exactly what the interpreter's handler of the same name
// does (cpu/sh3_ops.cpp, cpu/sh3_transfer.cpp, cpu/sh3_priv.cpp), with the
// same extra cycles. The generator inspects the substituted text, so the
// bodies keep these rules:
//  - operands are "@n@", "@m@", "@i@", "@d@" (unsigned field values);
//  - only the fields r, sr, pc, pr, ea, gbr, vbr, mach, macl, m_delay and
//    icount of S are touched, memory only through RB/RW/RL/WB/WW/WL;
//  - temporaries are static and assigned in a separate statement;
//  - only BF, BFS, BRA, BRAF, BSR, BSRF, BT, BTS, JSR, MOVA, MOVLI and
//    MOVWI mention S->pc (the generator then stores pc before the body);
//  - only the storing rows contain a write macro (the generator then tests
//    for an exit request after them);
//  - the whole-opcode rows with a body reach their registers through
//    REG_N / REG_M (the generator then defines the local it reads).
#include "recomp/decode_table.h"

namespace {

// Fills every operand slot that a row does not name, and the body of each interpreter-only row.
// Every entry therefore carries a three-slot operand array and a body pointer, whatever its kind.
// The count in a row's third field says how many slots hold a name. A null body stands apart from
// an empty one: the NOP row has a real body that holds only a newline.
constexpr const char* N = nullptr;

// Expands to one handler_row initializer: the stringified name, 0 in the second field, 0 in the
// third, three null operand slots and the body. The second field is 0 in every row that has a C
// body and 1 in the INTERP rows. The third field is the number of operand names given. The #
// operator turns the bare token into the row's name text, so ROW0(CLRT, ...) yields "CLRT".
// Because of that, a name must be a single identifier, as MAC_L and FCMP_EQ are. CLRMAC, CLRT,
// DIV0U, NOP, RTS and SETT use this form.
#define ROW0(name, body) {#name, 0, 0, {N, N, N}, body}
// Builds a one-operand row: the count is 1 and only the first slot holds a name. ANDI, ORI, TSTI,
// XORI and CMPIM name "i" and always work on r[0]. CLRS, SETS, MOVCAL, SHAD and SHLD name "opcode"
// instead of a field letter. In SHAD, r[m] = 0xFFFFFFFD has its sign bit set and gives t1 = 29, so
// r[n] is shifted right arithmetically by 32 - 29 = 3. With the sign set and t1 = 0, the shift is
// a full 32, which fills r[n] with its own sign bit.
#define ROW1(name, a, body) {#name, 0, 1, {a, N, N}, body}
// Builds a two-operand row whose slots keep the order given. For example, ROW2(ADD, "m", "n",
// body) becomes {"ADD", 0, 2, {"m", "n", nullptr}, body}. The order is not always m then n: ADDI
// puts "i" before "n", MOVBS4 and MOVWS4 put "d" before "n", and MOVBL4 and MOVWL4 put "m" before
// "d". Worked case for ADDC: with r[n] = 0xFFFFFFFF, r[m] = 1 and T = 0, t2 = 0 and t3 = 0. Then
// t2 < t0 sets T to 1, so T carries the carry out of the addition.
#define ROW2(name, a, b, body) {#name, 0, 2, {a, b, N}, body}
// Builds a three-operand row with every slot filled. Only MOVLL4 and MOVLS4 use it, both naming
// "m", "d" and "n". Each combines two register fields with a displacement that its body scales by
// four. For example, with r[m] = 0x1000 and d = 3, MOVLL4 reads the long word at 0x100C into r[n].
// MOVLS4 adds the scaled displacement to r[n] instead and stores r[m] there.
#define ROW3(name, a, b, c, body) {#name, 0, 3, {a, b, c}, body}
// Builds an interpreter-only row with no operand name: 1 in the second field, a count of 0, three
// null slots and a null body. FRCHG, FSCHG, ILLEGAL, RTE and SLEEP use it. Such a row still takes
// its place in the sorted table and counts toward HANDLER_COUNT, so its index stays in step with
// handler_names.
#define INTERP0(name) {#name, 1, 0, {N, N, N}, N}
#define INTERP1(name, a) {#name, 1, 1, {a, N, N}, N}

// Helpers repeated in many bodies, kept as text pieces.
#define SET_T(cond) " if (" cond ") S->sr |= SH_T; else S->sr &= ~SH_T;\n"

}  // namespace

// Entry i here and name i in handler_names must be the same form, since both arrays hold
// HANDLER_COUNT entries in the same byte order. That order puts the lowercase dbreak last. Bodies
// ending in SET_T become a single string through literal concatenation. In MOVBP, MOVWP and MOVLP,
// the test @n@ != @m@ becomes a constant once the placeholders are substituted. When both fields
// name the same register, it skips the post-increment, so the loaded value survives. In TAS, SET_T
// sits between the read and the write, so T reports the byte as it was before bit 7 is set.
const handler_row handler_table[HANDLER_COUNT] = {
    ROW2(ADD, "m", "n", R"(
 S->r[@n@] += S->r[@m@];
)"),
    ROW2(ADDC, "m", "n", R"(
 static u32 t0, t1, t2, t3;
 t0 = S->r[@n@];
 t1 = S->r[@m@];
 t2 = t0 + t1;
 t3 = t2 + (S->sr & SH_T);
 S->r[@n@] = t3;
)" SET_T("t2 < t0 || t3 < t2")),
    ROW2(ADDI, "i", "n", R"(
 S->r[@n@] += (u32)SEXT(@i@, 8);
)"),
    ROW2(ADDV, "m", "n", R"(
 static u32 t0, t1, t2;
 t0 = S->r[@n@];
 t1 = S->r[@m@];
 t2 = t0 + t1;
 S->r[@n@] = t2;
)" SET_T("((~(t0 ^ t1)) & (t0 ^ t2)) >> 31")),
    ROW2(AND, "m", "n", R"(
 S->r[@n@] &= S->r[@m@];
)"),
    ROW1(ANDI, "i", R"(
 S->r[0] &= @i@;
)"),
    ROW1(ANDM, "i", R"(
 static u32 t0;
 S->ea = S->gbr + S->r[0];
 t0 = RB(S->ea);
 WB(S->ea, t0 & @i@);
 S->icount -= 2;
)"),
    ROW1(BF, "d", R"(
 if (!(S->sr & SH_T)) {
 S->pc = S->ea = S->pc + (u32)SEXT(@d@, 8) * 2 + 2;
 S->icount -= 2;
 }
)"),
    ROW1(BFS, "d", R"(
 if (!(S->sr & SH_T)) {
 S->m_delay = S->ea = S->pc + (u32)SEXT(@d@, 8) * 2 + 2;
 S->icount -= 1;
 }
)"),
    ROW1(BRA, "d", R"(
 S->m_delay = S->ea = S->pc + (u32)SEXT(@d@, 12) * 2 + 2;
 S->icount -= 1;
)"),
    ROW1(BRAF, "m", R"(
 S->m_delay = S->pc + S->r[@m@] + 2;
 S->icount -= 1;
)"),
    ROW1(BSR, "d", R"(
 S->pr = S->pc + 2;
 S->m_delay = S->ea = S->pc + (u32)SEXT(@d@, 12) * 2 + 2;
 S->icount -= 1;
)"),
    ROW1(BSRF, "m", R"(
 S->pr = S->pc + 2;
 S->m_delay = S->pc + S->r[@m@] + 2;
 S->icount -= 1;
)"),
    ROW1(BT, "d", R"(
 if (S->sr & SH_T) {
 S->pc = S->ea = S->pc + (u32)SEXT(@d@, 8) * 2 + 2;
 S->icount -= 2;
 }
)"),
    ROW1(BTS, "d", R"(
 if (S->sr & SH_T) {
 S->m_delay = S->ea = S->pc + (u32)SEXT(@d@, 8) * 2 + 2;
 S->icount -= 1;
 }
)"),
    ROW0(CLRMAC, R"(
 S->mach = 0;
 S->macl = 0;
)"),
    ROW1(CLRS, "opcode", R"(
 S->sr &= ~SH_S;
)"),
    ROW0(CLRT, R"(
 S->sr &= ~SH_T;
)"),
    ROW2(CMPEQ, "m", "n", "\n" SET_T("S->r[@n@] == S->r[@m@]")),
    ROW2(CMPGE, "m", "n", "\n" SET_T("(s32)S->r[@n@] >= (s32)S->r[@m@]")),
    ROW2(CMPGT, "m", "n", "\n" SET_T("(s32)S->r[@n@] > (s32)S->r[@m@]")),
    ROW2(CMPHI, "m", "n", "\n" SET_T("S->r[@n@] > S->r[@m@]")),
    ROW2(CMPHS, "m", "n", "\n" SET_T("S->r[@n@] >= S->r[@m@]")),
    ROW1(CMPIM, "i", "\n" SET_T("S->r[0] == (u32)SEXT(@i@, 8)")),
    ROW1(CMPPL, "n", "\n" SET_T("(s32)S->r[@n@] > 0")),
    ROW1(CMPPZ, "n", "\n" SET_T("(s32)S->r[@n@] >= 0")),
    ROW2(CMPSTR, "m", "n", R"(
 static u32 t0;
 t0 = S->r[@n@] ^ S->r[@m@];
)" SET_T("(t0 & 0xFF000000u) == 0 || (t0 & 0x00FF0000u) == 0 || (t0 & 0x0000FF00u) == 0 || (t0 & 0x000000FFu) == 0")),
    ROW2(DIV0S, "m", "n", R"(
 static u32 t0, t1;
 t0 = S->r[@n@] >> 31;
 t1 = S->r[@m@] >> 31;
 S->sr = (S->sr & ~(SH_Q | SH_M | SH_T)) | (t0 << Q_SHIFT) | (t1 << M_SHIFT) | (t0 ^ t1);
)"),
    ROW0(DIV0U, R"(
 S->sr &= ~(SH_M | SH_Q | SH_T);
)"),
    ROW2(DIV1, "m", "n", R"(
 static u32 t0, t1, t2, t3, t4;
 t0 = (S->sr >> Q_SHIFT) & 1;
 t1 = (S->sr >> M_SHIFT) & 1;
 t2 = S->r[@n@] >> 31;
 t3 = (S->r[@n@] << 1) | (S->sr & SH_T);
 S->r[@n@] = t3;
 if (t0 == t1) {
 S->r[@n@] = t3 - S->r[@m@];
 t4 = S->r[@n@] > t3;
 } else {
 S->r[@n@] = t3 + S->r[@m@];
 t4 = S->r[@n@] < t3;
 }
 t2 = t2 ^ t4 ^ t1;
 S->sr = (S->sr & ~(SH_Q | SH_T)) | (t2 << Q_SHIFT) | (t2 == t1 ? SH_T : 0);
)"),
    ROW2(DMULS, "m", "n", R"(
 static s64 p0;
 p0 = (s64)(s32)S->r[@n@] * (s32)S->r[@m@];
 S->mach = (u32)((u64)p0 >> 32);
 S->macl = (u32)p0;
 S->icount -= 1;
)"),
    ROW2(DMULU, "m", "n", R"(
 static u64 u0;
 u0 = (u64)S->r[@n@] * S->r[@m@];
 S->mach = (u32)(u0 >> 32);
 S->macl = (u32)u0;
 S->icount -= 1;
)"),
    ROW1(DT, "n", R"(
 S->r[@n@] -= 1;
)" SET_T("S->r[@n@] == 0")),
    ROW2(EXTSB, "m", "n", R"(
 S->r[@n@] = (u32)SEXT(S->r[@m@], 8);
)"),
    ROW2(EXTSW, "m", "n", R"(
 S->r[@n@] = (u32)SEXT(S->r[@m@], 16);
)"),
    ROW2(EXTUB, "m", "n", R"(
 S->r[@n@] = S->r[@m@] & 0xFF;
)"),
    ROW2(EXTUW, "m", "n", R"(
 S->r[@n@] = S->r[@m@] & 0xFFFF;
)"),
    INTERP1(FABS, "opcode"),
    INTERP1(FADD, "opcode"),
    INTERP1(FCMP_EQ, "opcode"),
    INTERP1(FCMP_GT, "opcode"),
    INTERP1(FCNVDS, "opcode"),
    INTERP1(FCNVSD, "opcode"),
    INTERP1(FDIV, "opcode"),
    INTERP1(FIPR, "opcode"),
    INTERP1(FLDI0, "opcode"),
    INTERP1(FLDI1, "opcode"),
    INTERP1(FLDS, "opcode"),
    INTERP1(FLOAT, "opcode"),
    INTERP1(FMAC, "opcode"),
    INTERP1(FMOVFR, "opcode"),
    INTERP1(FMOVFRMDR, "opcode"),
    INTERP1(FMOVFRMR, "opcode"),
    INTERP1(FMOVFRS0, "opcode"),
    INTERP1(FMOVMRFR, "opcode"),
    INTERP1(FMOVMRIFR, "opcode"),
    INTERP1(FMOVS0FR, "opcode"),
    INTERP1(FMUL, "opcode"),
    INTERP1(FNEG, "opcode"),
    INTERP0(FRCHG),
    INTERP0(FSCHG),
    INTERP1(FSQRT, "opcode"),
    INTERP1(FSRRA, "opcode"),
    INTERP1(FSSCA, "opcode"),
    INTERP1(FSTS, "opcode"),
    INTERP1(FSUB, "opcode"),
    INTERP1(FTRC, "opcode"),
    INTERP1(FTRV, "opcode"),
    INTERP0(ILLEGAL),
    ROW1(JMP, "m", R"(
 S->m_delay = S->ea = S->r[@m@];
)"),
    ROW1(JSR, "m", R"(
 S->pr = S->pc + 2;
 S->m_delay = S->ea = S->r[@m@];
 S->icount -= 1;
)"),
    INTERP1(LDCDBR, "opcode"),
    ROW1(LDCGBR, "m", R"(
 S->gbr = S->r[@m@];
)"),
    INTERP1(LDCMDBR, "opcode"),
    ROW1(LDCMGBR, "m", R"(
 S->ea = S->r[@m@];
 S->gbr = RL(S->ea);
 S->r[@m@] += 4;
 S->icount -= 2;
)"),
    INTERP1(LDCMRBANK, "opcode"),
    INTERP1(LDCMSPC, "opcode"),
    INTERP1(LDCMSR, "opcode"),
    INTERP1(LDCMSSR, "opcode"),
    ROW1(LDCMVBR, "m", R"(
 S->ea = S->r[@m@];
 S->vbr = RL(S->ea);
 S->r[@m@] += 4;
 S->icount -= 2;
)"),
    INTERP1(LDCRBANK, "opcode"),
    INTERP1(LDCSPC, "opcode"),
    INTERP1(LDCSR, "opcode"),
    INTERP1(LDCSSR, "opcode"),
    ROW1(LDCVBR, "m", R"(
 S->vbr = S->r[@m@];
)"),
    INTERP1(LDSFPSCR, "opcode"),
    INTERP1(LDSFPUL, "opcode"),
    ROW1(LDSMACH, "m", R"(
 S->mach = S->r[@m@];
)"),
    ROW1(LDSMACL, "m", R"(
 S->macl = S->r[@m@];
)"),
    INTERP1(LDSMFPSCR, "opcode"),
    INTERP1(LDSMFPUL, "opcode"),
    ROW1(LDSMMACH, "m", R"(
 S->ea = S->r[@m@];
 S->mach = RL(S->ea);
 S->r[@m@] += 4;
)"),
    ROW1(LDSMMACL, "m", R"(
 S->ea = S->r[@m@];
 S->macl = RL(S->ea);
 S->r[@m@] += 4;
)"),
    ROW1(LDSMPR, "m", R"(
 S->ea = S->r[@m@];
 S->pr = RL(S->ea);
 S->r[@m@] += 4;
)"),
    ROW1(LDSPR, "m", R"(
 S->pr = S->r[@m@];
)"),
    INTERP1(LDTLB, "opcode"),
    ROW2(MAC_L, "m", "n", R"(
 static u32 t0, t1, t2, t3, t4, t5;
 static s64 p0;
 static u64 u0;
 t0 = RL(S->r[@n@]);
 S->r[@n@] += 4;
 t1 = RL(S->r[@m@]);
 S->r[@m@] += 4;
 p0 = (s64)(s32)t0 * (s32)t1;
 if (!(S->sr & SH_S)) {
 u0 = (((u64)S->mach << 32) | S->macl) + (u64)p0;
 S->mach = (u32)(u0 >> 32);
 S->macl = (u32)u0;
 } else {
 t2 = (u32)p0;
 t3 = (u32)((u64)p0 >> 32);
 t4 = S->macl + t2;
 t5 = t3 + (S->mach & 0xFFFF) + (t4 < S->macl ? 1 : 0);
 if ((s32)t5 < 0 && t5 < 0xFFFF8000u) {
 S->mach = 0x00008000;
 S->macl = 0;
 } else if ((s32)t5 > 0x00007FFF) {
 S->mach = 0x00007FFF;
 S->macl = 0xFFFFFFFFu;
 } else {
 S->mach = t5;
 S->macl = t4;
 }
 }
 S->icount -= 2;
)"),
    ROW2(MAC_W, "m", "n", R"(
 static s32 t0, t1, t2;
 static u32 t3;
 t0 = (s16)(u16)RW(S->r[@n@]);
 S->r[@n@] += 2;
 t1 = (s16)(u16)RW(S->r[@m@]);
 S->r[@m@] += 2;
 t2 = t0 * t1;
 t3 = S->macl;
 S->macl = t3 + (u32)t2;
 if (!(S->sr & SH_S)) {
 S->mach += (t2 < 0 ? 0xFFFFFFFFu : 0u) + (S->macl < t3 ? 1u : 0u);
 } else if ((t3 ^ S->macl) & 0x80000000u) {
 if (t2 >= 0 && (s32)t3 >= 0)
 S->macl = 0x7FFFFFFF;
 else if (t2 < 0 && (s32)t3 < 0)
 S->macl = 0x80000000u;
 }
 S->icount -= 2;
)"),
    ROW2(MOV, "m", "n", R"(
 S->r[@n@] = S->r[@m@];
)"),
    ROW1(MOVA, "d", R"(
 S->ea = ((S->pc + 2) & ~3u) + @d@ * 4;
 S->r[0] = S->ea;
)"),
    ROW2(MOVBL, "m", "n", R"(
 S->ea = S->r[@m@];
 S->r[@n@] = (u32)SEXT(RB(S->ea), 8);
)"),
    ROW2(MOVBL0, "m", "n", R"(
 S->ea = S->r[@m@] + S->r[0];
 S->r[@n@] = (u32)SEXT(RB(S->ea), 8);
)"),
    ROW2(MOVBL4, "m", "d", R"(
 S->ea = S->r[@m@] + @d@;
 S->r[0] = (u32)SEXT(RB(S->ea), 8);
)"),
    ROW1(MOVBLG, "d", R"(
 S->ea = S->gbr + @d@;
 S->r[0] = (u32)SEXT(RB(S->ea), 8);
)"),
    ROW2(MOVBM, "m", "n", R"(
 static u32 t0;
 t0 = S->r[@m@];
 S->r[@n@] -= 1;
 WB(S->r[@n@], t0);
)"),
    ROW2(MOVBP, "m", "n", R"(
 S->r[@n@] = (u32)SEXT(RB(S->r[@m@]), 8);
 if (@n@ != @m@) S->r[@m@] += 1;
)"),
    ROW2(MOVBS, "m", "n", R"(
 S->ea = S->r[@n@];
 WB(S->ea, S->r[@m@]);
)"),
    ROW2(MOVBS0, "m", "n", R"(
 S->ea = S->r[@n@] + S->r[0];
 WB(S->ea, S->r[@m@]);
)"),
    ROW2(MOVBS4, "d", "n", R"(
 S->ea = S->r[@n@] + @d@;
 WB(S->ea, S->r[0]);
)"),
    ROW1(MOVBSG, "d", R"(
 S->ea = S->gbr + @d@;
 WB(S->ea, S->r[0]);
)"),
    ROW1(MOVCAL, "opcode", R"(
 S->ea = S->r[REG_N];
 WL(S->ea, S->r[0]);
)"),
    ROW2(MOVI, "i", "n", R"(
 S->r[@n@] = (u32)SEXT(@i@, 8);
)"),
    ROW2(MOVLI, "d", "n", R"(
 S->ea = ((S->pc + 2) & ~3u) + @d@ * 4;
 S->r[@n@] = RL(S->ea);
)"),
    ROW2(MOVLL, "m", "n", R"(
 S->ea = S->r[@m@];
 S->r[@n@] = RL(S->ea);
)"),
    ROW2(MOVLL0, "m", "n", R"(
 S->ea = S->r[@m@] + S->r[0];
 S->r[@n@] = RL(S->ea);
)"),
    ROW3(MOVLL4, "m", "d", "n", R"(
 S->ea = S->r[@m@] + @d@ * 4;
 S->r[@n@] = RL(S->ea);
)"),
    ROW1(MOVLLG, "d", R"(
 S->ea = S->gbr + @d@ * 4;
 S->r[0] = RL(S->ea);
)"),
    ROW2(MOVLM, "m", "n", R"(
 static u32 t0;
 t0 = S->r[@m@];
 S->r[@n@] -= 4;
 WL(S->r[@n@], t0);
)"),
    ROW2(MOVLP, "m", "n", R"(
 S->r[@n@] = RL(S->r[@m@]);
 if (@n@ != @m@) S->r[@m@] += 4;
)"),
    ROW2(MOVLS, "m", "n", R"(
 S->ea = S->r[@n@];
 WL(S->ea, S->r[@m@]);
)"),
    ROW2(MOVLS0, "m", "n", R"(
 S->ea = S->r[@n@] + S->r[0];
 WL(S->ea, S->r[@m@]);
)"),
    ROW3(MOVLS4, "m", "d", "n", R"(
 S->ea = S->r[@n@] + @d@ * 4;
 WL(S->ea, S->r[@m@]);
)"),
    ROW1(MOVLSG, "d", R"(
 S->ea = S->gbr + @d@ * 4;
 WL(S->ea, S->r[0]);
)"),
    ROW1(MOVT, "n", R"(
 S->r[@n@] = S->sr & SH_T;
)"),
    ROW2(MOVWI, "d", "n", R"(
 S->ea = S->pc + @d@ * 2 + 2;
 S->r[@n@] = (u32)SEXT(RW(S->ea), 16);
)"),
    ROW2(MOVWL, "m", "n", R"(
 S->ea = S->r[@m@];
 S->r[@n@] = (u32)SEXT(RW(S->ea), 16);
)"),
    ROW2(MOVWL0, "m", "n", R"(
 S->ea = S->r[@m@] + S->r[0];
 S->r[@n@] = (u32)SEXT(RW(S->ea), 16);
)"),
    ROW2(MOVWL4, "m", "d", R"(
 S->ea = S->r[@m@] + @d@ * 2;
 S->r[0] = (u32)SEXT(RW(S->ea), 16);
)"),
    ROW1(MOVWLG, "d", R"(
 S->ea = S->gbr + @d@ * 2;
 S->r[0] = (u32)SEXT(RW(S->ea), 16);
)"),
    ROW2(MOVWM, "m", "n", R"(
 static u32 t0;
 t0 = S->r[@m@];
 S->r[@n@] -= 2;
 WW(S->r[@n@], t0);
)"),
    ROW2(MOVWP, "m", "n", R"(
 S->r[@n@] = (u32)SEXT(RW(S->r[@m@]), 16);
 if (@n@ != @m@) S->r[@m@] += 2;
)"),
    ROW2(MOVWS, "m", "n", R"(
 S->ea = S->r[@n@];
 WW(S->ea, S->r[@m@]);
)"),
    ROW2(MOVWS0, "m", "n", R"(
 S->ea = S->r[@n@] + S->r[0];
 WW(S->ea, S->r[@m@]);
)"),
    ROW2(MOVWS4, "d", "n", R"(
 S->ea = S->r[@n@] + @d@ * 2;
 WW(S->ea, S->r[0]);
)"),
    ROW1(MOVWSG, "d", R"(
 S->ea = S->gbr + @d@ * 2;
 WW(S->ea, S->r[0]);
)"),
    ROW2(MULL, "m", "n", R"(
 S->macl = S->r[@n@] * S->r[@m@];
 S->icount -= 1;
)"),
    ROW2(MULS, "m", "n", R"(
 S->macl = (u32)((s32)(s16)(u16)S->r[@n@] * (s32)(s16)(u16)S->r[@m@]);
)"),
    ROW2(MULU, "m", "n", R"(
 S->macl = (S->r[@n@] & 0xFFFF) * (S->r[@m@] & 0xFFFF);
)"),
    ROW2(NEG, "m", "n", R"(
 S->r[@n@] = 0u - S->r[@m@];
)"),
    ROW2(NEGC, "m", "n", R"(
 static u32 t0, t1;
 t0 = S->r[@m@];
 t1 = S->sr & SH_T;
 S->r[@n@] = 0u - t0 - t1;
)" SET_T("t0 != 0 || t1 != 0")),
    ROW0(NOP, R"(
)"),
    ROW2(NOT, "m", "n", R"(
 S->r[@n@] = ~S->r[@m@];
)"),
    ROW2(OR, "m", "n", R"(
 S->r[@n@] |= S->r[@m@];
)"),
    ROW1(ORI, "i", R"(
 S->r[0] |= @i@;
 S->icount -= 2;
)"),
    ROW1(ORM, "i", R"(
 static u32 t0;
 S->ea = S->gbr + S->r[0];
 t0 = RB(S->ea);
 WB(S->ea, t0 | @i@);
)"),
    INTERP1(PREFM, "opcode"),
    ROW1(ROTCL, "n", R"(
 static u32 t0, t1;
 t0 = S->r[@n@];
 t1 = S->sr & SH_T;
 S->r[@n@] = (t0 << 1) | t1;
)" SET_T("t0 >> 31")),
    ROW1(ROTCR, "n", R"(
 static u32 t0, t1;
 t0 = S->r[@n@];
 t1 = S->sr & SH_T;
 S->r[@n@] = (t0 >> 1) | (t1 << 31);
)" SET_T("t0 & 1")),
    ROW1(ROTL, "n", R"(
 static u32 t0;
 t0 = S->r[@n@];
 S->r[@n@] = rotl_32(t0, 1);
)" SET_T("t0 >> 31")),
    ROW1(ROTR, "n", R"(
 static u32 t0;
 t0 = S->r[@n@];
 S->r[@n@] = rotr_32(t0, 1);
)" SET_T("t0 & 1")),
    INTERP0(RTE),
    ROW0(RTS, R"(
 S->m_delay = S->ea = S->pr;
 S->icount -= 1;
)"),
    ROW1(SETS, "opcode", R"(
 S->sr |= SH_S;
)"),
    ROW0(SETT, R"(
 S->sr |= SH_T;
)"),
    ROW1(SHAD, "opcode", R"(
 static u32 t0, t1;
 t0 = S->r[REG_M];
 t1 = t0 & 31;
 if (!(t0 & 0x80000000u))
 S->r[REG_N] <<= t1;
 else if (t1 == 0)
 S->r[REG_N] = (S->r[REG_N] & 0x80000000u) ? 0xFFFFFFFFu : 0;
 else
 S->r[REG_N] = (u32)((s32)S->r[REG_N] >> (32 - t1));
)"),
    ROW1(SHAL, "n", R"(
 static u32 t0;
 t0 = S->r[@n@];
 S->r[@n@] = t0 << 1;
)" SET_T("t0 >> 31")),
    ROW1(SHAR, "n", R"(
 static u32 t0;
 t0 = S->r[@n@];
 S->r[@n@] = (t0 >> 1) | (t0 & 0x80000000u);
)" SET_T("t0 & 1")),
    ROW1(SHLD, "opcode", R"(
 static u32 t0, t1;
 t0 = S->r[REG_M];
 t1 = t0 & 31;
 if (!(t0 & 0x80000000u))
 S->r[REG_N] <<= t1;
 else if (t1 == 0)
 S->r[REG_N] = 0;
 else
 S->r[REG_N] >>= 32 - t1;
)"),
    ROW1(SHLL, "n", R"(
 static u32 t0;
 t0 = S->r[@n@];
 S->r[@n@] = t0 << 1;
)" SET_T("t0 >> 31")),
    ROW1(SHLL16, "n", R"(
 S->r[@n@] <<= 16;
)"),
    ROW1(SHLL2, "n", R"(
 S->r[@n@] <<= 2;
)"),
    ROW1(SHLL8, "n", R"(
 S->r[@n@] <<= 8;
)"),
    ROW1(SHLR, "n", R"(
 static u32 t0;
 t0 = S->r[@n@];
 S->r[@n@] = t0 >> 1;
)" SET_T("t0 & 1")),
    ROW1(SHLR16, "n", R"(
 S->r[@n@] >>= 16;
)"),
    ROW1(SHLR2, "n", R"(
 S->r[@n@] >>= 2;
)"),
    ROW1(SHLR8, "n", R"(
 S->r[@n@] >>= 8;
)"),
    INTERP0(SLEEP),
    INTERP1(STCDBR, "opcode"),
    ROW1(STCGBR, "n", R"(
 S->r[@n@] = S->gbr;
)"),
    INTERP1(STCMDBR, "opcode"),
    ROW1(STCMGBR, "n", R"(
 S->r[@n@] -= 4;
 S->ea = S->r[@n@];
 WL(S->ea, S->gbr);
 S->icount -= 1;
)"),
    INTERP1(STCMRBANK, "opcode"),
    INTERP1(STCMSGR, "opcode"),
    INTERP1(STCMSPC, "opcode"),
    ROW1(STCMSR, "n", R"(
 S->r[@n@] -= 4;
 S->ea = S->r[@n@];
 WL(S->ea, S->sr);
 S->icount -= 1;
)"),
    INTERP1(STCMSSR, "opcode"),
    ROW1(STCMVBR, "n", R"(
 S->r[@n@] -= 4;
 S->ea = S->r[@n@];
 WL(S->ea, S->vbr);
 S->icount -= 1;
)"),
    INTERP1(STCRBANK, "opcode"),
    INTERP1(STCSGR, "opcode"),
    INTERP1(STCSPC, "opcode"),
    ROW1(STCSR, "n", R"(
 S->r[@n@] = S->sr;
)"),
    INTERP1(STCSSR, "opcode"),
    ROW1(STCVBR, "n", R"(
 S->r[@n@] = S->vbr;
)"),
    INTERP1(STSFPSCR, "opcode"),
    INTERP1(STSFPUL, "opcode"),
    ROW1(STSMACH, "n", R"(
 S->r[@n@] = S->mach;
)"),
    ROW1(STSMACL, "n", R"(
 S->r[@n@] = S->macl;
)"),
    INTERP1(STSMFPSCR, "opcode"),
    INTERP1(STSMFPUL, "opcode"),
    ROW1(STSMMACH, "n", R"(
 S->r[@n@] -= 4;
 S->ea = S->r[@n@];
 WL(S->ea, S->mach);
)"),
    ROW1(STSMMACL, "n", R"(
 S->r[@n@] -= 4;
 S->ea = S->r[@n@];
 WL(S->ea, S->macl);
)"),
    ROW1(STSMPR, "n", R"(
 S->r[@n@] -= 4;
 S->ea = S->r[@n@];
 WL(S->ea, S->pr);
)"),
    ROW1(STSPR, "n", R"(
 S->r[@n@] = S->pr;
)"),
    ROW2(SUB, "m", "n", R"(
 S->r[@n@] -= S->r[@m@];
)"),
    ROW2(SUBC, "m", "n", R"(
 static u32 t0, t1, t2, t3;
 t0 = S->r[@n@];
 t1 = S->r[@m@];
 t2 = t0 - t1;
 t3 = S->sr & SH_T;
 S->r[@n@] = t2 - t3;
)" SET_T("t0 < t1 || t2 < t3")),
    ROW2(SUBV, "m", "n", R"(
 static u32 t0, t1, t2;
 t0 = S->r[@n@];
 t1 = S->r[@m@];
 t2 = t0 - t1;
 S->r[@n@] = t2;
)" SET_T("((t0 ^ t1) & (t0 ^ t2)) >> 31")),
    ROW2(SWAPB, "m", "n", R"(
 static u32 t0;
 t0 = S->r[@m@];
 S->r[@n@] = (t0 & 0xFFFF0000u) | ((t0 & 0xFF) << 8) | ((t0 >> 8) & 0xFF);
)"),
    ROW2(SWAPW, "m", "n", R"(
 static u32 t0;
 t0 = S->r[@m@];
 S->r[@n@] = (t0 << 16) | (t0 >> 16);
)"),
    ROW1(TAS, "n", R"(
 static u32 t0;
 S->ea = S->r[@n@];
 t0 = RB(S->ea);
)" SET_T("t0 == 0") R"( WB(S->ea, t0 | 0x80);
 S->icount -= 3;
)"),
    INTERP1(TODO, "opcode"),
    INTERP1(TRAPA, "i"),
    ROW2(TST, "m", "n", "\n" SET_T("(S->r[@n@] & S->r[@m@]) == 0")),
    ROW1(TSTI, "i", "\n" SET_T("(S->r[0] & @i@) == 0")),
    ROW1(TSTM, "i", R"(
 static u32 t0;
 S->ea = S->gbr + S->r[0];
 t0 = RB(S->ea);
)" SET_T("(t0 & @i@) == 0") R"( S->icount -= 2;
)"),
    ROW2(XOR, "m", "n", R"(
 S->r[@n@] ^= S->r[@m@];
)"),
    ROW1(XORI, "i", R"(
 S->r[0] ^= @i@;
)"),
    ROW1(XORM, "i", R"(
 static u32 t0;
 S->ea = S->gbr + S->r[0];
 t0 = RB(S->ea);
 WB(S->ea, t0 ^ @i@);
 S->icount -= 2;
)"),
    ROW2(XTRCT, "m", "n", R"(
 S->r[@n@] = (S->r[@m@] << 16) | (S->r[@n@] >> 16);
)"),
    INTERP1(dbreak, "opcode"),
};

// The row names again, in the same order (read by recomp_classify).
const char* const handler_names[HANDLER_COUNT] = {
    "ADD", "ADDC", "ADDI", "ADDV", "AND", "ANDI", "ANDM", "BF", "BFS", "BRA", "BRAF", "BSR", "BSRF",
    "BT", "BTS", "CLRMAC", "CLRS", "CLRT", "CMPEQ", "CMPGE", "CMPGT", "CMPHI", "CMPHS", "CMPIM",
    "CMPPL", "CMPPZ", "CMPSTR", "DIV0S", "DIV0U", "DIV1", "DMULS", "DMULU", "DT", "EXTSB", "EXTSW",
    "EXTUB", "EXTUW", "FABS", "FADD", "FCMP_EQ", "FCMP_GT", "FCNVDS", "FCNVSD", "FDIV", "FIPR",
    "FLDI0", "FLDI1", "FLDS", "FLOAT", "FMAC", "FMOVFR", "FMOVFRMDR", "FMOVFRMR", "FMOVFRS0",
    "FMOVMRFR", "FMOVMRIFR", "FMOVS0FR", "FMUL", "FNEG", "FRCHG", "FSCHG", "FSQRT", "FSRRA",
    "FSSCA", "FSTS", "FSUB", "FTRC", "FTRV", "ILLEGAL", "JMP", "JSR", "LDCDBR", "LDCGBR", "LDCMDBR",
    "LDCMGBR", "LDCMRBANK", "LDCMSPC", "LDCMSR", "LDCMSSR", "LDCMVBR", "LDCRBANK", "LDCSPC",
    "LDCSR", "LDCSSR", "LDCVBR", "LDSFPSCR", "LDSFPUL", "LDSMACH", "LDSMACL", "LDSMFPSCR",
    "LDSMFPUL", "LDSMMACH", "LDSMMACL", "LDSMPR", "LDSPR", "LDTLB", "MAC_L", "MAC_W", "MOV", "MOVA",
    "MOVBL", "MOVBL0", "MOVBL4", "MOVBLG", "MOVBM", "MOVBP", "MOVBS", "MOVBS0", "MOVBS4", "MOVBSG",
    "MOVCAL", "MOVI", "MOVLI", "MOVLL", "MOVLL0", "MOVLL4", "MOVLLG", "MOVLM", "MOVLP", "MOVLS",
    "MOVLS0", "MOVLS4", "MOVLSG", "MOVT", "MOVWI", "MOVWL", "MOVWL0", "MOVWL4", "MOVWLG", "MOVWM",
    "MOVWP", "MOVWS", "MOVWS0", "MOVWS4", "MOVWSG", "MULL", "MULS", "MULU", "NEG", "NEGC", "NOP",
    "NOT", "OR", "ORI", "ORM", "PREFM", "ROTCL", "ROTCR", "ROTL", "ROTR", "RTE", "RTS", "SETS",
    "SETT", "SHAD", "SHAL", "SHAR", "SHLD", "SHLL", "SHLL16", "SHLL2", "SHLL8", "SHLR", "SHLR16",
    "SHLR2", "SHLR8", "SLEEP", "STCDBR", "STCGBR", "STCMDBR", "STCMGBR", "STCMRBANK", "STCMSGR",
    "STCMSPC", "STCMSR", "STCMSSR", "STCMVBR", "STCRBANK", "STCSGR", "STCSPC", "STCSR", "STCSSR",
    "STCVBR", "STSFPSCR", "STSFPUL", "STSMACH", "STSMACL", "STSMFPSCR", "STSMFPUL", "STSMMACH",
    "STSMMACL", "STSMPR", "STSPR", "SUB", "SUBC", "SUBV", "SWAPB", "SWAPW", "TAS", "TODO", "TRAPA",
    "TST", "TSTI", "TSTM", "XOR", "XORI", "XORM", "XTRCT", "dbreak",
};
