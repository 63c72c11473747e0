// The log line writer. The open log file lives here, outside the
// frontend's state block, so it survives the block being zeroed.
#include "frontend/log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {
FILE* log_file = nullptr;
}

void fe_log_open(const char* path) {
    fe_log_close();
    log_file = std::fopen(path, "w");
}

void fe_log_close() {
    if (log_file) std::fclose(log_file);
    log_file = nullptr;
}

void fe_log(const char* format, ...) {
    char message[FE_LOG_LINE_MAX];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (n < 0) message[0] = '\0';
    char stamp[32];
    std::time_t now = std::time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local) || std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local) == 0)
        stamp[0] = '\0';
    std::fprintf(stderr, "[%s] %s\n", stamp, message);
    if (log_file) {
        std::fprintf(log_file, "[%s] %s\n", stamp, message);
        std::fflush(log_file);
    }
}
