// The program binary run as a user would start it, for the end-to-end
// tests: a private working folder, data folder and home, SDL's dummy
// drivers or an X display, and what the run left behind (exit status,
// standard output, the log, PNG screenshots, NVRAM files).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace app_test {

extern const char HELP_TEXT[];

struct png_image {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row
};

// Decodes the frontend's PNGs (8-bit RGB, filter 0 rows); false otherwise.
bool read_png(const std::string& path, png_image* out);

// The synthetic game's picture after `frames` board frames with no input
// pressed, from an EEPROM of `eeprom` (empty: a fresh one).
std::vector<uint32_t> idle_picture(uint64_t frames, const std::vector<uint8_t>& eeprom = {});

// The vblank count the synthetic game's picture shows in its row of bits.
uint32_t shown_count(const std::vector<uint32_t>& picture);

class program {
public:
    program();
    // The display to use instead of the dummy video driver ("" for dummy).
    void set_display(const std::string& display) { display_ = display; }
    // Whether the runs that follow obey file permissions even when the
    // tests run as root, which may otherwise read and write any file: the
    // program keeps its user but loses that power.
    void set_permissions_apply(bool on) { permissions_apply_ = on; }
    // A run that has not ended after this many seconds is killed (status
    // 137), so a program that waits forever fails its test instead of
    // hanging it; 0 for no limit.
    void set_time_limit(int seconds) { time_limit_ = seconds; }
    // Runs the program to its end; its exit status (-1 when killed by a
    // signal). `env` adds variables ("A=1 B=2"); as_nobody runs it as the
    // unprivileged user (file permissions then apply).
    int run(const std::string& args, const std::string& env = "", bool as_nobody = false);
    // The same, started in the background (the pid is the program's own,
    // so a signal sent to it reaches the program); wait() gives the status.
    pid_t start(const std::string& args, const std::string& env = "");
    int wait(pid_t pid);

    std::string dir() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string data_dir() const { return dir_.path() + "/xdg/Quillmoor/Korvane Orbrenn Recomp"; }
    std::string out() const;  // standard output of the last run
    std::string err() const;  // standard error of the last run
    std::string log() const;  // frontend.log of the last run
    // Removes the data folder: the next run starts as on a new machine.
    void forget_data();
    // The files below a folder of the data folder, recursively.
    std::vector<std::string> data_files(const std::string& folder) const;

private:
    std::string command(const std::string& args, const std::string& env, bool as_nobody) const;
    orb_test::temp_dir dir_;
    std::string display_;
    bool permissions_apply_ = false;
    int time_limit_ = 0;
};

// Sends a key press and, `hold_ms` later, its release (an X keysym) to the
// display's focused window through the XTest extension; false when that
// cannot be done.
bool x_send_key(const std::string& display, unsigned long keysym, int hold_ms = 100);
// Sends only the press (down) or only the release of a key, for a key held
// until something has happened.
bool x_key(const std::string& display, unsigned long keysym, bool down);

// Waits until something other than black shows on the display's screen (a
// window has been mapped and drawn), at most `timeout_ms`; false when it
// never does or the display cannot be read.
bool x_wait_for_picture(const std::string& display, int timeout_ms);

}  // namespace app_test
