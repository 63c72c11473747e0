// The log: one line per call, "[HH:MM:SS] message", to standard error and,
// while it is open, to the log file (flushed after every line).
#pragma once

enum { FE_LOG_LINE_MAX = 2048 };  // a longer message is cut to 2047 bytes

// Closes an open log file and opens `path` truncated; when that fails no
// log file is open.
void fe_log_open(const char* path);
void fe_log_close();
// printf rules. Outside text goes in as an argument ("%s"), never as the format.
void fe_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
