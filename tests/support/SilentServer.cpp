/*
 * Takes connections on a background thread and keeps their descriptors in a list until
 * destruction, which stops and joins that thread before closing them.
 */
#include "SilentServer.h"

#include "LoopbackAddress.h"
#include "LoopbackPorts.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How often the accepting thread looks whether it is to stop.
constexpr int StopCheckMs = 20;

} // namespace

SilentServer::SilentServer() {
    listener_ = ListenOnLoopback(16);
    port_ = LoopbackAddress::portOf(listener_);
    // Started last, because acceptAll() polls the listener at once.
    thread_ = std::thread([this] { acceptAll(); });
}

SilentServer::~SilentServer() {
    stopping_ = true;
    thread_.join();
    for (const int fd : held_)
        ::close(fd);
    ::close(listener_);
}

void SilentServer::acceptAll() {
    while (!stopping_) {
        pollfd waitFor{listener_, POLLIN, 0};
        // A timeout leads back to the stop flag, so an idle thread notices it within about 20 ms.
        if (::poll(&waitFor, 1, StopCheckMs) <= 0)
            continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            held_.push_back(connection);
            ++accepted_;
        }
    }
}
