// pt-startup PROGRAM [ARGS...]: starts the program on the X display and prints the time from exec
// to its first top-level window being mapped, and its peak resident memory shortly after, as
// "startup_ms=... peak_rss_kib=...". The program is then killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto MapTimeout = std::chrono::seconds(20);
// Time after the map for the first paint, which the peak memory should include.
constexpr auto PaintTime = std::chrono::milliseconds(500);

std::optional<long> windowPid(Display* display, Window window) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &remaining, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    const long pid = items == 1 ? *reinterpret_cast<long*>(data) : -1;
    XFree(data);
    return pid;
}

// Waits for a MapNotify of a window that belongs to `child` (or names no process at all).
bool waitForMap(Display* display, pid_t child) {
    const auto deadline = Clock::now() + MapTimeout;
    while (Clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify) {
                continue;
            }
            const std::optional<long> owner = windowPid(display, event.xmap.window);
            if (!owner || *owner == child) {
                return true;
            }
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        ::poll(&connection, 1, 50);
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            return false;
        }
    }
    return false;
}

long peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pt-startup PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "pt-startup: cannot open the X display\n");
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ConnectionNumber(display));
        ::execvp(argv[1], argv + 1);
        ::_exit(127);
    }
    const bool mapped = waitForMap(display, child);
    const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start);
    std::this_thread::sleep_for(PaintTime);
    const long peak = peakResidentKiB(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    if (!mapped) {
        std::fprintf(stderr, "pt-startup: %s mapped no window\n", argv[1]);
        return 1;
    }
    std::printf("startup_ms=%.2f peak_rss_kib=%ld\n", elapsed.count(), peak);
    return 0;
}
