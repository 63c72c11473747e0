// Binding defaults and their settings.ini text.
#include "frontend/bindings.h"

#include "frontend/descriptor.h"

#include <cstdio>

binding fe_binding_from_input(const input_def* row) {
    return binding{row->key1, row->key2, row->pad};
}

void fe_default_input_bindings(const game_descriptor* desc, binding* out) {
    // Rows beyond FE_MAX_INPUTS are not copied; out needs room for the clamped count.
    int n = desc->input_count < FE_MAX_INPUTS ? desc->input_count : FE_MAX_INPUTS;
    for (int i = 0; i < n; i++) out[i] = fe_binding_from_input(&desc->inputs[i]);
}

// Digits stop accumulating once the value passes 2^31, so the int64 cannot overflow; 2^31 itself
// is kept so "-2147483648" parses while "2147483648" fails. "5, 6" gives 2 numbers, "5 ,6" gives
// 1.
int fe_parse_ints(const char* text, char sep, int32_t* out, int max) {
    const char* p = text;
    int count = 0;
    while (count < max) {
        if (count > 0) {
            if (*p != sep) break;
            p++;
        }
        while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        if (*p < '0' || *p > '9') break;
        int64_t value = 0;
        bool too_big = false;
        for (; *p >= '0' && *p <= '9'; p++) {
            if (value <= 0x80000000LL) value = value * 10 + (*p - '0');
            if (value > 0x80000000LL) too_big = true;
        }
        if (negative) value = -value;
        if (too_big || value > INT32_MAX || value < INT32_MIN) break;
        out[count++] = static_cast<int32_t>(value);
    }
    return count;
}

// On failure *out is untouched. Text after the third number is ignored, so "1,2,3,4" parses as
// 1,2,3.
bool fe_binding_parse(const char* text, binding* out) {
    int32_t v[3];
    if (fe_parse_ints(text, ',', v, 3) != 3) return false;
    *out = binding{v[0], v[1], v[2]};
    return true;
}

// snprintf cuts the text to fit size and keeps it terminated when size is non-zero.
void fe_binding_format(const binding* b, char* out, size_t size) {
    std::snprintf(out, size, "%d,%d,%d", b->key1, b->key2, b->pad);
}
