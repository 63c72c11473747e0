// Opening a host file for reading without waiting (see host_file.h).
#include "core/host_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int orb_open_regular(const char* path, mode_t* type) {
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    // The name is tested before the open, so nothing else is ever opened
    // (opening some devices acts on them), and the open file once more:
    // the name may have been replaced in between. O_NONBLOCK keeps the open
    // of a FIFO that slipped in from waiting for a writer.
    if (S_ISREG(st.st_mode)) {
        const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return -1;
        if (fstat(fd, &st) != 0) {
            const int err = errno;
            close(fd);
            errno = err;
            return -1;
        }
        if (S_ISREG(st.st_mode)) {
            // Regular files ignore the flag; it is cleared all the same.
            const int flags = fcntl(fd, F_GETFL);
            if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            return fd;
        }
        close(fd);
    }
    if (type) *type = st.st_mode & S_IFMT;
    return ORB_NOT_REGULAR;
}

const char* orb_file_type_name(mode_t type) {
    switch (type & S_IFMT) {
        case S_IFDIR: return "a folder";
        case S_IFIFO: return "a FIFO (named pipe)";
        case S_IFSOCK: return "a socket";
        case S_IFCHR:
        case S_IFBLK: return "a device";
        default: return "not a regular file";
    }
}
