// MPEG audio layer II decoder.
//
// A frame is the chip's 32-bit header (0xFFF sync, 3-bit kind, 17 bits that
// give the rate, the block count, the mode and the allocation table
// directly) followed by a standard layer II body: allocation, scale-factor
// selection, scale factors and up to 12 granules of sample codes. The body
// is decoded as ISO/IEC 11172-3 prescribes, in double precision; a frame
// produces min(block count, 36) blocks of 32 samples per channel and reads
// only the granules those blocks need.
//
// Every read past the frame's bit limit throws `limit_hit`, which
// mpeg_audio_decode catches: a truncated frame is simply not a frame. This
// is the one place in the code base that uses an exception; the header
// parser and the body reader are deep loops where threading a failure flag
// through every read would hide the decoding itself.
//
// Synthesis keeps, per channel, the 32 cosine-transformed values
// X[j] = sum_k S[k] cos(j (2k + 1) pi / 64) of each of the last 16 blocks;
// the standard's 64 matrixed values V of a block follow from them by the
// symmetry of the cosine (V[0..15] = X[16..31], V[16] = 0,
// V[17..47] = -X[31..1], V[48..63] = -X[0..15]), and the window D is
// applied to those as the standard's synthesis filter bank does.
#include "devices/mpeg_audio.h"

#include <cmath>
#include <cstring>

#include "core/state.h"

namespace {

struct limit_hit {};

const int rate_table[8] = {44100, 48000, 32000, 0, 22050, 24000, 16000, 0};
const int sub_band_limit[8] = {27, 30, 8, 12, 30, 0, 0, 0};
const int joint_bound[4] = {4, 8, 12, 16};

// Quantisation classes 1-17 (Table B.4 of ISO/IEC 11172-3): levels, bits per
// sample b, and the grouped code width (0 when the samples are not grouped).
struct quant_class {
    int levels;
    int bits;
    int group_bits;
    double factor;  // C = 2^b / levels
    double offset;  // D: 0.5 for grouped classes, else 1 / 2^(b-1)
};

quant_class make_class(int levels, int bits, int group_bits) {
    quant_class q;
    q.levels = levels;
    q.bits = bits;
    q.group_bits = group_bits;
    q.factor = double(1 << bits) / double(levels);
    q.offset = group_bits ? 0.5 : 1.0 / double(1 << (bits - 1));
    return q;
}

const quant_class quant_classes[18] = {
    {0, 0, 0, 0.0, 0.0},
    make_class(3, 2, 5),      make_class(5, 3, 7),      make_class(7, 3, 0),      make_class(9, 4, 10),
    make_class(15, 4, 0),     make_class(31, 5, 0),     make_class(63, 6, 0),     make_class(127, 7, 0),
    make_class(255, 8, 0),    make_class(511, 9, 0),    make_class(1023, 10, 0),  make_class(2047, 11, 0),
    make_class(4095, 12, 0),  make_class(8191, 13, 0),  make_class(16383, 14, 0), make_class(32767, 15, 0),
    make_class(65535, 16, 0),
};

// Allocation-to-class rows, by the number of levels each allocation value
// stands for (0 = no samples); classes are numbered as above.
int class_of_levels(int levels) {
    for (int c = 1; c <= 17; c++)
        if (quant_classes[c].levels == levels)
            return c;
    return 0;
}

// One group of sub-bands of an allocation table: field width and the
// levels of each allocation value.
struct alloc_row {
    int first_band;  // this row applies from this sub-band up to the next row
    int width;
    int levels[16];
};

// Tables B.2a to B.2d of ISO/IEC 11172-3 and the low-sampling-frequency
// table of ISO/IEC 13818-3. Each table ends with a row at its sub-band limit.
const alloc_row table_a[] = {
    {0, 4, {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535}},
    {3, 4, {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535}},
    {11, 3, {0, 3, 5, 7, 9, 15, 31, 65535}},
    {23, 2, {0, 3, 5, 65535}},
    {27, 0, {0}},
};
const alloc_row table_b[] = {
    {0, 4, {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535}},
    {3, 4, {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535}},
    {11, 3, {0, 3, 5, 7, 9, 15, 31, 65535}},
    {23, 2, {0, 3, 5, 65535}},
    {30, 0, {0}},
};
const alloc_row table_c[] = {
    {0, 4, {0, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767}},
    {2, 3, {0, 3, 5, 9, 15, 31, 63, 127}},
    {8, 0, {0}},
};
const alloc_row table_d[] = {
    {0, 4, {0, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767}},
    {2, 3, {0, 3, 5, 9, 15, 31, 63, 127}},
    {12, 0, {0}},
};
const alloc_row table_lsf[] = {
    {0, 4, {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383}},
    {4, 3, {0, 3, 5, 9, 15, 31, 63, 127}},
    {11, 2, {0, 3, 5, 9}},
    {30, 0, {0}},
};

// Per table and sub-band: field width and allocation-to-class mapping,
// expanded once from the rows above.
struct alloc_table {
    int width[32];
    int cls[32][16];
};

struct tables {
    alloc_table alloc[8];
    double window[512];  // D[i] of Table B.3
    double scf_mult[64];
    tables();
};

// The synthesis window, D[0] to D[256] times 65536 (Table B.3 of ISO/IEC
// 11172-3). The rest follows from D[512 - i] = -D[i], except that D[320],
// D[384] and D[448] equal D[192], D[128] and D[64].
const int window_int[257] = {
    0, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -3, -3, -4,
    -4, -5, -5, -6, -7, -7, -8, -9, -10, -11, -13, -14, -16, -17,
    -19, -21, -24, -26, -29, -31, -35, -38, -41, -45, -49, -53, -58, -63,
    -68, -73, -79, -85, -91, -97, -104, -111, -117, -125, -132, -139, -147, -154,
    -161, -169, -176, -183, -190, -196, -202, -208, 213, 218, 222, 225, 227, 228,
    228, 227, 224, 221, 215, 208, 200, 189, 177, 163, 146, 127, 106, 83,
    57, 29, -2, -36, -72, -111, -153, -197, -244, -294, -347, -401, -459, -519,
    -581, -645, -711, -779, -848, -919, -991, -1064, -1137, -1210, -1283, -1356, -1428, -1498,
    -1567, -1634, -1698, -1759, -1817, -1870, -1919, -1962, -2001, -2032, -2057, -2075, -2085, -2087,
    -2080, -2063, 2037, 2000, 1952, 1893, 1822, 1739, 1644, 1535, 1414, 1280, 1131, 970,
    794, 605, 402, 185, -45, -288, -545, -814, -1095, -1388, -1692, -2006, -2330, -2663,
    -3004, -3351, -3705, -4063, -4425, -4788, -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597,
    -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585, -9727, -9838, -9916, -9959, -9966, -9935,
    -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134, 6574, 5959, 5288, 4561,
    3776, 2935, 2037, 1082, 70, -998, -2122, -3300, -4533, -5818, -7154, -8540, -9975, -11455,
    -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640,
    -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838,
    -61289, -62684, -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908,
    -74313, -74630, -74856, -74992, 75038,
};

tables::tables() {
    const alloc_row* rows[8] = {table_a, table_b, table_c, table_d, table_lsf, nullptr, nullptr, nullptr};
    std::memset(alloc, 0, sizeof alloc);
    for (int t = 0; t < 8; t++) {
        if (!rows[t])
            continue;
        for (const alloc_row* r = rows[t]; r->first_band < sub_band_limit[t]; r++) {
            for (int sb = r->first_band; sb < r[1].first_band; sb++) {
                alloc[t].width[sb] = r->width;
                for (int v = 0; v < (1 << r->width); v++)
                    alloc[t].cls[sb][v] = r->levels[v] ? class_of_levels(r->levels[v]) : 0;
            }
        }
    }
    for (int i = 0; i <= 256; i++)
        window[i] = window_int[i] / 65536.0;
    for (int i = 1; i < 256; i++)
        window[512 - i] = i % 64 == 0 ? window[i] : -window[i];
    for (int k = 0; k < 63; k++)
        scf_mult[k] = std::pow(2.0, 1.0 - k / 3.0);
    scf_mult[63] = 0.0;
}

const tables& the_tables() {
    static const tables t;
    return t;
}

// Checked read inside a frame.
uint32_t read_field(mpeg_audio* dec, int n) {
    if (n > dec->bit_limit - dec->bit_pos)
        throw limit_hit();
    return dec->read_bits(dec->data, &dec->bit_pos, n);
}

}  // namespace

// ---- bit readers ----

uint32_t mpeg_audio_bits_msb_first(const uint8_t* data, int32_t* position, int n) {
    uint32_t v = 0;
    int32_t p = *position;
    while (n > 0) {
        int avail = 8 - (p & 7);
        int take = avail < n ? avail : n;
        uint32_t byte = data[p >> 3];
        v = (v << take) | ((byte >> (avail - take)) & ((1u << take) - 1));
        p += take;
        n -= take;
    }
    *position = p;
    return v;
}

uint32_t mpeg_audio_bits_lsb_first(const uint8_t* data, int32_t* position, int n) {
    uint32_t v = 0;
    int32_t p = *position;
    while (n > 0) {
        int used = p & 7;
        int take = 8 - used < n ? 8 - used : n;
        uint32_t byte = data[p >> 3];
        // Bits of a byte come from bit 0 up; the first bit read is the most
        // significant of the result.
        for (int i = 0; i < take; i++)
            v = (v << 1) | ((byte >> (used + i)) & 1);
        p += take;
        n -= take;
    }
    *position = p;
    return v;
}

// ---- setup ----

void mpeg_audio_construct(mpeg_audio* dec, const uint8_t* data, int accepted_kinds, bool lsb_first, int alignment) {
    std::memset(dec, 0, sizeof *dec);
    dec->data = data;
    dec->accepted_kinds = accepted_kinds;
    dec->read_bits = lsb_first ? mpeg_audio_bits_lsb_first : mpeg_audio_bits_msb_first;
    dec->alignment_mask = alignment ? alignment - 1 : 0;
    const double pi = std::acos(-1.0);
    for (int j = 0; j < 32; j++)
        for (int k = 0; k < 32; k++)
            dec->cosine[j][k] = std::cos(j * (2 * k + 1) * pi / 64.0);
    mpeg_audio_clear(dec);
}

void mpeg_audio_clear(mpeg_audio* dec) {
    std::memset(dec->history, 0, sizeof dec->history);
    dec->history_pos[0] = 512;
    dec->history_pos[1] = 512;
}

// ---- output conversion ----

int16_t mpeg_audio_to_pcm(double x) {
    double v = x * 32768.0 + 0.5;
    if (v != v)
        return 0;  // only from a corrupted history
    if (v <= -32768.0)
        return -32768;
    if (v >= 32767.0)
        return 32767;
    return int16_t(int32_t(v));  // conversion truncates toward zero
}

// ---- sync search ----

namespace {

bool kind_accepted(const mpeg_audio* dec, uint32_t kind) {
    return (kind == 2 || kind == 6) && (dec->accepted_kinds & MPEG_AUDIO_KIND_CHIP);
}

}  // namespace

// The search moves one bit at a time through a 12-bit window, as a hardware
// sync detector would, but crosses whole bytes of 0x00 (the window can't
// hold 0xFFF inside them) and of 0xFF (every position there reads kind 7,
// which no decoder takes) in one step each, reaching the same position.
bool mpeg_audio_find_sync(const mpeg_audio* dec, int32_t* position, int32_t limit) {
    int32_t p = *position;
    if (p < 0 || limit < p || limit - p < 16)
        return false;
    const uint8_t* data = dec->data;
    mpeg_audio_bit_reader bits = dec->read_bits;
    const bool byte_skips = bits == mpeg_audio_bits_msb_first || bits == mpeg_audio_bits_lsb_first;
    uint32_t window = bits(data, &p, 12);
    for (;;) {
        if (window == 0xFFF) {
            if (limit - p < 4)
                return false;
            if (byte_skips && (p & 7) == 0)
                while (limit - p >= 16 && data[p >> 3] == 0xFF && data[(p >> 3) + 1] == 0xFF)
                    p += 8;
            int32_t q = p;
            if (kind_accepted(dec, bits(data, &q, 3))) {
                *position = p;
                return true;
            }
        } else {
            if (byte_skips && (p & 7) == 0) {
                int32_t start = p;
                while (limit - p >= 8 && data[p >> 3] == 0x00)
                    p += 8;
                if (p != start)
                    window = p - start >= 16 ? 0 : (window << 8) & 0xFFF;
            }
            if (p >= limit)
                return false;
        }
        window = ((window << 1) | bits(data, &p, 1)) & 0xFFF;
    }
}

// ---- frame decoding ----

namespace {

void read_chip_header(mpeg_audio* dec, bool low_rate) {
    read_field(dec, 1);
    int high = int(read_field(dec, 4));
    int rate_code = int(read_field(dec, 2));
    dec->rate_index = low_rate ? rate_code + 4 : rate_code;
    int low = int(read_field(dec, 2));
    dec->block_count = 3 * high + low;
    int mode = int(read_field(dec, 2));
    int mode_ext = int(read_field(dec, 2));
    dec->alloc_table = int(read_field(dec, 3));
    read_field(dec, 1);
    dec->channel_count = mode == 3 ? 1 : 2;
    dec->total_bands = sub_band_limit[dec->alloc_table];
    dec->joint_bands = dec->total_bands;
    if (mode == 1 && joint_bound[mode_ext] < dec->total_bands)
        dec->joint_bands = joint_bound[mode_ext];
}

void read_allocation(mpeg_audio* dec) {
    const alloc_table& t = the_tables().alloc[dec->alloc_table];
    const int nch = dec->channel_count;
    int sb = 0;
    for (; sb < dec->joint_bands; sb++)
        for (int ch = 0; ch < nch; ch++)
            dec->alloc_class[ch][sb] = t.cls[sb][read_field(dec, t.width[sb])];
    for (; sb < dec->total_bands; sb++) {
        int c = t.cls[sb][read_field(dec, t.width[sb])];
        dec->alloc_class[0][sb] = c;
        dec->alloc_class[1][sb] = c;
    }
    for (; sb < 32; sb++) {
        dec->alloc_class[0][sb] = 0;
        dec->alloc_class[1][sb] = 0;
    }
}

void read_scale_factors(mpeg_audio* dec) {
    const int nch = dec->channel_count;
    std::memset(dec->scf_index, 0, sizeof dec->scf_index);
    for (int sb = 0; sb < dec->total_bands; sb++) {
        for (int ch = 0; ch < nch; ch++) {
            if (!dec->alloc_class[ch][sb])
                continue;
            int32_t* idx[3] = {&dec->scf_index[ch][0][sb], &dec->scf_index[ch][1][sb], &dec->scf_index[ch][2][sb]};
            switch (dec->scf_select[ch][sb]) {
            case 0:
                *idx[0] = int(read_field(dec, 6));
                *idx[1] = int(read_field(dec, 6));
                *idx[2] = int(read_field(dec, 6));
                break;
            case 1:
                *idx[0] = *idx[1] = int(read_field(dec, 6));
                *idx[2] = int(read_field(dec, 6));
                break;
            case 2:
                *idx[0] = *idx[1] = *idx[2] = int(read_field(dec, 6));
                break;
            default:
                *idx[0] = int(read_field(dec, 6));
                *idx[1] = *idx[2] = int(read_field(dec, 6));
                break;
            }
        }
    }
}

void read_side_info(mpeg_audio* dec) {
    read_allocation(dec);
    const int nch = dec->channel_count;
    for (int sb = 0; sb < dec->total_bands; sb++)
        for (int ch = 0; ch < nch; ch++)
            if (dec->alloc_class[ch][sb])
                dec->scf_select[ch][sb] = int(read_field(dec, 2));
    read_scale_factors(dec);
}

// Three dequantised (unscaled) samples of one band.
void read_band_samples(mpeg_audio* dec, int cls, double out[3]) {
    if (cls == 0) {
        out[0] = out[1] = out[2] = 0.0;
        return;
    }
    const quant_class& q = quant_classes[cls];
    int codes[3];
    if (q.group_bits) {
        int v = int(read_field(dec, q.group_bits));
        codes[0] = v % q.levels;
        codes[1] = (v / q.levels) % q.levels;
        codes[2] = (v / q.levels / q.levels) % q.levels;
    } else {
        for (int i = 0; i < 3; i++)
            codes[i] = int(read_field(dec, q.bits));
    }
    const double half = double(1 << (q.bits - 1));
    for (int i = 0; i < 3; i++)
        out[i] = q.factor * ((codes[i] - half) / half + q.offset);
}

void read_granule(mpeg_audio* dec, int part) {
    const int nch = dec->channel_count;
    double s[3];
    int sb = 0;
    for (; sb < dec->joint_bands; sb++) {
        for (int ch = 0; ch < nch; ch++) {
            read_band_samples(dec, dec->alloc_class[ch][sb], s);
            const double m = dec->scf_mult[ch][part][sb];
            for (int i = 0; i < 3; i++)
                dec->sample[ch][i][sb] = s[i] * m;
        }
    }
    for (; sb < dec->total_bands; sb++) {
        read_band_samples(dec, dec->alloc_class[0][sb], s);
        for (int ch = 0; ch < 2; ch++) {
            const double m = dec->scf_mult[ch][part][sb];
            for (int i = 0; i < 3; i++)
                dec->sample[ch][i][sb] = s[i] * m;
        }
    }
    for (; sb < 32; sb++)
        for (int ch = 0; ch < 2; ch++)
            for (int i = 0; i < 3; i++)
                dec->sample[ch][i][sb] = 0.0;
}

// One block of 32 output samples for one channel from transform_in[ch].
void synthesize(mpeg_audio* dec, int ch, int16_t* out, int stride) {
    const double* D = the_tables().window;
    const double* S = dec->transform_in[ch];
    const int bands = dec->total_bands;
    double* h = dec->history[ch];
    int32_t pos = dec->history_pos[ch];

    double* X = h + pos;
    for (int j = 0; j < 32; j++) {
        const double* c = dec->cosine[j];
        double sum = 0.0;
        for (int k = 0; k < bands; k++)
            sum += S[k] * c[k];
        X[j] = sum;
    }

    // out[j] = sum over m = 0..7 of D[64m + j] V_2m[j] + D[64m + 32 + j] V_2m+1[32 + j],
    // where V_t is the matrixed vector of the block t blocks ago.
    for (int j = 0; j < 32; j++) {
        double sum = 0.0;
        for (int m = 0; m < 8; m++) {
            const double* Xe = h + pos + 64 * m;       // block 2m
            const double* Xo = h + pos + 64 * m + 32;  // block 2m + 1
            double ve = j < 16 ? Xe[16 + j] : (j == 16 ? 0.0 : -Xe[48 - j]);
            double vo = j < 16 ? -Xo[16 - j] : -Xo[j - 16];
            sum += D[64 * m + j] * ve;
            sum += D[64 * m + 32 + j] * vo;
        }
        out[j * stride] = mpeg_audio_to_pcm(sum);
    }

    if (pos == 0) {
        std::memmove(h + 544, h, 480 * sizeof(double));
        pos = 512;
    } else {
        pos -= 32;
    }
    dec->history_pos[ch] = pos;
}

void decode_body(mpeg_audio* dec, int16_t* out, int* count) {
    *count = 0;
    const int nch = dec->channel_count;
    const double* mult = the_tables().scf_mult;
    std::memset(dec->scf_mult, 0, sizeof dec->scf_mult);
    for (int sb = 0; sb < dec->total_bands; sb++)
        for (int ch = 0; ch < nch; ch++)
            if (dec->alloc_class[ch][sb])
                for (int p = 0; p < 3; p++)
                    dec->scf_mult[ch][p][sb] = mult[dec->scf_index[ch][p][sb]];

    int blocks = 0;
    for (int part = 0; part < 3; part++) {
        for (int g = 0; g < 4; g++) {
            read_granule(dec, part);
            for (int s = 0; s < 3; s++) {
                for (int ch = 0; ch < nch; ch++) {
                    std::memcpy(dec->transform_in[ch], dec->sample[ch][s], sizeof dec->transform_in[ch]);
                    synthesize(dec, ch, out + *count * nch + ch, nch);
                }
                *count += 32;
                if (++blocks == dec->block_count)
                    return;
            }
        }
    }
}

}  // namespace

bool mpeg_audio_decode(mpeg_audio* dec, int32_t* position, int32_t limit, int16_t* out, int* count, int* rate,
                       int* channels) {
    int32_t p = *position;
    if (!mpeg_audio_find_sync(dec, &p, limit))
        return false;
    dec->bit_pos = p;
    dec->bit_limit = limit;
    int n = 0;
    try {
        int kind = int(read_field(dec, 3));
        read_chip_header(dec, kind == 2);
        read_side_info(dec);
        if (dec->block_count != 0)
            decode_body(dec, out, &n);
    } catch (const limit_hit&) {
        return false;
    }
    if (dec->alignment_mask != 0) {
        int64_t a = int64_t(dec->alignment_mask);
        int64_t aligned = (int64_t(dec->bit_pos) + a) & ~a;
        if (aligned > INT32_MAX)
            return false;
        dec->bit_pos = int32_t(aligned);
    }
    *position = dec->bit_pos;
    *count = n;
    *rate = rate_table[dec->rate_index];
    *channels = dec->channel_count;
    return true;
}

// ---- state ----

void mpeg_audio_save_state(const mpeg_audio* dec, state_buffer* buf) {
    state_buffer_append(buf, &dec->accepted_kinds, MPEG_AUDIO_STATE_SIZE);
}

void mpeg_audio_load_state(mpeg_audio* dec, state_reader* rd) {
    state_reader_read(rd, &dec->accepted_kinds, MPEG_AUDIO_STATE_SIZE);
    bool ok = true;
    for (int ch = 0; ch < 2; ch++) {
        int32_t pos = dec->history_pos[ch];
        if (pos < 0 || pos > 512 || (pos & 31) != 0)
            ok = false;
    }
    const uint32_t mask = uint32_t(dec->alignment_mask);
    if (mask > 0x3FFFFFFF || (mask & (mask + 1)) != 0)
        ok = false;
    if (!ok) {
        rd->failed = 1;
        dec->alignment_mask = 0;
        mpeg_audio_clear(dec);
    }
}
