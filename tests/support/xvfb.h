// A private Xvfb server for tests that need a real X11 window.
#pragma once

#include <sys/types.h>

#include <string>

namespace orb_test {

// Starts Xvfb on a free display (-displayfd: the server writes its display
// number once it accepts clients) with a 1280x800 screen; the destructor
// stops it. The server does not reset when its last client leaves, so a
// test can open the display again right after closing it.
class xvfb {
public:
    xvfb() = default;
    xvfb(const xvfb&) = delete;
    xvfb& operator=(const xvfb&) = delete;
    ~xvfb();

    bool start();
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace orb_test
