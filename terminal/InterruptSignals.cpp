#include "InterruptSignals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array Interrupts{SIGINT, SIGTERM, SIGHUP};

// Set once by install(), before any handler can run; the handler only writes to it.
std::array<int, 2> pipeEnds{-1, -1};

void caught(int signal) {
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal the loop has not read: one is enough.
    [[maybe_unused]] const auto written = ::write(pipeEnds[1], &number, 1);
    errno = saved;
}

} // namespace

void InterruptSignals::install() {
    if (::pipe2(pipeEnds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        return; // without the pipe the signals keep their default action: they still end it
    }
    struct sigaction action {};
    action.sa_handler = caught;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : Interrupts) {
        ::sigaction(signal, &action, nullptr);
    }
}

int InterruptSignals::readEnd() {
    return pipeEnds[0];
}

std::string InterruptSignals::nameOf(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        break;
    }
    return "signal " + std::to_string(signal);
}

void InterruptSignals::endBy(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}
