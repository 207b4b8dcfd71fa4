#include "RefusingServer.h"

#include "LoopbackAddress.h"
#include "LoopbackPorts.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How often the accepting thread looks whether it is to stop.
constexpr int StopCheckMs = 20;

} // namespace

RefusingServer::RefusingServer(std::string notice)
    : notice_(std::move(notice)) {
    listener_ = ListenOnLoopback(16);
    port_ = LoopbackAddress::portOf(listener_);
    thread_ = std::thread([this] { refuseAll(); });
}

RefusingServer::~RefusingServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

void RefusingServer::refuseAll() {
    while (!stopping_) {
        pollfd waitFor{listener_, POLLIN, 0};
        if (::poll(&waitFor, 1, StopCheckMs) <= 0)
            continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Counted before the client can read the notice, so a client that has ended was counted.
        ++refused_;
        ::send(connection, notice_.data(), notice_.size(), MSG_NOSIGNAL);
        ::close(connection);
    }
}
