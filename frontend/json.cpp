// The JSON reader under the game profiles.
#include "frontend/json.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Accepts tab, line feed, vertical tab, form feed, carriage return and space, more than JSON's
// four whitespace characters.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bounds fe_json_skip's recursion on deeply nested input.
const int max_depth = 32;

}  // namespace

fe_json_cursor fe_json_begin(const char* text, size_t length) {
    fe_json_cursor c{};
    c.start = text;
    c.pos = text;
    c.end = text + length;
    return c;
}

void fe_json_fail(fe_json_cursor* c, const char* message) {
    // Later failures change neither the message nor error_pos, so both describe the first problem.
    if (c->error) return;
    c->error = 1;
    c->error_pos = c->pos;
    std::snprintf(c->message, sizeof c->message, "%s", message);
}

int fe_json_line(const fe_json_cursor* c) {
    // Counts line feeds from the start of the text on each call.
    const char* stop = c->error ? c->error_pos : c->pos;
    int line = 1;
    for (const char* p = c->start; p < stop; p++)
        if (*p == '\n') line++;
    return line;
}

void fe_json_skip_space(fe_json_cursor* c) {
    if (c->error) return;
    while (c->pos < c->end && is_space(*c->pos)) c->pos++;
}

bool fe_json_literal(fe_json_cursor* c, const char* word) {
    if (c->error) return false;
    size_t n = std::strlen(word);
    // The length check comes before memcmp, so the text need not be NUL-terminated; it matches a
    // prefix only, so "trueish" matches "true" and leaves "ish" for the caller.
    if (static_cast<size_t>(c->end - c->pos) < n || std::memcmp(c->pos, word, n) != 0) return false;
    c->pos += n;
    return true;
}

void fe_json_string(fe_json_cursor* c, char* out, size_t size) {
    size_t n = 0;
    // The output is emptied even when reading fails; size 0 consumes the string without writing,
    // as fe_json_skip uses it.
    if (size) out[0] = '\0';
    fe_json_skip_space(c);
    if (c->error) return;
    if (c->pos >= c->end || *c->pos != '"') {
        fe_json_fail(c, "expected a string");
        return;
    }
    c->pos++;
    for (;;) {
        if (c->pos >= c->end) {
            fe_json_fail(c, "unterminated string");
            break;
        }
        char ch = *c->pos++;
        if (ch == '"') break;
        if (ch == '\\') {
            if (c->pos >= c->end) {
                fe_json_fail(c, "unterminated string");
                break;
            }
            char e = *c->pos++;
            if (e == 'n') {
                ch = '\n';
            } else if (e == 'r') {
                ch = '\r';
            } else if (e == 't') {
                ch = '\t';
            } else if (e == 'u') {
                // Up to four hexadecimal digits, never past the end of the text.
                unsigned value = 0;
                for (int i = 0; i < 4 && c->pos < c->end && hex_value(*c->pos) >= 0; i++)
                    value = value * 16 + static_cast<unsigned>(hex_value(*c->pos++));
                ch = value < 128 ? static_cast<char>(value) : '?';
            } else {
                ch = e;
            }
        }
        // Characters past the buffer are dropped but still consumed, so the cursor always ends
        // after the closing quote.
        if (n + 1 < size) {
            out[n++] = ch;
            out[n] = '\0';
        }
    }
}

double fe_json_number(fe_json_cursor* c) {
    fe_json_skip_space(c);
    if (c->error) return 0;
    // The text need not be NUL-terminated: convert a bounded copy of the
    // characters a number can be made of.
    char buf[512];
    size_t n = 0;
    while (c->pos + n < c->end && n + 1 < sizeof buf) {
        char ch = c->pos[n];
        // Letters, parentheses and underscore are copied so strtod sees forms such as "inf" or
        // "nan(...)"; the cursor advances only by what strtod consumed, so for "12," it moves 2.
        bool part = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    ch == '+' || ch == '-' || ch == '.' || ch == '(' || ch == ')' || ch == '_';
        if (!part) break;
        buf[n++] = ch;
    }
    buf[n] = '\0';
    char* stop = nullptr;
    // strtod also takes forms JSON lacks, such as a leading '+', "0x10" as 16, or "inf"; an
    // out-of-range value still succeeds here.
    double v = std::strtod(buf, &stop);
    if (stop == buf) {
        fe_json_fail(c, "expected a number");
        return 0;
    }
    c->pos += stop - buf;
    return v;
}

int fe_json_bool(fe_json_cursor* c) {
    fe_json_skip_space(c);
    if (c->error) return 0;
    // null gives -1 so a caller can tell it from false.
    if (fe_json_literal(c, "true")) return 1;
    if (fe_json_literal(c, "false")) return 0;
    if (fe_json_literal(c, "null")) return -1;
    fe_json_fail(c, "expected true or false");
    return 0;
}

void fe_json_object(fe_json_cursor* c, fe_json_member_fn member, void* context) {
    fe_json_skip_space(c);
    if (c->error) return;
    if (c->pos >= c->end || *c->pos != '{') {
        fe_json_fail(c, "expected an object");
        return;
    }
    c->pos++;
    fe_json_skip_space(c);
    // An empty object returns without calling member.
    if (c->pos < c->end && *c->pos == '}') {
        c->pos++;
        return;
    }
    while (!c->error) {
        char key[64];
        // A key longer than 63 bytes is cut but fully consumed; a comma before "}" fails here with
        // "expected a string".
        fe_json_string(c, key, sizeof key);
        fe_json_skip_space(c);
        if (c->error) return;
        if (c->pos >= c->end || *c->pos != ':') {
            fe_json_fail(c, "expected ':'");
            return;
        }
        c->pos++;
        // member must consume the whole value; anything left makes the separator check fail with
        // "expected ',' or '}'".
        member(c, key, context);
        fe_json_skip_space(c);
        if (c->error) return;
        if (c->pos < c->end && *c->pos == ',') {
            c->pos++;
            continue;
        }
        if (c->pos < c->end && *c->pos == '}') {
            c->pos++;
            return;
        }
        // The loop condition ends the loop once the error is set.
        fe_json_fail(c, "expected ',' or '}'");
    }
}

void fe_json_skip(fe_json_cursor* c, int depth) {
    fe_json_skip_space(c);
    if (c->error) return;
    // Each nested container adds 1: from depth 0, containers down to depth 32 are skipped and one
    // at depth 33 fails.
    if (depth > max_depth) {
        fe_json_fail(c, "nesting too deep");
        return;
    }
    if (c->pos >= c->end) {
        fe_json_fail(c, "unexpected end");
        return;
    }
    char ch = *c->pos;
    if (ch == '"') {
        char scratch[1];
        // With size 0 the string is consumed and nothing written.
        fe_json_string(c, scratch, 0);
        (void)scratch;
    } else if (ch == '{' || ch == '[') {
        char close = ch == '{' ? '}' : ']';
        c->pos++;
        fe_json_skip_space(c);
        if (c->pos < c->end && *c->pos == close) {
            c->pos++;
            return;
        }
        while (!c->error) {
            if (ch == '{') {
                char key[1];
                fe_json_string(c, key, 0);
                (void)key;
                fe_json_skip_space(c);
                if (c->error) return;
                if (c->pos >= c->end || *c->pos != ':') {
                    fe_json_fail(c, "expected ':'");
                    return;
                }
                c->pos++;
            }
            // Recurses for each element or member value.
            fe_json_skip(c, depth + 1);
            fe_json_skip_space(c);
            if (c->error) return;
            if (c->pos < c->end && *c->pos == ',') {
                c->pos++;
                continue;
            }
            if (c->pos < c->end && *c->pos == close) {
                c->pos++;
                return;
            }
            fe_json_fail(c, "expected ',' or a closing bracket");
        }
    } else if (fe_json_literal(c, "true") || fe_json_literal(c, "false") || fe_json_literal(c, "null")) {
        // skipped
    } else {
        // Anything else is read as a number, so a stray character fails with "expected a number".
        fe_json_number(c);
    }
}

int fe_json_to_int(double value) {
    if (std::isnan(value)) return 0;
    // Bounds are compared before the cast, so an out-of-range value or infinity saturates instead
    // of converting; the cast truncates toward zero, so -2.7 gives -2.
    if (value >= 2147483647.0) return INT_MAX;
    if (value <= -2147483648.0) return INT_MIN;
    return static_cast<int>(value);
}
