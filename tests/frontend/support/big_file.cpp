/*
 * Makes sparse files by writing an optional head and then extending the file with ftruncate, and
 * reports the process's peak resident size from getrusage.
 */
#include "tests/frontend/support/big_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fe_test {

void sparse_file(const std::string& path, uint64_t size, const std::vector<uint8_t>& head) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    bool ok = head.empty() || write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
    ok = ftruncate(fd, static_cast<off_t>(size)) == 0 && ok;
    // The descriptor is closed before ASSERT_TRUE, which returns from the function on failure, so
    // a failed write or truncate still closes it.
    close(fd);
    ASSERT_TRUE(ok) << path;
}

uint64_t peak_memory() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<uint64_t>(u.ru_maxrss) * 1024;  // kilobytes on Linux
}

}  // namespace fe_test
