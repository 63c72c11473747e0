// A small JSON reader for game profiles. It works on a cursor; every
// routine does nothing useful once the cursor's error flag is set, and only
// the first error message (and where reading stopped) is kept.
#pragma once

#include <cstddef>

struct fe_json_cursor {
    const char* start;  // the whole text, for line numbers
    const char* pos;
    const char* end;
    int error;
    const char* error_pos;  // where reading stopped at the first error
    char message[128];
};

fe_json_cursor fe_json_begin(const char* text, size_t length);
// Sets the error (only the first one is kept).
void fe_json_fail(fe_json_cursor* c, const char* message);
// 1 plus the number of line feeds before the error position (or the cursor).
int fe_json_line(const fe_json_cursor* c);
void fe_json_skip_space(fe_json_cursor* c);

// Called for each member with the cursor at its value; it must read or skip
// the value. `key` is cut to 63 bytes.
typedef void (*fe_json_member_fn)(fe_json_cursor* c, const char* key, void* context);
// "{" members "}"; errors "expected an object", "expected ':'",
// "expected ',' or '}'".
void fe_json_object(fe_json_cursor* c, fe_json_member_fn member, void* context);
// A string into out (size bytes; the rest is dropped). Escapes \n \r \t,
// \u with up to four hexadecimal digits (below 128: that character, else
// "?"), and a backslash before any other character gives that character.
void fe_json_string(fe_json_cursor* c, char* out, size_t size);
// A number (standard string-to-double conversion); "expected a number".
double fe_json_number(fe_json_cursor* c);
// true 1, false 0, null -1; "expected true or false".
int fe_json_bool(fe_json_cursor* c);
// Skips any value; containers may nest until depth 32 ("nesting too deep").
void fe_json_skip(fe_json_cursor* c, int depth);
// True (and the cursor moved past it) when the text at the cursor is `word`.
bool fe_json_literal(fe_json_cursor* c, const char* word);

// The integer part of a JSON number, saturated to 32 bits (NaN gives 0).
int fe_json_to_int(double value);
