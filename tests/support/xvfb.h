// A private Xvfb server for tests that need a real X11 window.
#pragma once

#include <sys/types.h>

#include <functional>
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

// Runs `draw` in a child process with DISPLAY set to `display`: the X11
// client libraries keep allocations of their own, so the child ends with
// _exit. `draw` returns what went wrong as text (empty when all is well);
// true when the child ended cleanly with nothing to report, and `report`
// receives the text.
bool run_on_display(const std::string& display, const std::function<std::string()>& draw, std::string* report);

}  // namespace orb_test
