/*
 * Runs the program binary as a separate process inside a private temporary folder and reads back
 * what it left there. The constructor prepares the folder, and `command()` builds the single shell
 * line that both `run()` (blocking) and `start()` (forked, then `wait()`) execute. That line
 * writes standard output and standard error to out.txt and err.txt in the folder, where `out()`
 * and `err()` read them. Besides running the program, the file decodes its PNG screenshots, reads
 * the synthetic game's picture, and drives an X display through libX11 and libXtst loaded with
 * dlopen.
 */
#include "tests/app/support/program_run.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "core/compress.h"
#include "tests/board/support/synth_game.h"

#ifndef ORB_PROGRAM
#error "ORB_PROGRAM must name the program binary"
#endif

namespace app_test {

const char HELP_TEXT[] =
    "Korvane Orbrenn Recomp 0.1.0\n"
    "  --interpreter     run the SH-3 program on the interpreter instead of the recompiled code\n";

using orb_test::read_text;

// Offset 1 holds "PNG" inside the 8-byte signature, and the width and height sit at 16 and 20: 8
// signature bytes, then the first chunk's 4-byte length and 4-byte type.
bool read_png(const std::string& path, png_image* out) {
    const std::string d = read_text(path);
    if (d.size() < 33 || d.compare(1, 3, "PNG") != 0) return false;
    auto be32 = [&](size_t i) {
        return uint32_t(uint8_t(d[i])) << 24 | uint32_t(uint8_t(d[i + 1])) << 16 | uint32_t(uint8_t(d[i + 2])) << 8 |
               uint8_t(d[i + 3]);
    };
    out->w = int(be32(16));
    out->h = int(be32(20));
    if (out->w <= 0 || out->h <= 0 || out->w > 4096 || out->h > 4096) return false;
    std::string idat;
    // Each chunk is a 4-byte length, a 4-byte type, n data bytes and a 4-byte CRC, so 12 + n
    // bytes; the data of every IDAT chunk is joined in order and the CRC is skipped.
    for (size_t i = 8; i + 12 <= d.size();) {
        const uint32_t n = be32(i);
        if (d.compare(i + 4, 4, "IDAT") == 0) idat += d.substr(i + 8, n);
        i += 12 + n;
    }
    // One filter byte starts each row, then 3 bytes per pixel; a 320-pixel row takes 961 bytes.
    const size_t stride = 1 + 3 * size_t(out->w);
    std::vector<uint8_t> raw(size_t(out->h) * stride);
    size_t size = raw.size();
    // The inflated size must match h rows of that stride exactly, so short or long data is
    // refused.
    if (!orb_uncompress(raw.data(), &size, idat.data(), idat.size()) || size != raw.size()) return false;
    out->pixels.clear();
    for (int y = 0; y < out->h; y++) {
        const uint8_t* row = &raw[size_t(y) * stride];
        // Only filter type 0 (none) is decoded; any other row filter makes the whole image fail.
        if (row[0] != 0) return false;
        for (int x = 0; x < out->w; x++)
            out->pixels.push_back(uint32_t(row[1 + 3 * x]) << 16 | uint32_t(row[2 + 3 * x]) << 8 | row[3 + 3 * x]);
    }
    return true;
}

std::vector<uint32_t> idle_picture(uint64_t frames, const std::vector<uint8_t>& eeprom) {
    orb_test::synth_game_model model(eeprom);
    // Input 0 on every frame means no button is pressed.
    for (uint64_t f = 0; f < frames; f++) model.run_frame(0);
    return model.picture();
}

uint32_t shown_count(const std::vector<uint32_t>& picture) {
    // Bit b is a 6 x 6 square at (4 + 8b, 230): orange when set, grey when not.
    uint32_t count = 0;
    for (int b = 0; b < 12; b++) {
        // Row 232 and column 4 + 8b + 2 sit 2 pixels inside square b on a 320-wide picture; for b
        // = 3 that is x = 30. A red channel above 0x60 counts as orange.
        const uint32_t p = picture[size_t(232) * 320 + size_t(4 + 8 * b + 2)];
        if (((p >> 16) & 0xFF) > 0x60) count |= 1u << b;
    }
    return count;
}

program::program() {
    // The unprivileged user must reach the folder (and write its data folder).
    chmod(dir_.path().c_str(), 0755);
    // Both folders are made world-writable so a run as the unprivileged user can write its data
    // and home files.
    orb_test::run_command("mkdir -p " + orb_test::shell_quote(dir_.path() + "/xdg") + " " +
                          orb_test::shell_quote(dir_.path() + "/home") + " && chmod 0777 " +
                          orb_test::shell_quote(dir_.path() + "/xdg") + " " +
                          orb_test::shell_quote(dir_.path() + "/home"));
}

std::string program::command(const std::string& args, const std::string& env, bool as_nobody) const {
    // SDL's X11 back end loads the X and D-Bus client libraries, which keep
    // allocations of their own past SDL_Quit and are unloaded by then: leak
    // checking is left to the headless runs of the same program.
    const std::string video =
        display_.empty() ? "SDL_VIDEODRIVER=dummy"
                         : "SDL_VIDEODRIVER=x11 DISPLAY=" + display_ + " ASAN_OPTIONS=detect_leaks=0";
    // UID and GID 65534 with supplementary groups cleared.
    std::string user = as_nobody ? " setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    // Under root, dropping these two capabilities from the bounding and inheritable sets keeps UID
    // 0 but makes permission bits apply again.
    if (permissions_apply_ && !as_nobody && geteuid() == 0)
        user = " setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-dac_override,-dac_read_search";
    // `timeout` wraps everything, including setpriv; SIGKILL ends a hung run with shell status 137
    // (128 + 9).
    if (time_limit_ > 0) user = " timeout -s KILL " + std::to_string(time_limit_) + user;
    // `env -u` keeps those two variables of the test's own environment from reaching the program.
    // `exec` replaces the shell, and each run overwrites out.txt and err.txt.
    return "cd " + orb_test::shell_quote(dir_.path()) + " && exec env -u APPIMAGE -u ORB_INTERPRETER XDG_DATA_HOME=" +
           orb_test::shell_quote(dir_.path() + "/xdg") + " HOME=" + orb_test::shell_quote(dir_.path() + "/home") +
           " " + video + " SDL_AUDIODRIVER=dummy " + env + user + " " + orb_test::shell_quote(ORB_PROGRAM) + " " +
           args + " > out.txt 2> err.txt";
}

int program::run(const std::string& args, const std::string& env, bool as_nobody) {
    return orb_test::run_command(command(args, env, as_nobody));
}

pid_t program::start(const std::string& args, const std::string& env) {
    const std::string cmd = command(args, env, false);
    const pid_t pid = fork();
    if (pid == 0) {
        // `_exit` rather than `exit`, so a failed execl does not run the test process's exit
        // handlers in the child.
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int program::wait(pid_t pid) {
    int status = 0;
    // -1 when waitpid fails or the child ended through a signal rather than an exit.
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string program::out() const { return read_text(file("out.txt")); }
std::string program::err() const { return read_text(file("err.txt")); }
std::string program::log() const { return read_text(data_dir() + "/frontend.log"); }

void program::forget_data() { orb_test::run_command("rm -rf " + orb_test::shell_quote(dir_.path() + "/xdg/Quillmoor")); }

std::vector<std::string> program::data_files(const std::string& folder) const {
    const std::string list = file("files.txt");
    // Errors are discarded, so a folder that does not exist gives an empty list rather than
    // failing.
    orb_test::run_command("find " + orb_test::shell_quote(data_dir() + "/" + folder) + " -type f > " +
                          orb_test::shell_quote(list) + " 2>/dev/null");
    std::vector<std::string> files;
    std::istringstream s(read_text(list));
    for (std::string line; std::getline(s, line);)
        if (!line.empty()) files.push_back(line);
    return files;
}

// ---- Xlib and XTest, loaded at run time so the tests need no X headers ----

namespace {

// The client libraries and a connection to one display; every call the
// tests make is looked up by name and checked before the display is opened.
class x_client {
public:
    // A library that fails to load leaves its handle null, so every lookup from it returns null;
    // the display is opened only when both open and close were found.
    explicit x_client(const std::string& display) {
        x11_ = dlopen("libX11.so.6", RTLD_NOW);
        xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
        auto open = fn<void* (*)(const char*)>(x11_, "XOpenDisplay");
        close_ = fn<int (*)(void*)>(x11_, "XCloseDisplay");
        if (open && close_) dpy_ = open(display.c_str());
    }
    ~x_client() {
        if (dpy_) close_(dpy_);
    }
    // Copying would close the same display twice.
    x_client(const x_client&) = delete;
    x_client& operator=(const x_client&) = delete;

    void* display() const { return dpy_; }
    // A function of libX11 (or of libXtst), null when it is missing.
    template <typename F> F x11(const char* name) const { return fn<F>(x11_, name); }
    template <typename F> F xtst(const char* name) const { return fn<F>(xtst_, name); }

private:
    template <typename F> static F fn(void* lib, const char* name) {
        return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
    }
    void* x11_ = nullptr;
    void* xtst_ = nullptr;
    int (*close_)(void*) = nullptr;
    void* dpy_ = nullptr;
};

// The leading fields of Xlib's XImage, as far as the pixel data needs.
struct x_image_head {
    int width, height, xoffset, format;
    char* data;
    int byte_order, bitmap_unit, bitmap_bit_order, bitmap_pad, depth, bytes_per_line, bits_per_pixel;
};

}  // namespace

bool x_key(const std::string& display, unsigned long keysym, bool down) {
    x_client x(display);
    auto keycode = x.x11<unsigned char (*)(void*, unsigned long)>("XKeysymToKeycode");
    auto sync = x.x11<int (*)(void*, int)>("XSync");
    auto key = x.xtst<int (*)(void*, unsigned int, int, unsigned long)>("XTestFakeKeyEvent");
    auto motion = x.xtst<int (*)(void*, int, int, int, unsigned long)>("XTestFakeMotionEvent");
    void* dpy = x.display();
    if (!dpy || !keycode || !sync || !key || !motion) return false;
    const unsigned char code = keycode(dpy, keysym);
    // Keycode 0 means the keysym is mapped to no key on this display.
    if (code == 0) return false;
    if (down) {
        // Screen -1 is the current screen. The 100 ms pause gives the window time to take focus
        // before the key arrives.
        motion(dpy, -1, 640, 400, 0);  // over the centred window, which then has the focus
        sync(dpy, 0);
        usleep(100000);
    }
    // Delay 0 sends the event at once; the sync waits until the server has handled it.
    key(dpy, code, down ? 1 : 0, 0);
    sync(dpy, 0);
    return true;
}

bool x_send_key(const std::string& display, unsigned long keysym, int hold_ms) {
    // Press and release each open their own connection through `x_key`.
    if (!x_key(display, keysym, true)) return false;
    usleep(static_cast<useconds_t>(hold_ms) * 1000);
    return x_key(display, keysym, false);
}

bool x_wait_for_picture(const std::string& display, int timeout_ms) {
    x_client x(display);
    auto root = x.x11<unsigned long (*)(void*)>("XDefaultRootWindow");
    auto screen = x.x11<int (*)(void*)>("XDefaultScreen");
    auto width = x.x11<int (*)(void*, int)>("XDisplayWidth");
    auto height = x.x11<int (*)(void*, int)>("XDisplayHeight");
    auto get_image =
        x.x11<void* (*)(void*, unsigned long, int, int, unsigned int, unsigned int, unsigned long, int)>("XGetImage");
    auto xfree = x.x11<int (*)(void*)>("XFree");
    void* dpy = x.display();
    if (!dpy || !root || !screen || !width || !height || !get_image || !xfree) return false;
    const int w = width(dpy, screen(dpy)), h = height(dpy, screen(dpy));
    const int ZPIXMAP = 2;
    // Polls every 200 ms; a timeout of 1000 gives six grabs (0, 200, …, 1000).
    for (int waited = 0; waited <= timeout_ms; waited += 200) {
        // All planes (~0) in ZPixmap format, over the whole root window.
        auto* img = static_cast<x_image_head*>(get_image(dpy, root(dpy), 0, 0, w, h, ~0ul, ZPIXMAP));
        if (!img) return false;
        bool shown = false;
        for (int y = 0; y < img->height && !shown; y++) {
            const char* row = img->data + static_cast<size_t>(y) * img->bytes_per_line;
            // Any non-zero byte of a row counts, padding bytes included.
            for (int i = 0; i < img->bytes_per_line && !shown; i++) shown = row[i] != 0;
        }
        // The pixel data and the image header are freed separately through XFree.
        xfree(img->data);
        xfree(img);
        if (shown) return true;
        usleep(200000);
    }
    return false;
}

}  // namespace app_test
