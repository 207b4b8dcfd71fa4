#include "SilentServer.h"

#include "LoopbackAddress.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

// How often the accepting thread looks whether it is to stop.
constexpr int StopCheckMs = 20;

} // namespace

SilentServer::SilentServer() {
    const LoopbackAddress local("127.0.0.1", 0);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::bind(listener_, local.get(), local.size()) != 0 ||
        ::listen(listener_, 16) != 0) {
        const int error = errno;
        if (listener_ >= 0)
            ::close(listener_);
        throw std::system_error(error, std::generic_category(), "cannot listen on 127.0.0.1");
    }
    port_ = LoopbackAddress::portOf(listener_);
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
        if (::poll(&waitFor, 1, StopCheckMs) <= 0)
            continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            held_.push_back(connection);
            ++accepted_;
        }
    }
}
