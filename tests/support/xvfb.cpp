/*
 * Launches an Xvfb child and reads its display number through a pipe. Also runs drawing code in a
 * forked child whose error text comes back through another pipe. The server's pid is kept until
 * the destructor terminates and reaps it.
 */
#include "tests/support/xvfb.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace orb_test {

bool xvfb::start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
               "-noreset", (char*)nullptr);
        _exit(127);
    }
    // The parent closes its write end so that read sees end of file if the child exits before
    // reporting a number.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return false;
    }
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    char ch;
    while (poll(&p, 1, 20000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
}

xvfb::~xvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool run_on_display(const std::string& display, const std::function<std::string()>& draw, std::string* report) {
    report->clear();
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        setenv("DISPLAY", display.c_str(), 1);
        std::string error = draw();
        if (!error.empty() && write(fds[1], error.data(), error.size()) < 0) error += "?";
        _exit(error.empty() ? 0 : 1);
    }
    close(fds[1]);
    char buf[256];
    // The loop ends only once every write end is closed, which is why the parent closed its copy
    // first.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report->append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace orb_test
