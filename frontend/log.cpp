// The log line writer. The open log file lives here, outside the
// frontend's state block, so it survives the block being zeroed.
#include "frontend/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {
FILE* log_file = nullptr;
}

// The open never waits: a FIFO at the name without a reader fails it
// (start-up goes on with the log on standard error only), and anything but
// a regular file stays non-blocking, so a reader that stops reading costs
// log lines, never the game.
void fe_log_open(const char* path) {
    fe_log_close();
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    log_file = fdopen(fd, "w");
    if (!log_file) close(fd);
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
