// The floating-point unit: FMOV, the arithmetic, conversion and vector
// instructions, FRCHG and FSCHG.
//
// Register layout (see S_): the architectural FRk of the current bank is
// m_fr[k ^ PR] and XFk is m_xf[k ^ PR]; with PR = 1 the double DRk (k even)
// is the host double whose low word is m_fr[k] and high word m_fr[k + 1].
// PR is taken as m_fpu_pr & 1 so that no value a restored state holds can
// move an index outside the arrays.
//
// Arithmetic runs on the host in IEEE single or double precision with
// round-to-nearest; every single-precision step is rounded on its own
// (the build forbids contraction into fused multiply-adds). The FPSCR
// exception flags and cause bits are not modelled.
#include <cmath>
#include <cstring>
#include <limits>

#include "cpu/sh3.h"

// Conversions between double and float round as IEEE 754 says, overflowing
// to infinity; the host must use IEEE formats for that to hold.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the FPU needs IEEE 754 host formats");

namespace {

inline uint32_t field_n(uint16_t opcode) { return (opcode >> 8) & 15; }
inline uint32_t field_m(uint16_t opcode) { return (opcode >> 4) & 15; }

inline uint32_t pr_of(const S_& regs) { return static_cast<uint32_t>(regs.m_fpu_pr) & 1; }
inline bool sz_of(const S_& regs) { return (regs.m_fpu_sz & 1) != 0; }

inline float as_float(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline uint32_t float_bits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// DRk for even k (k <= 14).
inline double get_dr(const S_& regs, uint32_t k) {
    uint64_t bits = (static_cast<uint64_t>(regs.m_fr[k + 1]) << 32) | regs.m_fr[k];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline void set_dr(S_& regs, uint32_t k, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    regs.m_fr[k] = static_cast<uint32_t>(bits);
    regs.m_fr[k + 1] = static_cast<uint32_t>(bits >> 32);
}

inline float get_fr(const S_& regs, uint32_t k) { return as_float(regs.m_fr[k]); }
inline void set_fr(S_& regs, uint32_t k, float f) { regs.m_fr[k] = float_bits(f); }

// Truncation toward zero to a signed 32-bit integer; NaN and values whose
// truncation does not fit give 0x80000000. The range test comes first so
// that the C++ conversion only ever sees values it defines.
inline uint32_t truncate_to_s32(double d) {
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int32_t>(d));
}

// ---- pair transfers (SZ = 1) ----

// Pair k lives in m_fr for even k and in m_xf for odd k.
inline uint32_t* pair_array(S_& regs, uint32_t k) { return (k & 1) ? regs.m_xf : regs.m_fr; }

void load_pair(sh3_cpu* cpu, uint32_t k, uint32_t address) {
    S_& regs = cpu->regs;
    uint32_t* array = pair_array(regs, k);
    uint32_t j = (k & 0xE) ^ pr_of(regs);
    array[j] = static_cast<uint32_t>(sh3_read32(cpu, address));
    array[j ^ 1] = static_cast<uint32_t>(sh3_read32(cpu, address + 4));
}

void store_pair(sh3_cpu* cpu, uint32_t k, uint32_t address) {
    S_& regs = cpu->regs;
    const uint32_t* array = pair_array(regs, k);
    uint32_t j = (k & 0xE) ^ pr_of(regs);
    uint32_t first = array[j];
    uint32_t second = array[j ^ 1];
    sh3_write32(cpu, address, first);
    sh3_write32(cpu, address + 4, second);
}

// Load into FRn, or the pair n, from an address.
void load_fp(sh3_cpu* cpu, uint32_t n, uint32_t address) {
    S_& regs = cpu->regs;
    if (sz_of(regs))
        load_pair(cpu, n, address);
    else
        regs.m_fr[n ^ pr_of(regs)] = static_cast<uint32_t>(sh3_read32(cpu, address));
}

// Store FRm, or the pair m, at an address.
void store_fp(sh3_cpu* cpu, uint32_t m, uint32_t address) {
    S_& regs = cpu->regs;
    if (sz_of(regs))
        store_pair(cpu, m, address);
    else
        sh3_write32(cpu, address, regs.m_fr[m ^ pr_of(regs)]);
}

// FADD, FSUB, FMUL, FDIV: single precision on m_fr[n] and m_fr[m], or
// double precision on DR(n & 0xE) and DR(m & 0xE).
template <typename Op>
void fp_binary(sh3_cpu* cpu, uint16_t opcode, Op op) {
    S_& regs = cpu->regs;
    uint32_t n = field_n(opcode), m = field_m(opcode);
    if (pr_of(regs)) {
        set_dr(regs, n & 0xE, op(get_dr(regs, n & 0xE), get_dr(regs, m & 0xE)));
    } else {
        set_fr(regs, n, op(get_fr(regs, n), get_fr(regs, m)));
    }
}

// The two operands of FCMP: first the n operand, then the m operand.
template <typename Compare>
void fp_compare(sh3_cpu* cpu, uint16_t opcode, Compare compare) {
    S_& regs = cpu->regs;
    uint32_t n = field_n(opcode), m = field_m(opcode);
    bool result;
    if (pr_of(regs))
        result = compare(get_dr(regs, n & 0xE), get_dr(regs, m & 0xE));
    else
        result = compare(get_fr(regs, n), get_fr(regs, m));
    regs.sr = result ? (regs.sr | SH3_SR_T) : (regs.sr & ~SH3_SR_T);
}

}  // namespace

// ---- moves ----

void FMOVFR(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    uint32_t n = field_n(opcode), m = field_m(opcode);
    if (!sz_of(regs)) {
        uint32_t pr = pr_of(regs);
        regs.m_fr[n ^ pr] = regs.m_fr[m ^ pr];
        return;
    }
    const uint32_t* source = pair_array(regs, m);
    uint32_t first = source[m & 0xE];
    uint32_t second = source[(m & 0xE) + 1];
    uint32_t* dest = pair_array(regs, n);
    dest[n & 0xE] = first;
    dest[(n & 0xE) + 1] = second;
}

void FMOVMRFR(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    regs.ea = regs.r[field_m(opcode)];
    load_fp(cpu, field_n(opcode), regs.ea);
}

void FMOVMRIFR(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    uint32_t m = field_m(opcode);
    regs.ea = regs.r[m];
    load_fp(cpu, field_n(opcode), regs.ea);
    regs.r[m] += sz_of(regs) ? 8 : 4;
}

void FMOVS0FR(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    regs.ea = regs.r[0] + regs.r[field_m(opcode)];
    load_fp(cpu, field_n(opcode), regs.ea);
}

void FMOVFRMR(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    regs.ea = regs.r[field_n(opcode)];
    store_fp(cpu, field_m(opcode), regs.ea);
}

void FMOVFRMDR(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    uint32_t n = field_n(opcode);
    regs.r[n] -= sz_of(regs) ? 8 : 4;
    regs.ea = regs.r[n];
    store_fp(cpu, field_m(opcode), regs.ea);
}

void FMOVFRS0(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    regs.ea = regs.r[0] + regs.r[field_n(opcode)];
    store_fp(cpu, field_m(opcode), regs.ea);
}

// ---- register operations ----

void FLDI0(sh3_cpu* cpu, uint16_t opcode) {
    cpu->regs.m_fr[field_n(opcode) ^ pr_of(cpu->regs)] = 0x00000000;
}

void FLDI1(sh3_cpu* cpu, uint16_t opcode) {
    cpu->regs.m_fr[field_n(opcode) ^ pr_of(cpu->regs)] = 0x3F800000;
}

void FLDS(sh3_cpu* cpu, uint16_t opcode) {
    cpu->regs.m_fpul = cpu->regs.m_fr[field_n(opcode) ^ pr_of(cpu->regs)];
}

void FSTS(sh3_cpu* cpu, uint16_t opcode) {
    cpu->regs.m_fr[field_n(opcode) ^ pr_of(cpu->regs)] = cpu->regs.m_fpul;
}

void FLOAT(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    uint32_t n = field_n(opcode);
    int32_t value = static_cast<int32_t>(regs.m_fpul);
    if (!pr_of(regs)) {
        set_fr(regs, n, static_cast<float>(value));
        return;
    }
    if (n & 1)
        sh3_fatal("SH-4: FLOAT opcode used with n %d", static_cast<int>(n));
    set_dr(regs, n, static_cast<double>(value));
}

void FTRC(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    uint32_t m = field_n(opcode);
    if (!pr_of(regs)) {
        regs.m_fpul = truncate_to_s32(get_fr(regs, m));
        return;
    }
    if (m & 1)
        sh3_fatal("SH-4: FTRC opcode used with n %d", static_cast<int>(m));
    regs.m_fpul = truncate_to_s32(get_dr(regs, m));
}

// With PR = 1 the sign of DR(n) is the high word m_fr[n + 1]. FNEG of an
// odd n names the word after it; for n = 15 that is the word that follows
// m_fr in the register state, m_xf[0], named here explicitly.
void FNEG(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    uint32_t n = field_n(opcode);
    if (!pr_of(regs))
        regs.m_fr[n] ^= 0x80000000u;
    else if (n == 15)
        regs.m_xf[0] ^= 0x80000000u;
    else
        regs.m_fr[n + 1] ^= 0x80000000u;
}

// FABS with PR = 1 clears the sign of m_fr[n | 1], which for n = 15 is
// m_fr[15] itself.
void FABS(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    uint32_t n = field_n(opcode);
    if (!pr_of(regs))
        regs.m_fr[n] &= 0x7FFFFFFFu;
    else
        regs.m_fr[n | 1] &= 0x7FFFFFFFu;
}

void FADD(sh3_cpu* cpu, uint16_t opcode) {
    fp_binary(cpu, opcode, [](auto a, auto b) { return a + b; });
}

void FSUB(sh3_cpu* cpu, uint16_t opcode) {
    fp_binary(cpu, opcode, [](auto a, auto b) { return a - b; });
}

void FMUL(sh3_cpu* cpu, uint16_t opcode) {
    fp_binary(cpu, opcode, [](auto a, auto b) { return a * b; });
}

// A zero divisor (either sign) leaves the dividend as it is.
void FDIV(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    uint32_t m = field_m(opcode);
    bool zero = pr_of(regs) ? get_dr(regs, m & 0xE) == 0.0 : get_fr(regs, m) == 0.0f;
    if (zero)
        return;
    fp_binary(cpu, opcode, [](auto a, auto b) { return a / b; });
}

// Unordered operands compare false.
void FCMP_EQ(sh3_cpu* cpu, uint16_t opcode) {
    fp_compare(cpu, opcode, [](auto a, auto b) { return a == b; });
}

void FCMP_GT(sh3_cpu* cpu, uint16_t opcode) {
    fp_compare(cpu, opcode, [](auto a, auto b) { return a > b; });
}

// FR0 x FRm + FRn with the product rounded to single before the sum.
void FMAC(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    if (pr_of(regs))
        return;
    uint32_t n = field_n(opcode), m = field_m(opcode);
    float product = get_fr(regs, 0) * get_fr(regs, m);
    set_fr(regs, n, product + get_fr(regs, n));
}

// A negative operand is left unchanged; -0 and NaN are not below 0.
void FSQRT(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    uint32_t n = field_n(opcode);
    if (pr_of(regs)) {
        uint32_t k = n & 0xE;
        double d = get_dr(regs, k);
        if (d < 0.0)
            return;
        float root = std::sqrt(static_cast<float>(d));
        set_dr(regs, k, static_cast<double>(root));
        return;
    }
    float f = get_fr(regs, n);
    if (f < 0.0f)
        return;
    set_fr(regs, n, std::sqrt(f));
}

void FSRRA(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    uint32_t n = field_n(opcode);
    float f = get_fr(regs, n);
    if (f < 0.0f)
        return;
    float root = std::sqrt(f);
    set_fr(regs, n, 1.0f / root);
}

void FCNVSD(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    if (!pr_of(regs))
        return;
    set_dr(regs, field_n(opcode) & 0xE, static_cast<double>(as_float(regs.m_fpul)));
}

// With a rounding mode other than 0 the low word of the double is cut to
// its top three bits first, in the register itself.
void FCNVDS(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    if (!pr_of(regs))
        return;
    uint32_t k = field_n(opcode) & 0xE;
    if (regs.m_fpscr & SH3_FPSCR_RM)
        regs.m_fr[k] &= 0xE0000000u;
    regs.m_fpul = float_bits(static_cast<float>(get_dr(regs, k)));
}

// Inner product of FVm and FVn into FR(4n + 3), summed in a fixed order.
void FIPR(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    uint32_t n = (opcode >> 10) & 3, m = (opcode >> 8) & 3;
    float p[4];
    for (uint32_t i = 0; i < 4; i++)
        p[i] = get_fr(regs, 4 * m + i) * get_fr(regs, 4 * n + i);
    float sum = p[1] + p[0];
    sum = sum + p[2];
    set_fr(regs, 4 * n + 3, p[3] + sum);
}

// FVn := XMTRX x FVn, the matrix in the other bank, column-major.
void FTRV(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    uint32_t n = (opcode >> 10) & 3;
    float e[4];
    for (uint32_t i = 0; i < 4; i++)
        e[i] = get_fr(regs, 4 * n + i);
    for (uint32_t i = 0; i < 4; i++) {
        float sum = 0.0f;
        for (uint32_t j = 0; j < 4; j++) {
            float product = as_float(regs.m_xf[4 * j + i]) * e[j];
            sum = sum + product;
        }
        set_fr(regs, 4 * n + i, sum);
    }
}

// Sine and cosine of the angle FPUL & 0xFFFF in units of 1/65536 turn.
void FSSCA(sh3_cpu* cpu, uint16_t opcode) {
    S_& regs = cpu->regs;
    uint32_t n = (opcode >> 8) & 0xE;
    const float pi = as_float(0x40490FDB);
    float angle = static_cast<float>(regs.m_fpul & 0xFFFF);
    angle = angle * (1.0f / 65536.0f);
    angle = angle * 2.0f;
    angle = angle * pi;
    set_fr(regs, n, std::sin(angle));
    set_fr(regs, n + 1, std::cos(angle));
}

void FRCHG(sh3_cpu* cpu, uint16_t) {
    S_& regs = cpu->regs;
    regs.m_fpscr ^= SH3_FPSCR_FR;
    sh3_swap_fp_banks(&regs);
}

void FSCHG(sh3_cpu* cpu, uint16_t) {
    S_& regs = cpu->regs;
    regs.m_fpscr ^= SH3_FPSCR_SZ;
    regs.m_fpu_sz = (regs.m_fpscr >> 20) & 1;
}
